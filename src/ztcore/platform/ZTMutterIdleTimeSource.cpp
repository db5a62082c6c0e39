/*
 * Has the compositor tell when the user becomes idle and active again, by watches whose ids arrive
 * in later answers. watch() waits for idle, becomeIdle() reports it and waits for input, and
 * watchFired() reports the input and waits for idle again. stopWatching() ends the cycle from
 * either state. It also raises m_generation, by which answers to an earlier watch are recognised.
 */
#include "ZTMutterIdleTimeSource.h"

#include "ztcore/ZTLog.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <cmath>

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
}

ZTMutterIdleTimeSource::~ZTMutterIdleTimeSource()
{
    stopWatching();
}

QDBusPendingCall ZTMutterIdleTimeSource::call(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        m_serviceName, QString::fromLatin1(objectPath), QString::fromLatin1(interfaceName), method);
    message.setArguments(arguments);
    return m_bus.asyncCall(message);
}

void ZTMutterIdleTimeSource::watch(double thresholdSeconds, Watcher watcher)
{
    // An earlier watch ends first: its ids are given back, and the generation read below belongs
    // to the new one alone.
    stopWatching();
    m_watcher = std::move(watcher);
    // Rounded to whole milliseconds and at least 1: 300 s gives 300000, while 0.0002 s rounds to 0
    // and becomes 1.
    m_thresholdMilliseconds = quint64(std::max(1.0, std::round(thresholdSeconds * 1000.0)));
    m_state = State::waitingForIdle;
    // One subscription serves later watches too, as a second would deliver each signal twice. A
    // failed one is tried again at the next watch().
    if (!m_subscribed) {
        m_subscribed = m_bus.connect(m_serviceName, QString::fromLatin1(objectPath),
            QString::fromLatin1(interfaceName), QStringLiteral("WatchFired"), this,
            SLOT(watchFired(uint)));
    }
    const quint64 generation = m_generation;
    adoptWatch(call(QStringLiteral("AddIdleWatch"), {QVariant::fromValue(m_thresholdMilliseconds)}),
        &m_idleWatch, generation);
    // An idle watch fires when the idle time reaches its interval: a user who is
    // already past it is told by one reading.
    auto *reading = new QDBusPendingCallWatcher(call(QStringLiteral("GetIdletime")), this);
    connect(reading, &QDBusPendingCallWatcher::finished, this,
        [this, generation](QDBusPendingCallWatcher *finished) {
            finished->deleteLater();
            const QDBusPendingReply<quint64> reply = *finished;
            // The reading and the fired watch can both report the same idle span; the state lets
            // only the first through. With a threshold of 300000, a reading of 420000 reports 420
            // seconds.
            if (generation != m_generation || m_state != State::waitingForIdle || reply.isError())
                return;
            if (reply.value() >= m_thresholdMilliseconds)
                becomeIdle(double(reply.value()) / 1000.0);
        });
}

void ZTMutterIdleTimeSource::adoptWatch(
    const QDBusPendingCall &pending, quint32 *slot, quint64 generation)
{
    // The watcher is a child of this object, which is also the connection's context, so the lambda
    // does not run once the object is gone and its slot pointer stays valid.
    auto *answer = new QDBusPendingCallWatcher(pending, this);
    connect(answer, &QDBusPendingCallWatcher::finished, this,
        [this, slot, generation](QDBusPendingCallWatcher *finished) {
            finished->deleteLater();
            const QDBusPendingReply<quint32> reply = *finished;
            if (reply.isError()) {
                ZT_LOG(QLatin1String("The idle monitor refused a watch: ") + reply.error().name());
                return;
            }
            if (generation != m_generation) {
                // Answered after the watch was given up: give the id back too.
                call(QStringLiteral("RemoveWatch"), {QVariant::fromValue(reply.value())});
                return;
            }
            *slot = reply.value();
        });
}

void ZTMutterIdleTimeSource::removeWatch(quint32 *id)
{
    // Zero stands for no watch: either none was added or its id has not been answered yet.
    if (*id == 0)
        return;
    call(QStringLiteral("RemoveWatch"), {QVariant::fromValue(*id)});
    *id = 0;
}

void ZTMutterIdleTimeSource::stopWatching()
{
    // An answer still under way no longer matches after this, so adoptWatch() returns its id to
    // the compositor instead of storing it.
    ++m_generation;
    m_state = State::off;
    m_watcher = {};
    removeWatch(&m_idleWatch);
    removeWatch(&m_activeWatch);
}

void ZTMutterIdleTimeSource::becomeIdle(double seconds)
{
    m_state = State::waitingForInput;
    // A user-active watch fires once, at the next input.
    adoptWatch(call(QStringLiteral("AddUserActiveWatch")), &m_activeWatch, m_generation);
    if (m_watcher.becameIdle)
        m_watcher.becameIdle(seconds);
}

void ZTMutterIdleTimeSource::watchFired(uint id)
{
    // A slot without a watch holds zero, so an id of zero would match it.
    if (id == 0)
        return;
    if (id == m_idleWatch && m_state == State::waitingForIdle) {
        becomeIdle(double(m_thresholdMilliseconds) / 1000.0);
    } else if (id == m_activeWatch && m_state == State::waitingForInput) {
        // This watch is used up by firing, so its id is forgotten rather than given back. The idle
        // watch keeps its id and serves the next idle span, with no new call.
        m_activeWatch = 0;
        m_state = State::waitingForIdle;
        if (m_watcher.becameActive)
            m_watcher.becameActive();
    }
}
