/*
 * Checks the state items that describe accounts and the current project, first with nothing added
 * and then with one test account. The provider's list is the basic provider's items followed by
 * two more, which the tests find by position or by name. Both tests read the shared integration
 * center, and the first holds only while no account has been added to it.
 */
#include "ZTTestIntegrations.h"

#include "core/ZTVekApplicationStateProvider.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {
namespace ZTVekApplicationStateProviderTestFile {

namespace {

std::optional<ZTApplicationStateItem> item(
    const QList<ZTApplicationStateItem> &items, const QString &name)
{
    for (const auto &candidate : items) {
        if (candidate.name() == name)
            return candidate;
    }
    return std::nullopt;
}

} // namespace

TEST(ZTVekApplicationStateProvider, WithoutAccountsListsTheLocalProjectsOnly)
{
    const auto items = ZTVekApplicationStateProvider().stateItems();
    const auto basic = ZTBasicApplicationStateProvider().stateItems();
    // An assertion that stops the test, since the lookups at basic.size() below would be out of
    // range in a shorter list.
    ASSERT_EQ(items.size(), basic.size() + 2);
    EXPECT_EQ(items.mid(0, basic.size()), basic);
    EXPECT_EQ(items.at(basic.size()).name(), QStringLiteral("Active Integrations"));
    EXPECT_TRUE(items.at(basic.size()).requiresAdditionalTrailingNewLine());
    // The address differs from run to run, so a pattern matches it. Even with no accounts added,
    // the local projects have an entry, with a count of 0.
    EXPECT_TRUE(QRegularExpression(
        QStringLiteral("^\\n\\t<Vek\\.ZTVekIntegration: 0x[0-9a-f]+> - project count: 0$"))
                    .match(items.at(basic.size()).value())
                    .hasMatch())
        << items.at(basic.size()).value().toStdString();
    EXPECT_EQ(items.last().name(), QStringLiteral("Current Project"));
    EXPECT_EQ(items.last().value(), QStringLiteral("None"));
}

TEST(ZTVekApplicationStateProvider, NamesAccountsByClassAndTheCurrentProjectsTime)
{
    auto integration = ZTIntegration::create<ZTNoAuthTestIntegration>();
    integration->setName(QStringLiteral("Secret Client Inc"));
    auto project = ZTIntegrationProject::create(QStringLiteral("Site"), QStringLiteral("P1"));
    project->setIntegration(integration);
    integration->setAvailableProjects({project});
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    center.addIntegration(integration);
    project->setTime(100);
    center.setCurrentProject(project);

    const auto items = ZTVekApplicationStateProvider().stateItems();
    const QString accounts = item(items, QStringLiteral("Active Integrations"))->value();
    // Each entry starts with a newline, so two newlines mean two entries: the local projects and
    // the account added above.
    EXPECT_EQ(accounts.count(QLatin1Char('\n')), 2);
    EXPECT_TRUE(accounts.contains(QLatin1String("<Vek.ZTNoAuthTestIntegration: 0x")));
    EXPECT_TRUE(accounts.endsWith(QLatin1String(" - project count: 1")));
    // The report may name an account by its class but must not show the name the user gave it.
    EXPECT_FALSE(ZTBasicApplicationStateProvider::stateReport(items).contains(
        QLatin1String("Secret Client")));
    const QString current = item(items, QStringLiteral("Current Project"))->value();
    EXPECT_TRUE(current.startsWith(QLatin1String("Project from <Vek.ZTNoAuthTestIntegration: 0x")));
    // 100 seconds are 1 minute and 40 seconds, shown as 00:01:40.
    EXPECT_TRUE(current.endsWith(QLatin1String("> - 00:01:40")));
}

} // namespace ZTVekApplicationStateProviderTestFile
} // namespace
