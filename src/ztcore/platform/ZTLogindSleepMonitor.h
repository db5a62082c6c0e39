#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

// Tells when the machine goes to sleep and wakes up, from logind on the system
// bus. It holds a delay inhibitor while awake, so the machine waits until the
// receivers of computerWillGoToSleep() (the timer storing its time) are done.
class ZTLogindSleepMonitor : public QObject {
    Q_OBJECT

public:
    static constexpr char serviceName[] = "org.freedesktop.login1";
    static constexpr char objectPath[] = "/org/freedesktop/login1";
    static constexpr char interfaceName[] = "org.freedesktop.login1.Manager";

    // Without a bus it logs once and never signals.
    // Tests pass a name of their own, since test processes share one bus.
    explicit ZTLogindSleepMonitor(const QDBusConnection &bus = QDBusConnection::systemBus(),
        QString busName = QString::fromLatin1(serviceName), QObject *parent = nullptr);
    ~ZTLogindSleepMonitor() override;

    bool isListening() const { return m_listening; }
    bool holdsInhibitor() const { return m_inhibitor.isValid() || m_heldForSleep.isValid(); }

    // The machine is seen awake though logind told no wake (its signal was lost):
    // the wake is made here, and one told late is not made again.
    void wakeWasMissed();

signals:
    void computerWillGoToSleep();
    void computerDidWakeUp();
    // The delay inhibitor was granted (for tests and the log).
    void inhibitorTaken();

private slots:
    void prepareForSleep(bool start);

private:
    void takeInhibitor();
    void wake();

    QDBusConnection m_bus;
    QString m_serviceName;
    QDBusUnixFileDescriptor m_inhibitor;
    // The one taken before the sleep, while its receivers store the time.
    QDBusUnixFileDescriptor m_heldForSleep;
    bool m_listening = false;
    bool m_requestPending = false;
    // Asleep between the two announcements: an inhibitor granted late is dropped.
    bool m_sleeping = false;
};
