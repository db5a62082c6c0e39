#include "ztcore/platform/ZTMutterIdleTimeSource.h"
#include "support/ZTIdleTimeWords.h"
#include "support/ZTProcessEvents.h"
#include "support/ZTTestBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

namespace {
namespace ZTMutterIdleTimeSourceTestFile {

namespace {

// Stands in for GNOME's compositor on the test's private bus: keeps the watches
// it was given and fires them when the test says.
class FakeIdleMonitor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")

public:
    explicit FakeIdleMonitor(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }

    quint64 idleMilliseconds = 0;
    // Interval of each idle watch by id; user-active watches have none.
    QMap<uint, quint64> idleWatches;
    QList<uint> activeWatches;
    QList<uint> removed;
    int readings = 0;

    void fire(uint id)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("WatchFired"));
        signal << id;
        m_bus.send(signal);
        // A user-active watch fires once and is gone.
        activeWatches.removeAll(id);
    }

public Q_SLOTS:
    quint64 GetIdletime()
    {
        ++readings;
        return idleMilliseconds;
    }
    uint AddIdleWatch(quint64 interval)
    {
        idleWatches.insert(++m_lastId, interval);
        return m_lastId;
    }
    uint AddUserActiveWatch()
    {
        activeWatches.append(++m_lastId);
        return m_lastId;
    }
    void RemoveWatch(uint id)
    {
        removed.append(id);
        idleWatches.remove(id);
        activeWatches.removeAll(id);
    }

private:
    QDBusConnection m_bus;
    uint m_lastId = 0;
};

const QString busName = ZTTestBusName(QStringLiteral("org.gnome.Mutter.IdleMonitor"));

struct ZTMutterIdleTimeSourceWatch : ::testing::Test {
    QDBusConnection compositor =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("compositor"));
    FakeIdleMonitor fake {compositor};
    std::unique_ptr<ZTMutterIdleTimeSource> source;

    void SetUp() override
    {
        ASSERT_TRUE(compositor.registerObject(QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
            &fake, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(compositor.registerService(busName));
        source = ZTMutterIdleTimeSource::create(QDBusConnection::sessionBus(), busName);
        ASSERT_NE(source, nullptr);
    }
    void TearDown() override
    {
        source.reset();
        compositor.unregisterService(busName);
        compositor.unregisterObject(QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"));
    }
};

} // namespace

TEST(ZTMutterIdleTimeSource, NoneWithoutTheCompositorOnTheBus)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    EXPECT_EQ(ZTMutterIdleTimeSource::create(QDBusConnection::sessionBus(), busName), nullptr);
    EXPECT_EQ(
        ZTMutterIdleTimeSource::create(QDBusConnection(QStringLiteral("never-connected")), busName),
        nullptr);
}

TEST_F(ZTMutterIdleTimeSourceWatch, TheCompositorTellsTheThresholdAndTheReturn)
{
    ZTIdleTimeWords told;
    fake.idleMilliseconds = 1200;
    source->watch(300, told.watcher());
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return fake.idleWatches.size() == 1; }));
    const uint idleWatch = fake.idleWatches.firstKey();
    EXPECT_EQ(fake.idleWatches.value(idleWatch), 300000u);
    // Not yet idle for the threshold: nothing to tell, and nothing asks again.
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return fake.readings == 1; }));
    EXPECT_FALSE(ZTProcessEventsUntil([&] { return !told.words.isEmpty(); }, 200));

    // Only the watches this source holds count.
    fake.fire(idleWatch + 100);
    fake.fire(idleWatch);
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return told.words.size() == 1; }));
    EXPECT_EQ(told.idleSeconds, QList<double> {300.0});
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return fake.activeWatches.size() == 1; }));

    // The idle watch firing again while away says nothing new.
    fake.fire(idleWatch);
    fake.fire(fake.activeWatches.first());
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return told.words.size() == 2; }));
    EXPECT_EQ(told.words, (QStringList {QStringLiteral("idle"), QStringLiteral("active")}));

    // The next span is watched by the same idle watch.
    fake.fire(idleWatch);
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return told.words.size() == 3; }));
    EXPECT_EQ(fake.readings, 1);

    // Stopping gives every watch back; a late signal tells nothing.
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return fake.activeWatches.size() == 1; }));
    const uint activeWatch = fake.activeWatches.first();
    source->stopWatching();
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return fake.removed.size() == 2; }));
    EXPECT_TRUE(fake.idleWatches.isEmpty());
    EXPECT_TRUE(fake.activeWatches.isEmpty());
    fake.fire(activeWatch);
    fake.fire(idleWatch);
    EXPECT_FALSE(ZTProcessEventsUntil([&] { return told.words.size() > 3; }, 200));
}

TEST_F(ZTMutterIdleTimeSourceWatch, AUserAlreadyAwayIsToldAtOnce)
{
    ZTIdleTimeWords told;
    fake.idleMilliseconds = 301500;
    source->watch(300, told.watcher());
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return told.words.size() == 1; }));
    EXPECT_EQ(told.idleSeconds, QList<double> {301.5});
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return fake.activeWatches.size() == 1; }));
    fake.fire(fake.activeWatches.first());
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return told.words.size() == 2; }));

    // A new watch replaces the old one, on the compositor too.
    source->watch(600, told.watcher());
    ASSERT_TRUE(ZTProcessEventsUntil(
        [&] { return fake.idleWatches.size() == 1 && fake.idleWatches.first() == 600000u; }));
}

} // namespace ZTMutterIdleTimeSourceTestFile
} // namespace

#include "ZTMutterIdleTimeSourceTest.moc"
