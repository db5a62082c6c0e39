#include "core/integrations/ZTVekIntegration.h"
#include "core/ZTHeartBeat.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTScriptedAlertAnswerer.h"

#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"
#include "ztcore/ZTUserDefaults.h"

#include "ZTTestIntegrations.h"

#include <gtest/gtest.h>

namespace {
namespace ZTVekIntegrationTestFile {

namespace {

std::shared_ptr<ZTVekIntegration> local()
{
    ZTIntegrationCenter::shared();
    return ZTVekIntegration::sharedIntegration();
}

QStringList storedNames()
{
    QStringList names;
    for (const QVariant &project :
        ZTUserDefaults::standard().value(ZTVekIntegrationDefaultsKey).toList())
        names.append(project.toMap().value(QStringLiteral("QVIntegrationProjectName")).toString());
    return names;
}

void addProject(const QString &name)
{
    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueText(name);
    local()->addProjectAction();
}

QStringList menuTitles(const std::shared_ptr<ZTMenu> &menu)
{
    QStringList titles;
    for (const auto &item : menu->items())
        titles.append(item->isSeparatorItem() ? QStringLiteral("---") : item->title());
    return titles;
}

} // namespace

TEST(ZTVekIntegration, IsFixedAndNeverPosts)
{
    auto integration = local();
    EXPECT_EQ(integration->integrationID(), QStringLiteral("QV_VEK_LOCAL_INTEGRATION"));
    integration->setName(QStringLiteral("Other"));
    EXPECT_EQ(integration->name(), QStringLiteral("Projects"));
    EXPECT_FALSE(integration->canPostTime());
    EXPECT_FALSE(integration->authentication());
}

TEST(ZTVekIntegration, EmptyMenuShowsADisabledPlaceholder)
{
    auto menu = local()->integrationMenu({}, nullptr, true);
    EXPECT_EQ(menuTitles(menu),
        (QStringList {QStringLiteral("No Projects"), QStringLiteral("---"),
            QStringLiteral("Add Project..."), QStringLiteral("Manage Projects...")}));
    EXPECT_FALSE(menu->isItemEnabled(*menu->itemAtIndex(0)));
}

TEST(ZTVekIntegration, AddedProjectBecomesCurrentAndIsStoredLast)
{
    addProject(QStringLiteral("Alpha"));
    addProject(QStringLiteral("alpha"));
    addProject(QStringLiteral(" "));
    EXPECT_EQ(storedNames(),
        (QStringList {QStringLiteral("Alpha"), QStringLiteral("alpha"), QStringLiteral(" ")}));
    EXPECT_EQ(ZTIntegrationCenter::shared().currentProject()->name(), QStringLiteral(" "));

    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueText(QStringLiteral("Alpha"));
    alerts.enqueueButton(0);
    alerts.enqueueText(QString());
    alerts.enqueueButton(0);
    local()->addProjectAction();
    local()->addProjectAction();
    EXPECT_EQ(alerts.shownAlerts().at(1).messageText,
        QStringLiteral("A project with this name already exists."));
    EXPECT_EQ(alerts.shownAlerts().at(3).messageText,
        QStringLiteral("The project name cannot be empty."));
    EXPECT_EQ(storedNames().size(), 3);
}

TEST(ZTVekIntegration, RemovingTheCurrentProjectStopsTheTimer)
{
    addProject(QStringLiteral("Alpha"));
    const auto project = ZTIntegrationCenter::shared().currentProject();
    ZTHeartBeat::sharedHeartBeat().start();
    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueButton(0);
    alerts.enqueueButton(1);
    local()->removeProjectAfterConfirmation(project);
    EXPECT_EQ(local()->availableProjects().size(), 1);
    local()->removeProjectAfterConfirmation(project);
    EXPECT_TRUE(local()->availableProjects().isEmpty());
    EXPECT_FALSE(ZTHeartBeat::sharedHeartBeat().isBeating());
    EXPECT_EQ(ZTHeartBeat::sharedHeartBeat().currentTimeString(), QStringLiteral("00:00:00"));
    EXPECT_EQ(ZTIntegrationCenter::shared().currentProject(), nullptr);
    EXPECT_TRUE(ZTIntegrationCenter::shared().recentProjects().isEmpty());
}

TEST(ZTVekIntegration, MoveReordersWithoutSaving)
{
    addProject(QStringLiteral("A"));
    addProject(QStringLiteral("B"));
    addProject(QStringLiteral("C"));
    local()->moveProjectAtIndex(0, 3);
    QStringList names;
    for (const auto &project : local()->availableProjects())
        names.append(project->name());
    EXPECT_EQ(names, (QStringList {QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")}));
    EXPECT_EQ(storedNames(),
        (QStringList {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    local()->save();
    ZTRelaunch();
    EXPECT_EQ(storedNames(), names);
    EXPECT_EQ(local()->availableProjects().size(), 3);
}

TEST(ZTVekIntegration, AStoredElementThatIsNoProjectIsSkippedAndKept)
{
    const QVariantMap stored {{QStringLiteral("QVIntegrationProjectName"), QStringLiteral("Kept")},
        {QStringLiteral("QVIntegrationProjectID"), QStringLiteral("K")},
        {QStringLiteral("QVIntegrationProjectTime"), 90}};
    ZTUserDefaults::standard().setValue(
        ZTVekIntegrationDefaultsKey, QVariantList {QStringLiteral("damaged"), stored});
    ASSERT_EQ(local()->availableProjects().size(), 1);
    EXPECT_EQ(local()->availableProjects().first()->time(), 90u);

    addProject(QStringLiteral("New"));
    const QVariantList written =
        ZTUserDefaults::standard().value(ZTVekIntegrationDefaultsKey).toList();
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(
        storedNames(), (QStringList {QStringLiteral("Kept"), QStringLiteral("New"), QString()}));
    EXPECT_EQ(written.last(), QStringLiteral("damaged"));
}

} // namespace ZTVekIntegrationTestFile
} // namespace
