#pragma once

#include <QDateTime>

// The program's clock. Everything that depends on the time of day reads it here,
// so tests can stop it and move it on instead of waiting. Thread-safe.
class ZTClock {
public:
    // The current moment in local time, or the fixed moment when one is set.
    static QDateTime now();

    // Stops the clock at the moment; now() gives it until advanced or reset.
    static void setFixedTime(const QDateTime &moment);
    // Moves the clock on by the seconds (backwards when negative). A running clock
    // is stopped at the real moment plus the seconds.
    static void advance(double seconds);
    // Back to the real time.
    static void reset();
    static bool isFixed();
};
