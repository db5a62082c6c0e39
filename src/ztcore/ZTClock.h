#pragma once

#include "ZTBlocks.h"

#include <QDateTime>

#include <functional>
#include <memory>

class ZTDelayedBlock;

// The program's clock. Everything that depends on the time of day reads it here,
// so tests can stop it and move it on instead of waiting. Thread-safe.
class ZTClock {
public:
    // The current moment in local time, or the fixed moment when one is set.
    static QDateTime now();
    // The same moment as milliseconds since 1970 UTC. Cheap: no time-zone
    // look-up, for code that only measures spans many times a second.
    static qint64 currentMSecsSinceEpoch();

    // Stops the clock at the moment; now() gives it until advanced or reset.
    static void setFixedTime(const QDateTime &moment);
    // Moves the clock on by the seconds (backwards when negative). A running clock
    // is stopped at the real moment plus the seconds.
    static void advance(double seconds);
    // Back to the real time.
    static void reset();
    static bool isFixed();

    // Waits the seconds on the calling thread, which is never the main one. A stopped
    // clock is moved on by them instead, at once, so code that pauses between requests
    // runs without waiting in tests.
    static void sleep(double seconds);

    // Runs the block once, after the delay in seconds, on the queue, unless the handle is
    // cancelled or dropped first. A block started while the clock is stopped waits for
    // advance(), setFixedTime() or sleep() to move it past the moment; reset() drops
    // such blocks. Unlike ZTPerformDelayedBlock, which always counts real time.
    [[nodiscard]] static std::unique_ptr<ZTDelayedBlock> performDelayedBlock(
        double seconds, ZTQueue queue, std::function<void()> block);
};
