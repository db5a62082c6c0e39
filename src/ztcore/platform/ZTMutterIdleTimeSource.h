#pragma once

#include "ztcore/ZTIdleTimeSource.h"

#include <QDBusConnection>
#include <QObject>

#include <memory>

class QDBusPendingCall;

// Idle time from GNOME's compositor over D-Bus, on X11 and Wayland alike: an
// idle watch at the threshold, then a user-active watch, so the compositor
// tells and nothing asks. Calls never wait on the bus.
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

    void watch(double thresholdSeconds, Watcher watcher) override;
    void stopWatching() override;
    bool isWatching() const override { return m_state != State::off; }
    QString name() const override { return QStringLiteral("Mutter IdleMonitor"); }

private Q_SLOTS:
    void watchFired(uint id);

private:
    enum class State { off, waitingForIdle, waitingForInput };

    ZTMutterIdleTimeSource(const QDBusConnection &bus, const QString &busName);
    QDBusPendingCall call(const QString &method, const QVariantList &arguments = {});
    // Keeps the id a watch call answers with, unless the watch it was for is over.
    void adoptWatch(const QDBusPendingCall &pending, quint32 *slot, quint64 generation);
    void becomeIdle(double seconds);
    void removeWatch(quint32 *id);

    QDBusConnection m_bus;
    QString m_serviceName;
    State m_state = State::off;
    Watcher m_watcher;
    quint64 m_thresholdMilliseconds = 0;
    quint32 m_idleWatch = 0;
    quint32 m_activeWatch = 0;
    // Counts watches and idle spans, so a late answer to an earlier one is dropped.
    quint64 m_generation = 0;
    bool m_subscribed = false;
};
