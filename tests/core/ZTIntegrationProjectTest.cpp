/*
 * Checks the project tree node: when a change of time is written to storage, how accounts and
 * parents pass down the tree, and how pruning, sorting, log text and menu items come out. Tests
 * that look at storage put an account into the shared ZTIntegrationCenter, save it, and read the
 * database back, so they compare written data and not the objects in memory. The log text tests
 * freeze the shared ZTClock and must reset it before they end.
 */
#include "ZTTestIntegrations.h"

#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "core/log_entries/ZTResetLogEntry.h"
#include "core/log_entries/ZTTimeLogEntry.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"
#include "ztcore/ZTPropertyList.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {
namespace ZTIntegrationProjectTestFile {

namespace {

// Counts the saves of an account that the center holds.
struct SavedAccount {
    std::shared_ptr<ZTNoAuthTestIntegration> integration =
        ZTIntegration::create<ZTNoAuthTestIntegration>();

    // The center must hold the account before any save, because saving an account it does not hold
    // writes nothing.
    SavedAccount() { ZTIntegrationCenter::shared().addIntegration(integration); }
    // The stored time of the account's first project, as the database holds it.
    quint64 storedTime() const
    {
        // Read again on each call, so the result shows what the last save wrote and not what the
        // project holds now.
        const auto database = ZTIntegrationCenter::shared().readIntegrationsFromDisk();
        // A missing entry turns into an empty map and then an empty list, so an account that was
        // never stored gives 0 and no failure.
        const auto entry = database.value(integration->integrationID()).toMap();
        const auto projects = entry.value(ZTIntegrationCachedProjectsDefaultsKey).toList();
        return projects.isEmpty() ? 0
                                  : projects.first()
                                        .toMap()
                                        .value(QStringLiteral("QVIntegrationProjectTime"))
                                        .toULongLong();
    }
};

// Builds a node from children that are already built, so nested calls make a whole tree from the
// leaves up. The identifier derives from the name: "B" gets "B-id". Two calls with one name thus
// give nodes that look equal but are separate objects, which RemovalIsByIdentity needs.
ZTIntegrationProjectPtr tree(
    const QString &name, QList<ZTIntegrationProjectPtr> children = {}, quint64 time = 0)
{
    auto node = ZTIntegrationProject::create(name, name + QLatin1String("-id"));
    // The node has no account yet, so setting the time here cannot cause a save.
    node->setTime(time);
    for (const auto &child : children)
        node->addSubproject(child);
    return node;
}

} // namespace

// The difference between old and new time decides, in both directions: 100 to 102 is 2 and stays
// unsaved, while 100 to 103 and 103 to 100 are both 3 and are saved.
TEST(ZTIntegrationProject, TimeChangeOfThreeSecondsOrMoreSavesTheAccount)
{
    struct Case {
        quint64 from, to;
        bool saves;
    };
    // The last case guards the unsigned arithmetic: a difference of 2^63 would turn negative in a
    // signed 64-bit number and look smaller than 3.
    const Case cases[] = {{100, 102, false}, {100, 103, true}, {103, 100, true}, {100, 100, false},
        {0, quint64(1) << 63, true}};
    for (const Case &c : cases) {
        // A new account for each case has its own identifier, so no stored time from an earlier
        // case can be read by mistake.
        SavedAccount account;
        auto project = ZTIntegrationProject::create(QStringLiteral("Site"), QStringLiteral("1"));
        project->setIntegration(account.integration);
        account.integration->setAvailableProjects({project});
        project->setTime(c.from);
        // Puts the starting time on disk in any case, so that an unsaved change shows up as c.from
        // below.
        account.integration->save();
        project->setTime(c.to);
        EXPECT_EQ(account.storedTime(), c.saves ? c.to : c.from) << c.from << " -> " << c.to;
    }
}

// The threshold compares each new time with the one just before it, not with the stored one. Ten
// steps of one second add up to 10, yet the database still holds 100.
TEST(ZTIntegrationProject, OneSecondStepsNeverSave)
{
    SavedAccount account;
    auto project = ZTIntegrationProject::create(QStringLiteral("Site"), QStringLiteral("1"));
    project->setIntegration(account.integration);
    account.integration->setAvailableProjects({project});
    project->setTime(100);
    account.integration->save();
    for (quint64 t = 101; t <= 110; ++t)
        project->setTime(t);
    EXPECT_EQ(account.storedTime(), 100u);
}

TEST(ZTIntegrationProject, TimeChangeWithoutAnAccountKeepsTheTime)
{
    auto project = ZTIntegrationProject::create(QStringLiteral("Orphan"), QStringLiteral("1"));
    {
        // This scope holds the sole owning pointer. The project does not keep its account alive,
        // so the account is gone at the closing brace and integration() gives null.
        auto integration = ZTIntegration::create<ZTNoAuthTestIntegration>();
        project->setIntegration(integration);
    }
    // A jump of 500 would be saved if there were an account; without one the new time must still
    // be kept.
    project->setTime(500);
    EXPECT_EQ(project->time(), 500u);
    EXPECT_EQ(project->integration(), nullptr);
}

// Setting an account goes down one level and no further, so a deeper tree needs the call on each
// level or has to be joined through addSubproject.
TEST(ZTIntegrationProject, IntegrationReachesDirectChildrenOnly)
{
    auto grandchild = tree(QStringLiteral("C"));
    auto child = tree(QStringLiteral("B"), {grandchild});
    auto root = tree(QStringLiteral("A"), {child});
    auto integration = ZTIntegration::create<ZTNoAuthTestIntegration>();
    root->setIntegration(integration);
    EXPECT_EQ(root->integration(), integration);
    EXPECT_EQ(child->integration(), integration);
    EXPECT_EQ(grandchild->integration(), nullptr);

    // A child added to a node with an account gets it, with its own children.
    auto late = tree(QStringLiteral("D"), {tree(QStringLiteral("E"))});
    // E sits one level below the added node, so it is still within the reach of a single step down
    // from D.
    root->addSubproject(late);
    EXPECT_EQ(late->integration(), integration);
    EXPECT_EQ(late->subprojects().first()->integration(), integration);
    EXPECT_EQ(late->parentProject(), root);
}

// addSubprojectsFromArray sets the parent but leaves the child's account alone, unlike
// addSubproject, which hands over the parent's account.
TEST(ZTIntegrationProject, AddingFromAnArrayKeepsEachChildsAccount)
{
    auto parentIntegration = ZTIntegration::create<ZTNoAuthTestIntegration>();
    auto otherIntegration = ZTIntegration::create<ZTNoAuthTestIntegration>();
    auto parent = tree(QStringLiteral("P"));
    parent->setIntegration(parentIntegration);
    auto child = tree(QStringLiteral("C"));
    child->setIntegration(otherIntegration);
    parent->addSubprojectsFromArray({});
    EXPECT_FALSE(parent->hasSubprojects());
    parent->addSubprojectsFromArray({child});
    EXPECT_EQ(child->integration(), otherIntegration);
    EXPECT_EQ(child->parentProject(), parent);
}

TEST(ZTIntegrationProject, RemovalIsByIdentity)
{
    auto child = tree(QStringLiteral("B"));
    auto root = tree(QStringLiteral("A"), {child});
    // This node has the same name and the same identifier "B-id" as the child. A comparison by
    // either would remove the wrong node.
    root->removeSubproject(tree(QStringLiteral("B")));
    EXPECT_EQ(root->subprojects().size(), 1);
    root->removeSubproject(child);
    EXPECT_FALSE(root->hasSubprojects());
    // Removal does not reset the parent pointer, so a set parentProject() is no proof that the
    // parent still lists the node.
    EXPECT_EQ(child->parentProject(), root);
}

// A branch stays if there is time anywhere in it. C has no time of its own but is kept for the 5
// seconds of D.
TEST(ZTIntegrationProject, ClearEmptySubprojectsRemovesBranchesWithoutTime)
{
    auto d = tree(QStringLiteral("D"), {}, 5);
    auto c = tree(QStringLiteral("C"), {d});
    auto b = tree(QStringLiteral("B"));
    // B has a log entry but no time, which shows that entries alone do not keep a branch.
    b->addLogEntry(std::make_shared<ZTTimeLogEntry>(b));
    auto a = tree(QStringLiteral("A"), {b, c});
    a->clearEmptySubprojects();
    ASSERT_EQ(a->subprojects().size(), 1);
    EXPECT_EQ(a->subprojects().first(), c);

    // With D at 0 nothing below A has time any more, so the whole branch of C goes, although C
    // still had a child.
    d->setTime(0);
    a->clearEmptySubprojects();
    EXPECT_FALSE(a->hasSubprojects());
}

TEST(ZTIntegrationProject, SubprojectTimeIgnoresTheNodesOwn)
{
    // The root's own 42 seconds must not count, since both of its children are at 0.
    auto root =
        tree(QStringLiteral("A"), {tree(QStringLiteral("B")), tree(QStringLiteral("C"))}, 42);
    EXPECT_FALSE(root->containsSubprojectWithUnpostedTime());
    // D lies two levels below the root, so the search has to go through C, which has no time
    // itself.
    root->subprojects().last()->addSubproject(tree(QStringLiteral("D"), {}, 1));
    EXPECT_TRUE(root->containsSubprojectWithUnpostedTime());
}

// Upper-case letters have lower code units than lower-case ones: "B" is 66 and "a" is 97, so
// "Beta" comes before "alpha". A comparison that ignores case would swap them.
TEST(ZTIntegrationProject, SortIsByCodeUnitsUpperCaseFirst)
{
    auto root = tree(QStringLiteral("root"),
        {tree(QStringLiteral("alpha")), tree(QStringLiteral("Beta")), tree(QStringLiteral("Al")),
            tree(QStringLiteral("e\u0301")), tree(QStringLiteral("\u00e9a"))});
    root->sortSubprojectsByName();
    QStringList names;
    for (const auto &child : root->subprojects())
        names.append(child->name());
    // Canonically equal texts sort together: "é" (composed) after "e" + accent.
    EXPECT_EQ(names,
        (QStringList {QStringLiteral("Al"), QStringLiteral("Beta"), QStringLiteral("alpha"),
            QStringLiteral("e\u0301"), QStringLiteral("\u00e9a")}));
}

// The path starts with the account's name and then goes from the topmost project down to the node
// itself.
TEST(ZTIntegrationProject, FullProjectPath)
{
    auto integration = ZTIntegration::create<ZTNoAuthTestIntegration>();
    integration->setName(QStringLiteral("Work"));
    auto login = tree(QStringLiteral("Login"));
    auto site = tree(QStringLiteral("Site"), {login});
    // Called after Login was added, so Login gets the account too.
    site->setIntegration(integration);
    EXPECT_EQ(site->fullProjectPath(), QStringLiteral("Work \u2794 Site"));
    EXPECT_EQ(login->fullProjectPath(), QStringLiteral("Work \u2794 Site \u2794 Login"));

    auto orphan = tree(QStringLiteral("Gone"));
    // Without an account the first part is empty but its separator stays, so the path begins with
    // a space.
    EXPECT_EQ(orphan->fullProjectPath(), QStringLiteral(" \u2794 Gone"));
}

// An empty log gives a null entry and an empty title, so callers must check the entry before they
// use it.
TEST(ZTIntegrationProject, LastTimeLogEntrySkipsResets)
{
    auto project = tree(QStringLiteral("P"));
    EXPECT_EQ(project->lastTimeLogEntry(), nullptr);
    EXPECT_EQ(project->lastEntryTitle(), QString());
    auto entry = std::make_shared<ZTTimeLogEntry>(project);
    entry->setText(QStringLiteral("Design"));
    project->addLogEntry(entry);
    // The reset is now the newest entry, and the lookup has to step back over it to the time
    // entry.
    project->addLogEntry(std::make_shared<ZTResetLogEntry>(project));
    EXPECT_EQ(project->lastTimeLogEntry(), entry);
    EXPECT_EQ(project->lastEntryTitle(), QStringLiteral("Design"));
}

// Seconds are shown below one hour only: 3725 is 1 hour, 2 minutes and 5 seconds, and the 5 is
// dropped. Hours do not roll over into days, so 219600 / 3600 gives 61 hours. The units stay
// plural even for 1.
TEST(ZTIntegrationProject, TotalTimeString)
{
    const std::pair<quint64, const char *> cases[] = {{0, "0 SECONDS"}, {59, "59 SECONDS"},
        {125, "2 MINUTES 5 SECONDS"}, {3600, "1 HOURS 0 MINUTES"}, {3725, "1 HOURS 2 MINUTES"},
        {219600, "61 HOURS 0 MINUTES"}};
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(ZTIntegrationProject::totalTimeString(seconds), QString::fromLatin1(text))
            << seconds;
}

TEST(ZTIntegrationProject, LogStringOfAnEmptyLog)
{
    // The heading depends on the current day, so the clock stands still while the text is built.
    ZTClock::setFixedTime(QDateTime(QDate(2026, 3, 4), QTime(10, 0)));
    auto project = tree(QStringLiteral("P"));
    const QStringList lines = project->logString().split(QLatin1Char('\n'));
    // An assertion that stops the test, because the checks below index up to lines[4].
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("TODAY: ")));
    EXPECT_FALSE(lines[0].contains(QLatin1Char('/')));
    EXPECT_EQ(lines[1], QString(43, QLatin1Char('-')));
    EXPECT_EQ(lines[2], QStringLiteral("NO ENTRIES YET"));
    EXPECT_EQ(lines[4], QStringLiteral("TOTAL: 0 SECONDS"));
    // The first rule has a fixed width of 43, while this one is as wide as the total line, here 16
    // characters.
    EXPECT_EQ(lines[3], QString(lines[4].size(), QLatin1Char('-')));
    // The fixed time is shared by the whole process and would otherwise leak into later tests.
    ZTClock::reset();
}

