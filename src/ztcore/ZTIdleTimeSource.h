#pragma once

#include <QString>

#include <functional>

// Tells when the user has left keyboard and pointer alone for a while, and when
// they come back. The desktop does the timing, so the program is not woken while
// the user works or is away. The application installs the back end its session
// offers; tests a settable one.
class ZTIdleTimeSource {
public:
    struct Watcher {
        // The idle seconds when the desktop told: the threshold or more.
        std::function<void(double idleSeconds)> becameIdle;
        // The first input after becameIdle; then the next idle span is watched.
        std::function<void()> becameActive;
    };

    virtual ~ZTIdleTimeSource() = default;

    // Replaces an earlier watch. A user who is already idle for longer than
    // the threshold is told at once.
    virtual void watch(double thresholdSeconds, Watcher watcher) = 0;
    virtual void stopWatching() = 0;
    virtual bool isWatching() const = 0;
    // For the log ("XSync IDLETIME", "Mutter IdleMonitor").
    virtual QString name() const = 0;
};
