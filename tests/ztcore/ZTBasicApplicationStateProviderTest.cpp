/*
 * Checks how application state items become a text report and what the provider's own items may
 * hold. The first test feeds hand-made items to the static report function and compares the whole
 * text. The second asks a fresh provider for its items and looks at their names, values and
 * newline flags.
 */
#include "ztcore/ZTBasicApplicationStateProvider.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {
namespace ZTBasicApplicationStateProviderTestFile {

TEST(ZTBasicApplicationStateProvider, ReportWritesOneLinePerItem)
{
    struct Case {
        const char *name;
        QList<ZTApplicationStateItem> items;
        QString report;
    };
    // In the plain cases a name is followed by a colon, a space, the value and a newline, even
    // when the value is empty. In the flagged case no space stands before the value's own leading
    // newline, and one more newline sets the next item apart.
    const Case cases[] = {
        {"nothing", {}, QString()},
        {"single line", {{QStringLiteral("Current Project"), QStringLiteral("None")}},
            QStringLiteral("Current Project: None\n")},
        {"empty value", {{QStringLiteral("Locale"), QString()}}, QStringLiteral("Locale: \n")},
        {"several lines set apart",
            {{QStringLiteral("Active Integrations"), QStringLiteral("\n\tA - project count: 0"),
                 true},
                {QStringLiteral("Current Project"), QStringLiteral("None")}},
            QStringLiteral(
                "Active Integrations:\n\tA - project count: 0\n\nCurrent Project: None\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZTBasicApplicationStateProvider::stateReport(c.items), c.report);
    }
}

TEST(ZTBasicApplicationStateProvider, BasicItemsNameTheProgramAndNoPaths)
{
    const QList<ZTApplicationStateItem> items = ZTBasicApplicationStateProvider().stateItems();
    QStringList names;
    for (const ZTApplicationStateItem &item : items) {
        names.append(item.name());
        EXPECT_FALSE(item.value().contains(QDir::homePath())) << item.name().toStdString();
        EXPECT_FALSE(item.requiresAdditionalTrailingNewLine());
    }
    EXPECT_EQ(names.first(), QStringLiteral("Application"));
    EXPECT_TRUE(items.first().value().contains(QLatin1String(VEK_VERSION)));
    EXPECT_TRUE(names.contains(QStringLiteral("Operating System")));
}

} // namespace ZTBasicApplicationStateProviderTestFile
} // namespace
