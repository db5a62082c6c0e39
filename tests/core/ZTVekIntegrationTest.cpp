/*
 * Drives the integration for local projects through the app's shared objects: the integration
 * center, the heart beat timer, the action center, the preferences and the user defaults. Helpers
 * add projects through the scripted name prompt and read names back from the stored list, so a
 * test can compare what is in memory with what was written. The tests that count projects expect
 * to start with none. Later tests run the timer on a fixed clock and check that stopping,
 * removing, posting or synchronizing a local project leaves its time as it was measured and starts
 * no service work.
 */
#include "core/integrations/ZTVekIntegration.h"
#include "core/ZTActionCenter.h"
#include "core/ZTHeartBeat.h"
#include "core/ZTPreferenceKeys.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/log_entries/ZTTimeLogEntry.h"

#include "support/ZTScriptedAlertAnswerer.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"
#include "ztcore/ZTNotificationCenter.h"
#include "ztcore/ZTUserDefaults.h"

#include <thread>

#include "ZTTestIntegrations.h"

#include <gtest/gtest.h>

namespace {
namespace ZTVekIntegrationTestFile {

namespace {

// Asks for the center first, so that it exists before the integration is used. Tests fetch the
// integration through here at each use, so they can go on after ZTRelaunch() without holding an
// old pointer.
std::shared_ptr<ZTVekIntegration> local()
{
    ZTIntegrationCenter::shared();
    return ZTVekIntegration::sharedIntegration();
}

// Reads the user defaults and not the integration, so it shows what was saved even when the order
// in memory differs. An element that is no map gives an empty name, because toMap() then returns
// an empty map.
QStringList storedNames()
{
    QStringList names;
    for (const QVariant &project :
        ZTUserDefaults::standard().value(ZTVekIntegrationDefaultsKey).toList())
        names.append(project.toMap().value(QStringLiteral("QVIntegrationProjectName")).toString());
    return names;
}

// Queues a single answer, the name, so it fits only names that are accepted: a refused name shows
// a second alert that would have no answer here. The new project is also the current one
// afterwards, which several tests rely on.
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
    // The rename must have no effect: the name checked next is still the built-in one.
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
    // Names are compared exactly and not trimmed: "alpha" differs from "Alpha", and a single space
    // does not count as empty.
    addProject(QStringLiteral("Alpha"));
    addProject(QStringLiteral("alpha"));
    addProject(QStringLiteral(" "));
    EXPECT_EQ(storedNames(),
        (QStringList {QStringLiteral("Alpha"), QStringLiteral("alpha"), QStringLiteral(" ")}));
    EXPECT_EQ(ZTIntegrationCenter::shared().currentProject()->name(), QStringLiteral(" "));

