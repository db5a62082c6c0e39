#pragma once

struct xcb_connection_t;

// The application's connection to its X display.
class ZTX11Display {
public:
    // None when the application does not run on X11 (Wayland, offscreen, no
    // GUI application).
    static xcb_connection_t *connection();
    // Sends the requests waiting in the connection's buffer now, rather than
    // when the event loop next waits; nothing off X11.
    static void flush();
};
