#include "ZTX11TestClient.h"
#include "support/ZTIdleTimeWords.h"

#include "ztcore/platform/ZTX11IdleTimeSource.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {
namespace ZTX11IdleTimeSourceTestFile {

TEST(ZTX11IdleTimeSource, TheServerTellsTheThresholdAndTheReturn)
{
    const auto source = ZTX11IdleTimeSource::create();
    ASSERT_NE(source, nullptr) << "the test display has the IDLETIME counter";
    ZTX11TestClient client;
    ASSERT_TRUE(client.isConnected());

    ZTIdleTimeWords told;
    // Started before the key: the server counts from when it takes the key, so
    // a timer started after it could read a millisecond short.
    QElapsedTimer sinceInput;
    sinceInput.start();
    client.tap(ZTX11TestClient::shiftKey);
    source->watch(0.4, told.watcher());
    EXPECT_TRUE(source->isWatching());
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return !told.words.isEmpty(); }));
    // ZTIdleTimeWords once the threshold has passed, not before.
    EXPECT_GE(sinceInput.elapsed(), 400);
    EXPECT_EQ(told.words, QStringList {QStringLiteral("idle")});
    EXPECT_GE(told.idleSeconds.value(0), 0.4);

    // Nothing more while the user stays away.
    EXPECT_FALSE(ZTProcessEventsUntil([&] { return told.words.size() > 1; }, 300));

    // A key typed through XTEST counts as the user coming back, and the next
    // span is watched again.
    client.tap(ZTX11TestClient::shiftKey);
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return told.words.size() == 2; }));
    EXPECT_EQ(told.words.last(), QStringLiteral("active"));
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return told.words.size() == 3; }));
    EXPECT_EQ(told.words.last(), QStringLiteral("idle"));

    // A stopped watch tells nothing.
    source->stopWatching();
    EXPECT_FALSE(source->isWatching());
    client.tap(ZTX11TestClient::shiftKey);
    EXPECT_FALSE(ZTProcessEventsUntil([&] { return told.words.size() > 3; }, 600));
}

TEST(ZTX11IdleTimeSource, AUserAlreadyAwayIsToldAtOnce)
{
    const auto source = ZTX11IdleTimeSource::create();
    ASSERT_NE(source, nullptr);
    ZTX11TestClient client;
    client.tap(ZTX11TestClient::shiftKey);
    ZTIdleTimeWords first;
    source->watch(0.2, first.watcher());
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return !first.words.isEmpty(); }));

    // Watching anew at a threshold already passed: told by the server's next answer.
    ZTIdleTimeWords second;
    source->watch(0.1, second.watcher());
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return !second.words.isEmpty(); }, 1000));
    EXPECT_EQ(second.words, QStringList {QStringLiteral("idle")});
    EXPECT_GE(second.idleSeconds.value(0), 0.2);
    EXPECT_EQ(first.words.size(), 1) << "the earlier watch was replaced";
}

} // namespace ZTX11IdleTimeSourceTestFile
} // namespace