// The second "Design" follows an entry with the same text, so its text is left out, but its
// STARTED line stays. That gives four STARTED lines for four entries, the one with empty text
// included.
TEST(ZTIntegrationProject, LogStringLeavesOutARepeatedText)
{
    ZTClock::setFixedTime(QDateTime(QDate(2026, 3, 4), QTime(10, 0)));
    auto project = tree(QStringLiteral("P"));
    for (const char *text : {"", "Design", "Design", "Build"}) {
        auto entry = std::make_shared<ZTTimeLogEntry>(project);
        entry->setText(QString::fromLatin1(text));
        project->addLogEntry(entry);
    }
    const QString log = project->logString();
    EXPECT_EQ(log.count(QStringLiteral("Design\n")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Build\n")), 1);
    EXPECT_EQ(log.count(QStringLiteral("STARTED: ")), 4);
    ZTClock::reset();
}

TEST(ZTIntegrationProject, MenuItemsOfLeavesAndParents)
{
    auto integration = ZTIntegration::create<ZTNoAuthTestIntegration>();
    auto leafWithTime = tree(QStringLiteral("Login"), {}, 65);
    auto leafWithout = tree(QStringLiteral("Logout"));
    auto inner = tree(QStringLiteral("Inner"), {tree(QStringLiteral("Deep"), {}, 9)});
    auto parent = tree(QStringLiteral("Site"), {leafWithTime, leafWithout, inner});
    parent->setIntegration(integration);

    // The second argument is the selected project. Only its own item is switched on; the parent's
    // item stays off although it contains the selection.
    auto item = parent->menuItem({}, leafWithTime);
    // The number counts direct children only: Login, Logout and Inner make 3, and Deep is not
    // included.
    EXPECT_EQ(item->title(), QStringLiteral("Site (3)"));
    EXPECT_EQ(item->state(), ZTMenuItem::State::off);
    ASSERT_TRUE(item->submenu());
    QStringList titles;
    for (const auto &child : item->submenu()->items())
        titles.append(
            child->title() + (child->isAlternate() ? QStringLiteral(" [alt]") : QString()));
    // A leaf with time gives two items, the second being an alternate for posting. Logout at zero
    // and the parent Inner give one each, so three children make four items.
    EXPECT_EQ(titles,
        (QStringList {QStringLiteral("Login \u2014 00:01:05"),
            QStringLiteral("Post time for 'Login' [alt]"), QStringLiteral("Logout \u2014 00:00:00"),
            QStringLiteral("Inner (1)")}));
    const auto login = item->submenu()->items().first();
    EXPECT_EQ(login->state(), ZTMenuItem::State::on);
    EXPECT_EQ(login->action(), QStringLiteral("selectProject:"));
    EXPECT_EQ(*login->representedObjectAs<ZTIntegrationProjectPtr>(), leafWithTime);
    EXPECT_EQ(login->toolTip(), leafWithTime->fullProjectPath());
    EXPECT_EQ(parent->alternateMenuItem(), nullptr);
    EXPECT_EQ(leafWithout->alternateMenuItem(), nullptr);
}

TEST(ZTIntegrationProject, LeafTitleShowsItsTimeAsASecondaryRun)
{
    // A name outside the basic plane must not shift the grey part.
    const QString name = QStringLiteral("Site \U0001F680");
    auto leaf = tree(name, {}, 3725);
    auto parent = tree(QStringLiteral("Parent"), {tree(QStringLiteral("Child"), {}, 5)});

    const auto item = leaf->menuItem({}, nullptr);
    using Run = ZTMenuItem::TitleRun;
    // Two runs split the title into the name and a secondary part with the time; 3725 seconds
    // become 01:02:05. The rocket takes two UTF-16 units in a QString, so a split that counts it
    // as one would cut in the wrong place.
    EXPECT_EQ(item->attributedTitle(),
        (QList<Run> {{name, false}, {QStringLiteral(" \u2014 01:02:05"), true}}));
    QString spelled;
    for (const Run &run : item->attributedTitle())
        spelled += run.text;
    // The runs joined together must spell the plain title, or the two forms would drift apart.
    EXPECT_EQ(spelled, item->title());

    // A parent shows a count, not a time, and has no styled title.
    const auto parentItem = parent->menuItem({}, nullptr);
    EXPECT_TRUE(parentItem->attributedTitle().isEmpty());
    EXPECT_EQ(parentItem->submenu()->items().first()->attributedTitle().size(), 2);
}

TEST(ZTIntegrationProject, CopyIsTheNodeItself)
{
    auto project = tree(QStringLiteral("P"));
    // Copying the pointer shares the node, so a rename through one is seen through the other.
    ZTIntegrationProjectPtr copy = project;
    copy->setName(QStringLiteral("Renamed"));
    EXPECT_EQ(project->name(), QStringLiteral("Renamed"));
}

// The child refers to its parent and the entry to its project, while the parent owns the child and
// the project owns the entry. If either back reference were an owning one, the cycle would keep
// the tree alive after the scope ends.
TEST(ZTIntegrationProject, DroppedTreeIsFreed)
{
    std::weak_ptr<ZTIntegrationProject> weakChild;
    std::weak_ptr<ZTLogEntry> weakEntry;
    {
        auto child = tree(QStringLiteral("B"));
        auto entry = std::make_shared<ZTTimeLogEntry>(child);
        child->addLogEntry(entry);
        auto root = tree(QStringLiteral("A"), {child});
        weakChild = child;
        weakEntry = entry;
    }
    EXPECT_TRUE(weakChild.expired());
    EXPECT_TRUE(weakEntry.expired());
}

} // namespace ZTIntegrationProjectTestFile
} // namespace
