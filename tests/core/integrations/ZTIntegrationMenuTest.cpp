/*
 * Exercises the menu an account builds for its projects and commands, from the titles down to the
 * moment each level is built. The fixture registers one account, fills it from a short tree
 * notation and asks it for a fresh menu on each call, passing along a target that stands in for
 * the menu's user. Levels are built lazily, so reading the items is itself a step: several tests
 * read a level first and only then ask whether it is current or equal to another. The later tests
 * change a node, a name or the selection and check which levels notice.
 */
#include "ZTProjectTrees.h"

#include "core/ZTPreferenceKeys.h"
#include "core/ZTTestIntegrations.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTScriptedAlertAnswerer.h"

#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"

#include <gtest/gtest.h>

namespace {
namespace ZTIntegrationMenuTestFile {

namespace {

// A menu's target that may or may not edit accounts.
class Target : public ZTMenuItemTarget {
public:
    explicit Target(bool edits)
        : m_edits(edits)
    {
    }
    // Enabling depends on this answer: with m_edits false the "_editAccount:" item is disabled,
    // while "selectProject:" is accepted either way.
    bool respondsToAction(const QString &action) const override
    {
        return action == QLatin1String("selectProject:")
            || (m_edits && action == QLatin1String("_editAccount:"));
    }
    void performAction(const QString &action, ZTMenuItem &sender) override
    {
        // The item carries the account as a shared pointer, and representedObjectAs gives a
        // pointer to it, hence the extra dereference. The type asked for must match the type
        // stored in the item.
        if (action == QLatin1String("_editAccount:"))
            edited = *sender.representedObjectAs<std::shared_ptr<ZTIntegration>>();
    }
    std::shared_ptr<ZTIntegration> edited;

private:
    bool m_edits;
};

// Flattens one level to its titles, with "---" for a separator. Submenus are not entered. Reading
// the items builds the level if it has not been built yet, which the laziness test relies on.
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
        // The account has to be in the shared center because the removal test checks that it
        // disappears from there.
        integration = ZTIntegration::create<ZTNoAuthTestIntegration>();
        ZTIntegrationCenter::shared().addIntegration(integration);
    }
    // Replaces the account's projects with a parsed tree. In "1:A@5, 2:B(21:b1@3, 22:b2)" project
    // A has id 1 and 5 seconds, and B has the two children b1 and b2. Each top-level project is
    // tied to the account before the list is handed over.
    void setTree(const QString &tree)
    {
        const auto projects = ZTParseProjectTree(tree);
        for (const auto &project : projects)
            project->setIntegration(integration);
        integration->setAvailableProjects(projects);
    }
    // Uses the fixture's current target, so a test can swap the target and call this again to get
    // a menu for the new one.
    std::shared_ptr<ZTMenu> menu(bool utility, const ZTIntegrationProjectPtr &selected = nullptr)
    {
        return integration->integrationMenu(target, selected, utility);
    }

    std::shared_ptr<ZTNoAuthTestIntegration> integration;
    std::shared_ptr<Target> target = std::make_shared<Target>(true);
};

// The rows that follow the projects when the utility flag is true; without the flag the menu ends
// after the projects.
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
    // The projects take three rows: A, its "Post time" alternate, and B, which has children and so
    // shows a count and no alternate. The commands therefore start at index 3.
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
    // A has no time and so gets no "Post time" alternate, which puts B at index 1.
    EXPECT_EQ(top->itemAtIndex(1)->state(), ZTMenuItem::State::off);

    // A selected child leaves its parent B unchecked at this level.
    const auto deep = menu(false, ZTFindProject(projects, QStringLiteral("b1")));
    EXPECT_EQ(deep->itemAtIndex(0)->state(), ZTMenuItem::State::off);
    EXPECT_EQ(deep->itemAtIndex(1)->state(), ZTMenuItem::State::off);

    // Same name and id as A but a different object, so the selection is matched by identity and
    // not by content.
    auto other = ZTIntegrationProject::create(QStringLiteral("A"), QStringLiteral("1"));
    EXPECT_EQ(menu(false, other)->itemAtIndex(0)->state(), ZTMenuItem::State::off);
}

