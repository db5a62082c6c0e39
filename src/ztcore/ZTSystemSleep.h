#pragma once

#include <QString>

#include <functional>

// Whether the machine is between its announcement of sleep and its wake. Nobody
// is there to read a window then, so none may open: an alert asked meanwhile is
// taken as cancelled, and what is to be told waits for the wake.
//
// A wake that never comes (the system bus dropped, logind restarted) must not
// leave the program deaf for the rest of its run: the state also ends when the
// user is seen at work, or when the machine has visibly kept running well past
// the announcement.
class ZTSystemSleep {
public:
    // Awake seconds after the announcement, with no wake, that show the wake was lost.
    static constexpr double lostWakeSeconds = 120.0;
    // How often the running machine is looked for meanwhile.
    static constexpr double checkSeconds = 10.0;
    // Input this soon after the announcement may still be the machine going down.
    static constexpr double inputIgnoredSeconds = 10.0;

    static bool isAsleep();
    // Main thread. At the wake, what waited for it is queued behind the wake's
    // own work (the timer's restart comes first).
    static void setAsleep(bool asleep);
    // Main thread: runs the action now, or after the wake while asleep.
    static void whenAwake(std::function<void()> action);

    // Main thread: the user pressed a key, a button, or came back to the desktop.
    // Ends the sleep as a wake would, unless it comes right after the announcement.
    static void userInputSeen();
    // Main thread: what a wake the program infers does; by default it only ends the
    // state. The application installs its own wake (the timer starts again).
    static void setInferredWake(std::function<void()> wake);

private:
    // While asleep, every checkSeconds: a look for a machine that runs on.
    static void scheduleCheck();
    static void check();
    static void wakeWasLost(const QString &why);
};
