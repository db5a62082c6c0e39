#pragma once

#include <string>

#include <sys/types.h>

// A private X server: Xvfb picks a free display and tells it through a pipe, so
// test processes running side by side never meet. It dies with the process
// that started it, however that ends.
class ZTXvfb {
public:
    ZTXvfb() = default;
    ~ZTXvfb() { stop(); }
    ZTXvfb(const ZTXvfb &) = delete;
    ZTXvfb &operator=(const ZTXvfb &) = delete;

    // The display name (":N"), or an empty string with the reason in error.
    std::string start(std::string &error);
    // Ends the server, as a display going away; nothing once it has ended.
    void stop();

private:
    pid_t m_pid = -1;
};
