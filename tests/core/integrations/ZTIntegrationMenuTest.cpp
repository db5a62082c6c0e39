#include "ZTProjectTrees.h"

#include "core/ZTPreferenceKeys.h"
#include "core/ZTTestIntegrations.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTScriptedAlertAnswerer.h"

#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"

#include <gtest/gtest.h>

namespace {

// A menu's target that may or may not edit accounts.
class Target : public ZTMenuItemTarget {
public:
    explicit Target(bool edits)
        : m_edits(edits)
    {
    }
    bool respondsToAction(const QString &action) const override
    {
        return action == QLatin1String("selectProject:")
            || (m_edits && action == QLatin1String("_editAccount:"));
    }
    void performAction(const QString &action, ZTMenuItem &sender) override
    {
        if (action == QLatin1String("_editAccount:"))
            edited = *sender.representedObjectAs<std::shared_ptr<ZTIntegration>>();
    }
    std::shared_ptr<ZTIntegration> edited;

private:
    bool m_edits;
};

QStringList titles(const ZTMenu &menu)
{
    QStringList result;
    for (const auto &item : menu.items())
        result.append(item->isSeparatorItem() ? QStringLiteral("---") : item->title());
    return result;
}

class ZTIntegrationMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        integration = ZTIntegration::create<ZTNoAuthTestIntegration>();
        ZTIntegrationCenter::shared().addIntegration(integration);
    }
    void setTree(const QString &tree)
    {
        const auto projects = ZTParseProjectTree(tree);
        for (const auto &project : projects)
            project->setIntegration(integration);
        integration->setAvailableProjects(projects);
    }
    std::shared_ptr<ZTMenu> menu(bool utility, const ZTIntegrationProjectPtr &selected = nullptr)
    {
        return integration->integrationMenu(target, selected, utility);
    }

    std::shared_ptr<ZTNoAuthTestIntegration> integration;
    std::shared_ptr<Target> target = std::make_shared<Target>(true);
};

const QStringList kUtilityTitles {QStringLiteral("---"), QStringLiteral("Synchronize Now"),
    QStringLiteral("Post All Times"), QStringLiteral("Edit Account..."),
    QStringLiteral("Remove Account...")};

} // namespace

TEST_F(ZTIntegrationMenu, ListsProjectsWithTheirAlternatesThenTheCommands)
{
    EXPECT_EQ(titles(*menu(false)), QStringList {QStringLiteral("No Projects")});
    EXPECT_EQ(titles(*menu(true)), QStringList {QStringLiteral("No Projects")} + kUtilityTitles);
    const auto empty = menu(true);
    EXPECT_FALSE(empty->isItemEnabled(*empty->itemAtIndex(0)));

    setTree(QStringLiteral("1:A@5, 2:B(21:b1@3, 22:b2)"));
    const auto withProjects = menu(false);
    EXPECT_EQ(titles(*withProjects),
        (QStringList {QStringLiteral("A \u2014 00:00:05"), QStringLiteral("Post time for 'A'"),
            QStringLiteral("B (2)")}));
    EXPECT_TRUE(withProjects->itemAtIndex(1)->isAlternate());
    EXPECT_EQ(titles(*menu(true)).mid(3), kUtilityTitles);
    const auto full = menu(true);
    for (const auto &item : full->items())
        EXPECT_TRUE(item->keyEquivalent().isEmpty());
}

TEST_F(ZTIntegrationMenu, OnlyTheSelectedTopLevelProjectIsChecked)
{
    setTree(QStringLiteral("1:A, 2:B(21:b1)"));
    const auto projects = integration->availableProjects();
    const auto top = menu(false, projects.at(0));
    EXPECT_EQ(top->itemAtIndex(0)->state(), ZTMenuItem::State::on);
    EXPECT_EQ(top->itemAtIndex(1)->state(), ZTMenuItem::State::off);

    const auto deep = menu(false, ZTFindProject(projects, QStringLiteral("b1")));
    EXPECT_EQ(deep->itemAtIndex(0)->state(), ZTMenuItem::State::off);
    EXPECT_EQ(deep->itemAtIndex(1)->state(), ZTMenuItem::State::off);

    auto other = ZTIntegrationProject::create(QStringLiteral("A"), QStringLiteral("1"));
    EXPECT_EQ(menu(false, other)->itemAtIndex(0)->state(), ZTMenuItem::State::off);
}

TEST_F(ZTIntegrationMenu, CommandsGoToTheAccountAndEditingToTheTarget)
{
    const auto items = menu(true);
    const auto synchronize = items->itemWithTitle(QStringLiteral("Synchronize Now"));
    EXPECT_EQ(synchronize->action(), QStringLiteral("synchronize"));
    EXPECT_EQ(synchronize->target(), static_cast<ZTMenuItemTarget *>(integration.get()));
    EXPECT_TRUE(items->isItemEnabled(*synchronize));
    const auto remove = items->itemWithTitle(QStringLiteral("Remove Account..."));
    EXPECT_EQ(remove->action(), QStringLiteral("_removeAccount:"));
    EXPECT_TRUE(items->isItemEnabled(*remove));

    const auto edit = items->itemWithTitle(QStringLiteral("Edit Account..."));
    EXPECT_TRUE(items->isItemEnabled(*edit));
    edit->perform();
    EXPECT_EQ(target->edited, integration);

    target = std::make_shared<Target>(false);
    const auto plain = menu(true);
    EXPECT_FALSE(plain->isItemEnabled(*plain->itemWithTitle(QStringLiteral("Edit Account..."))));
    EXPECT_TRUE(plain->isItemEnabled(*plain->itemWithTitle(QStringLiteral("Post All Times"))));
}

TEST_F(ZTIntegrationMenu, PostAllTimesPostsEveryProjectWithTime)
{
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    setTree(QStringLiteral("1:A@5, 2:B(21:b1@3, 22:b2)"));
    menu(true)->itemWithTitle(QStringLiteral("Post All Times"))->perform();
    EXPECT_EQ(integration->posted, (QStringList {QStringLiteral("1 5 "), QStringLiteral("21 3 ")}));
}

TEST_F(ZTIntegrationMenu, RemovingTheAccountAsksFirst)
{
    setTree(QStringLiteral("1:A"));
    integration->setName(QStringLiteral("Work"));
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    center.setCurrentProject(integration->availableProjects().at(0));
    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueButton(0);
    alerts.enqueueButton(1);

    menu(true)->itemWithTitle(QStringLiteral("Remove Account..."))->perform();
    EXPECT_TRUE(center.integrations().contains(integration));
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_EQ(alerts.shownAlerts().at(0).messageText,
        QStringLiteral("Do you really want to remove account 'Work'?"));
    EXPECT_EQ(alerts.shownAlerts().at(0).informativeText,
        QStringLiteral("All recorded times will be discarded. This action cannot be undone."));
    EXPECT_EQ(alerts.shownAlerts().at(0).buttonTitles,
        (QStringList {QStringLiteral("Cancel"), QStringLiteral("Remove")}));

    menu(true)->itemWithTitle(QStringLiteral("Remove Account..."))->perform();
    EXPECT_FALSE(center.integrations().contains(integration));
    EXPECT_EQ(center.currentProject(), nullptr);
}
