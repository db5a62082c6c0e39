#pragma once

#include "ZTProgressIndicator.h"

#include <functional>
#include <memory>

// Work the user waits for, run off the main thread so the program stays alive.
class ZTProgressService {
public:
    static std::shared_ptr<ZTProgressIndicator> indicator();
    // Nothing uninstalls the indicator; without one, waits show nothing.
    static void setIndicator(std::shared_ptr<ZTProgressIndicator> indicator);

    // On the main thread: runs the work on a worker thread and waits for it
    // behind the indication, while the event loop keeps turning (timers fire;
    // alerts the work asks for are answered). Rethrows what the work threw.
    // The work's transfers end at the total deadline of a transfer, or when the
    // user cancels the wait (they then fail as timed out).
    // Anywhere else the work runs at once on the calling thread.
    static void perform(
        const QString &message, const QString &detail, const std::function<void()> &work);
};
