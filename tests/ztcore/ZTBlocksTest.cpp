/*
 * Exercises the helpers that run blocks on the main thread, on background threads or after a
 * delay, and the orderly end of background work. The tests run on the main thread, so blocks
 * posted there make progress only while a test spins the event loop or waits in a call that serves
 * them. Most results travel through atomics captured by reference, which is why a test waits for
 * its blocks before its locals go out of scope.
 */
#include "ztcore/ZTBlocks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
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
    // Asked once more, so a condition that came true in the last round still counts after the
    // deadline.
    return condition();
}

} // namespace

TEST(ZTBlocks, OnMainThreadRunsInlineWhenAlreadyThere)
{
    bool ran = false;
    // Posting the block and waiting for it from the main thread itself would never return, so it
    // has to run within the call.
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
        // This call holds the background thread until the main thread has run the inner block, so
        // ranOnMain is settled before done is set.
        ZTPerformBlockOnMainThread([&] { ranOnMain = ZTIsMainThread(); });
        done = true;
    });
    // Spinning the loop lets the inner block run; a plain wait for done here would leave both
    // threads waiting for each other.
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
            // Thrown on the main thread, yet expected in the catch of the background thread that
            // is waiting for the call.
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
    // An exception that leaves a thread's function ends the program, so it has to be stopped
    // before it gets that far. The second block then shows that background work still goes on.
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
    // No event has been processed since the block was posted, so it cannot have run yet.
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
    // Due at 200 ms, after the background block's 50 ms. mainElapsed can be a plain integer
    // because only the main thread writes and reads it.
    ZTPerformDelayedBlock(0.2, ZTQueue::main, [&] {
        mainElapsed = timer.elapsed();
        ++mainRuns;
    });
    ZTPerformDelayedBlock(0.05, ZTQueue::background, [&] {
        backgroundWasMain = ZTIsMainThread();
        ++backgroundRuns;
    });
    ASSERT_TRUE(processEventsUntil([&] { return mainRuns == 1 && backgroundRuns == 1; }));
    // The condition never holds, so this spins for the full 300 ms and gives a wrongly repeating
    // timer time to fire again.
    processEventsUntil([] { return false; }, 300);
    EXPECT_EQ(mainRuns, 1);
    EXPECT_EQ(backgroundRuns, 1);
    // Leaves 10 ms below the 200 ms asked for, as a coarse timer may fire slightly early.
    EXPECT_GE(mainElapsed, 190);
    EXPECT_FALSE(backgroundWasMain);
}

TEST(ZTBlocks, DelaysOutsideATimersRangeNeitherFailNorRunEarly)
{
    std::atomic<int> soon {0};
    std::atomic<int> late {0};
    // A negative delay and one that is not a number count as due at once, just like zero.
    for (const double seconds : {-1.0, std::numeric_limits<double>::quiet_NaN(), 0.0})
        ZTPerformDelayedBlock(seconds, ZTQueue::main, [&] { ++soon; });
    // 1e12 seconds are 1e15 milliseconds, far more than a 32-bit count can hold (about 24.8 days).
    // A careless conversion could turn such a delay into a short or negative one and run the block
    // at once.
    for (const double seconds : {1e12, std::numeric_limits<double>::infinity()})
        ZTPerformDelayedBlock(seconds, ZTQueue::main, [&] { ++late; });
    ASSERT_TRUE(processEventsUntil([&] { return soon == 3; }));
    processEventsUntil([] { return false; }, 100);
    EXPECT_EQ(soon, 3);
    EXPECT_EQ(late, 0);
}

// The end of the run waits for background blocks, answering what they ask of
// the main thread, at most as long as it was given; after it nothing starts:
// neither a block asked for later nor one that was still waiting for a thread.
struct ZTBlocksEnd : ::testing::Test {
    // The end of background work outlasts the test that asked for it, so blocks are allowed again
    // here for the tests that follow.
    ~ZTBlocksEnd() override { ZTReopenBackgroundBlocksForTesting(); }
};

TEST_F(ZTBlocksEnd, WaitsABoundedTimeAndStartsNothingAfter)
{
    constexpr int bound = 300;
    const struct {
        const char *what;
        bool ends; // the block ends before the bound
    } rows[] = {
        {"a block that asks the main thread", true},
        {"blocks held past the bound, one more waiting for a thread", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        QSemaphore gate;
        std::atomic<int> finished {0};
        std::atomic<bool> askedMain {false};
        std::atomic<bool> queuedRan {false};
        std::atomic<bool> laterRan {false};
        int held = 0;
        if (row.ends) {
            held = 1;
            ZTPerformBlockAsync([&] {
                ZTPerformBlockOnMainThread([&] { askedMain = ZTIsMainThread(); });
                ++finished;
            });
        } else {
            // Every thread of the pool taken, and one block more behind them.
            held = 8;
            for (int i = 0; i < held; ++i) {
                ZTPerformBlockAsync([&] {
                    gate.acquire();
                    ++finished;
                });
            }
            ZTPerformBlockAsync([&] { queuedRan = true; });
        }

        QElapsedTimer timer;
        timer.start();
        // Called on the main thread, which the block of the first row needs. That row can only end
        // in time if the wait itself runs what is asked of the main thread.
        const bool ended = ZTEndBackgroundBlocks(std::chrono::milliseconds(bound));
        const qint64 elapsed = timer.elapsed();
        // Asked for after the end, so it must be dropped even once threads are free again.
        ZTPerformBlockAsync([&] { laterRan = true; });
        EXPECT_EQ(ended, row.ends);
        EXPECT_LT(elapsed, bound + 500);
        if (row.ends) {
            EXPECT_EQ(finished, held);
            EXPECT_TRUE(askedMain);
        } else {
            // With the blocks held, the wait has to use up its bound; 20 ms of slack accept 280 ms
            // or more.
            EXPECT_GE(elapsed, bound - 20);
            EXPECT_EQ(finished, 0);
            // A bound of zero does not wait and just tells whether blocks are still running.
            EXPECT_FALSE(ZTEndBackgroundBlocks(std::chrono::milliseconds(0)));
        }
        // Lets the held blocks finish. They refer to gate and finished, which live only for this
        // round, so the wait below must come before the round ends. In the first row nobody takes
        // the permit.
        gate.release(held);
        ZTWaitForBackgroundBlocks();
        QCoreApplication::processEvents();
        EXPECT_TRUE(ZTEndBackgroundBlocks(std::chrono::milliseconds(0)));
        EXPECT_EQ(finished, held);
        // The ninth block was still waiting for a thread when the end came, so freeing the threads
        // must not start it.
        EXPECT_FALSE(queuedRan);
        EXPECT_FALSE(laterRan);
        // The next row has to start blocks of its own.
        ZTReopenBackgroundBlocksForTesting();
    }
}

} // namespace ZTBlocksTestFile
} // namespace
