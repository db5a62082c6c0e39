/*
 * Runs downloads against a local fake server and checks that they end early when a deadline passes
 * or the program quits. ZTTransferDeadline takes effect by existing in a scope and is not passed
 * to ZTDownloadCenter; its static calls cancel work on other threads. The cancelled state is
 * static as well, so the tests that set it undo it through a scope guard. The last test covers the
 * matching rule for alerts during a quit.
 */
#include "ztcore/ZTTransferDeadline.h"

#include "ztcore/ZTAlert.h"
#include "ztcore/ZTAlertService.h"
#include "ztcore/ZTClock.h"
#include "ztcore/ZTDownloadCenter.h"

#include "support/ZTFakeServer.h"
#include "support/ZTScriptedAlertAnswerer.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
namespace ZTTransferDeadlineTestFile {

using Kind = ZTDownloadCenterError::Kind;

namespace {

// A reply of 100 bytes, one every 200 ms: 20 s in all, yet never still long
// enough for the stall time-out.
ZTFakeResponse trickle()
{
    return ZTFakeResponse::text(QByteArray(100, 'x'), "text/plain")
        .inChunks(1, std::chrono::milliseconds(200));
}

// Polls until the condition holds, at most a few seconds.
bool eventually(const std::function<bool()> &condition)
{
    // At most 300 sleeps of 10 ms, so about 3 s. The condition runs many times and must bear
    // repeating.
    for (int i = 0; i < 300 && !condition(); ++i)
        QThread::msleep(10);
    // Asked once more, so that a condition met during the last sleep still counts.
    return condition();
}

} // namespace

// The full reply would take 20 s, so ending within 3 s shows that the deadline cut it and not the
// end of the data. The error must be a time-out that also records the request as sent.
TEST(ZTTransferDeadline, ATricklingServerIsCutAtTheDeadline)
{
    // Freezes the clock, so that time moves just when the handler below advances it.
    ZTClock::setFixedTime(ZTClock::now());
    const auto clock = qScopeGuard([] { ZTClock::reset(); });
    ZTFakeServer server(ZTFakeServer::Scheme::https);
    // The server starts trickling just as the deadline passes.
    server.on("GET", "/projects", [](const ZTFakeRequest &) {
        // Runs once the request has arrived, after the deadline was set, and so puts the clock one
        // second past it while the transfer is under way.
        ZTClock::advance(ZTTransferDeadline::defaultSeconds + 1);
        return trickle();
    });
    ZTDownloadCenter center;

    QElapsedTimer timer;
    timer.start();
    {
        const ZTTransferDeadline deadline;
        EXPECT_FALSE(center.downloadText(server.url("/projects")).has_value());
    }
    EXPECT_LT(timer.elapsed(), 3000);
    ASSERT_TRUE(center.lastError().has_value());
    EXPECT_EQ(center.lastError()->kind(), Kind::timedOut);
    EXPECT_TRUE(center.lastError()->requestWasSent()) << "a post cut here may have arrived";

    // Past its scope the deadline holds nothing back.
    server.on("GET", "/done", ZTFakeResponse::text("done"));
    EXPECT_EQ(center.downloadText(server.url("/done")), QStringLiteral("done"));
}

TEST(ZTTransferDeadline, QuittingEndsTheTransferUnderWayAndSendsNoOther)
{
    const auto reset = qScopeGuard([] { ZTTransferDeadline::resetCancelAll(); });
    ZTFakeServer server(ZTFakeServer::Scheme::https);
    server.on("GET", "/silent", ZTFakeResponse::silence());
    server.on("GET", "/next", ZTFakeResponse::text("next"));

    QElapsedTimer timer;
    timer.start();
    // Written by the worker and read here after join, which makes the writes visible without a
    // lock.
    std::optional<ZTDownloadCenterError> error;
    std::optional<QString> next;
    std::thread worker([&] {
        ZTDownloadCenter center;
        center.downloadText(server.url("/silent"));
        error = center.lastError();
        next = center.downloadText(server.url("/next"));
    });
    // Cancelling before the request reached the server would test something else: the request
    // might not be sent, and requestWasSent could not be expected to hold.
    ASSERT_TRUE(eventually([&] { return server.requests().size() == 1; }));
    // Affects the worker although it is called from this thread. It ends the silent transfer and
    // also refuses the one the worker tries next, which is why the server still counts one
    // request.
    ZTTransferDeadline::cancelAll();
    worker.join();

    EXPECT_LT(timer.elapsed(), 3000);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), Kind::timedOut);
    EXPECT_TRUE(error->requestWasSent());
    EXPECT_FALSE(next.has_value());
    EXPECT_EQ(server.requests().size(), 1) << "nothing goes out once quitting";
}

