#include "ztcore/ZTClock.h"

#include "support/ZTTestPrinters.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class ZTClockTest : public testing::Test {
protected:
    void TearDown() override { ZTClock::reset(); }
};

TEST_F(ZTClockTest, FixedAdvancedAndReset)
{
    EXPECT_FALSE(ZTClock::isFixed());
    const QDateTime before = QDateTime::currentDateTime();
    EXPECT_LE(before, ZTClock::now());

    const QDateTime fixed(QDate(2017, 3, 3), QTime(14, 5, 9));
    ZTClock::setFixedTime(fixed);
    EXPECT_TRUE(ZTClock::isFixed());
    EXPECT_EQ(ZTClock::now(), fixed);
    EXPECT_EQ(ZTClock::now(), fixed); // stays until moved

    ZTClock::advance(90.5);
    EXPECT_EQ(ZTClock::now(), fixed.addMSecs(90500));
    ZTClock::advance(-3600);
    EXPECT_EQ(ZTClock::now(), fixed.addMSecs(90500 - 3600000));

    ZTClock::reset();
    EXPECT_FALSE(ZTClock::isFixed());
    EXPECT_LE(before, ZTClock::now());
    EXPECT_LE(ZTClock::now(), QDateTime::currentDateTime());
}

TEST_F(ZTClockTest, AdvancingARunningClockStopsIt)
{
    const QDateTime before = QDateTime::currentDateTime();
    ZTClock::advance(3600);
    EXPECT_TRUE(ZTClock::isFixed());
    const QDateTime moved = ZTClock::now();
    EXPECT_GE(before.secsTo(moved), 3600);
    EXPECT_LE(before.secsTo(moved), 3660);
    EXPECT_EQ(ZTClock::now(), moved);
}

TEST_F(ZTClockTest, ThreadsAdvanceWithoutLosingSteps)
{
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    ZTClock::setFixedTime(start);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([] {
            for (int step = 0; step < 500; ++step) {
                ZTClock::advance(1);
                (void)ZTClock::now();
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(start.secsTo(ZTClock::now()), 2000);
}

} // namespace
