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
    // Has the keyboard's compose table read now rather than at the first key
    // typed into a text field, where it costs more than the key's own work: the
    // window, whose focused control takes text, is sent a tap of Shift, which
    // the compose input context reads its table for and every control ignores.
    // Nothing off X11, or when another input method is chosen (it may take a
    // Shift tap as a command).
    static void preloadKeyComposition(unsigned int window);
};
