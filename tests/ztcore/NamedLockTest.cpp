/*
 * Exercises a lock that runs a closure while it is held: the result comes back, an exception still
 * releases the lock, threads take turns, and the recursive kind may be taken again by its holder
 * while the plain kind ends the process.
 */
#include "ztcore/NamedLock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {
namespace NamedLockTestFile {

TEST(NamedLock, PerformReturnsTheClosureResult)
{
    NamedLock lock(QStringLiteral("test"));
    EXPECT_EQ(lock.perform([] { return 42; }), 42);
}

TEST(NamedLock, IsReleasedWhenTheClosureThrows)
{
    for (auto kind : {NamedLock::Kind::plain, NamedLock::Kind::recursive}) {
        NamedLock lock(QStringLiteral("test"), kind);
        EXPECT_THROW(lock.perform([]() -> int { throw std::runtime_error("boom"); }),
                     std::runtime_error);
        // Another thread can take it afterwards.
        bool taken = false;
        // It takes a second thread to prove the release, as a recursive lock would let its own
        // holder in again even if it were still held.
        std::thread([&] { lock.perform([&] { taken = true; }); }).join();
        EXPECT_TRUE(taken);
    }
}

TEST(NamedLock, RecursiveLockCanBeTakenAgainOnTheSameThread)
{
    NamedLock lock(QStringLiteral("recursive"), NamedLock::Kind::recursive);
    const int depth = lock.perform([&] { return lock.perform([&] { return 2; }); });
    EXPECT_EQ(depth, 2);
}

TEST(NamedLock, SerialisesThreads)
{
    NamedLock lock(QStringLiteral("counter"));
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // 4 threads of 10000 increments make 40000. The counter is a plain int, so increments
            // outside the lock could be lost.
            for (int i = 0; i < 10000; ++i)
                lock.perform([&] { ++counter; });
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(counter, 40000);
}

TEST(NamedLockDeathTest, PlainLockTakenTwiceOnOneThreadStopsWithItsName)
{
    // The child that dies starts the test program afresh instead of only forking, which matters
    // once a process may have several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    NamedLock lock(QStringLiteral("integration center"));
    EXPECT_DEATH(lock.perform([&] { lock.perform([] {}); }), "integration center");
}

} // namespace NamedLockTestFile
} // namespace
