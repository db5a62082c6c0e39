/*
 * Drives the shared action center through resetting, rounding, posting, sending and showing
 * release notes, with a script answering the alerts and hooks standing in for the windows. The
 * fixture fixes the clock and registers one account with one project; a test gains tracked time by
 * advancing that clock. The action center, the heart beat and the clock are shared between tests,
 * so TearDown stops the timer, clears the hooks and restores the clock.
 */
#include "ZTTestIntegrations.h"

#include "core/ZTActionCenter.h"
#include "core/ZTHeartBeat.h"
#include "core/ZTPreferenceKeys.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/log_entries/ZTResetLogEntry.h"
#include "core/log_entries/ZTTimeLogEntry.h"

#include "support/ZTScriptedAlertAnswerer.h"

#include "ztcore/ZTAlertService.h"
#include "ztcore/ZTClock.h"
#include "ztcore/ZTNotificationCenter.h"

#include <gtest/gtest.h>

namespace {
namespace ZTActionCenterActionsTestFile {

namespace {

class ZTActionCenterActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZTClock::setFixedTime(QDateTime(QDate(2026, 4, 1), QTime(9, 0)));
        // Posting then asks for no message, so the tests meet only the alerts they script. The
        // test of a quit during a reset turns the prompt back on.
        ZTPreferences::shared().setBoolean(
            true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
        integration = ZTIntegration::create<ZTNoAuthTestIntegration>();
        project = ZTIntegrationProject::create(QStringLiteral("Site"), QStringLiteral("P1"));
        project->setIntegration(integration);
        integration->setAvailableProjects({project});
        ZTIntegrationCenter::shared().addIntegration(integration);
    }
    void TearDown() override
    {
        ZTHeartBeat::sharedHeartBeat().stop();
        // The hooks capture locals of the finished test by reference and must not outlive it.
        ZTActionCenter::shared().setHooks({});
        ZTClock::reset();
    }
    // Makes the project current, starts the heart beat and moves the fixed clock instead of
    // waiting. The timer is still running on return, so runTimerOnProject(40) leaves 40 seconds on
    // the project and a beating timer.
    void runTimerOnProject(qint64 seconds)
    {
        ZTIntegrationCenter::shared().setCurrentProject(project);
        ZTHeartBeat::sharedHeartBeat().start();
        ZTClock::advance(double(seconds));
    }

