/*
 * Runs real synchronizations through the shared integration center and checks when they start, how
 * they end and what happens to a quit meanwhile. The parameterized test covers the automatic
 * timer; the fixture tests hold an account's load open, act on the center from the main thread,
 * then release the load and compare load counts, notifications and quit replies. The order matters
 * throughout: loads are held before the run starts, and the test waits until a load has begun
 * before it acts, or the action could miss the run.
 */
#include "core/integrations/ZTProjectTrees.h"
#include "core/integrations/ZTSyncFixture.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTPreferenceKeys.h"
#include "core/ZTTestIntegrations.h"
#include "core/integrations/ZTAPITokenAuthentication.h"

#include "support/ZTProcessEvents.h"
#include "support/ZTScriptedAlertAnswerer.h"

#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTClock.h"

#include <QCoreApplication>

namespace {
namespace ZTIntegrationCenterSynchronizationTestFile {

namespace {

struct PeriodCase {
    qint64 preference;
    int expectedSeconds;
};

void PrintTo(const PeriodCase &period, std::ostream *stream)
{
    *stream << period.preference << " s";
}

class ZTCenterSyncPeriod : public ::testing::TestWithParam<PeriodCase> { };

} // namespace

// A period of 600 s is used as it is, while 120 and 0 both give 3600 s: a value that is too small
// falls back to an hour and is not raised to some minimum.
TEST_P(ZTCenterSyncPeriod, FirstRunAtStartThenEveryPeriod)
{
    ZTPreferences::shared().setInteger(
        GetParam().preference, ZTPreferenceKeys::IntegrationCenterSyncPeriod());
    QStringList events;
    const auto start = ZTNotificationCenter::defaultCenter().addObserver(
        ZTIntegrationCenterSynchronizationDidStartNotification,
        [&](const ZTNotification &) { events.append(QStringLiteral("start")); });
    const auto end = ZTNotificationCenter::defaultCenter().addObserver(
        ZTIntegrationCenterSynchronizationDidEndNotification,
        [&](const ZTNotification &) { events.append(QStringLiteral("end")); });
    ZTIntegrationCenter::setAutomaticSynchronizationEnabled(true);

    // The preference, both observers and the switch are in place before the test first asks for
    // the center, so the run at start uses the period and cannot announce itself unheard.
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();

    // No accounts: the first run announces its start and end and does nothing else.
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return events.size() == 2; }));
    // Lets remaining background work finish, so that a surplus start or end would show up in the
    // exact comparison below.
    ZTWaitForBackgroundBlocks();
    EXPECT_EQ(events, (QStringList {QStringLiteral("start"), QStringLiteral("end")}));
    ASSERT_TRUE(center.resyncTimer());
    EXPECT_TRUE(center.resyncTimer()->isActive());
    // The timer counts in milliseconds: a preference of 600 must give 600000.
    EXPECT_EQ(center.resyncTimer()->interval(), GetParam().expectedSeconds * 1000);
}

INSTANTIATE_TEST_SUITE_P(Preferences, ZTCenterSyncPeriod,
    ::testing::Values(PeriodCase {120, 3600}, PeriodCase {600, 600}, PeriodCase {0, 3600}),
    [](const ::testing::TestParamInfo<PeriodCase> &info) {
        // Test names must be unique and may hold only letters, digits and underscores here, so the
        // bare number is appended, as in Preference600.
        return "Preference" + std::to_string(info.param.preference);
    });

namespace {

class ZTCenterSynchronization : public ZTSyncFixture {
protected:
    void SetUp() override
    {
        ZTSyncFixture::SetUp();
        serveProjects(R"({"projects": [{"id": "1", "name": "Alpha"}]})");
        // Stands in for really quitting. Each reply is kept twice: its value in replies, and its
        // place among the start and end notifications in events.
        ZTIntegrationCenter::shared().setTerminationReplyHandler([this](bool terminate) {
            replies.append(terminate);
            events.append(QStringLiteral("reply"));
        });
    }

    std::shared_ptr<ZTSyncTestIntegration> addAccount()
    {
        auto account = ZTIntegration::create<ZTSyncTestIntegration>();
        account->APITokenAuthentication()->setAPIToken(QStringLiteral("t0k3n"));
        ZTIntegrationCenter::shared().addIntegration(account);
        return account;
    }

    QList<bool> replies;
};

} // namespace

TEST_F(ZTCenterSynchronization, QuitWithoutARunIsNotDeferred)
{
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    EXPECT_FALSE(center.deferTerminationIfSynchronizing());
    EXPECT_FALSE(center.terminateAfterSyncing());
}

TEST_F(ZTCenterSynchronization, QuitDuringARunSkipsTheRestAndTerminatesAfterTheEnd)
{
    // These accounts join after the fixture's own, so the run reaches them later and they show
    // whether the rest was skipped.
    const auto second = addAccount();
    const auto third = addAccount();
    holdLoads(integration);
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    center.resyncIntegrations();
    ASSERT_TRUE(waitFor([&] { return integration->loads == 1; }));

    // True tells the caller to put off quitting and wait for the termination reply, which must not
    // come before the held load is released.
    EXPECT_TRUE(center.deferTerminationIfSynchronizing());
    release();
    ASSERT_TRUE(waitFor([&] { return !replies.isEmpty(); }));
    ZTWaitForBackgroundBlocks();

    EXPECT_EQ(second->loads, 0);
    EXPECT_EQ(third->loads, 0);
    EXPECT_EQ(replies, QList<bool> {true});
    EXPECT_EQ(events,
        (QStringList {QStringLiteral("start"), QStringLiteral("end"), QStringLiteral("reply")}));

    // Later runs stop before their first account and never answer again.
    center.resyncIntegrations();
    // The second run still announces its end, so the wait finishes, but the load count stays at 1
    // because the pending termination stops it before any account.
    ASSERT_TRUE(waitFor([&] { return ended == 2; }));
    ZTWaitForBackgroundBlocks();
    EXPECT_EQ(integration->loads, 1);
    EXPECT_EQ(replies.size(), 1);
}