TEST_F(ZTIntegrationMenu, CommandsGoToTheAccountAndEditingToTheTarget)
{
    const auto items = menu(true);
    const auto synchronize = items->itemWithTitle(QStringLiteral("Synchronize Now"));
    EXPECT_EQ(synchronize->action(), QStringLiteral("synchronize"));
    // The cast gives the account's target base, so that both sides compare as the same pointer
    // type.
    EXPECT_EQ(synchronize->target(), static_cast<ZTMenuItemTarget *>(integration.get()));
    EXPECT_TRUE(items->isItemEnabled(*synchronize));
    const auto remove = items->itemWithTitle(QStringLiteral("Remove Account..."));
    EXPECT_EQ(remove->action(), QStringLiteral("_removeAccount:"));
    EXPECT_TRUE(items->isItemEnabled(*remove));

    const auto edit = items->itemWithTitle(QStringLiteral("Edit Account..."));
    EXPECT_TRUE(items->isItemEnabled(*edit));
    edit->perform();
    EXPECT_EQ(target->edited, integration);

    // This target refuses "_editAccount:", which disables only the editing item; posting does not
    // depend on what the target accepts.
    target = std::make_shared<Target>(false);
    const auto plain = menu(true);
    EXPECT_FALSE(plain->isItemEnabled(*plain->itemWithTitle(QStringLiteral("Edit Account..."))));
    EXPECT_TRUE(plain->isItemEnabled(*plain->itemWithTitle(QStringLiteral("Post All Times"))));
}

TEST_F(ZTIntegrationMenu, PostAllTimesPostsEveryProjectWithTime)
{
    // Lets the posting run without a confirmation, since no alert answerer is set up in this test.
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    setTree(QStringLiteral("1:A@5, 2:B(21:b1@3, 22:b2)"));
    menu(true)->itemWithTitle(QStringLiteral("Post All Times"))->perform();
    // A posts 5 and b1 posts 3. B itself and b2 have no time of their own and are left out.
    EXPECT_EQ(integration->posted, (QStringList {QStringLiteral("1 5 "), QStringLiteral("21 3 ")}));
}

TEST_F(ZTIntegrationMenu, RemovingTheAccountAsksFirst)
{
    setTree(QStringLiteral("1:A"));
    integration->setName(QStringLiteral("Work"));
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    // Makes the project current so that the end of the test can see the removal clear it.
    center.setCurrentProject(integration->availableProjects().at(0));
    ZTScriptedAlertAnswerer alerts;
    // Answers are used in order: the first alert gets button 0, "Cancel", and the second gets
    // button 1, "Remove".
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

TEST_F(ZTIntegrationMenu, EachLevelIsBuiltOnlyWhenItIsShown)
{
    setTree(QStringLiteral("1:A(11:A1(111:a@4, 112:b), 12:A2), 2:B"));
    const auto top = menu(true);
    EXPECT_FALSE(top->isBuilt()) << "the account's level waits for its showing";

    // Reading the titles builds the top level; its submenus must stay unbuilt until they are read
    // in turn.
    EXPECT_EQ(titles(*top).first(), QStringLiteral("A (2)"));
    const auto a = top->itemAtIndex(0)->submenu();
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->isBuilt()) << "showing a level builds none below it";

    EXPECT_EQ(
        titles(*a), (QStringList {QStringLiteral("A1 (2)"), QStringLiteral("A2 \u2014 00:00:00")}));
    const auto a1 = a->itemAtIndex(0)->submenu();
    EXPECT_FALSE(a1->isBuilt());
    EXPECT_EQ(titles(*a1),
        (QStringList {QStringLiteral("a \u2014 00:00:04"), QStringLiteral("Post time for 'a'"),
            QStringLiteral("b \u2014 00:00:00")}));
    // The tool tip spells out the whole path, from the account's name down to the leaf.
    EXPECT_EQ(a1->itemAtIndex(0)->toolTip(),
        QStringList(
            {integration->name(), QStringLiteral("A"), QStringLiteral("A1"), QStringLiteral("a")})
            .join(QStringLiteral(" \u2794 ")));
}

