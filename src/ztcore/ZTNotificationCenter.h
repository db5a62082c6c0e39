#pragma once

#include <QString>
#include <QVariantMap>

#include <any>
#include <functional>
#include <memory>
#include <type_traits>

// The object a notification is about. It keeps the object as it was posted (a
// std::shared_ptr<T> or a T*), so observers get the real object back with the same
// type, and its identity (the address of the whole object) for filtering.
class ZTNotificationSender {
public:
    ZTNotificationSender() = default;
    ZTNotificationSender(std::nullptr_t) { }
    template<typename T>
    ZTNotificationSender(std::shared_ptr<T> object)
        : m_identity(identityOf(object.get()))
        , m_object(std::move(object))
    {
    }
    template<typename T>
    ZTNotificationSender(T *object)
        : m_identity(identityOf(object))
        , m_object(object)
    {
    }

    const void *identity() const { return m_identity; }
    bool isEmpty() const { return m_identity == nullptr; }

    // The object when it was posted as std::shared_ptr<T>, else null.
    template<typename T> std::shared_ptr<T> shared() const
    {
        if (const auto *object = std::any_cast<std::shared_ptr<T>>(&m_object))
            return *object;
        return nullptr;
    }
    // The object when it was posted as T* or std::shared_ptr<T>, else null.
    template<typename T> T *pointer() const
    {
        if (const auto *object = std::any_cast<T *>(&m_object))
            return *object;
        if (const auto *object = std::any_cast<std::shared_ptr<T>>(&m_object))
            return object->get();
        return nullptr;
    }

    // The address of the whole object, whichever base it is seen through.
    template<typename T> static const void *identityOf(const T *object)
    {
        if constexpr (std::is_polymorphic_v<T>)
            return dynamic_cast<const void *>(object);
        else
            return object;
    }

private:
    const void *m_identity = nullptr;
    std::any m_object;
};

struct ZTNotification {
    QString name;
    ZTNotificationSender sender;
    QVariantMap userInfo;
};

class ZTNotificationObserver;

// Notifications by name ("ZTIntegrationCenterSynchronizationDidStartNotification"),
// delivered synchronously on the posting thread to the observers of that name, in
// the order they were added. Observers may be added and removed from any thread and
// from inside a delivery. After an observer is removed its handler is not called
// again, and removal waits while another thread is running the handler, so the
// handler may use the object that removes it in its destructor.
class ZTNotificationCenter {
public:
    using Handler = std::function<void(const ZTNotification &)>;

    ZTNotificationCenter();
    ~ZTNotificationCenter();
    ZTNotificationCenter(const ZTNotificationCenter &) = delete;
    ZTNotificationCenter &operator=(const ZTNotificationCenter &) = delete;

    // The program's center, on which the program's notifications are posted.
    static ZTNotificationCenter &defaultCenter();

    // Observes every notification of the name. Keep the token: dropping it removes
    // the observer.
    [[nodiscard]] ZTNotificationObserver addObserver(const QString &name, Handler handler);
    // Observes the notifications of the name posted with this sender only. The sender
    // is compared by identity and not kept alive.
    template<typename T>
    [[nodiscard]] ZTNotificationObserver addObserver(
        const QString &name, const T *sender, Handler handler);
    template<typename T>
    [[nodiscard]] ZTNotificationObserver addObserver(
        const QString &name, const std::shared_ptr<T> &sender, Handler handler);

    void post(const QString &name, const ZTNotificationSender &sender = {},
        const QVariantMap &userInfo = {});

    struct State;

private:
    ZTNotificationObserver add(const QString &name, const void *sender, Handler handler);

    std::shared_ptr<State> m_state;
};

// Keeps an observer registered for its lifetime. Move-only; remove() or the
// destructor unregisters it. It may outlive its center.
class ZTNotificationObserver {
public:
    ZTNotificationObserver() = default;
    ~ZTNotificationObserver();
    ZTNotificationObserver(ZTNotificationObserver &&other) noexcept;
    ZTNotificationObserver &operator=(ZTNotificationObserver &&other) noexcept;
    ZTNotificationObserver(const ZTNotificationObserver &) = delete;
    ZTNotificationObserver &operator=(const ZTNotificationObserver &) = delete;

    void remove();
    bool isActive() const;

    struct Entry;

private:
    friend class ZTNotificationCenter;
    ZTNotificationObserver(
        std::weak_ptr<ZTNotificationCenter::State> state, std::shared_ptr<Entry> entry);

    std::weak_ptr<ZTNotificationCenter::State> m_state;
    std::shared_ptr<Entry> m_entry;
};

template<typename T>
ZTNotificationObserver ZTNotificationCenter::addObserver(
    const QString &name, const T *sender, Handler handler)
{
    return add(name, ZTNotificationSender::identityOf(sender), std::move(handler));
}

template<typename T>
ZTNotificationObserver ZTNotificationCenter::addObserver(
    const QString &name, const std::shared_ptr<T> &sender, Handler handler)
{
    return add(name, ZTNotificationSender::identityOf(sender.get()), std::move(handler));
}
