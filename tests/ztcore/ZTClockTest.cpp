/*
 * Checks a process-wide clock that either follows the system time or stands at a set moment,
 * together with the blocks that wait for a moment on it. The clock is static state shared by the
 * cases, so the fixture puts it back after each one. Most cases stop the clock, register blocks,
 * move time by hand, and then let the main event loop or the background queue finish before they
 * look at what ran. One case leaves the clock running and waits in real time instead.
 */
#include "ztcore/ZTClock.h"
#include "ztcore/ZTDelayedBlock.h"

#include "support/ZTTestPrinters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include <thread>
#include <vector>

namespace {
namespace ZTClockTestFile {

namespace {

class ZTClockTest : public testing::Test {
protected:
    // Runs even when a case stops at a failed assertion. Without it a fixed time would leak into
    // the next case, and a waiting block could outlive the local variables it captured by
    // reference.
    void TearDown() override { ZTClock::reset(); }
};

TEST_F(ZTClockTest, FixedAdvancedAndReset)
{
    EXPECT_FALSE(ZTClock::isFixed());
    const QDateTime before = QDateTime::currentDateTime();
    // Real time passes between the two readings, so only their order can be checked, not equality.
    EXPECT_LE(before, ZTClock::now());

    const QDateTime fixed(QDate(2017, 3, 3), QTime(14, 5, 9));
    ZTClock::setFixedTime(fixed);
    EXPECT_TRUE(ZTClock::isFixed());
    EXPECT_EQ(ZTClock::now(), fixed);
    EXPECT_EQ(ZTClock::now(), fixed); // stays until moved

    EXPECT_EQ(ZTClock::currentMSecsSinceEpoch(), fixed.toMSecsSinceEpoch());

    // Fractions of a second count: 90.5 seconds is 90500 ms.
    ZTClock::advance(90.5);
    EXPECT_EQ(ZTClock::now(), fixed.addMSecs(90500));
    EXPECT_EQ(ZTClock::currentMSecsSinceEpoch(), fixed.toMSecsSinceEpoch() + 90500);
    // A negative step moves the clock back, here to 90500 - 3600000 = -3509500 ms from the fixed
    // moment.
    ZTClock::advance(-3600);
    EXPECT_EQ(ZTClock::now(), fixed.addMSecs(90500 - 3600000));
    EXPECT_EQ(ZTClock::currentMSecsSinceEpoch(), fixed.toMSecsSinceEpoch() + 90500 - 3600000);

    ZTClock::reset();
    EXPECT_FALSE(ZTClock::isFixed());
    EXPECT_LE(before, ZTClock::now());
    EXPECT_LE(ZTClock::now(), QDateTime::currentDateTime());
    EXPECT_LE(before.toMSecsSinceEpoch(), ZTClock::currentMSecsSinceEpoch());
    EXPECT_LE(ZTClock::currentMSecsSinceEpoch(), QDateTime::currentMSecsSinceEpoch());
}

TEST_F(ZTClockTest, AdvancingARunningClockStopsIt)
{
    const QDateTime before = QDateTime::currentDateTime();
    // No time was fixed before, so the step is added to the running time and the clock then stays
    // at the result.
    ZTClock::advance(3600);
    EXPECT_TRUE(ZTClock::isFixed());
    const QDateTime moved = ZTClock::now();
    EXPECT_GE(before.secsTo(moved), 3600);
    // The extra 60 seconds leave room for a slow machine between the first reading and the step.
    EXPECT_LE(before.secsTo(moved), 3660);
    EXPECT_EQ(ZTClock::now(), moved);
}

TEST_F(ZTClockTest, ThreadsAdvanceWithoutLosingSteps)
{
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    // Fixed before the threads start, so the steps add to a known moment.
    ZTClock::setFixedTime(start);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([] {
            for (int step = 0; step < 500; ++step) {
                // Four threads of 500 one-second steps make 2000 seconds. If two threads could
                // read the same time and both write it back plus one, the total would fall short.
                ZTClock::advance(1);
                (void)ZTClock::now();
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(start.secsTo(ZTClock::now()), 2000);
}

// Runs what is queued for the main thread and returns without waiting for more. It has to be
// called on the main thread, since Qt handles the calling thread's events.
void processMainThreadBlocks()
{
    QCoreApplication::processEvents();
}

TEST_F(ZTClockTest, DelayedBlocksRunWhenTheStoppedClockReachesTheirMoment)
{
    // Local time, half a minute before 2:00 on the day when Central European zones skip to 3:00;
    // there the 60-second block falls due beyond the gap.
    ZTClock::setFixedTime(QDateTime(QDate(2026, 3, 29), QTime(1, 59, 30)));
    QStringList ran;
    // Each block copies its name but refers to the shared list, so the list must outlive the
    // blocks.
    const auto record = [&ran](const QString &name) { return [&ran, name] { ran.append(name); }; };
    // The handles are kept in variables because letting go of one drops its block.
    const auto signIn = ZTClock::performDelayedBlock(60, ZTQueue::main, record(u"60"_qs));
    const auto pause = ZTClock::performDelayedBlock(1, ZTQueue::main, record(u"1"_qs));
    const auto cancelled = ZTClock::performDelayedBlock(30, ZTQueue::main, record(u"30"_qs));
    const auto atOnce = ZTClock::performDelayedBlock(0, ZTQueue::main, record(u"0"_qs));
    cancelled->cancel();

    struct Step {
        double advance;
        QStringList ran;
    };
    // The steps add up to 0, 0.999, 1, 59.5, 69.5, 169.5 and -30.5 seconds from the start, and
    // each row lists everything run so far. A block is due once its moment is reached exactly, as
    // at 1 second, and going back does not run it again.
    const Step steps[] = {
        {0, {u"0"_qs}},
        {0.999, {u"0"_qs}},
        {0.001, {u"0"_qs, u"1"_qs}},
        {58.5, {u"0"_qs, u"1"_qs}},
        {10, {u"0"_qs, u"1"_qs, u"60"_qs}},
        {100, {u"0"_qs, u"1"_qs, u"60"_qs}},
        {-200, {u"0"_qs, u"1"_qs, u"60"_qs}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.advance);
        ZTClock::advance(step.advance);
        processMainThreadBlocks();
        EXPECT_EQ(ran, step.ran);
    }
    EXPECT_FALSE(signIn->isPending());
    EXPECT_FALSE(cancelled->isPending());
}

TEST_F(ZTClockTest, ReArmingADelayedBlockDropsTheOldOne)
{
    ZTClock::setFixedTime(QDateTime(QDate(2026, 1, 5), QTime(9, 0)));
    QStringList ran;
    auto timer = ZTClock::performDelayedBlock(60, ZTQueue::main, [&] { ran.append(u"first"_qs); });
    ZTClock::advance(30);
    // The first block was due at 9:01:00. This one is registered at 9:00:30 and is due at 9:01:30;
    // the assignment lets go of the first handle.
    timer = ZTClock::performDelayedBlock(60, ZTQueue::main, [&] { ran.append(u"second"_qs); });
    // It is now 9:01:15, past the first block's moment but 15 seconds short of the second's.
    ZTClock::advance(45);
    processMainThreadBlocks();
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_TRUE(timer->isPending());
    ZTClock::advance(15);
    processMainThreadBlocks();
    EXPECT_EQ(ran, QStringList {u"second"_qs});

    // A jump of the fixed time fires what it passes; reset drops what still waits.
    const auto jumped =
        ZTClock::performDelayedBlock(3600, ZTQueue::main, [&] { ran.append(u"jump"_qs); });
    const auto dropped =
        ZTClock::performDelayedBlock(7200, ZTQueue::main, [&] { ran.append(u"drop"_qs); });
    ZTClock::setFixedTime(ZTClock::now().addSecs(3600));
    // The first block came due in the jump to 10:01:30, so it still runs although events are
    // processed only after the reset.
    ZTClock::reset();
    // Far past the moment of the dropped block, which would run now if the reset had kept it.
    ZTClock::setFixedTime(QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
    processMainThreadBlocks();
    EXPECT_EQ(ran, (QStringList {u"second"_qs, u"jump"_qs}));
}

TEST_F(ZTClockTest, DelayedBlockOnTheBackgroundQueueRunsOffTheMainThread)
{
    ZTClock::setFixedTime(QDateTime(QDate(2026, 1, 5), QTime(9, 0)));
    // Starts as true so that a block that never ran fails the check below. Both values are atomic
    // because another thread writes them.
    std::atomic<bool> onMainThread = true;
    std::atomic<int> runs = 0;
    const auto block = ZTClock::performDelayedBlock(5, ZTQueue::background, [&] {
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        ++runs;
    });
    ZTClock::advance(5);
    ZTWaitForBackgroundBlocks();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_FALSE(onMainThread.load());
    // A second step shows that a block that has run does not run again.
    ZTClock::advance(5);
    ZTWaitForBackgroundBlocks();
    EXPECT_EQ(runs.load(), 1);
}

TEST_F(ZTClockTest, CancellingOnTheRunningClockStopsTheBlock)
{
    // The blocks add 1, 10 and 100, so the sum tells which of them ran.
    int ran = 0;
    auto kept = ZTClock::performDelayedBlock(0, ZTQueue::main, [&] { ++ran; });
    auto cancelled = ZTClock::performDelayedBlock(0, ZTQueue::main, [&] { ran += 10; });
    cancelled->cancel();
    // The returned handle is released at once, which drops the block just as cancelling does.
    ZTClock::performDelayedBlock(0, ZTQueue::main, [&] { ran += 100; }).reset();
    QElapsedTimer waited;
    waited.start();
    // The clock runs here, so the wait is real; the limit keeps a block that never fires from
    // hanging the case.
    while (kept->isPending() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    processMainThreadBlocks();
    EXPECT_EQ(ran, 1);
}

TEST_F(ZTClockTest, SleepOnTheStoppedClockMovesItOnWithoutWaiting)
{
    const QDateTime start(QDate(2026, 3, 29), QTime(1, 30));
    struct Case {
        double seconds;
        qint64 moved;
    };
    // Zero, negative and NaN durations leave the clock where it is.
    const Case cases[] = {
        {1, 1000}, {0.25, 250}, {3600, 3'600'000}, {0, 0}, {-5, 0}, {std::nan(""), 0}};
    QElapsedTimer elapsed;
    elapsed.start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        ZTClock::setFixedTime(start);
        ZTClock::sleep(c.seconds);
        EXPECT_EQ(start.msecsTo(ZTClock::now()), c.moved);
    }
    // The cases ask for more than an hour of sleep in total, so finishing within a second shows
    // that none of it was waited out.
    EXPECT_LT(elapsed.elapsed(), 1000);

    // A pause lets what falls due during it run.
    ZTClock::setFixedTime(start);
    bool due = false;
    const auto block = ZTClock::performDelayedBlock(2, ZTQueue::main, [&] { due = true; });
    // Two pauses of one second together reach the two-second delay.
    ZTClock::sleep(1);
    ZTClock::sleep(1);
    processMainThreadBlocks();
    EXPECT_TRUE(due);
}

} // namespace

} // namespace ZTClockTestFile
} // namespace