// What a level shows changes only with the nodes it lists: a change moves the
// revision of the levels showing the changed node, and of no other.
TEST_F(ZTIntegrationMenu, AChangeMakesStaleOnlyTheLevelsThatShowIt)
{
    // One change and the levels it must make stale: top lists A and B, a lists A1 and A2, and a1
    // lists the leaves a and b.
    struct Row {
        const char *name;
        std::function<void(const QList<ZTIntegrationProjectPtr> &)> change;
        bool top;
        bool a;
        bool a1;
    };
    const auto node = [](const QList<ZTIntegrationProjectPtr> &projects, const char *name) {
        return ZTFindProject(projects, QString::fromLatin1(name));
    };
    const Row rows[] = {
        {"nothing", [](const auto &) {}, false, false, false},
        {"a leaf's time", [&](const auto &p) { node(p, "a")->setTime(60); }, false, false, true},
        {"a middle node's name",
            [&](const auto &p) { node(p, "A1")->setName(QStringLiteral("X")); }, false, true, true},
        {"a top node's leaf time", [&](const auto &p) { node(p, "B")->setTime(9); }, true, false,
            false},
        {"a subproject added",
            [&](const auto &p) {
                // The count in A1's title goes from 2 to 3, which touches the level listing A1,
                // and the new row touches A1's own level.
                node(p, "A1")->addSubproject(
                    ZTIntegrationProject::create(QStringLiteral("c"), QStringLiteral("113")));
            },
            false, true, true},
        {"a subproject removed",
            [&](const auto &p) { node(p, "A1")->removeSubproject(node(p, "b")); }, false, true,
            true},
        {"a top-level project added",
            [&](const auto &) {
                integration->addProject(
                    ZTIntegrationProject::create(QStringLiteral("C"), QStringLiteral("3")));
            },
            true, false, false},
        {"the account renamed",
            [&](const auto &) { integration->setName(QStringLiteral("Renamed")); }, true, true,
            true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows alter nodes and the account's name, so each one starts from a new tree and the
        // same name.
        setTree(QStringLiteral("1:A(11:A1(111:a@4, 112:b), 12:A2), 2:B"));
        integration->setName(QStringLiteral("Acme"));
        const auto projects = integration->availableProjects();
        const auto top = menu(true);
        const auto a = top->itemAtIndex(0)->submenu();
        const auto a1 = a->itemAtIndex(0)->submenu();
        // Builds the deepest level; reaching its menu object through the parent does not build it,
        // and an unbuilt level could not pass the check below.
        a1->items();
        ASSERT_TRUE(top->isCurrent() && a->isCurrent() && a1->isCurrent());

        row.change(projects);
        EXPECT_EQ(!top->isCurrent(), row.top);
        EXPECT_EQ(!a->isCurrent(), row.a);
        EXPECT_EQ(!a1->isCurrent(), row.a1);
        // The return value tells whether the level was rebuilt, so it must match the staleness
        // just seen.
        EXPECT_EQ(a1->refresh(), row.a1) << "a stale level builds again, a current one does not";
        EXPECT_TRUE(a1->isCurrent());
    }
}

// A check mark is part of what a level shows: choosing another project makes
// stale the levels above the old and the new choice, and only those.
TEST_F(ZTIntegrationMenu, TheSelectionCountsForTheLevelsAboveIt)
{
    setTree(QStringLiteral("1:A(11:a1, 12:a2), 2:B(21:b1)"));
    const auto projects = integration->availableProjects();
    const auto a1 = ZTFindProject(projects, QStringLiteral("a1"));
    const auto a2 = ZTFindProject(projects, QStringLiteral("a2"));
    const auto b1 = ZTFindProject(projects, QStringLiteral("b1"));

    // Builds the top level and both submenus for one selection, so the comparisons below see
    // complete levels.
    const auto built = [&](const ZTIntegrationProjectPtr &selected) {
        const auto top = menu(false, selected);
        top->itemAtIndex(0)->submenu()->items();
        top->itemAtIndex(1)->submenu()->items();
        return top;
    };
    const auto first = built(a1);
    const auto sameLevel = built(a2);
    const auto otherBranch = built(b1);
    const auto submenu = [](const std::shared_ptr<ZTMenu> &top, int index) {
        return top->itemAtIndex(index)->submenu();
    };
    EXPECT_TRUE(submenu(first, 1)->showsTheSameAs(*submenu(sameLevel, 1)))
        << "B's level shows no choice either time";
    // The check mark moves from a1 to a2 within A's level. With b1 selected instead, both A's and
    // B's levels differ.
    EXPECT_FALSE(submenu(first, 0)->showsTheSameAs(*submenu(sameLevel, 0)));
    EXPECT_FALSE(submenu(first, 0)->showsTheSameAs(*submenu(otherBranch, 0)));
    EXPECT_FALSE(submenu(first, 1)->showsTheSameAs(*submenu(otherBranch, 1)));
    EXPECT_FALSE(first->showsTheSameAs(*sameLevel)) << "the choice lies below the account's level";
    // A separate menu made for the same selection compares equal, so the comparison is about
    // content and not about the object.
    EXPECT_TRUE(submenu(first, 0)->showsTheSameAs(*submenu(built(a1), 0)));
    EXPECT_EQ(submenu(sameLevel, 0)->itemAtIndex(1)->state(), ZTMenuItem::State::on);
}

} // namespace ZTIntegrationMenuTestFile
} // namespace
