#pragma once

#include "ztcore/ZTNotificationCenter.h"

#include <QObject>
#include <QString>

#include <functional>

// Observes a notification of the default center for a widget. The handler runs
// on the widget's thread: at once when the notification is posted there (so a
// stop is handled before the heart beat goes on), else queued. Keep the token as
// a member: the observer goes with the widget.
class ZTMainThreadObserver {
public:
    [[nodiscard]] static ZTNotificationObserver observe(
        QObject *receiver, const QString &name, std::function<void()> handler);
};
