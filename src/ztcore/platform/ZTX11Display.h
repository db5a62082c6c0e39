#pragma once

struct xcb_connection_t;

// The application's connection to its X display.
class ZTX11Display {
public:
    // None when the application does not run on X11 (Wayland, offscreen, no
    // GUI application).
    static xcb_connection_t *connection();
};
