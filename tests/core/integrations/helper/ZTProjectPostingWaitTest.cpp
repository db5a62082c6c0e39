#include "../ZTSyncFixture.h"

#include "core/ZTPreferenceKeys.h"
#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/log_entries/ZTTimeLogEntry.h"

#include "support/ZTHeldResponse.h"
#include "support/ZTRecordingNotificationBackend.h"
#include "support/ZTRecordingProgressIndicator.h"
#include "support/ZTScriptedAlertAnswerer.h"
#include "support/ZTTestPrinters.h"

#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTPreferences.h"

#include <QTimer>

#include <memory>

namespace {
namespace ZTProjectPostingWaitTestFile {

namespace {

const QString kEntries = QStringLiteral("/time_entries");
const QString kFailure = QStringLiteral("Could not post time for 'Site'.");

// Posting against a server that holds its answer until the test lets it go. The
// test acts from a timer of the main thread: if the post froze that thread, the
// timer would never fire and the held answer would run out.
class ZTPostingWaitTest : public ZTSyncFixture {
protected:
    void SetUp() override
    {
        ZTSyncFixture::SetUp();
        project = postableProject();
        progress.observer = [this](const QString &event) { events.append(event); };
    }

    // Answers the post with the reply once the action has run, on the main
    // thread, while the request waits.
    void holdPost(const ZTFakeResponse &reply, std::function<void()> whileHeld = {})
    {
        held = std::make_unique<ZTHeldResponse>(reply);
        server.on(QStringLiteral("POST"), kEntries, held->handler());
        actedWhileHeld = false;
        ticker = std::make_unique<QTimer>();
        ticker->setInterval(5);
        QObject::connect(ticker.get(), &QTimer::timeout, [this, whileHeld] {
            if (actedWhileHeld || !held->isHolding())
                return;
            actedWhileHeld = true;
            events.append(QStringLiteral("the loop turns while the post waits"));
            if (whileHeld)
                whileHeld();
            held->release();
        });
        ticker->start();
    }

    // Logs each alert as it comes, in the order of the other events.
    void expectFailureAlert(int button)
    {
        ZTScriptedAlertAnswer answer;
        answer.button = button;
        answer.inspect = [this](ZTAlert &alert) {
            EXPECT_TRUE(alert.messageText().startsWith(kFailure))
                << alert.messageText().toStdString();
            events.append(QStringLiteral("failure alert"));
        };
        alerts.enqueue(answer);
    }

    qsizetype posts() const { return server.requests(QStringLiteral("POST"), kEntries).size(); }

