/*
 * Checks the application state report and the two mode switches of ZTAppSetup, which are reached
 * through static calls. The report is built from the items of the installed provider, and a
 * provider that extends the basic one adds its own items after the inherited ones.
 */
#include "ztcore/ZTAppSetup.h"
#include "ztcore/ZTBasicApplicationStateProvider.h"

#include <gtest/gtest.h>

namespace {
namespace ZTAppSetupTestFile {

namespace {

class ProjectStateProvider : public ZTBasicApplicationStateProvider {
public:
    QList<ZTApplicationStateItem> stateItems() const override
    {
        QList<ZTApplicationStateItem> items = ZTBasicApplicationStateProvider::stateItems();
        // With true as the third value, the text follows the colon without a space and a blank
        // line comes after it; the plain item below gives "Current Project: None" on one line.
        items.append({QStringLiteral("Active Integrations"),
            QStringLiteral("\n\tZTVekIntegration - project count: 2"), true});
        items.append({QStringLiteral("Current Project"), QStringLiteral("None")});
        return items;
    }
};

} // namespace

TEST(ZTAppSetup, ReportComesFromTheInstalledProvider)
{
    // Taken before the provider is replaced, to serve as the expected beginning of the longer
    // report.
    const QString basic = ZTAppSetup::applicationStateReport();
    EXPECT_TRUE(basic.startsWith(QLatin1String("Application: ")));
    EXPECT_FALSE(basic.contains(QLatin1String("Current Project")));

    ZTAppSetup::setApplicationStateProvider(std::make_shared<ProjectStateProvider>());
    const QString report = ZTAppSetup::applicationStateReport();
    EXPECT_TRUE(report.startsWith(basic)) << "the basic items come first";
    EXPECT_TRUE(report.endsWith(QLatin1String(
        "Active Integrations:\n\tZTVekIntegration - project count: 2\n\nCurrent Project: None\n")));
}

TEST(ZTAppSetup, TestsRunInTestingModeAndFlagsCanBeSwitched)
{
    EXPECT_TRUE(ZTAppSetup::isTestingMode());
    ZTAppSetup::setTestingMode(false);
    EXPECT_FALSE(ZTAppSetup::isTestingMode());
    EXPECT_FALSE(ZTAppSetup::isAppStoreDistribution());
    ZTAppSetup::setAppStoreDistribution(true);
    EXPECT_TRUE(ZTAppSetup::isAppStoreDistribution());
}

} // namespace ZTAppSetupTestFile
} // namespace
