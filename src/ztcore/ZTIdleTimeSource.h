#pragma once

#include <QString>

#include <optional>

// Seconds since the user last touched keyboard or pointer, from the desktop.
// The application installs the back end its session offers; tests a settable one.
class ZTIdleTimeSource {
public:
    virtual ~ZTIdleTimeSource() = default;

    // Nothing when the desktop did not answer this time.
    virtual std::optional<double> secondsSinceLastInput() = 0;
    // For the log ("XScreenSaver", "Mutter IdleMonitor").
    virtual QString name() const = 0;
};