    std::shared_ptr<ZTNoAuthTestIntegration> integration;
    ZTIntegrationProjectPtr project;
    ZTActionCenter &actions = ZTActionCenter::shared();
};

} // namespace

TEST_F(ZTActionCenterActions, ResetWithoutAProjectOnlyExplains)
{
    // No timer run comes first, so no project has been made current.
    ZTScriptedAlertAnswerer alerts;
    ZTScriptedAlertAnswer ok;
    ok.expectedMessage = QStringLiteral("No project is selected.");
    alerts.enqueue(ok);
    actions.resetTimer();
    EXPECT_EQ(alerts.shownAlerts().size(), 1);
}

TEST_F(ZTActionCenterActions, CancelledResetKeepsTheTimerRunning)
{
    runTimerOnProject(30);
    ZTScriptedAlertAnswerer alerts;
    // Buttons count from 0 in the order of buttonTitles: 0 is "Reset" and 1 is "Cancel".
    alerts.enqueueButton(1);
    actions.resetTimer();
    EXPECT_EQ(alerts.shownAlerts().at(0).buttonTitles,
        (QStringList {QStringLiteral("Reset"), QStringLiteral("Cancel")}));
    EXPECT_TRUE(ZTHeartBeat::sharedHeartBeat().isBeating());
    EXPECT_TRUE(project->logEntries().isEmpty());
}

TEST_F(ZTActionCenterActions, ConfirmedResetStopsLogsAndZeroes)
{
    bool activated = false;
    ZTActionCenter::Hooks hooks;
    hooks.activateApplication = [&] { activated = true; };
    actions.setHooks(hooks);
    runTimerOnProject(75);
    ZTIntegrationProjectPtr resetProject;
    const auto observer = ZTNotificationCenter::defaultCenter().addObserver(
        ZTIntegrationProjectTimeDidResetNotification, [&](const ZTNotification &notification) {
            resetProject = notification.sender.shared<ZTIntegrationProject>();
        });
    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueButton(0);

    actions.resetTimer();

    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    EXPECT_TRUE(activated);
    EXPECT_FALSE(heartBeat.isBeating());
    EXPECT_EQ(project->time(), 0u);
    EXPECT_EQ(heartBeat.currentTimeString(), QStringLiteral("00:00:00"));
    // An assertion that ends the test here, because last() must not be called on an empty list.
    ASSERT_FALSE(project->logEntries().isEmpty());
    EXPECT_TRUE(std::dynamic_pointer_cast<ZTResetLogEntry>(project->logEntries().last()));
    EXPECT_EQ(resetProject, project);
}

// Reset Timer… with automatic posting and the title prompt on, and a quit while the
// prompt is up: nothing went out and nobody said not to send it, so the time stays,
// in the files too.
TEST_F(ZTActionCenterActions, AQuitDuringTheResetsPostKeepsTheTime)
{
    auto &preferences = ZTPreferences::shared();
    // With this on, the confirmed reset goes on to post the time, which leads to the title prompt
    // that the quit interrupts.
    preferences.setBoolean(true, ZTPreferenceKeys::AutomaticallyPostTimeAfterStoppingTimer());
    preferences.setBoolean(false, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    runTimerOnProject(612);
    {
        ZTScriptedAlertAnswerer alerts;
        ZTScriptedAlertAnswer confirm;
        confirm.button = 0; // "Reset"
        // The quit comes as the title prompt opens.
        confirm.inspect = [](ZTAlert &) { ZTAlertService::dismissAllForQuit(); };
        alerts.enqueue(confirm);
        actions.resetTimer();
        ZTAlertService::resetDismissing();
        // Only the confirmation counts as shown; the title prompt never takes an answer from the
        // script.
        EXPECT_EQ(alerts.shownAlerts().size(), 1);
    }
    EXPECT_TRUE(integration->posted.isEmpty());
    EXPECT_EQ(project->time(), 612u);
    for (const auto &entry : project->logEntries())
        EXPECT_FALSE(std::dynamic_pointer_cast<ZTResetLogEntry>(entry)) << "logged as reset";

    // Taken before the relaunch, since the account is looked up by its ID among those rebuilt from
    // the files. The local integration and project pointers still hold the objects from before.
    const QString id = integration->integrationID();
    ZTRelaunch();
    // Starting from 0 makes a missing account or project fail the last check too.
    quint64 stored = 0;
    for (const auto &account : ZTIntegrationCenter::shared().integrations()) {
        if (account->integrationID() == id && !account->availableProjects().isEmpty())
            stored = account->availableProjects().first()->time();
    }
    EXPECT_EQ(stored, 612u);
}

TEST_F(ZTActionCenterActions, RoundingStopsTheTimerBeforeTheWindow)
{
    runTimerOnProject(40);
    ZTIntegrationProjectPtr rounded;
    // Starts as true so that the test fails if the hook never runs.
    bool wasBeating = true;
    ZTActionCenter::Hooks hooks;
    hooks.runTimeRoundingWindow = [&](const ZTIntegrationProjectPtr &target) {
        rounded = target;
        wasBeating = ZTHeartBeat::sharedHeartBeat().isBeating();
    };
    actions.setHooks(hooks);
    actions.roundTime(project);
    EXPECT_EQ(rounded, project);
    EXPECT_FALSE(wasBeating);
    // The hook changes nothing, so stopping the timer must leave the 40 seconds as they were.
    EXPECT_EQ(project->time(), 40u);
}

TEST_F(ZTActionCenterActions, PostAllTimesVisitsEveryAccountInOrder)
{
    ZTScriptedAlertAnswerer alerts; // posting shows nothing here
    // First pass with no time on the project: nothing may be posted.
    actions.postAllTimes();
    EXPECT_TRUE(integration->posted.isEmpty());

    auto second = ZTIntegration::create<ZTNoAuthTestIntegration>();
    auto other = ZTIntegrationProject::create(QStringLiteral("Other"), QStringLiteral("P2"));
    other->setIntegration(second);
    second->setAvailableProjects({other});
    ZTIntegrationCenter::shared().addIntegration(second);
    project->setTime(60);
    other->setTime(120);

    actions.postAllTimes();
    // Each account receives its own project's time only: 60 seconds for P1 and 120 for P2.
    EXPECT_EQ(integration->posted, QStringList {QStringLiteral("P1 60 ")});
    EXPECT_EQ(second->posted, QStringList {QStringLiteral("P2 120 ")});
}

TEST_F(ZTActionCenterActions, BrixaGetsHoursPriceAndTheLastEntrysText)
{
    // 5400 seconds divided by 3600 gives the 1.5 hours expected below.
    project->setTime(5400);
    auto entry = std::make_shared<ZTTimeLogEntry>(project);
    entry->setText(QStringLiteral("Layout"));
    project->addLogEntry(entry);
    QStringList calls;
    std::optional<ZTActionCenter::BrixaTimeEntry> sent;
    ZTActionCenter::Hooks hooks;
    hooks.commitTimeEntryText = [&] { calls.append(QStringLiteral("commit")); };
    hooks.addBrixaInvoiceItem = [&](const ZTActionCenter::BrixaTimeEntry &timeEntry) {
        calls.append(QStringLiteral("send"));
        sent = timeEntry;
    };
    actions.setHooks(hooks);

    actions.sendTimeToBrixa2(project);
    // The optional is dereferenced next, so the test must end here if the hook was not called.
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->time, 1.5);
    EXPECT_EQ(sent->hourPrice, 0.0);
    EXPECT_EQ(sent->notes, QStringLiteral("Layout"));
    // The text being edited has to be committed before the entry is built and sent, or the notes
    // could miss the latest typing.
    EXPECT_EQ(calls, (QStringList {QStringLiteral("commit"), QStringLiteral("send")}));

    // The price was 0.0 while the preference was unset. The entry is built from the preference at
    // the time of the call, so the new price shows without sending again.
    ZTPreferences::shared().setValue(80.5, ZTPreferenceKeys::HourPrice());
    EXPECT_EQ(ZTActionCenter::brixaTimeEntry(*project).hourPrice, 80.5);
}

TEST_F(ZTActionCenterActions, ReleaseNotesGoThroughTheWindowHook)
{
    actions.showReleaseNotes(); // no window: nothing happens
    int shown = 0;
    ZTActionCenter::Hooks hooks;
    hooks.runReleaseNotesWindow = [&] { ++shown; };
    actions.setHooks(hooks);
    actions.showReleaseNotes();
    // Counts the second call alone, as the first ran without a hook.
    EXPECT_EQ(shown, 1);
}

} // namespace ZTActionCenterActionsTestFile
} // namespace
