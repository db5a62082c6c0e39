/*
 * Borrows the X connection that Qt holds, to flush it or to send a window a made-up tap of Shift.
 * The connection is looked up on each call and never kept, and without one the methods do nothing.
 */
#include "ZTX11Display.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

xcb_connection_t *ZTX11Display::connection()
{
    // The cast gives null both for no application and for one without a GUI.
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application)
        return nullptr;
    auto *x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

void ZTX11Display::flush()
{
    if (xcb_connection_t *x11 = connection())
        xcb_flush(x11);
}

void ZTX11Display::preloadKeyComposition(unsigned int window)
{
    xcb_connection_t *x11 = connection();
    const QByteArray inputMethod = qgetenv("QT_IM_MODULE");
    if (!x11 || !window || !(inputMethod.isEmpty() || inputMethod == "compose"))
        return;
    const std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_modifier_mapping_reply(x11, xcb_get_modifier_mapping(x11), nullptr), &std::free);
    if (!mapping)
        return;
    // The first row of the modifier map holds the Shift keys.
    const xcb_keycode_t *keys = xcb_get_modifier_mapping_keycodes(mapping.get());
    // Keycode 0 marks an empty slot, so the first other one is taken: a row of 0, 50, 62 gives 50.
    xcb_keycode_t shift = 0;
    for (int index = 0; index < mapping->keycodes_per_modifier && !shift; ++index)
        shift = keys[index];
    if (!shift)
        return;
    // Press and release share one layout, so one struct serves both. The release follows so that
    // Shift does not seem held.
    for (const uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
        xcb_key_press_event_t event {};
        event.response_type = type;
        event.detail = shift;
        event.time = XCB_CURRENT_TIME;
        event.root = xcb_setup_roots_iterator(xcb_get_setup(x11)).data->root;
        event.event = window;
        event.same_screen = 1;
        // No event mask: the event goes to the window's creator, this application.
        xcb_send_event(
            x11, false, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    }
    xcb_flush(x11);
}