// The user's quit ends what a synchronization was fetching and sends nothing
// more for one, while a post still goes out and hears its answer; once the
// quit is called off, synchronizations fetch again.
TEST(ZTTransferDeadline, TheUsersQuitEndsSynchronizationsAndLetsAPostEnd)
{
    const auto reset = qScopeGuard([] { ZTTransferDeadline::resetCancelAll(); });
    using Work = ZTTransferDeadline::Work;
    ZTFakeServer server(ZTFakeServer::Scheme::https);
    server.on("GET", "/silent", ZTFakeResponse::silence());
    server.on("GET", "/answer", ZTFakeResponse::text("answer"));
    // Downloads under a deadline marked with the given kind of work, on the calling thread. The
    // deadline and the center last for one call, so the calls share no error.
    const auto fetch = [&](Work work) {
        const ZTTransferDeadline deadline(ZTTransferDeadline::defaultSeconds, {}, work);
        ZTDownloadCenter center;
        return center.downloadText(server.url("/answer"));
    };

    QElapsedTimer timer;
    timer.start();
    std::optional<ZTDownloadCenterError> error;
    std::thread synchronization([&] {
        const ZTTransferDeadline deadline(
            ZTTransferDeadline::defaultSeconds, {}, Work::synchronization);
        ZTDownloadCenter center;
        center.downloadText(server.url("/silent"));
        error = center.lastError();
    });
    ASSERT_TRUE(eventually([&] { return server.requests().size() == 1; }));
    ZTTransferDeadline::cancelSynchronizations();
    synchronization.join();
    EXPECT_LT(timer.elapsed(), 3000);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), Kind::timedOut) << "a quit, not the user's cancel";

    EXPECT_EQ(fetch(Work::post), QStringLiteral("answer"));
    EXPECT_FALSE(fetch(Work::synchronization).has_value());
    // The two are the silent request and the post; the refused synchronization did not reach the
    // server.
    EXPECT_EQ(server.requests().size(), 2) << "nothing goes out for a synchronization";

    // Lifts the ban for new transfers; the one cut earlier has already ended with its error.
    ZTTransferDeadline::resumeSynchronizations();
    EXPECT_EQ(fetch(Work::synchronization), QStringLiteral("answer"));
}

// The alert returns the number of its Cancel button, so callers take their usual cancel path.
// wasAnswered stays false, which lets them tell this from a user who pressed Cancel.
TEST(ZTAlertService, WhileQuittingEveryAlertIsAnsweredAsItsCancelWithoutShowing)
{
    const auto reset = qScopeGuard([] { ZTAlertService::resetDismissing(); });
    ZTScriptedAlertAnswerer answerer;
    // Comes before the alert is run, so that runModal returns at once and does not wait for an
    // answer.
    ZTAlertService::dismissAllForQuit();

    ZTAlert alert;
    alert.setMessageText(QStringLiteral("Please, select activity:"));
    alert.addButton(QStringLiteral("OK"));
    const int cancel = alert.addButton(QStringLiteral("Cancel"));
    EXPECT_EQ(alert.runModal(), cancel);
    EXPECT_FALSE(alert.wasAnswered());
    EXPECT_TRUE(answerer.shownAlerts().isEmpty()) << "nobody is there to answer";
}

} // namespace ZTTransferDeadlineTestFile
} // namespace
