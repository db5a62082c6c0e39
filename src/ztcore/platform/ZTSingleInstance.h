#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

// One running program per user: the first start owns the bus name
// "com.quorvane.vek"; a later start hands its arguments (an OAuth2 redirect
// URL, or nothing to bring the program forward) to the first and exits.
class ZTSingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quorvane.vek.Application")

public:
    static constexpr char serviceName[] = "com.quorvane.vek";
    static constexpr char objectPath[] = "/com/quorvane/vek";
    static constexpr char interfaceName[] = "com.quorvane.vek.Application";

    enum class Role {
        // This process owns the name and receives the arguments of later starts.
        primary,
        // Another process owns the name: forward the arguments to it.
        secondary,
        // No session bus: the program runs on its own, unguarded.
        standalone,
    };

    // Tests pass a name of their own, since test processes share one bus.
    explicit ZTSingleInstance(const QDBusConnection &bus = QDBusConnection::sessionBus(),
        QString busName = QString::fromLatin1(serviceName), QObject *parent = nullptr);
    ~ZTSingleInstance() override;

    // Tries to own the name; decided once.
    Role claim();
    Role role() const { return m_role; }

    // Hands the arguments to the primary and waits for it to take them; false
    // when it did not answer in time.
    bool forward(const QStringList &arguments, int timeoutMilliseconds = 10000);

public slots:
    // Called over the bus by a later start.
    Q_SCRIPTABLE void Open(const QStringList &arguments);

signals:
    void argumentsReceived(const QStringList &arguments);

private:
    QDBusConnection m_bus;
    QString m_serviceName;
    Role m_role = Role::standalone;
    bool m_claimed = false;
};
