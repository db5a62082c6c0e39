#pragma once

#include <chrono>

// What follows the end of the event loop. Nobody is at the screen any more: no
// alert opens (each is taken as cancelled, a kept notice stays kept for the
// next launch), and background work still under way must not outlive the
// objects it may use.
class ZTRunEnd {
public:
    // Main thread, once the event loop has ended: background work gets at most
    // longest to end, the main thread answering what it hands over meanwhile.
    // When some is still under way then, the process ends here with the status,
    // its settings written, before the caller's objects (the windows, the
    // application object) are torn down under it. Otherwise gives the status.
    static int finish(int status, std::chrono::milliseconds longest);

    // Whether the event loop has ended for good.
    static bool hasBegun();

    // Tests only: a new run.
    static void resetForTesting();
};
