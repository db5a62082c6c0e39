#include "ztcore/platform/ZTUnixSignalWatcher.h"
#include "support/ZTProcessEvents.h"

#include <QList>

#include <gtest/gtest.h>

#include <csignal>

namespace {
namespace ZTUnixSignalWatcherTestFile {

TEST(ZTUnixSignalWatcher, TerminationSignalsArriveOnTheEventLoop)
{
    ZTUnixSignalWatcher watcher({SIGTERM, SIGINT});
    ASSERT_TRUE(watcher.isWatching());
    QList<int> received;
    QObject::connect(&watcher, &ZTUnixSignalWatcher::signalReceived,
        [&](int signalNumber) { received.append(signalNumber); });

    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGINT), 0);
    // Nothing happens inside the handler: the signals wait for the event loop.
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(ZTProcessEventsUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (QList<int> {SIGTERM, SIGINT}));
}

TEST(ZTUnixSignalWatcher, OnlyOneWatcherTakesTheSignals)
{
    ZTUnixSignalWatcher first({SIGTERM});
    ZTUnixSignalWatcher second({SIGTERM});
    EXPECT_TRUE(first.isWatching());
    EXPECT_FALSE(second.isWatching());
}

} // namespace ZTUnixSignalWatcherTestFile
} // namespace
