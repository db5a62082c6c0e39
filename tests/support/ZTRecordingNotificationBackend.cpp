/*
 * Turns each notification into an entry in one of two lists, message texts for the ordinary kind
 * and whole labels for the custom kind. One mutex covers both lists, and the readers return
 * copies, so a test may look while another thread is still recording.
 */
#include "ZTRecordingNotificationBackend.h"

#include "ztcore/ZTSystemNotification.h"
#include "ztcore/ZTSystemNotificationCenter.h"

std::shared_ptr<ZTRecordingNotificationBackend> ZTRecordingNotificationBackend::install()
{
    auto backend = std::make_shared<ZTRecordingNotificationBackend>();
    ZTSystemNotificationCenter::shared().setBackend(backend);
    return backend;
}

void ZTRecordingNotificationBackend::showNotification(const ZTSystemNotification &notification)
{
    std::lock_guard guard(m_mutex);
    m_messages.append(notification.confirmationMessage());
}

void ZTRecordingNotificationBackend::showCustomNotification(const ZTNotificationLabel &label)
{
    std::lock_guard guard(m_mutex);
    m_custom.append(label);
}

QStringList ZTRecordingNotificationBackend::messages() const
{
    std::lock_guard guard(m_mutex);
    // The copy is made before the guard unlocks.
    return m_messages;
}

QList<ZTNotificationLabel> ZTRecordingNotificationBackend::customNotifications() const
{
    std::lock_guard guard(m_mutex);
    return m_custom;
}