    ZTIntegrationProjectPtr project;
    ZTRecordingProgressIndicator progress;
    ZTScriptedAlertAnswerer alerts;
    std::shared_ptr<ZTRecordingNotificationBackend> notifications =
        ZTRecordingNotificationBackend::install();
    std::unique_ptr<ZTHeldResponse> held;
    std::unique_ptr<QTimer> ticker;
    bool actedWhileHeld = false;
};

} // namespace

TEST_F(ZTPostingWaitTest, TheProgramTurnsWhileTheServerHoldsThePostAndTheOutcomeFollows)
{
    const QString shown = QStringLiteral("shown: Posting\u2026 ") + project->fullProjectPath();
    const QString turns = QStringLiteral("the loop turns while the post waits");
    struct Case {
        const char *what;
        ZTFakeResponse reply;
        QStringList events;
        QStringList notifications;
    };
    const Case cases[] = {
        {"accepted", ZTFakeResponse::json(R"({"id": 7})", 201),
            {shown, turns, QStringLiteral("hidden")}, {QStringLiteral("Posted successfully")}},
        {"refused", ZTFakeResponse::json(R"({"error": "busy"})", 503),
            {shown, turns, QStringLiteral("hidden"), QStringLiteral("failure alert")}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        // Each case is a post of its own, not the same time sent again.
        project->setLastPost(std::nullopt);
        notifications = ZTRecordingNotificationBackend::install();
        holdPost(c.reply);
        if (c.notifications.isEmpty())
            expectFailureAlert(0);

        project->postTime();

        EXPECT_TRUE(actedWhileHeld);
        EXPECT_FALSE(held->timedOut()) << "the main thread froze while the post waited";
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(notifications->messages(), c.notifications);
        EXPECT_EQ(progress.depth(), 0);
    }
    EXPECT_EQ(posts(), 2);
}

TEST_F(ZTPostingWaitTest, TryAgainWaitsAgainWithoutFreezing)
{
    int replies = 0;
    held = std::make_unique<ZTHeldResponse>(ZTFakeResponse::json("{}", 201));
    const auto holding = held->handler();
    server.on(QStringLiteral("POST"), kEntries, [&](const ZTFakeRequest &request) {
        // The first answer refuses at once; the second is held.
        if (++replies == 1)
            return ZTFakeResponse::json(R"({"error": "busy"})", 503);
        return holding(request);
    });
    ticker = std::make_unique<QTimer>();
    ticker->setInterval(5);
    // Released once: the server may still be holding at the next tick.
    bool released = false;
    QObject::connect(ticker.get(), &QTimer::timeout, [this, &released] {
        if (!released && held->isHolding()) {
            released = true;
            events.append(QStringLiteral("the loop turns while the post waits"));
            held->release();
        }
    });
    ticker->start();
    expectFailureAlert(1); // "Try Again"

    project->postTime();

    EXPECT_EQ(posts(), 2);
    EXPECT_FALSE(held->timedOut());
    const QString shown = QStringLiteral("shown: Posting\u2026 ") + project->fullProjectPath();
    EXPECT_EQ(events,
        (QStringList {shown, QStringLiteral("hidden"), QStringLiteral("failure alert"), shown,
            QStringLiteral("the loop turns while the post waits"), QStringLiteral("hidden")}));
    EXPECT_EQ(notifications->messages(), QStringList {QStringLiteral("Posted successfully")});
}

// Cancel in "Posting…" after the entry went out: the service may hold it, and the
// alert says that the user stopped waiting, not that the server was slow.
TEST_F(ZTPostingWaitTest, CancellingTheWaitAfterTheEntryWentOutSaysTheUserStoppedWaiting)
{
    held = std::make_unique<ZTHeldResponse>(ZTFakeResponse::json(R"({"id": 7})", 201));
    server.on(QStringLiteral("POST"), kEntries, held->handler());
    ticker = std::make_unique<QTimer>();
    ticker->setInterval(5);
    bool cancelled = false;
    QObject::connect(ticker.get(), &QTimer::timeout, [this, &cancelled] {
        if (!cancelled && held->isHolding() && !progress.shown().isEmpty()) {
            cancelled = true;
            progress.shown().last().cancel();
        }
    });
    ticker->start();
    const quint64 time = project->time();
    alerts.enqueueButton(0); // "OK", the only button

    project->postTime();
    held->release();

    ASSERT_TRUE(cancelled);
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    const ZTShownAlert &alert = alerts.shownAlerts().first();
    EXPECT_EQ(alert.messageText,
        QStringLiteral("Vek cannot tell whether the time for 'Site' was posted. You stopped "
                       "waiting before the server %1 answered.")
            .arg(ZTSyncTestIntegration::host));
    EXPECT_TRUE(alert.informativeText.contains(QLatin1String("may have received the time")));
    EXPECT_EQ(alert.buttonTitles, QStringList {QStringLiteral("OK")});
    EXPECT_EQ(project->time(), time);
    ASSERT_TRUE(project->lastPost());
    EXPECT_FALSE(project->lastPost()->taken);
    EXPECT_TRUE(notifications->messages().isEmpty());
}

TEST_F(ZTPostingWaitTest, QuittingDuringAnAcceptedPostWaitsUntilItsTimeIsReset)
{
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::ResetTimerUponPosting());
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    QList<quint64> timeAtReply;
    center.setTerminationReplyHandler([&](bool terminate) {
        EXPECT_TRUE(terminate);
        timeAtReply.append(project->time());
    });
    bool deferred = false;
    holdPost(ZTFakeResponse::json(R"({"id": 7})", 201), [&] {
        EXPECT_TRUE(center.postingIsInProgress());
        deferred = center.deferTerminationIfSynchronizing();
    });

    project->postTime();

    EXPECT_TRUE(deferred) << "a post under way holds the quit";
    ASSERT_TRUE(waitFor([&] { return !timeAtReply.isEmpty(); }));
    EXPECT_EQ(timeAtReply, QList<quint64> {0}) << "the time is reset before the program quits";
    EXPECT_FALSE(center.postingIsInProgress());
    EXPECT_EQ(posts(), 1);
}

TEST_F(ZTPostingWaitTest, QuittingDuringARefusedPostQuitsWithoutOfferingToTryAgain)
{
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    int replies = 0;
    center.setTerminationReplyHandler([&](bool) { ++replies; });
    holdPost(ZTFakeResponse::json(R"({"error": "busy"})", 503),
        [&] { EXPECT_TRUE(center.deferTerminationIfSynchronizing()); });

    project->postTime(); // no failure alert is scripted: one would fail the test

    ASSERT_TRUE(waitFor([&] { return replies > 0; }));
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(project->time(), 900u) << "the time stays to be posted after the next start";
    EXPECT_EQ(posts(), 1);
}

TEST_F(ZTPostingWaitTest, AQuitHeldByARunAndAPostWaitsForBoth)
{
    serveProjects(R"({"projects": [{"id": "1", "name": "Alpha"}]})");
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    int replies = 0;
    center.setTerminationReplyHandler([&](bool) { ++replies; });
    // Another account's run, so the two never share the account's lock.
    auto other = ZTIntegration::create<ZTSyncTestIntegration>();
    other->APITokenAuthentication()->setAPIToken(QStringLiteral("t0k3n"));
    ZTIntegrationCenter::shared().addIntegration(other);
    holdLoads(other);
    other->synchronize();
    ASSERT_TRUE(waitFor([&] { return other->loads == 1; }));

    // The run ends while the post still waits; the post ends last.
    holdPost(ZTFakeResponse::json(R"({"id": 7})", 201), [&] {
        EXPECT_TRUE(center.deferTerminationIfSynchronizing());
        release();
        EXPECT_TRUE(waitFor([&] { return !center.synchronizationIsInProgress(); }));
        processEventsFor(50);
        EXPECT_EQ(replies, 0) << "the post still holds the quit";
    });
    project->postTime();

    ASSERT_TRUE(waitFor([&] { return replies > 0; }));
    EXPECT_EQ(replies, 1);
}

TEST_F(ZTPostingWaitTest, TheSameProjectIsNotPostedTwiceAtOnce)
{
    holdPost(ZTFakeResponse::json(R"({"id": 7})", 201), [&] {
        // "Post Time" again from a menu that stays alive: sends nothing, says why.
        project->postTime();
        EXPECT_EQ(progress.depth(), 1);
    });

    project->postTime();

    EXPECT_EQ(posts(), 1);
    EXPECT_EQ(progress.shown().size(), 1);
    EXPECT_EQ(notifications->messages(),
        (QStringList {QStringLiteral("Vek is still posting the time for 'Site'."),
            QStringLiteral("Posted successfully")}));

    // Once the first is over, the project may be posted again (less time than was
    // taken, with the user's word).
    project->setTime(300);
    server.on(QStringLiteral("POST"), kEntries, ZTFakeResponse::json(R"({"id": 8})", 201));
    alerts.enqueueButton(1); // "Post 00:05:00 More"
    project->postTime();
    EXPECT_EQ(posts(), 2);
}

TEST_F(ZTPostingWaitTest, AnAccountRemovedDuringThePostIsNotOfferedAgain)
{
    holdPost(ZTFakeResponse::json(R"({"error": "busy"})", 503),
        [&] { ZTIntegrationCenter::shared().removeIntegration(integration); });

    project->postTime(); // a failure alert would offer to post to the removed account

    EXPECT_TRUE(actedWhileHeld);
    EXPECT_TRUE(alerts.shownAlerts().isEmpty());
    EXPECT_EQ(posts(), 1);
    EXPECT_FALSE(ZTIntegrationCenter::shared().integrations().contains(integration));
}

} // namespace ZTProjectPostingWaitTestFile
} // namespace
