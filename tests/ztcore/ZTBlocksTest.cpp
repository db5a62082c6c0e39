#include "ztcore/ZTBlocks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <stdexcept>

namespace {
namespace ZTBlocksTestFile {

namespace {

// Spins the main event loop until the condition holds or the deadline passes.
bool processEventsUntil(const std::function<bool()> &condition, int milliseconds = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

} // namespace

TEST(ZTBlocks, OnMainThreadRunsInlineWhenAlreadyThere)
{
    bool ran = false;
    ZTPerformBlockOnMainThread([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(ZTBlocks, BackgroundBlockRunsOffTheMainThreadAndCanWaitForTheMainThread)
{
    std::atomic<bool> ranOnMain {false};
    std::atomic<bool> backgroundWasMain {true};
    std::atomic<bool> done {false};
    ZTPerformBlockAsync([&] {
        backgroundWasMain = ZTIsMainThread();
        ZTPerformBlockOnMainThread([&] { ranOnMain = ZTIsMainThread(); });
        done = true;
    });
    ASSERT_TRUE(processEventsUntil([&] { return done.load(); }));
    EXPECT_FALSE(backgroundWasMain);
    EXPECT_TRUE(ranOnMain);
}

TEST(ZTBlocks, BlockingMainThreadCallHandsExceptionsBack)
{
    std::atomic<bool> caught {false};
    std::atomic<bool> done {false};
    ZTPerformBlockAsync([&] {
        try {
            ZTPerformBlockOnMainThread([] { throw std::runtime_error("main failed"); });
        } catch (const std::runtime_error &) {
            caught = true;
        }
        done = true;
    });
    ASSERT_TRUE(processEventsUntil([&] { return done.load(); }));
    EXPECT_TRUE(caught);
}

TEST(ZTBlocks, ThrowingBackgroundBlockDoesNotStopTheProgram)
{
    ZTPerformBlockAsync([] { throw std::runtime_error("ignored"); });
    ZTWaitForBackgroundBlocks();
    std::atomic<bool> ranAfter {false};
    ZTPerformBlockAsync([&] { ranAfter = true; });
    ZTWaitForBackgroundBlocks();
    EXPECT_TRUE(ranAfter);
}

TEST(ZTBlocks, AsyncMainThreadBlockWaitsForTheEventLoop)
{
    bool ran = false;
    ZTPerformBlockOnMainThreadAsync([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(processEventsUntil([&] { return ran; }));
}

TEST(ZTBlocks, DelayedBlockRunsOnceAfterTheDelayOnItsQueue)
{
    std::atomic<int> mainRuns {0};
    std::atomic<int> backgroundRuns {0};
    std::atomic<bool> backgroundWasMain {true};
    QElapsedTimer timer;
    timer.start();
    qint64 mainElapsed = -1;
    ZTPerformDelayedBlock(0.2, ZTQueue::main, [&] {
        mainElapsed = timer.elapsed();
        ++mainRuns;
    });
    ZTPerformDelayedBlock(0.05, ZTQueue::background, [&] {
        backgroundWasMain = ZTIsMainThread();
        ++backgroundRuns;
    });
    ASSERT_TRUE(processEventsUntil([&] { return mainRuns == 1 && backgroundRuns == 1; }));
    processEventsUntil([] { return false; }, 300);
    EXPECT_EQ(mainRuns, 1);
    EXPECT_EQ(backgroundRuns, 1);
    EXPECT_GE(mainElapsed, 190);
    EXPECT_FALSE(backgroundWasMain);
}

TEST(ZTBlocks, DelaysOutsideATimersRangeNeitherFailNorRunEarly)
{
    std::atomic<int> soon {0};
    std::atomic<int> late {0};
    for (const double seconds : {-1.0, std::numeric_limits<double>::quiet_NaN(), 0.0})
        ZTPerformDelayedBlock(seconds, ZTQueue::main, [&] { ++soon; });
    for (const double seconds : {1e12, std::numeric_limits<double>::infinity()})
        ZTPerformDelayedBlock(seconds, ZTQueue::main, [&] { ++late; });
    ASSERT_TRUE(processEventsUntil([&] { return soon == 3; }));
    processEventsUntil([] { return false; }, 100);
    EXPECT_EQ(soon, 3);
    EXPECT_EQ(late, 0);
}

} // namespace ZTBlocksTestFile
} // namespace
