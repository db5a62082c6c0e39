#include "ztcore/platform/ZTMutterIdleTimeSource.h"
#include "support/ZTProcessEvents.h"
#include "support/ZTTestBus.h"

#include <QDBusConnection>
#include <QObject>

#include <gtest/gtest.h>

namespace {

// Stands in for GNOME's compositor on the test's private bus.
class FakeIdleMonitor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")

public:
    quint64 idleMilliseconds = 0;
    int calls = 0;

public Q_SLOTS:
    quint64 GetIdletime()
    {
        ++calls;
        return idleMilliseconds;
    }
};

const QString busName = ZTTestBusName(QStringLiteral("org.gnome.Mutter.IdleMonitor"));

} // namespace

TEST(ZTMutterIdleTimeSource, NoneWithoutTheCompositorOnTheBus)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    EXPECT_EQ(ZTMutterIdleTimeSource::create(QDBusConnection::sessionBus(), busName), nullptr);
    EXPECT_EQ(
        ZTMutterIdleTimeSource::create(QDBusConnection(QStringLiteral("never-connected")), busName),
        nullptr);
}

TEST(ZTMutterIdleTimeSource, ReadingsFollowTheCompositorWithoutWaitingForIt)
{
    QDBusConnection compositor =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("compositor"));
    FakeIdleMonitor fake;
    fake.idleMilliseconds = 4500;
    ASSERT_TRUE(compositor.registerObject(QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
        &fake, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(compositor.registerService(busName));

    auto source = ZTMutterIdleTimeSource::create(QDBusConnection::sessionBus(), busName);
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(ZTProcessEventsUntil([&] { return source->secondsSinceLastInput() == 4.5; }));

    fake.idleMilliseconds = 0;
    EXPECT_TRUE(ZTProcessEventsUntil([&] { return source->secondsSinceLastInput() == 0.0; }));

    // Readings taken while a question is out do not ask again.
    const int asked = fake.calls;
    for (int i = 0; i < 10; ++i)
        source->secondsSinceLastInput();
    EXPECT_LE(fake.calls, asked + 1);
}

#include "ZTMutterIdleTimeSourceTest.moc"
