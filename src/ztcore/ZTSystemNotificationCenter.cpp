/*
 * Passes each notification to the backend installed at that moment, or logs its text when there is
 * none. The backend pointer is the only state, and both its reading and its replacing go through
 * one mutex, so showing and installing may happen on different threads.
 */
#include "ZTSystemNotificationCenter.h"

#include "ZTLog.h"
#include "ZTNotificationLabel.h"
#include "ZTSystemNotification.h"
#include "ZTSystemNotificationBackend.h"

#include <mutex>

namespace {

std::mutex g_backendMutex;

} // namespace

ZTSystemNotificationCenter &ZTSystemNotificationCenter::shared()
{
    // Never destroyed: notifications may be shown while the process exits.
    static auto *center = new ZTSystemNotificationCenter;
    return *center;
}

std::shared_ptr<ZTSystemNotificationBackend> ZTSystemNotificationCenter::backend() const
{
    std::lock_guard guard(g_backendMutex);
    return m_backend;
}

void ZTSystemNotificationCenter::setBackend(std::shared_ptr<ZTSystemNotificationBackend> backend)
{
    std::lock_guard guard(g_backendMutex);
    m_backend = std::move(backend);
}

void ZTSystemNotificationCenter::showNotification(const ZTSystemNotification &notification)
{
    // The mutex is free again once backend() returns, so a backend may call this center without
    // deadlock; the copied pointer keeps it alive until the call ends.
    if (const auto current = backend()) {
        current->showNotification(notification);
        return;
    }
    ZT_LOG(
        QLatin1String("No notification backend; not shown: ") + notification.confirmationMessage());
}

void ZTSystemNotificationCenter::showCustomNotification(const ZTNotificationLabel &label)
{
    if (const auto current = backend()) {
        current->showCustomNotification(label);
        return;
    }
    ZT_LOG(QLatin1String("No notification backend; not shown: ") + label.text);
}
