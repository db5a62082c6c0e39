#pragma once

#include "ZTKeyboardLayout.h"

#include <QAbstractNativeEventFilter>

#include <memory>

struct xcb_connection_t;

// The X server's keyboard layout, with the group the user has selected. Read
// again after the server announces a new keymap or another group.
class ZTX11KeyboardLayout final : public ZTKeyboardLayout, public QAbstractNativeEventFilter {
public:
    // Nothing when the application does not run on an X display with XKB.
    static std::shared_ptr<ZTX11KeyboardLayout> create();
    ~ZTX11KeyboardLayout() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

protected:
    void refreshIfNeeded() const override;

private:
    ZTX11KeyboardLayout(xcb_connection_t *connection, qint32 deviceID, quint8 xkbFirstEvent);
    void reload();

    xcb_connection_t *m_connection = nullptr;
    qint32 m_deviceID = -1;
    quint8 m_xkbFirstEvent = 0;
    bool m_isStale = true;
};
