#pragma once

#include "ztcore/ZTIdleTimeSource.h"

#include <QAbstractNativeEventFilter>

#include <memory>

struct xcb_connection_t;

// Idle time from the X server's IDLETIME counter (the SYNC extension), on the
// application's own connection. One alarm at a time: at the threshold, then at
// the next input, so the server wakes the program only when one of them fires.
class ZTX11IdleTimeSource final : public ZTIdleTimeSource, public QAbstractNativeEventFilter {
public:
    // None unless the application runs on a real X server (not XWayland) that
    // has the counter.
    static std::unique_ptr<ZTX11IdleTimeSource> create();
    ~ZTX11IdleTimeSource() override;

    void watch(double thresholdSeconds, Watcher watcher) override;
    void stopWatching() override;
    bool isWatching() const override { return m_state != State::off; }
    QString name() const override { return QStringLiteral("XSync IDLETIME"); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    enum class State { off, waitingForIdle, waitingForInput };

    ZTX11IdleTimeSource(xcb_connection_t *connection, quint32 counter, quint8 alarmNotifyEvent);
    // Fires when the counter reaches value (positive) or drops to it (negative).
    void setAlarm(qint64 milliseconds, bool positive);

    xcb_connection_t *m_connection = nullptr;
    quint32 m_counter = 0;
    quint8 m_alarmNotifyEvent = 0;
    quint32 m_alarm = 0;
    qint64 m_thresholdMilliseconds = 0;
    State m_state = State::off;
    Watcher m_watcher;
};
