/*
 * Forwards to the mutex of the lock's kind, tracking the plain one's owner.
 */
#include "NamedLock.h"

#include "ZTLog.h"

NamedLock::NamedLock(QString name, Kind kind)
    : m_name(std::move(name))
    , m_kind(kind)
{
}

void NamedLock::lock()
{
    if (m_kind == Kind::recursive) {
        m_recursive.lock();
        return;
    }
    // Only this thread stores its own id, so relaxed order suffices.
    if (m_plainOwner.load(std::memory_order_relaxed) == std::this_thread::get_id())
        ZT_FATAL_ERROR(QLatin1String("Lock \"") + m_name
                       + QLatin1String("\" taken twice on one thread"));
    m_plain.lock();
    m_plainOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void NamedLock::unlock()
{
    if (m_kind == Kind::recursive) {
        m_recursive.unlock();
        return;
    }
    // Cleared while still held, or it could wipe the next holder's id.
    m_plainOwner.store(std::thread::id(), std::memory_order_relaxed);
    m_plain.unlock();
}
