/*
 * Decides which process owns a name on the session bus and lets the others pass their arguments to
 * it. claim() settles the role and has to run before role() means anything, since the role starts
 * out as standalone. A process that finds the name taken calls forward(), which reaches Open() in
 * the owner over D-Bus, and Open() hands the arguments on through argumentsReceived().
 */
#include "ZTSingleInstance.h"

#include "ztcore/ZTLog.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

ZTSingleInstance::ZTSingleInstance(const QDBusConnection &bus, QString busName, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_serviceName(std::move(busName))
{
}

ZTSingleInstance::~ZTSingleInstance()
{
    // The other roles hold nothing on the bus: claim() has already taken the object back, or never
    // registered it.
    if (m_role == Role::primary) {
        m_bus.unregisterObject(QString::fromLatin1(objectPath));
        // Let go without waiting for the answer: a hung bus would hold the quit
        // for D-Bus's 25 s, and the name goes with the connection anyway.
        QDBusMessage release = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReleaseName"));
        release << m_serviceName;
        release.setAutoStartService(false);
        m_bus.send(release);
    }
}

ZTSingleInstance::Role ZTSingleInstance::claim()
{
    if (m_claimed)
        return m_role;
    // Set before the first attempt, so a failed claim is final too and later calls return the same
    // role.
    m_claimed = true;
    if (!m_bus.isConnected() || !m_bus.interface()) {
        ZT_LOG_WARNING(QStringLiteral("No session bus: a second start of Vek is not noticed."));
        m_role = Role::standalone;
        return m_role;
    }
    // Register the object first, so a later start that finds the name can call it.
    if (!m_bus.registerObject(
            QString::fromLatin1(objectPath), this, QDBusConnection::ExportScriptableSlots)) {
        ZT_LOG_WARNING(QStringLiteral("Cannot export the application object on the session bus."));
    }
    // Without DontQueueService the bus would put a refused process in line, and it would become
    // the owner unnoticed once the primary quits.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        m_bus.interface()->registerService(m_serviceName,
            QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_role = Role::primary;
    } else if (reply.isValid()) {
        m_bus.unregisterObject(QString::fromLatin1(objectPath));
        m_role = Role::secondary;
    } else {
        ZT_LOG_WARNING(QLatin1String("Cannot claim the bus name: ") + reply.error().message());
        m_bus.unregisterObject(QString::fromLatin1(objectPath));
        m_role = Role::standalone;
    }
    return m_role;
}

bool ZTSingleInstance::forward(const QStringList &arguments, int timeoutMilliseconds)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(m_serviceName, QString::fromLatin1(objectPath),
            QString::fromLatin1(interfaceName), QStringLiteral("Open"));
    // The list travels as one argument, even when empty, and so fits the signature of Open().
    call << arguments;
    // Waits with the event loop running, so the primary may even be this process.
    const QDBusMessage reply = m_bus.call(call, QDBus::BlockWithGui, timeoutMilliseconds);
    // A timeout arrives here as an error message too.
    if (reply.type() == QDBusMessage::ErrorMessage) {
        ZT_LOG_WARNING(
            QLatin1String("The running Vek did not take the arguments: ") + reply.errorMessage());
        return false;
    }
    return true;
}

void ZTSingleInstance::Open(const QStringList &arguments)
{
    emit argumentsReceived(arguments);
}
