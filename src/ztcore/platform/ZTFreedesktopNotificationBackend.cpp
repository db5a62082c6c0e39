#include "ZTFreedesktopNotificationBackend.h"

#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTNotificationLabel.h"
#include "ztcore/ZTPaths.h"
#include "ztcore/ZTSystemNotification.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

ZTFreedesktopNotificationBackend::ZTFreedesktopNotificationBackend(QString serviceName)
    : m_serviceName(std::move(serviceName))
{
}

void ZTFreedesktopNotificationBackend::showNotification(const ZTSystemNotification &notification)
{
    notify(notification.confirmationMessage());
}

void ZTFreedesktopNotificationBackend::showCustomNotification(const ZTNotificationLabel &label)
{
    // Notification servers draw the summary themselves (most in bold): the text is what travels.
    notify(label.text);
}

void ZTFreedesktopNotificationBackend::notify(const QString &summary)
{
    // The reply is watched on the main thread, whose event loop always runs.
    ZTPerformBlockOnMainThreadAsync([service = m_serviceName, summary] {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!QCoreApplication::instance() || !bus.isConnected()) {
            ZT_LOG_WARNING(QStringLiteral("No session bus; the notification is not shown."));
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(service, QLatin1String(objectPath),
            QLatin1String(interfaceName), QStringLiteral("Notify"));
        const QVariantMap hints {
            {QStringLiteral("desktop-entry"), QString::fromLatin1(ZTPaths::bundleIdentifier)},
            // Shown and gone: it needs no answer and stays out of the history.
            {QStringLiteral("transient"), true},
        };
        // The icon by its theme name, as the desktop file names it.
        call << QString::fromLatin1(applicationName) << uint(0)
             << QString::fromLatin1(ZTPaths::bundleIdentifier) << summary << QString()
             << QStringList() << hints << int(-1);
        auto *watcher =
            new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
            [service](QDBusPendingCallWatcher *finished) {
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    ZT_LOG_WARNING(QLatin1String("Notification not shown: ") + service
                        + QLatin1String(" did not answer (") + reply.error().name()
                        + QLatin1Char(')'));
                }
                finished->deleteLater();
            });
    });
}
