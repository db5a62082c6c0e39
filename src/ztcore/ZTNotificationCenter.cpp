/*
 * Delivers notifications by name on the posting thread while observers come and go on other
 * threads. post() copies the matching entries under the mutex and runs their handlers after
 * releasing it, so a handler may itself post, add or remove. A Delivery records the running thread
 * in the entry around each call, and removal marks the entry, then waits until no other thread is
 * recorded. The table, the token and a running post() share the entry, while the token holds the
 * center's state weakly.
 */
#include "ZTNotificationCenter.h"

#include <QHash>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// The name, sender and handler are set before the entry is registered and only read afterwards, so
// post() can use the handler without the lock.
struct ZTNotificationObserver::Entry {
    QString name;
    // Compared as an address and not dereferenced; null accepts any sender.
    const void *sender = nullptr;
    ZTNotificationCenter::Handler handler;
    // Guarded by the center's mutex.
    bool removed = false;
    // One element for each running call, so a handler that posts its own notification again has
    // its thread listed twice.
    std::vector<std::thread::id> deliveringThreads;
};

struct ZTNotificationCenter::State {
    using Entry = ZTNotificationObserver::Entry;

    std::mutex mutex;
    std::condition_variable deliveryEnded;
    QHash<QString, std::vector<std::shared_ptr<Entry>>> entries;

    void remove(const std::shared_ptr<Entry> &entry)
    {
        std::unique_lock lock(mutex);
        // A second removal skips the table but still waits below, so it too returns only when
        // other threads have left the handler.
        if (!entry->removed) {
            entry->removed = true;
            auto found = entries.find(entry->name);
            if (found != entries.end()) {
                std::erase(*found, entry);
                if (found->empty())
                    entries.erase(found);
            }
        }
        // A handler running on this thread is the caller itself (or below it);
        // only deliveries on other threads are waited for.
        const std::thread::id self = std::this_thread::get_id();
        // With threads [A, A, B], a removal on A waits until B is gone; an empty list passes at
        // once. The wait releases the mutex, which ~Delivery needs. A caller must not hold a lock
        // that the handler on another thread is waiting for, or neither would go on.
        deliveryEnded.wait(lock, [&] {
            return std::all_of(entry->deliveringThreads.begin(), entry->deliveringThreads.end(),
                [&](std::thread::id thread) { return thread == self; });
        });
    }
};

namespace {

// Marks the entry as delivered on this thread until the handler returns or throws.
class Delivery {
public:
    Delivery(ZTNotificationCenter::State &state, ZTNotificationObserver::Entry &entry)
        : m_state(state)
        , m_entry(entry)
    {
        // The check and the recording share one lock. Either the removal comes first and the
        // handler is not called, or the removal sees this thread and waits for it.
        std::lock_guard lock(m_state.mutex);
        if (m_entry.removed)
            return;
        m_entry.deliveringThreads.push_back(std::this_thread::get_id());
        m_active = true;
    }
    ~Delivery()
    {
        if (!m_active)
            return;
        {
            std::lock_guard lock(m_state.mutex);
            auto &threads = m_entry.deliveringThreads;
            // Erases a single element: after a nested call [A, A] becomes [A], and the outer call
            // still counts as running.
            threads.erase(std::find(threads.begin(), threads.end(), std::this_thread::get_id()));
        }
        // All waiters are woken because removals of different entries share this condition, and
        // each checks its own entry again.
        m_state.deliveryEnded.notify_all();
    }
    Delivery(const Delivery &) = delete;
    Delivery &operator=(const Delivery &) = delete;

    bool isActive() const { return m_active; }

private:
    ZTNotificationCenter::State &m_state;
    ZTNotificationObserver::Entry &m_entry;
    bool m_active = false;
};

} // namespace

ZTNotificationCenter::ZTNotificationCenter()
    : m_state(std::make_shared<State>())
{
}

ZTNotificationCenter::~ZTNotificationCenter() = default;

ZTNotificationCenter &ZTNotificationCenter::defaultCenter()
{
    // Never destroyed: observers in other statics may still go away after it.
    static auto *center = new ZTNotificationCenter;
    return *center;
}

ZTNotificationObserver ZTNotificationCenter::addObserver(const QString &name, Handler handler)
{
    return add(name, nullptr, std::move(handler));
}

ZTNotificationObserver ZTNotificationCenter::add(
    const QString &name, const void *sender, Handler handler)
{
    auto entry = std::make_shared<ZTNotificationObserver::Entry>();
    entry->name = name;
    entry->sender = sender;
    entry->handler = std::move(handler);
    {
        std::lock_guard lock(m_state->mutex);
        // Appending keeps the order in which observers were added, which post() follows.
        m_state->entries[name].push_back(entry);
    }
    return ZTNotificationObserver(m_state, std::move(entry));
}

void ZTNotificationCenter::post(
    const QString &name, const ZTNotificationSender &sender, const QVariantMap &userInfo)
{
    // A snapshot: an observer added by a handler is first called at the next post. The shared
    // pointers also keep a running handler's closure alive when it drops its own token.
    std::vector<std::shared_ptr<ZTNotificationObserver::Entry>> receivers;
    {
        std::lock_guard lock(m_state->mutex);
        const auto found = m_state->entries.constFind(name);
        if (found == m_state->entries.constEnd())
            return;
        for (const auto &entry : *found) {
            if (entry->sender == nullptr || entry->sender == sender.identity())
                receivers.push_back(entry);
        }
    }
    const ZTNotification notification {name, sender, userInfo};
    for (const auto &entry : receivers) {
        // Checks for removal just before each call, so an observer removed by an earlier handler
        // in this loop is skipped. If a handler throws, its thread is taken off the list and the
        // remaining receivers are not called.
        const Delivery delivery(*m_state, *entry);
        if (delivery.isActive() && entry->handler)
            entry->handler(notification);
    }
}

ZTNotificationObserver::ZTNotificationObserver(
    std::weak_ptr<ZTNotificationCenter::State> state, std::shared_ptr<Entry> entry)
    : m_state(std::move(state))
    , m_entry(std::move(entry))
{
}

ZTNotificationObserver::~ZTNotificationObserver()
{
    remove();
}

// Moving empties both pointers of the other token, so its destructor unregisters nothing.
ZTNotificationObserver::ZTNotificationObserver(ZTNotificationObserver &&other) noexcept
    : m_state(std::move(other.m_state))
    , m_entry(std::move(other.m_entry))
{
}

ZTNotificationObserver &ZTNotificationObserver::operator=(ZTNotificationObserver &&other) noexcept
{
    if (this != &other) {
        // The observer held so far is unregistered first, which may wait for its handler. Without
        // the check for self-assignment this would remove the very observer being kept.
        remove();
        m_state = std::move(other.m_state);
        m_entry = std::move(other.m_entry);
    }
    return *this;
}

void ZTNotificationObserver::remove()
{
    // The token is emptied before the removal, so a later remove() or the destructor does nothing.
    const std::shared_ptr<Entry> entry = std::move(m_entry);
    m_entry.reset();
    // The locked pointer keeps the mutex and condition alive during the wait; it is null when the
    // center is already gone.
    const std::shared_ptr<ZTNotificationCenter::State> state = m_state.lock();
    m_state.reset();
    if (entry && state)
        state->remove(entry);
}

bool ZTNotificationObserver::isActive() const
{
    return m_entry && !m_state.expired();
}
