/*
 * Turns logind's PrepareForSleep signal into computerWillGoToSleep() and computerDidWakeUp(), and
 * holds a delay inhibitor between sleeps. The constructor subscribes and then requests the
 * inhibitor without waiting for the answer. The descriptor is let go once the emit of the sleep
 * signal returns, and wake() requests the next one.
 */
#include "ZTLogindSleepMonitor.h"

#include "ztcore/ZTLog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <utility>

ZTLogindSleepMonitor::ZTLogindSleepMonitor(
    const QDBusConnection &bus, QString busName, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_serviceName(std::move(busName))
{
    if (!m_bus.isConnected()) {
        ZT_LOG_WARNING(QStringLiteral(
            "No system bus: sleep and wake are not noticed, and sleep counts as idle time."));
        return;
    }
    // Subscribed before an inhibitor is requested: without the signal nothing here would let the
    // inhibitor go, and it would hold up a sleep until logind's own limit.
    m_listening = m_bus.connect(m_serviceName, QString::fromLatin1(objectPath),
        QString::fromLatin1(interfaceName), QStringLiteral("PrepareForSleep"), this,
        SLOT(prepareForSleep(bool)));
    if (!m_listening) {
        ZT_LOG_WARNING(QLatin1String("Cannot listen to logind: ") + m_bus.lastError().message());
        return;
    }
    takeInhibitor();
}

ZTLogindSleepMonitor::~ZTLogindSleepMonitor() = default;

void ZTLogindSleepMonitor::takeInhibitor()
{
    // At most one request is under way. If the machine sleeps and wakes before the answer comes,
    // that answer still serves, as m_sleeping is false again by then.
    if (m_requestPending || m_inhibitor.isValid())
        return;
    if (!(m_bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        ZT_LOG_WARNING(QStringLiteral("The system bus passes no file descriptors: the machine "
                                      "does not wait for the timer before it sleeps."));
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(m_serviceName, QString::fromLatin1(objectPath),
            QString::fromLatin1(interfaceName), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Vek")
         << QStringLiteral("Storing the time of the running timer") << QStringLiteral("delay");
    m_requestPending = true;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this](QDBusPendingCallWatcher *finished) {
            const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
            finished->deleteLater();
            m_requestPending = false;
            if (reply.isError()) {
                ZT_LOG_WARNING(
                    QLatin1String("logind refused a sleep inhibitor: ") + reply.error().message());
                return;
            }
            // Not storing the descriptor drops it: it closes with its last copy, and wake()
            // requests another.
            if (m_sleeping)
                return;
            m_inhibitor = reply.value();
            emit inhibitorTaken();
        });
}

void ZTLogindSleepMonitor::prepareForSleep(bool start)
{
    if (start) {
        // Set before the signal goes out, so wakeWasMissed() called by a receiver finds a sleep to
        // end.
        m_sleeping = true;
        // Held apart until the receivers are done: a wake inside them (an event
        // loop they ran) lets it go and takes a new one, which stays.
        m_heldForSleep = std::exchange(m_inhibitor, {});
        // Directly connected receivers run inside this emit; a queued one would run after the
        // inhibitor is gone.
        emit computerWillGoToSleep();
        // Everything is stored: the machine may sleep now.
        m_heldForSleep = QDBusUnixFileDescriptor();
        return;
    }
    if (!m_sleeping) {
        ZT_LOG(QStringLiteral("logind told a wake the program had made already."));
        return;
    }
    wake();
}

void ZTLogindSleepMonitor::wakeWasMissed()
{
    if (m_sleeping)
        wake();
}

void ZTLogindSleepMonitor::wake()
{
    // Cleared before the signal, so a receiver that calls wakeWasMissed() does not announce the
    // same wake twice.
    m_sleeping = false;
    m_heldForSleep = QDBusUnixFileDescriptor();
    emit computerDidWakeUp();
    takeInhibitor();
}
