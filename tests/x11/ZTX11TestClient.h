#pragma once

#include "support/ZTProcessEvents.h"

#include <QtGlobal>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <initializer_list>

// Another program on the test's X display: types keys through XTEST and
// grabs keys of its own.
class ZTX11TestClient {
public:
    // X keycodes of a PC keyboard.
    static constexpr quint8 controlKey = 37;
    static constexpr quint8 shiftKey = 50;
    static constexpr quint8 altKey = 64;
    static constexpr quint8 superKey = 133;
    static constexpr quint8 capsLockKey = 66;
    static constexpr quint8 numLockKey = 77;

    // On the test's display, or on the one named.
    explicit ZTX11TestClient(const char *display = nullptr)
        : m_connection(xcb_connect(display, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~ZTX11TestClient() { xcb_disconnect(m_connection); }
    ZTX11TestClient(const ZTX11TestClient &) = delete;
    ZTX11TestClient &operator=(const ZTX11TestClient &) = delete;

    xcb_connection_t *connection() const { return m_connection; }
    bool isConnected() const { return !xcb_connection_has_error(m_connection); }

    void press(quint8 keycode) { fake(XCB_KEY_PRESS, keycode); }
    void release(quint8 keycode) { fake(XCB_KEY_RELEASE, keycode); }
    // Holds the modifier keys, presses and releases the key, lets go.
    void type(quint8 keycode, std::initializer_list<quint8> modifierKeys = {})
    {
        for (quint8 modifier : modifierKeys)
            press(modifier);
        press(keycode);
        release(keycode);
        for (quint8 modifier : modifierKeys)
            release(modifier);
        sync();
    }
    void tap(quint8 keycode) { type(keycode); }

    // True when the grab was granted.
    bool grab(quint8 keycode, quint16 modifiers)
    {
        xcb_generic_error_t *error = xcb_request_check(m_connection,
            xcb_grab_key_checked(m_connection, false, m_root, modifiers, keycode,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }
    void ungrab(quint8 keycode, quint16 modifiers)
    {
        xcb_ungrab_key(m_connection, keycode, m_root, modifiers);
        sync();
    }

    // Waits until the server has handled everything sent so far.
    void sync()
    {
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    // Each event a few milliseconds after the one before, as from a keyboard:
    // a release and a press of one key in the same millisecond is auto-repeat.
    void fake(quint8 type, quint8 keycode)
    {
        constexpr quint32 delay = 3;
        xcb_test_fake_input(m_connection, type, keycode, delay, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
};

// Runs the application's events for a while, to see that nothing happens.
inline void ZTProcessEventsFor(int milliseconds)
{
    ZTProcessEventsUntil([] { return false; }, milliseconds);
}
