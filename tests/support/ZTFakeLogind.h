#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// Stands in for logind on the test's private bus, under a name of the test's own
// (`busName()`). Each inhibitor is the write end of a pipe, so the test sees on
// the read end when the last copy is closed.
class ZTFakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    ZTFakeLogind();
    ~ZTFakeLogind() override;

    static QString busName();
    // Whether it could take its name and object on the bus.
    bool isServing() const { return m_serving; }
    // Sends PrepareForSleep: true as the machine goes to sleep, false at the wake.
    bool announce(bool start);

    // Whether every copy of the inhibitor's descriptor has been closed.
    bool isReleased(int index) const;
    // The inhibitors given and not let go.
    int heldInhibitors() const;

    QList<QStringList> inhibitCalls;

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(
        const QString &what, const QString &who, const QString &why, const QString &mode);

private:
    QDBusConnection m_bus;
    QList<int> m_readEnds;
    bool m_serving = false;
};
