#include "ztcore/platform/ZTLogindSleepMonitor.h"
#include "support/ZTProcessEvents.h"
#include "support/ZTTestBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {
namespace ZTLogindSleepMonitorTestFile {

namespace {

// Stands in for logind on the test's private bus. Each inhibitor is the write
// end of a pipe, so the test sees on the read end when the last copy is closed.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    QList<QStringList> inhibitCalls;
    QList<int> readEnds;

    ~FakeLogind() override
    {
        for (int fd : readEnds)
            ::close(fd);
    }

    // Whether every copy of the inhibitor's descriptor has been closed.
    bool isReleased(int index) const
    {
        char byte = 0;
        return ::read(readEnds.at(index), &byte, 1) == 0;
    }

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(
        const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        inhibitCalls.append({what, who, why, mode});
        int fds[2] = {-1, -1};
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
            return {};
        readEnds.append(fds[0]);
        QDBusUnixFileDescriptor descriptor(fds[1]);
        ::close(fds[1]);
        return descriptor;
    }
};

const QString busName = ZTTestBusName(QStringLiteral("org.freedesktop.login1"));

class ZTLogindSleepMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
        ASSERT_TRUE(m_logindBus.registerObject(
            QStringLiteral("/org/freedesktop/login1"), &m_logind, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_logindBus.registerService(busName));
    }

    void announce(bool start)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        signal << start;
        ASSERT_TRUE(m_logindBus.send(signal));
    }

    QDBusConnection m_logindBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("logind"));
    FakeLogind m_logind;
};

} // namespace

TEST_F(ZTLogindSleepMonitorTest, HoldsADelayInhibitorForSleepWhileAwake)
{
    ZTLogindSleepMonitor monitor(QDBusConnection::sessionBus(), busName);
    ASSERT_TRUE(monitor.isListening());
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return monitor.holdsInhibitor(); }));
    ASSERT_EQ(m_logind.inhibitCalls.size(), 1);
    const QStringList call = m_logind.inhibitCalls.first();
    EXPECT_EQ(call.at(0), QStringLiteral("sleep"));
    EXPECT_EQ(call.at(1), QStringLiteral("Vek"));
    EXPECT_EQ(call.at(3), QStringLiteral("delay"));
    EXPECT_FALSE(m_logind.isReleased(0));
}

TEST_F(ZTLogindSleepMonitorTest, SleepIsLetGoOnlyAfterTheReceiversHaveStoredTheTime)
{
    ZTLogindSleepMonitor monitor(QDBusConnection::sessionBus(), busName);
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return monitor.holdsInhibitor(); }));

    bool heldWhileStoring = false;
    QObject::connect(&monitor, &ZTLogindSleepMonitor::computerWillGoToSleep,
        [&] { heldWhileStoring = monitor.holdsInhibitor() && !m_logind.isReleased(0); });
    int willSleep = 0;
    int didWake = 0;
    QObject::connect(&monitor, &ZTLogindSleepMonitor::computerWillGoToSleep, [&] { ++willSleep; });
    QObject::connect(&monitor, &ZTLogindSleepMonitor::computerDidWakeUp, [&] { ++didWake; });

    announce(true);
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return willSleep == 1; }));
    EXPECT_TRUE(heldWhileStoring);
    EXPECT_FALSE(monitor.holdsInhibitor());
    EXPECT_TRUE(ZTProcessEventsUntil([&] { return m_logind.isReleased(0); }));
    EXPECT_EQ(didWake, 0);

    // Awake again: a new inhibitor for the next sleep.
    announce(false);
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return didWake == 1; }));
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return monitor.holdsInhibitor(); }));
    EXPECT_EQ(m_logind.inhibitCalls.size(), 2);
    EXPECT_FALSE(m_logind.isReleased(1));
}

TEST(ZTLogindSleepMonitor, WithoutABusItNeverSignals)
{
    ZTLogindSleepMonitor monitor(QDBusConnection(QStringLiteral("never-connected")), busName);
    EXPECT_FALSE(monitor.isListening());
    EXPECT_FALSE(monitor.holdsInhibitor());
}

} // namespace ZTLogindSleepMonitorTestFile
} // namespace

#include "ZTLogindSleepMonitorTest.moc"
