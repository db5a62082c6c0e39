#pragma once

#include <memory>

class ZTIdleTimeSource;

// Picks the desktop's way of telling idle time.
class ZTIdleDetection {
public:
    // The X server's idle counter on X11, GNOME's idle monitor (also
    // under Wayland), otherwise none: idle detection is then off, and the log
    // says so once.
    static std::shared_ptr<ZTIdleTimeSource> preferredSource();
};
