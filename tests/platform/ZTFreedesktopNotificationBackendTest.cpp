/*
 * Checks what the notification backend sends over D-Bus by standing in for the desktop's server.
 * The first test puts a fake object and the well-known service name on a second connection, and
 * the backend's calls reach it through the event loop, so expectations run only after a wait. The
 * second test points the backend at a name nobody owns and looks in the log file instead. Both
 * need a private session bus, where the service name is free to take.
 */
#include "ztcore/platform/ZTFreedesktopNotificationBackend.h"
#include "support/ZTProcessEvents.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTNotificationLabel.h"
#include "ztcore/ZTSystemNotification.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QObject>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {
namespace ZTFreedesktopNotificationBackendTestFile {

namespace {

// Members follow the order of Notify's arguments, which the brace initialisation in the fake
// server relies on: swapping neighbouring strings would still compile and mix up the checks.
struct NotifyCall {
    QString appName;
    uint replacesId;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout;
};

// Stands in for the desktop's notification server on the test's private bus.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QList<NotifyCall> calls;

public Q_SLOTS:
    // QtDBus matches an incoming call by this slot's name and parameter types, so changing a type
    // would make the call miss it.
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
        const QString &summary, const QString &body, const QStringList &actions,
        const QVariantMap &hints, int expireTimeout)
    {
        calls.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        // The id returned is the count so far: 1, then 2. Zero stays free, as in replacesId it
        // means nothing is replaced.
        return uint(calls.size());
    }
};

QString logText()
{
    // A file that can't be opened gives an empty text, so a caller that polls simply tries again.
    QFile file(ZTDebugLog::logFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(ZTFreedesktopNotificationBackend, SendsNotifyWithTheDesktopEntryHint)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    // The server has its own connection, as a separate process would.
    QDBusConnection server =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-server"));
    FakeNotificationServer fake;
    // The object goes up before the name, so whoever sees the name owned also finds the object
    // behind it.
    ASSERT_TRUE(server.registerObject(
        QStringLiteral("/org/freedesktop/Notifications"), &fake, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));

    ZTFreedesktopNotificationBackend backend;
    backend.showNotification(ZTSystemNotification(QStringLiteral("Posted successfully")));
    backend.showCustomNotification({QStringLiteral("JIRA ➔ Website"), true, 24});
    // Asserted, because first() and at(1) below need both entries.
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return fake.calls.size() == 2; }));

    const NotifyCall &call = fake.calls.first();
    EXPECT_EQ(call.appName, QStringLiteral("Vek"));
    EXPECT_EQ(call.replacesId, 0u);
    // The program's icon by its theme name.
    EXPECT_EQ(call.appIcon, QStringLiteral("com.quorvane.vek"));
    EXPECT_EQ(call.summary, QStringLiteral("Posted successfully"));
    EXPECT_EQ(call.body, QString());
    EXPECT_TRUE(call.actions.isEmpty());
    EXPECT_EQ(call.hints.value(QStringLiteral("desktop-entry")).toString(),
        QStringLiteral("com.quorvane.vek"));
    EXPECT_EQ(call.hints.value(QStringLiteral("transient")).toBool(), true);
    EXPECT_EQ(call.expireTimeout, -1);
    EXPECT_EQ(fake.calls.at(1).summary, QStringLiteral("JIRA ➔ Website"));

    // A named connection outlives the local variable, so it is closed by name.
    server.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-server"));
}

TEST(ZTFreedesktopNotificationBackend, WithoutAServerOnlyALogLineIsWritten)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    // A name of its own, so a server another test registers cannot answer.
    const QString service = QStringLiteral("com.quorvane.vek.test.NoNotifications")
        + QString::number(QCoreApplication::applicationPid());
    ZTFreedesktopNotificationBackend backend(service);
    backend.showNotification(ZTSystemNotification(QStringLiteral("Posted successfully")));
    EXPECT_TRUE(ZTProcessEventsUntil(
        [&] { return logText().contains(QLatin1String("Notification not shown: ") + service); }));
    // Says something only once the line was found above: an empty log would pass too.
    EXPECT_FALSE(logText().contains(QLatin1String("Posted successfully")))
        << "the log names the service, not the message";
}

} // namespace ZTFreedesktopNotificationBackendTestFile
} // namespace

#include "ZTFreedesktopNotificationBackendTest.moc"
