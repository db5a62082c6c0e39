/*
 * Runs a private dbus-daemon with a gnome-keyring-daemon on it, and points the process's session
 * bus address there. The bus comes first because the daemon needs its address, and the environment
 * changes only once both are up; a failed start leaves its reason in m_problem. Two clients reach
 * the daemon: this class's own named QtDBus connection, which call(), lock() and unlock() use, and
 * libsecret's, which is dropped so that it follows the environment. Tearing down resumes paused
 * processes, restores the address, and ends the daemon before the bus.
 */
#include "ZTTestKeyring.h"

#include "ZTDBusSecret.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>
#include <dlfcn.h>

namespace {

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
// gnome-keyring's way to unlock without its prompt.
const QString kInternalInterface =
    QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface");
// Bounds a single wait, not a whole operation: ending a process that ignores SIGTERM can use it up
// once before the kill.
constexpr int kWaitMilliseconds = 10000;

// libsecret keeps its service, and GIO its session bus connection, for the life
// of the process: both are dropped so that the next use connects to the bus the
// environment names then. GIO would end the process when the bus it holds went
// away, so it is told not to first. Reached through libsecret, which the program
// loads at run time rather than links.
void dropLibsecretConnection()
{
    // RTLD_NOLOAD gives a handle only if the library is already in the process; if it is not,
    // libsecret holds no connection to drop.
    void *handle = dlopen("libsecret-1.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return;
    using Disconnect = void (*)();
    using BusGetSync = void *(*)(int, void *, void **);
    using SetExitOnClose = void (*)(void *, int);
    using CloseSync = int (*)(void *, void *, void **);
    using Unref = void (*)(void *);
    // A lookup through this handle also searches the libraries that libsecret depends on, which is
    // how the GIO and GObject functions below are found.
    const auto disconnect =
        reinterpret_cast<Disconnect>(dlsym(handle, "secret_service_disconnect"));
    const auto busGetSync = reinterpret_cast<BusGetSync>(dlsym(handle, "g_bus_get_sync"));
    const auto setExitOnClose =
        reinterpret_cast<SetExitOnClose>(dlsym(handle, "g_dbus_connection_set_exit_on_close"));
    const auto closeSync =
        reinterpret_cast<CloseSync>(dlsym(handle, "g_dbus_connection_close_sync"));
    const auto unref = reinterpret_cast<Unref>(dlsym(handle, "g_object_unref"));
    if (disconnect)
        disconnect();
    constexpr int sessionBus = 2; // G_BUS_TYPE_SESSION
    if (busGetSync && setExitOnClose && closeSync && unref) {
        // Gives the shared connection with a reference of its own, which unref returns. Without a
        // shared connection it would open one to the address in the environment, so callers drop
        // the old one before they change the address.
        if (void *bus = busGetSync(sessionBus, nullptr, nullptr)) {
            setExitOnClose(bus, 0);
            closeSync(bus, nullptr, nullptr);
            unref(bus);
        }
    }
    dlclose(handle);
}

QString connectionName(const void *keyring)
{
    // The object's address in hexadecimal keeps the names of keyrings alive together apart: one at
    // 0x7ffe10 gets "vek-test-keyring-7ffe10".
    return QStringLiteral("vek-test-keyring-%1").arg(quintptr(keyring), 0, 16);
}

} // namespace

ZTTestKeyring::ZTTestKeyring()
    : m_previousAddress(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
    , m_password(QByteArray::number(quintptr(this), 36) + "-throwaway")
{
    // QtDBus can put the secret structure that unlock() sends into a message only once its type is
    // registered.
    qDBusRegisterMetaType<ZTDBusSecret>();
    if (!m_directory.isValid()) {
        m_problem = QStringLiteral("no temporary folder");
        return;
    }
    if (!startBus() || !startDaemon())
        return;
    dropLibsecretConnection();
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

ZTTestKeyring::~ZTTestKeyring()
{
    // A stopped process does not act on SIGTERM until it continues, so one left paused would use
    // up the whole wait below before being killed.
    resumeDaemon();
    resumeBus();
    dropLibsecretConnection();
    // A null value means the variable was unset; one that was set but empty is put back as empty.
    if (m_previousAddress.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_previousAddress);
    // A later keyring may lie at the same address and so use the same name; with the name still
    // registered, connectToBus would hand it this connection to a dead bus.
    QDBusConnection::disconnectFromBus(connectionName(this));
    stop();
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        if (!m_bus.waitForFinished(kWaitMilliseconds))
            m_bus.kill();
        m_bus.waitForFinished(kWaitMilliseconds);
    }
}

// A bus of its own with nothing to start: a call to a daemon that is gone fails
// at once instead of starting another from the system's service files.
bool ZTTestKeyring::startBus()
{
    const QString config = m_directory.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        m_problem = QStringLiteral("cannot write ") + config;
        return false;
    }
    // The socket lies in the temporary folder, so the address belongs to this bus alone. No
    // service folder is named, which leaves nothing to start, and the policy lets the daemon own
    // the Secret Service's name.
    file.write(QStringLiteral(
        R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                   .arg(m_directory.filePath(QStringLiteral("bus")))
                   .toUtf8());
    file.close();
    // Standard output then holds the address line alone, and standard error is left for the
    // problem text.
    m_bus.setProcessChannelMode(QProcess::SeparateChannels);
    m_bus.start(QStringLiteral("dbus-daemon"),
        {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
            QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
    // The address is printed once the bus listens.
    QElapsedTimer timer;
    timer.start();
    // Output can arrive in pieces, so this waits for a whole line. Each round gets only what is
    // left of the limit: after 3000 ms, 7000 remain. A bus that exits makes the wait return false
    // and ends the loop early.
    while (!m_bus.canReadLine() && timer.elapsed() < kWaitMilliseconds
        && m_bus.waitForReadyRead(kWaitMilliseconds - int(timer.elapsed()))) { }
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    // Covers a program that could not be run, one that exited and one that stayed silent: in each
    // case no line was read.
    if (m_address.isEmpty()) {
        m_problem = QStringLiteral("dbus-daemon did not start: ") + m_bus.errorString()
            + QString::fromLocal8Bit(m_bus.readAllStandardError());
        return false;
    }
    return true;
}

bool ZTTestKeyring::startDaemon()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No prompt on a screen: a locked keyring stays locked until unlock().
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Set here because the process's own environment still names the previous bus while the
    // constructor runs.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    // The keyring's files land in the temporary folder, away from the user's. The folder outlives
    // the daemon, so a daemon started again finds the same keyring, and the password, fixed for
    // the object's life, still fits it.
    for (const char *folder : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        const QString name = QString::fromLatin1(folder);
        environment.insert(name, m_directory.filePath(name));
        QDir().mkpath(m_directory.filePath(name));
    }
    m_daemon.setProcessEnvironment(environment);
    m_daemon.setProcessChannelMode(QProcess::MergedChannels);
    // The password on standard input creates the login keyring, unlocked and the default.
    m_daemon.start(QStringLiteral("gnome-keyring-daemon"),
        {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
            QStringLiteral("--components=secrets")});
    if (!m_daemon.waitForStarted(kWaitMilliseconds)) {
        m_problem = QStringLiteral("gnome-keyring-daemon did not start: ") + m_daemon.errorString();
        return false;
    }
    // Written out here: no event loop runs to do it later.
    m_daemon.write(m_password);
    m_daemon.waitForBytesWritten(kWaitMilliseconds);
    // Gives the daemon the end of its input; with the channel open it could go on waiting for more
    // of the password.
    m_daemon.closeWriteChannel();

    // A name already in use gives back the existing connection, so a restart through start() goes
    // on with the first one.
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, connectionName(this));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kWaitMilliseconds && m_daemon.state() == QProcess::Running) {
        // Owning the name is not enough, as the default collection may not be there yet. ReadAlias
        // then answers "/", which lacks "/collection/", and the loop tries again.
        if (bus.interface()->isServiceRegistered(kSecrets)
            && call(QStringLiteral("ReadAlias"), {QStringLiteral("default")})
                   .contains(QStringLiteral("/collection/")))
            return true;
        QThread::msleep(5);
    }
    m_problem = QStringLiteral("gnome-keyring-daemon did not come up: ")
        + QString::fromLocal8Bit(m_daemon.readAll());
    return false;
}

// The first value of the Secret Service's answer as text, or the error.
QString ZTTestKeyring::call(const QString &member, const QVariantList &arguments) const
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(kSecrets, kServicePath, kServiceInterface, member);
    message.setArguments(arguments);
    // Looks up the connection that startDaemon() registered under this name; it does not open one.
    const QDBusMessage reply =
        QDBusConnection(connectionName(this)).call(message, QDBus::Block, kWaitMilliseconds);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorName() + QLatin1String(": ") + reply.errorMessage();
    // An answer without values gives an invalid variant here, which ends up as an empty string.
    const QVariant first = reply.arguments().value(0);
    if (first.canConvert<QDBusObjectPath>())
        return first.value<QDBusObjectPath>().path();
    return first.toString();
}

