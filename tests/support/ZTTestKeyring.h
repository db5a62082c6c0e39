#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A GNOME keyring daemon of the test's own, on a private bus of its own with no
// services to start, unlocked with a throwaway password: a real Secret Service
// that a test may lock, unlock or stop without disturbing the others. For its
// lifetime the process's session bus is that bus; libsecret's connection to the
// previous bus, if any, is dropped on the way in and on the way out.
class ZTTestKeyring {
public:
    ZTTestKeyring();
    ~ZTTestKeyring();
    ZTTestKeyring(const ZTTestKeyring &) = delete;
    ZTTestKeyring &operator=(const ZTTestKeyring &) = delete;

    // Empty once the daemon answers with an unlocked default collection.
    QString problem() const { return m_problem; }

    bool lock();
    // As the user would in the desktop's prompt, with the keyring's password.
    bool unlock();
    // Ends the daemon; the bus stays, and nothing starts another.
    void stop();
    // Starts the daemon again after stop(), with the keyring it kept, unlocked.
    bool start();
    // Stops the keyring daemon (SIGSTOP) as a hung keyring: the bus answers,
    // the Secret Service does not, until it is resumed.
    bool pauseDaemon();
    void resumeDaemon();
    // The process has no session bus (libsecret's connection is dropped and
    // the address names nothing) until showBus().
    void hideBus();
    void showBus();
    // The bus's address, for a program the test starts.
    QString address() const { return m_address; }
    // Stops the bus daemon (SIGSTOP) as a hung session bus: nothing on it
    // answers until it is resumed.
    bool pauseBus();
    void resumeBus();
    // secret-tool's output for the arguments, run against this keyring.
    QString secretTool(const QStringList &arguments) const;

private:
    bool startBus();
    bool startDaemon();
    QString call(const QString &member, const QVariantList &arguments) const;

    QTemporaryDir m_directory;
    QString m_address;
    QByteArray m_previousAddress;
    const QByteArray m_password;
    QProcess m_bus;
    QProcess m_daemon;
    QString m_problem;
};
