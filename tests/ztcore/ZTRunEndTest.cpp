#include "ztcore/ZTRunEnd.h"

#include "ztcore/ZTAlert.h"
#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTPendingNotice.h"
#include "ztcore/ZTProgressService.h"
#include "ztcore/ZTUserDefaults.h"

#include "support/ZTRecordingProgressIndicator.h"
#include "support/ZTScriptedAlertAnswerer.h"
#include "support/ZTTestGate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {
namespace ZTRunEndTestFile {

namespace {

// The objects of the run, which the end must not tear down under a block still
// under way: their destruction ends the process with its own status.
struct RunObjects {
    static constexpr int tornDownStatus = 3;
    ~RunObjects() { std::_Exit(tornDownStatus); }
};

} // namespace

// A block still under way when the wait at the end gives up: the process ends
// there with the run's status, before the run's objects are destroyed.
TEST(ZTRunEnd, ABlockStillUnderWayEndsTheProcessBeforeTheRunsObjectsGo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ZTTestGate neverOpened;
            ZTPerformBlockAsync([&] { neverOpened.wait(); });
            RunObjects objects;
            ZTRunEnd::finish(7, std::chrono::milliseconds(50));
        },
        testing::ExitedWithCode(7), "");
}

// Once the event loop has ended nobody answers: what background work asks of
// the user is not shown, the wait for the work ends in its bound, and a notice
// kept for the next launch stays kept. A wait asked for after the end returns
// with its work done.
TEST(ZTRunEnd, AfterTheEndNoAlertOpensAndNoCallerWaitsInVain)
{
    const auto reset = qScopeGuard([] { ZTRunEnd::resetForTesting(); });
    ZTScriptedAlertAnswerer answerer;
    ZTRecordingProgressIndicator indicator;
    std::atomic<bool> asked = false;
    ZTPerformBlockAsync([&] {
        // Asks once the end has begun, as a keychain call that outlasted the quit.
        QElapsedTimer waited;
        waited.start();
        while (!ZTRunEnd::hasBegun() && waited.elapsed() < 5000)
            std::this_thread::yield();
        ZTPendingNotice::tell(QStringLiteral("Kept for later"), QStringLiteral("Details"));
        ZTAlert question;
        question.setMessageText(QStringLiteral("Asked after the end"));
        question.addOKButton();
        question.runModalOnMainThread();
        asked = true;
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(ZTRunEnd::finish(5, std::chrono::milliseconds(3000)), 5);
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_TRUE(asked);
    // The notice told on the main thread after the work.
    QCoreApplication::processEvents();
    EXPECT_TRUE(answerer.shownAlerts().isEmpty());
    const QVariantList kept =
        ZTUserDefaults::standard().value(ZTPendingNotice::DefaultsKey).toList();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(
        kept.first().toMap().value(QStringLiteral("Message")), QStringLiteral("Kept for later"));

    bool worked = false;
    ZTProgressService::perform(QStringLiteral("Posting\u2026"), QString(), [&] { worked = true; });
    EXPECT_TRUE(worked);
    EXPECT_TRUE(indicator.shown().isEmpty());
}

} // namespace ZTRunEndTestFile
} // namespace
