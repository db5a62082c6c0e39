#include "ZTMutterIdleTimeSource.h"

#include "ztcore/ZTLog.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

std::unique_ptr<ZTMutterIdleTimeSource> ZTMutterIdleTimeSource::create(
    const QDBusConnection &bus, const QString &busName)
{
    if (!bus.isConnected() || !bus.interface())
        return nullptr;
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(busName);
    if (!registered.isValid() || !registered.value())
        return nullptr;
    return std::unique_ptr<ZTMutterIdleTimeSource>(new ZTMutterIdleTimeSource(bus, busName));
}

ZTMutterIdleTimeSource::ZTMutterIdleTimeSource(const QDBusConnection &bus, const QString &busName)
    : m_bus(bus)
    , m_serviceName(busName)
{
    request();
}

ZTMutterIdleTimeSource::~ZTMutterIdleTimeSource() = default;

std::optional<double> ZTMutterIdleTimeSource::secondsSinceLastInput()
{
    request();
    return m_lastAnswer;
}

void ZTMutterIdleTimeSource::request()
{
    // One question at a time: a slow compositor must not pile up calls.
    if (m_pending)
        return;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(m_serviceName, QString::fromLatin1(objectPath),
            QString::fromLatin1(interfaceName), QStringLiteral("GetIdletime"));
    m_pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(m_pending, &QDBusPendingCallWatcher::finished, this,
        [this](QDBusPendingCallWatcher *finished) {
            const QDBusPendingReply<quint64> reply = *finished;
            if (reply.isError()) {
                ZT_LOG(QLatin1String("The idle monitor did not answer: ") + reply.error().name());
                m_lastAnswer.reset();
            } else {
                m_lastAnswer = double(reply.value()) / 1000.0;
            }
            finished->deleteLater();
            m_pending = nullptr;
        });
}
