#include "ztcore/platform/ZTUnixSignalWatcher.h"
#include "support/ZTProcessEvents.h"

#include <QList>

#include <gtest/gtest.h>

#include <csignal>

namespace {
namespace ZTUnixSignalWatcherTestFile {

TEST(ZTUnixSignalWatcher, TerminationSignalsArriveOnTheEventLoop)
{
    ZTUnixSignalWatcher watcher(ZTUnixSignalWatcher::quitSignals());
    ASSERT_TRUE(watcher.isWatching());
    QList<int> received;
    QObject::connect(&watcher, &ZTUnixSignalWatcher::signalReceived,
        [&](int signalNumber) { received.append(signalNumber); });

    // A closed terminal asks to quit as a logout does.
    const QList<int> sent {SIGTERM, SIGINT, SIGHUP, SIGHUP};
    for (const int signalNumber : sent)
        ASSERT_EQ(::raise(signalNumber), 0);
    // Nothing happens inside the handler: the signals wait for the event loop.
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(ZTProcessEventsUntil([&] { return received.size() == sent.size(); }));
    EXPECT_EQ(received, sent);
}

// Once the program ends, a late signal is ignored, also after the watcher is
// gone: it must not cut the last writes short.
TEST(ZTUnixSignalWatcher, IgnoredFromNowOnOutlivesTheWatcher)
{
    struct sigaction before = {};
    ::sigaction(SIGHUP, nullptr, &before);
    {
        ZTUnixSignalWatcher watcher({SIGHUP});
        ASSERT_TRUE(watcher.isWatching());
        watcher.ignoreFromNowOn();
    }
    ASSERT_EQ(::raise(SIGHUP), 0);
    struct sigaction after = {};
    ::sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    ::sigaction(SIGHUP, &before, nullptr);
}

// Started with nohup, SIGHUP is ignored: a closed terminal must not end the
// program, while the other signals still ask it to quit.
TEST(ZTUnixSignalWatcher, ASignalIgnoredAtStartStaysIgnored)
{
    struct sigaction before = {};
    ::sigaction(SIGHUP, nullptr, &before);
    ::signal(SIGHUP, SIG_IGN);
    const auto hangUpHandler = [] {
        struct sigaction now = {};
        ::sigaction(SIGHUP, nullptr, &now);
        return now.sa_handler;
    };
    {
        ZTUnixSignalWatcher watcher(ZTUnixSignalWatcher::quitSignals());
        ASSERT_TRUE(watcher.isWatching());
        EXPECT_EQ(hangUpHandler(), SIG_IGN);
        QList<int> received;
        QObject::connect(&watcher, &ZTUnixSignalWatcher::signalReceived,
            [&](int signalNumber) { received.append(signalNumber); });
        ASSERT_EQ(::raise(SIGHUP), 0);
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_TRUE(ZTProcessEventsUntil([&] { return received.contains(SIGTERM); }));
        EXPECT_EQ(received, QList<int> {SIGTERM});
    }
    // Nor does the watcher's end give it the default action, which ends the process.
    EXPECT_EQ(hangUpHandler(), SIG_IGN);
    ::sigaction(SIGHUP, &before, nullptr);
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