    // Each refused name shows two alerts, the prompt and then the reason. Two attempts therefore
    // give alerts 0 to 3, with the reasons at 1 and 3, and each text answer is followed by a
    // button that dismisses the reason.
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
    // Neither refused name was stored, so the three from before remain.
    EXPECT_EQ(storedNames().size(), 3);
}

TEST(ZTVekIntegration, RemovingTheCurrentProjectStopsTheTimer)
{
    addProject(QStringLiteral("Alpha"));
    const auto project = ZTIntegrationCenter::shared().currentProject();
    ZTHeartBeat::sharedHeartBeat().start();
    ZTScriptedAlertAnswerer alerts;
    // The answers are used in order: button 0 declines the first removal, which leaves the project
    // in place, and button 1 confirms the second.
    alerts.enqueueButton(0);
    alerts.enqueueButton(1);
    local()->removeProjectAfterConfirmation(project);
    EXPECT_EQ(local()->availableProjects().size(), 1);
    local()->removeProjectAfterConfirmation(project);
    EXPECT_TRUE(local()->availableProjects().isEmpty());
    // Removing the project that is being timed must stop the timer, clear its display and take the
    // project out of both the current and the recent ones. Otherwise the timer would go on for a
    // project that is gone.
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
    // The target index counts positions before the project is taken out. With three projects, 3
    // means behind the last, so A, B, C becomes B, C, A.
    local()->moveProjectAtIndex(0, 3);
    QStringList names;
    for (const auto &project : local()->availableProjects())
        names.append(project->name());
    EXPECT_EQ(names, (QStringList {QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")}));
    // Moving changes only the list in memory. The stored order is still that of the additions
    // until save() writes it.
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
    // Set before this test first calls local(), so that the integration finds the mixed list when
    // it loads its projects.
    ZTUserDefaults::standard().setValue(
        ZTVekIntegrationDefaultsKey, QVariantList {QStringLiteral("damaged"), stored});
    ASSERT_EQ(local()->availableProjects().size(), 1);
    EXPECT_EQ(local()->availableProjects().first()->time(), 90u);

    // Adding a project writes the whole list again, which shows whether the unreadable element
    // survives a save. It ends up behind the real projects, where storedNames() reports it as an
    // empty name.
    addProject(QStringLiteral("New"));
    const QVariantList written =
        ZTUserDefaults::standard().value(ZTVekIntegrationDefaultsKey).toList();
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(
        storedNames(), (QStringList {QStringLiteral("Kept"), QStringLiteral("New"), QString()}));
    EXPECT_EQ(written.last(), QStringLiteral("damaged"));
}

// Every stop of a local project's timer, with automatic posting and rounding on
// (down to a quarter of an hour, which would leave nothing of 700 s): nothing
// reaches a service, the program runs on, and the run's time stays as timed.
TEST(ZTVekIntegration, NoWayIntoAPostReachesAServiceOrRoundsTheTime)
{
    auto &preferences = ZTPreferences::shared();
    preferences.setBoolean(true, ZTPreferenceKeys::AutomaticallyPostTimeAfterStoppingTimer());
    preferences.setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    preferences.setBoolean(true, ZTPreferenceKeys::AutomaticallyRoundTime());
    preferences.setInteger(2, ZTPreferenceKeys::AutomaticRoundingDirection());
    preferences.setInteger(15, ZTPreferenceKeys::AutomaticRoundingDuration());
    ZTClock::setFixedTime(QDateTime(QDate(2026, 5, 4), QTime(9, 0)));
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    ZTActionCenter::Hooks hooks;
    // An empty hook takes the place of the rounding window, so the "Round Time..." row can run
    // without opening one.
    hooks.runTimeRoundingWindow = [](const ZTIntegrationProjectPtr &) {};
    ZTActionCenter::shared().setHooks(hooks);

    struct Row {
        const char *way;
        // What the user answers, in order.
        QList<int> buttons;
        // Gets the project that the loop has just added and timed, while the timer is still
        // running.
        std::function<void(const ZTIntegrationProjectPtr &)> act;
        // The project's time after it; none where the project is gone.
        std::optional<quint64> time;
        // Whether the timer must still be running right after the action. The loop stops it
        // afterwards in either case.
        bool beatingAfter = false;
    };
    const Row rows[] = {
        {"the user's stop", {}, [&](const auto &) { heartBeat.stop(); }, 700},
        {"a reset", {0}, [](const auto &) { ZTActionCenter::shared().resetTimer(); }, 0},
        {"Round Time...", {},
            [](const auto &project) { ZTActionCenter::shared().roundTime(project); }, 700},
        {"another project made current", {},
            [](const auto &) {
                // The first project is "Other", added before the loop, so this switches away from
                // the project being timed.
                ZTIntegrationCenter::shared().setCurrentProject(
                    local()->availableProjects().first());
            },
            700, true},
        {"the running project removed", {1},
            [](const auto &project) { local()->removeProjectAfterConfirmation(project); },
            std::nullopt},
        {"the sleep, then the wake", {},
            [&](const auto &) {
                heartBeat.computerWillGoToSleep();
                heartBeat.computerDidWakeUp();
            },
            700, true},
        {"Post Time", {}, [](const auto &project) { project->postTime(); }, 700, true},
        {"Post All Times", {}, [](const auto &) { ZTActionCenter::shared().postAllTimes(local()); },
            700, true},
    };
    // Added before the projects of the rows, so it stays first in the list and gives the switching
    // row a target.
    addProject(QStringLiteral("Other"));
    int index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.way);
        const QString name = QStringLiteral("Sweeping %1").arg(++index);
        addProject(name);
        // Adding a project makes it current, so the timer started below runs for this one. The
        // name check catches a row that would otherwise time a project left over from the previous
        // one.
        const auto project = ZTIntegrationCenter::shared().currentProject();
        ASSERT_EQ(project->name(), name);
        heartBeat.setCurrentTime(0);
        heartBeat.start();
        // Moves the fixed clock on without waiting, so the run lasts exactly 700 seconds.
        ZTClock::advance(700);
        // Created after the project was added, so it holds only the answers of this row. No
        // pending answers after the action means that every expected question was asked.
        ZTScriptedAlertAnswerer alerts;
        for (const int button : row.buttons)
            alerts.enqueueButton(button);
        row.act(project);
        EXPECT_EQ(alerts.pendingAnswers(), 0);
        EXPECT_EQ(heartBeat.isBeating(), row.beatingAfter);
        // Ends the runs that go on after the action, without setting off another automatic post,
        // before the project's time is read.
        heartBeat.stopWithoutAutomaticPosting();
        if (row.time)
            EXPECT_EQ(project->time(), *row.time);
        else
            EXPECT_FALSE(local()->availableProjects().contains(project));
        // No post made a run of its own.
        for (const auto &entry : project->logEntries())
            EXPECT_FALSE(std::dynamic_pointer_cast<ZTTimeLogEntry>(entry));
        // The next row must not begin with this project still current.
        ZTIntegrationCenter::shared().setCurrentProject(nullptr);
    }
    // The hooks and the fixed clock are shared by the whole program and would carry over into
    // later tests.
    ZTActionCenter::shared().setHooks({});
    ZTClock::reset();
}

// Synchronize Now on a local project (its hot key, or the center asked for it) loads
// nothing and starts no synchronization; a run on a worker thread does nothing either.
TEST(ZTVekIntegration, IsNeverSynchronized)
{
    const auto integration = local();
    EXPECT_FALSE(integration->canSynchronize());
    int started = 0;
    const auto observer = ZTNotificationCenter::defaultCenter().addObserver(
        ZTIntegrationCenterSynchronizationDidStartNotification,
        [&](const ZTNotification &) { ++started; });
    // Three ways in are tried on this thread: the integration itself, the center, and the center's
    // deferred request. The worker then calls the integration once more from another thread and is
    // joined before the count is read.
    integration->synchronize();
    ZTIntegrationCenter::shared().synchronizeIntegration(integration);
    ZTIntegrationCenter::shared().synchronizeIntegrationWhenPossible(integration);
    std::thread worker([&] { integration->synchronize(); });
    worker.join();
    // Waits for any run that was queued.
    ZTIntegrationCenter::resetSharedForTesting();
    EXPECT_EQ(started, 0);
}

} // namespace ZTVekIntegrationTestFile
} // namespace
