#pragma once

#include "ztcore/ZTIdleTimeSource.h"

#include <QDBusConnection>
#include <QObject>

#include <memory>

class QDBusPendingCallWatcher;

// Idle seconds from GNOME's compositor over D-Bus, on X11 and Wayland alike.
// Each reading asks anew without waiting and gives the latest answer, so the
// caller never blocks on the bus; readings lag by one request.
class ZTMutterIdleTimeSource : public QObject, public ZTIdleTimeSource {
    Q_OBJECT

public:
    static constexpr char serviceName[] = "org.gnome.Mutter.IdleMonitor";
    static constexpr char objectPath[] = "/org/gnome/Mutter/IdleMonitor/Core";
    static constexpr char interfaceName[] = "org.gnome.Mutter.IdleMonitor";

    // None when nothing on the bus offers the idle monitor.
    // Tests pass a name of their own, since test processes share one bus.
    static std::unique_ptr<ZTMutterIdleTimeSource> create(
        const QDBusConnection &bus = QDBusConnection::sessionBus(),
        const QString &busName = QString::fromLatin1(serviceName));
    ~ZTMutterIdleTimeSource() override;

    std::optional<double> secondsSinceLastInput() override;
    QString name() const override { return QStringLiteral("Mutter IdleMonitor"); }

private:
    ZTMutterIdleTimeSource(const QDBusConnection &bus, const QString &busName);
    void request();

    QDBusConnection m_bus;
    QString m_serviceName;
    QDBusPendingCallWatcher *m_pending = nullptr;
    std::optional<double> m_lastAnswer;
};