TEST_F(ZTCenterSynchronization, RunThatGivesUpDoesNotAnswerTheQuit)
{
    holdLoads(integration);
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    integration->synchronize();
    ASSERT_TRUE(waitFor([&] { return integration->loads == 1; }));
    ASSERT_TRUE(center.deferTerminationIfSynchronizing());

    // A timer tick meanwhile finds the run and gives up.
    center.resyncIntegrations();
    // Nothing signals that a reply did not come, so the test can only give a wrong one 300 ms to
    // appear.
    processEventsFor(300);
    EXPECT_TRUE(replies.isEmpty());

    release();
    ASSERT_TRUE(waitFor([&] { return !replies.isEmpty(); }));
    ZTWaitForBackgroundBlocks();
    EXPECT_EQ(replies, QList<bool> {true});
    // The attempt that gave up announced no start; the single one belongs to the account's own
    // run, whose end also answers the quit.
    EXPECT_EQ(started, 1);
}

TEST_F(ZTCenterSynchronization, SyncRunsWhileTheTimerStopsAndTheCenterSaves)
{
    // A large tree keeps the worker merging while the main thread stops and
    // starts the timer and saves everything, as the autosave does.
    QByteArray json = R"({"projects": [)";
    // Builds 300 projects with ten tasks each, 3000 tasks in all. Task ids 0 to 9 repeat in every
    // project, so a task is identified only together with its project.
    for (int index = 0; index < 300; ++index) {
        if (index)
            json += ',';
        json += R"({"id": ")" + QByteArray::number(index) + R"(", "name": "P)"
            + QByteArray::number(index) + R"(", "tasks": [)";
        for (int task = 0; task < 10; ++task) {
            if (task)
                json += ',';
            json += R"({"id": ")" + QByteArray::number(task) + R"(", "name": "T)"
                + QByteArray::number(task) + R"("})";
        }
        json += "]}";
    }
    json += "]}";
    serveProjects(json);
    // Project 5 exists locally before the run and is also in the reply, so the merge has to update
    // this very object while its time is being tracked.
    integration->setAvailableProjects(ZTParseProjectTree(QStringLiteral("5:P5")));
    const auto current = integration->availableProjects().at(0);
    current->setIntegration(integration);
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    center.setCurrentProject(current);
    ZTClock::setFixedTime(QDateTime(QDate(2026, 5, 6), QTime(8, 0)));
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();

    integration->synchronize();
    quint64 tracked = 0;
    // Each turn adds exactly 4 s on the fixed clock, so the expected time is known however many
    // turns the run takes. Handling events keeps the main thread responsive to the run.
    while (ended == 0) {
        heartBeat.start();
        ZTClock::advance(4);
        tracked += 4;
        heartBeat.stop();
        center.save();
        QCoreApplication::processEvents();
    }
    ZTWaitForBackgroundBlocks();
    ZTClock::reset();

    // No tick may be lost to the merge or a save, and the tracked project must remain the same
    // object, now with the ten tasks from the server.
    EXPECT_EQ(current->time(), tracked);
    EXPECT_EQ(integration->availableProjects().size(), 300);
    EXPECT_EQ(current->subprojects().size(), 10);
    EXPECT_EQ(center.currentProject(), current);
}

TEST_F(ZTCenterSynchronization, AccountsAddedOrEditedDuringARunAreSynchronizedWhenItEnds)
{
    holdLoads(integration);
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    integration->synchronize();
    ASSERT_TRUE(waitFor([&] { return integration->loads == 1; }));

    // No "already synchronizing" alert: the answerer has no answer to give.
    ZTScriptedAlertAnswerer answerer;
    const auto added = ZTIntegration::create<ZTSyncTestIntegration>();
    const auto removed = ZTIntegration::create<ZTSyncTestIntegration>();
    for (const auto &account : {added, removed})
        account->APITokenAuthentication()->setAPIToken(QStringLiteral("t0k3n"));
    center.addIntegration(added);
    center.addIntegration(removed);
    center.synchronizeIntegrationWhenPossible(added);
    // This account is the one being loaded right now. Asking again must queue a second load, as
    // its settings may have changed after the first began.
    center.synchronizeIntegrationWhenPossible(integration);
    center.synchronizeIntegrationWhenPossible(removed);
    center.removeIntegration(removed);
    processEventsFor(100);
    EXPECT_EQ(added->loads, 0);

    release();
    ASSERT_TRUE(waitFor([&] { return ended == 1; }));
    ZTWaitForBackgroundBlocks();
    // One run: the queued accounts once each, in the order asked, before its end.
    EXPECT_EQ(added->loads, 1);
    // One load from the run itself and one from the queue. The removed account was queued too, but
    // leaving the center takes it out before its turn.
    EXPECT_EQ(integration->loads, 2);
    EXPECT_EQ(removed->loads, 0);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(answerer.shownAlerts().isEmpty());
}

} // namespace ZTIntegrationCenterSynchronizationTestFile
} // namespace
