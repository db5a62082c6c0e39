#pragma once

#include <functional>

// Whether the machine is between its announcement of sleep and its wake. Nobody
// is there to read a window then, so none may open: an alert asked meanwhile is
// taken as cancelled, and what is to be told waits for the wake.
class ZTSystemSleep {
public:
    static bool isAsleep();
    // Main thread. At the wake, what waited for it is queued behind the wake's
    // own work (the timer's restart comes first).
    static void setAsleep(bool asleep);
    // Main thread: runs the action now, or after the wake while asleep.
    static void whenAwake(std::function<void()> action);
};
