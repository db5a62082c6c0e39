#pragma once

#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

// A lock with a name for the log. A plain lock taken twice on one thread is a
// programming error and stops the program instead of hanging it.
class NamedLock
{
public:
    enum class Kind { plain, recursive };

    explicit NamedLock(QString name, Kind kind = Kind::plain);
    NamedLock(const NamedLock &) = delete;
    NamedLock &operator=(const NamedLock &) = delete;

    const QString &name() const { return m_name; }
    Kind kind() const { return m_kind; }

    void lock();
    void unlock();

    // Runs the closure holding the lock; released however the closure ends.
    template<typename Closure>
    decltype(auto) perform(Closure &&closure)
    {
        std::lock_guard guard(*this);
        return closure();
    }

private:
    QString m_name;
    Kind m_kind;
    std::mutex m_plain;
    std::recursive_mutex m_recursive;
    std::atomic<std::thread::id> m_plainOwner{};
};
