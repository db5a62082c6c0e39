#include "ZTX11IdleTimeSource.h"

#include "ZTX11Display.h"

#include <QCoreApplication>

#include <xcb/sync.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

struct FreeDeleter {
    void operator()(void *pointer) const { std::free(pointer); }
};
template<typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

xcb_sync_int64_t syncValue(qint64 value)
{
    return {qint32(value >> 32), quint32(value & 0xffffffff)};
}

qint64 fromSyncValue(const xcb_sync_int64_t &value)
{
    return (qint64(value.hi) << 32) | qint64(value.lo);
}

// The list is read by hand: each entry is a counter (4 bytes), a resolution (8)
// and a name length (2), then the name padded to four bytes. libxcb's own
// accessors take the name from two bytes too far on.
std::optional<quint32> idleTimeCounter(const xcb_sync_list_system_counters_reply_t *reply)
{
    const auto *data = reinterpret_cast<const quint8 *>(reply + 1);
    const size_t size = size_t(reply->length) * 4;
    size_t offset = 0;
    for (quint32 i = 0; i < reply->counters_len; ++i) {
        constexpr size_t header = 14;
        if (offset + header > size)
            break;
        quint32 counter = 0;
        quint16 nameLength = 0;
        std::memcpy(&counter, data + offset, sizeof counter);
        std::memcpy(&nameLength, data + offset + 12, sizeof nameLength);
        if (offset + header + nameLength > size)
            break;
        const QByteArray name(reinterpret_cast<const char *>(data + offset + header), nameLength);
        if (name == QByteArrayLiteral("IDLETIME"))
            return counter;
        offset += (header + nameLength + 3) & ~size_t(3);
    }
    return std::nullopt;
}

} // namespace

std::unique_ptr<ZTX11IdleTimeSource> ZTX11IdleTimeSource::create()
{
    // Under XWayland the X server sees only input to X clients: a user typing in
    // a Wayland window would count as idle.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qgetenv("XDG_SESSION_TYPE") == QByteArrayLiteral("wayland"))
        return nullptr;
    xcb_connection_t *connection = ZTX11Display::connection();
    if (!connection)
        return nullptr;
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_sync_id);
    if (!extension || !extension->present)
        return nullptr;
    XcbReply<xcb_sync_initialize_reply_t> version(xcb_sync_initialize_reply(connection,
        xcb_sync_initialize(connection, XCB_SYNC_MAJOR_VERSION, XCB_SYNC_MINOR_VERSION), nullptr));
    if (!version)
        return nullptr;
    XcbReply<xcb_sync_list_system_counters_reply_t> counters(xcb_sync_list_system_counters_reply(
        connection, xcb_sync_list_system_counters(connection), nullptr));
    if (!counters)
        return nullptr;
    const std::optional<quint32> counter = idleTimeCounter(counters.get());
    if (!counter)
        return nullptr;
    return std::unique_ptr<ZTX11IdleTimeSource>(new ZTX11IdleTimeSource(
        connection, *counter, extension->first_event + XCB_SYNC_ALARM_NOTIFY));
}

ZTX11IdleTimeSource::ZTX11IdleTimeSource(
    xcb_connection_t *connection, quint32 counter, quint8 alarmNotifyEvent)
    : m_connection(connection)
    , m_counter(counter)
    , m_alarmNotifyEvent(alarmNotifyEvent)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

ZTX11IdleTimeSource::~ZTX11IdleTimeSource()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    // Once the application is gone its connection is closed, and the alarm with it.
    if (m_alarm && ZTX11Display::connection() == m_connection) {
        xcb_sync_destroy_alarm(m_connection, m_alarm);
        xcb_flush(m_connection);
    }
}

void ZTX11IdleTimeSource::watch(double thresholdSeconds, Watcher watcher)
{
    m_watcher = std::move(watcher);
    m_thresholdMilliseconds = std::max<qint64>(1, qint64(std::llround(thresholdSeconds * 1000.0)));
    m_state = State::waitingForIdle;
    setAlarm(m_thresholdMilliseconds, true);
}

void ZTX11IdleTimeSource::stopWatching()
{
    m_state = State::off;
    m_watcher = {};
    if (m_alarm) {
        xcb_sync_destroy_alarm(m_connection, m_alarm);
        xcb_flush(m_connection);
        m_alarm = 0;
    }
}

void ZTX11IdleTimeSource::setAlarm(qint64 milliseconds, bool positive)
{
    // Comparisons rather than transitions: an alarm set when the counter is
    // already past its value fires at once, so no span is missed between two
    // alarms. Without a delta the alarm then rests until it is set again.
    xcb_sync_create_alarm_value_list_t values {};
    values.counter = m_counter;
    values.valueType = XCB_SYNC_VALUETYPE_ABSOLUTE;
    values.value = syncValue(milliseconds);
    values.testType =
        positive ? XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON : XCB_SYNC_TESTTYPE_NEGATIVE_COMPARISON;
    values.delta = syncValue(0);
    values.events = 1;
    const quint32 mask = XCB_SYNC_CA_COUNTER | XCB_SYNC_CA_VALUE_TYPE | XCB_SYNC_CA_VALUE
        | XCB_SYNC_CA_TEST_TYPE | XCB_SYNC_CA_DELTA | XCB_SYNC_CA_EVENTS;
    if (!m_alarm) {
        m_alarm = xcb_generate_id(m_connection);
        xcb_sync_create_alarm_aux(m_connection, m_alarm, mask, &values);
    } else {
        const xcb_sync_change_alarm_value_list_t changed {values.counter, values.valueType,
            values.value, values.testType, values.delta, values.events};
        xcb_sync_change_alarm_aux(m_connection, m_alarm, mask, &changed);
    }
    xcb_flush(m_connection);
}

bool ZTX11IdleTimeSource::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & ~0x80) != m_alarmNotifyEvent)
        return false;
    const auto *notify = static_cast<const xcb_sync_alarm_notify_event_t *>(message);
    if (!m_alarm || notify->alarm != m_alarm || notify->state == XCB_SYNC_ALARMSTATE_DESTROYED)
        return false;
    const qint64 idle = fromSyncValue(notify->counter_value);
    if (m_state == State::waitingForIdle && idle >= m_thresholdMilliseconds) {
        // Any value below the present one catches the reset of the next input.
        m_state = State::waitingForInput;
        setAlarm(m_thresholdMilliseconds - 1, false);
        if (m_watcher.becameIdle)
            m_watcher.becameIdle(double(idle) / 1000.0);
    } else if (m_state == State::waitingForInput && idle < m_thresholdMilliseconds) {
        m_state = State::waitingForIdle;
        setAlarm(m_thresholdMilliseconds, true);
        if (m_watcher.becameActive)
            m_watcher.becameActive();
    }
    return true;
}
