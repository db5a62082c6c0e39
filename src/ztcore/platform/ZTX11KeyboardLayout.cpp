/*
 * Keeps an xkbcommon keymap and the selected group in step with the X server. An event filter
 * watches the application's XCB events: a mapping or keymap event marks the keymap stale and
 * refreshIfNeeded() later reads it from the server again, while a group switch is applied at once
 * from the event itself. create() sets up XKB and does the first load before it hands the object
 * out.
 */
#include "ZTX11KeyboardLayout.h"

#include "ZTX11Display.h"

#include <QCoreApplication>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>

namespace {

// From the XKB protocol; xcb/xkb.h itself does not compile as C++.
constexpr quint8 xkbNewKeyboardNotify = 0;
constexpr quint8 xkbMapNotify = 1;
constexpr quint8 xkbStateNotify = 2;
// The byte of a state notification that holds the effective group.
constexpr int xkbStateNotifyGroupByte = 13;

} // namespace

std::shared_ptr<ZTX11KeyboardLayout> ZTX11KeyboardLayout::create()
{
    xcb_connection_t *connection = ZTX11Display::connection();
    if (!connection)
        return nullptr;
    quint8 firstEvent = 0;
    // XKB has to be set up on this connection before the device and keymap calls that follow. The
    // server assigns the first event code at run time, so it is kept for nativeEventFilter() to
    // compare with.
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
            XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
            &firstEvent, nullptr))
        return nullptr;
    const qint32 deviceID = xkb_x11_get_core_keyboard_device_id(connection);
    if (deviceID < 0)
        return nullptr;
    std::shared_ptr<ZTX11KeyboardLayout> layout(
        new ZTX11KeyboardLayout(connection, deviceID, firstEvent));
    layout->reload();
    return layout;
}

ZTX11KeyboardLayout::ZTX11KeyboardLayout(
    xcb_connection_t *connection, qint32 deviceID, quint8 xkbFirstEvent)
    : m_connection(connection)
    , m_deviceID(deviceID)
    , m_xkbFirstEvent(xkbFirstEvent)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

ZTX11KeyboardLayout::~ZTX11KeyboardLayout()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool ZTX11KeyboardLayout::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *bytes = static_cast<const quint8 *>(message);
    const quint8 type = bytes[0] & ~0x80;
    if (type == XCB_MAPPING_NOTIFY) {
        // Set before the notification, so that a refreshIfNeeded() reached from an observer
        // already reads the new keymap.
        m_isStale = true;
        notifyChange();
    } else if (type == m_xkbFirstEvent) {
        const quint8 xkbType = bytes[1];
        if (xkbType == xkbNewKeyboardNotify || xkbType == xkbMapNotify) {
            m_isStale = true;
            notifyChange();
        } else if (xkbType == xkbStateNotify) {
            // Sent for every modifier change; only a switch to another group
            // (layout) renames keys.
            const quint32 group = bytes[xkbStateNotifyGroupByte];
            if (group != layoutIndex()) {
                setLayoutIndex(group);
                notifyChange();
            }
        }
    }
    // Returning true would keep the event from Qt's own keyboard handling.
    return false;
}

void ZTX11KeyboardLayout::refreshIfNeeded() const
{
    if (m_isStale)
        const_cast<ZTX11KeyboardLayout *>(this)->reload();
}

void ZTX11KeyboardLayout::reload()
{
    // Cleared before the read: if the read fails, the previous keymap stays in use and no retry
    // comes until the next mapping event.
    m_isStale = false;
    xkb_keymap *keymap = xkb_x11_keymap_new_from_device(
        context(), m_connection, m_deviceID, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return;
    quint32 layoutIndex = 0;
    if (xkb_state *state = xkb_x11_state_new_from_device(keymap, m_connection, m_deviceID)) {
        layoutIndex = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
        xkb_state_unref(state);
    }
    setKeymap(keymap, layoutIndex);
}
