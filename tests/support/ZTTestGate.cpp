/*
 * One flag, guarded by the mutex and never reset, lets a wait that begins after open() return true
 * at once.
 */
#include "ZTTestGate.h"

#include <chrono>

bool ZTTestGate::wait(int limitMilliseconds)
{
    std::unique_lock lock(m_mutex);
    return m_opened.wait_for(
        lock, std::chrono::milliseconds(limitMilliseconds), [&] { return m_open; });
}

void ZTTestGate::open()
{
    {
        std::lock_guard guard(m_mutex);
        m_open = true;
    }
    m_opened.notify_all();
}
