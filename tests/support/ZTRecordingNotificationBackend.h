#pragma once

#include "ztcore/ZTNotificationLabel.h"
#include "ztcore/ZTSystemNotificationBackend.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>

// Records the notifications it is asked to show and shows none.
class ZTRecordingNotificationBackend : public ZTSystemNotificationBackend {
public:
    // A new recorder, installed in the shared notification center.
    static std::shared_ptr<ZTRecordingNotificationBackend> install();

    void showNotification(const ZTSystemNotification &notification) override;
    void showCustomNotification(const ZTNotificationLabel &label) override;

    // The confirmation messages shown, in order.
    QStringList messages() const;
    QList<ZTNotificationLabel> customNotifications() const;

private:
    mutable std::mutex m_mutex;
    QStringList m_messages;
    QList<ZTNotificationLabel> m_custom;
};
