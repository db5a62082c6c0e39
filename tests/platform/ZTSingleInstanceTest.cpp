/*
 * Exercises single-instance behaviour over a session bus by letting several instances in one
 * process play separate program starts. Each gets its own named connection, and they compete for
 * one shared bus name. The claim decides the role, and a secondary then forwards its arguments to
 * the primary, which emits them as a signal. Because the name is shared, each test relies on
 * earlier owners having gone.
 */
#include "ztcore/platform/ZTSingleInstance.h"
#include "support/ZTTestBus.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

namespace {
namespace ZTSingleInstanceTestFile {

namespace {

// Each start of the program has its own connection to the bus.
QDBusConnection startConnection(const QString &name)
{
    // Qt keys connections by this name, so two live instances given the same one would share a
    // connection and not act as separate starts.
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

const QString busName = ZTTestBusName(QStringLiteral("com.quorvane.vek"));

} // namespace

TEST(ZTSingleInstance, TheFirstStartOwnsTheNameAndLaterStartsHandItTheirArguments)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    ZTSingleInstance first(startConnection(QStringLiteral("first")), busName);
    ASSERT_EQ(first.claim(), ZTSingleInstance::Role::primary);
    QList<QStringList> received;
    QObject::connect(&first, &ZTSingleInstance::argumentsReceived,
        [&](const QStringList &arguments) { received.append(arguments); });

    ZTSingleInstance second(startConnection(QStringLiteral("second")), busName);
    ASSERT_EQ(second.claim(), ZTSingleInstance::Role::secondary);
    const QStringList redirect {QStringLiteral("vekmavenlink://oauth?code=abc&state=1")};
    EXPECT_TRUE(second.forward(redirect));
    // An empty list must still arrive as its own signal, so a start without arguments is noticed
    // too.
    EXPECT_TRUE(second.forward({}));

    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received.at(0), redirect);
    EXPECT_EQ(received.at(1), QStringList());
}

TEST(ZTSingleInstance, TheNameIsFreeAgainOnceTheFirstStartEnds)
{
    {
        // The inner scope destroys the owner before the next claim.
        ZTSingleInstance first(startConnection(QStringLiteral("first")), busName);
        ASSERT_EQ(first.claim(), ZTSingleInstance::Role::primary);
    }
    ZTSingleInstance next(startConnection(QStringLiteral("next")), busName);
    EXPECT_EQ(next.claim(), ZTSingleInstance::Role::primary);
}

TEST(ZTSingleInstance, ForwardingFailsWhenNobodyOwnsTheName)
{
    ZTSingleInstance lone(startConnection(QStringLiteral("lone")), busName);
    EXPECT_FALSE(lone.forward({QStringLiteral("x")}, 2000));
}

TEST(ZTSingleInstance, WithoutABusTheProgramRunsOnItsOwn)
{
    // Looking up a name that was never opened yields a disconnected connection.
    ZTSingleInstance instance(QDBusConnection(QStringLiteral("never-connected")));
    EXPECT_EQ(instance.claim(), ZTSingleInstance::Role::standalone);
    EXPECT_EQ(instance.claim(), ZTSingleInstance::Role::standalone);
}

} // namespace ZTSingleInstanceTestFile
} // namespace
