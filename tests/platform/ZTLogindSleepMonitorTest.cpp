#include "ztcore/platform/ZTLogindSleepMonitor.h"
#include "support/ZTFakeLogind.h"
#include "support/ZTProcessEvents.h"

#include <QDBusConnection>
#include <QObject>

#include <gtest/gtest.h>

namespace {
namespace ZTLogindSleepMonitorTestFile {

namespace {

const QString busName = ZTFakeLogind::busName();

class ZTLogindSleepMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
        ASSERT_TRUE(m_logind.isServing());
    }

    void announce(bool start) { ASSERT_TRUE(m_logind.announce(start)); }

    ZTFakeLogind m_logind;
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

// The receivers of the sleep wait in an event loop of their own (a post waiting for
// its reply), and the wake comes inside it, twice: once they are done, one inhibitor
// is held, for the next sleep.
TEST_F(ZTLogindSleepMonitorTest, AWakeInsideTheReceiversLeavesOneInhibitorHeld)
{
    for (const int wakes : {1, 2}) {
        SCOPED_TRACE(wakes == 1 ? "one wake inside" : "a second sleep and wake inside");
        ZTLogindSleepMonitor monitor(QDBusConnection::sessionBus(), busName);
        ASSERT_TRUE(ZTProcessEventsUntil([&] { return monitor.holdsInhibitor(); }));
        int didWake = 0;
        int depth = 0;
        QObject::connect(&monitor, &ZTLogindSleepMonitor::computerDidWakeUp, [&] { ++didWake; });
        QObject::connect(&monitor, &ZTLogindSleepMonitor::computerWillGoToSleep, [&] {
            if (depth++ > 0)
                return;
            for (int wake = 0; wake < wakes; ++wake) {
                if (wake > 0)
                    announce(true);
                announce(false);
                EXPECT_TRUE(ZTProcessEventsUntil([&] { return didWake == wake + 1; }));
            }
            // Stays until the new inhibitor came, as a reply that takes a while would.
            ZTProcessEventsUntil([&] { return monitor.holdsInhibitor(); }, 500);
        });
        announce(true);
        ASSERT_TRUE(ZTProcessEventsUntil([&] { return didWake == wakes; }));
        EXPECT_TRUE(ZTProcessEventsUntil(
            [&] { return monitor.holdsInhibitor() && m_logind.heldInhibitors() == 1; }));
        EXPECT_EQ(m_logind.heldInhibitors(), 1);
    }
}

// The wake is never told (logind restarted meanwhile): the program, seeing the machine
// awake, makes the wake itself and takes a new inhibitor; the wake logind tells late is
// not made a second time (it would start a timer the user has stopped since).
TEST_F(ZTLogindSleepMonitorTest, AMissedWakeIsMadeOnceAndHoldsANewInhibitor)
{
    ZTLogindSleepMonitor monitor(QDBusConnection::sessionBus(), busName);
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return monitor.holdsInhibitor(); }));
    int willSleep = 0;
    int didWake = 0;
    QObject::connect(&monitor, &ZTLogindSleepMonitor::computerWillGoToSleep, [&] { ++willSleep; });
    QObject::connect(&monitor, &ZTLogindSleepMonitor::computerDidWakeUp, [&] { ++didWake; });

    monitor.wakeWasMissed();
    EXPECT_EQ(didWake, 0) << "awake: nothing to make";
    announce(true);
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return willSleep == 1 && m_logind.isReleased(0); }));
    monitor.wakeWasMissed();
    EXPECT_EQ(didWake, 1);
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return monitor.holdsInhibitor(); }));
    announce(false);
    ZTProcessEventsUntil([&] { return didWake > 1; }, 300);
    EXPECT_EQ(didWake, 1);
    EXPECT_EQ(m_logind.heldInhibitors(), 1);
}

TEST(ZTLogindSleepMonitor, WithoutABusItNeverSignals)
{
    ZTLogindSleepMonitor monitor(QDBusConnection(QStringLiteral("never-connected")), busName);
    EXPECT_FALSE(monitor.isListening());
    EXPECT_FALSE(monitor.holdsInhibitor());
}

} // namespace ZTLogindSleepMonitorTestFile
} // namespace
