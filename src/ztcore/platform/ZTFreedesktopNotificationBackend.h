#pragma once

#include "ztcore/ZTSystemNotificationBackend.h"

#include <QString>

// Shows notifications through the desktop's org.freedesktop.Notifications
// service on the session bus. Calls are asynchronous; when no service answers,
// a log line is all that happens.
class ZTFreedesktopNotificationBackend : public ZTSystemNotificationBackend {
public:
    static constexpr char defaultServiceName[] = "org.freedesktop.Notifications";
    static constexpr char objectPath[] = "/org/freedesktop/Notifications";
    static constexpr char interfaceName[] = "org.freedesktop.Notifications";
    static constexpr char applicationName[] = "Vek";

    explicit ZTFreedesktopNotificationBackend(
        QString serviceName = QString::fromLatin1(defaultServiceName));

    void showNotification(const ZTSystemNotification &notification) override;
    void showCustomNotification(const ZTNotificationLabel &label) override;

private:
    void notify(const QString &summary);

    QString m_serviceName;
};
