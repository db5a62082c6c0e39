#pragma once

class ZTSystemNotification;
struct ZTNotificationLabel;

// Puts notifications on the screen. Called on any thread; never blocks on the
// desktop and never reports failure to its caller.
class ZTSystemNotificationBackend {
public:
    virtual ~ZTSystemNotificationBackend() = default;

    virtual void showNotification(const ZTSystemNotification &notification) = 0;
    virtual void showCustomNotification(const ZTNotificationLabel &label) = 0;
};
