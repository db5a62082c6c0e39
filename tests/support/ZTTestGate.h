#pragma once

#include <condition_variable>
#include <mutex>

// A gate a worker waits at until another thread opens it. The wait is bounded,
// so a test whose gate never opens (a frozen main thread) fails instead of
// hanging.
class ZTTestGate {
public:
    // Gives whether the gate opened within the limit.
    bool wait(int limitMilliseconds = 20000);
    void open();

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};