bool ZTTestKeyring::lock()
{
    // Lock takes the paths of collections, not aliases, so the default alias is resolved first.
    const QString collection = call(QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    QDBusMessage message = QDBusMessage::createMethodCall(
        kSecrets, kServicePath, kServiceInterface, QStringLiteral("Lock"));
    message.setArguments(
        {QVariant::fromValue(QList<QDBusObjectPath> {QDBusObjectPath(collection)})});
    const QDBusMessage reply =
        QDBusConnection(connectionName(this)).call(message, QDBus::Block, kWaitMilliseconds);
    // Tells only that the service answered without an error; what the answer lists is not looked
    // at.
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool ZTTestKeyring::unlock()
{
    const QDBusConnection bus(connectionName(this));
    // A secret sent to the service must name an open session, so one is opened first. The "plain"
    // kind sends the password unencrypted over the private bus.
    QDBusMessage open = QDBusMessage::createMethodCall(
        kSecrets, kServicePath, kServiceInterface, QStringLiteral("OpenSession"));
    open.setArguments({QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    const QDBusMessage opened = bus.call(open, QDBus::Block, kWaitMilliseconds);
    if (opened.type() != QDBusMessage::ReplyMessage)
        return false;
    // OpenSession answers with its output and then the session's path, hence index 1.
    const auto session = opened.arguments().value(1).value<QDBusObjectPath>();
    const QString collection = call(QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    QDBusMessage unlock = QDBusMessage::createMethodCall(
        kSecrets, kServicePath, kInternalInterface, QStringLiteral("UnlockWithMasterPassword"));
    // The structure holds the session, the cipher's parameters (none for a plain session), the
    // password and its content type.
    unlock.setArguments({QVariant::fromValue(QDBusObjectPath(collection)),
        QVariant::fromValue(ZTDBusSecret {session, {}, m_password, QStringLiteral("text/plain")})});
    return bus.call(unlock, QDBus::Block, kWaitMilliseconds).type() == QDBusMessage::ReplyMessage;
}

void ZTTestKeyring::stop()
{
    // Also the way out for a daemon that was never started, as when the bus failed.
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(kWaitMilliseconds))
        m_daemon.kill();
    m_daemon.waitForFinished(kWaitMilliseconds);
}

bool ZTTestKeyring::start()
{
    if (m_daemon.state() != QProcess::NotRunning)
        return true;
    // Cleared so that problem() speaks of this start alone. The bus is not started again: stop()
    // left it running at the same address.
    m_problem.clear();
    return startDaemon();
}

bool ZTTestKeyring::pauseDaemon()
{
    // QProcess does not notice SIGSTOP and still reports the daemon as running, which is what lets
    // resumeDaemon() find it.
    return m_daemon.state() == QProcess::Running
        && ::kill(pid_t(m_daemon.processId()), SIGSTOP) == 0;
}

void ZTTestKeyring::resumeDaemon()
{
    // SIGCONT does nothing to a process that is not stopped, so the destructor sends it without
    // knowing whether a pause is in force.
    if (m_daemon.state() == QProcess::Running)
        ::kill(pid_t(m_daemon.processId()), SIGCONT);
}

void ZTTestKeyring::hideBus()
{
    // Dropped first, or libsecret would go on using its open connection whatever the address says.
    dropLibsecretConnection();
    // Names a socket that is never made. Unsetting the variable would not do, since clients may
    // then fall back to the user's default bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
        QByteArray("unix:path=") + m_directory.filePath(QStringLiteral("no-bus")).toUtf8());
}

void ZTTestKeyring::showBus()
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

bool ZTTestKeyring::pauseBus()
{
    // While the bus is stopped, call() blocks until its limit and then gives the error as text.
    return m_bus.state() == QProcess::Running && ::kill(pid_t(m_bus.processId()), SIGSTOP) == 0;
}

void ZTTestKeyring::resumeBus()
{
    if (m_bus.state() == QProcess::Running)
        ::kill(pid_t(m_bus.processId()), SIGCONT);
}

QString ZTTestKeyring::secretTool(const QStringList &arguments) const
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Taken from m_address rather than the environment, so the tool reaches this keyring even
    // after hideBus().
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("secret-tool"), arguments);
    // A command that reads a secret from standard input meets its end instead of waiting for a
    // terminal.
    tool.closeWriteChannel();
    if (!tool.waitForFinished(kWaitMilliseconds)) {
        tool.kill();
        tool.waitForFinished(kWaitMilliseconds);
    }
    // search writes the attributes to standard error and the rest to standard output.
    return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
}
