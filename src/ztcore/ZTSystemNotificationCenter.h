#pragma once

#include <memory>

class ZTSystemNotification;
class ZTSystemNotificationBackend;
struct ZTNotificationLabel;

// Shows transient notifications through the installed backend (the desktop's
// notification service in the application). Without a backend a notification
// is logged and dropped.
class ZTSystemNotificationCenter {
public:
    static ZTSystemNotificationCenter &shared();

    std::shared_ptr<ZTSystemNotificationBackend> backend() const;
    void setBackend(std::shared_ptr<ZTSystemNotificationBackend> backend);

    void showNotification(const ZTSystemNotification &notification);
    void showCustomNotification(const ZTNotificationLabel &label);

private:
    ZTSystemNotificationCenter() = default;

    std::shared_ptr<ZTSystemNotificationBackend> m_backend;
};
