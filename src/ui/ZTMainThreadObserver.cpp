/*
 * Wraps a handler so that a notification runs it on the receiver's thread, directly or through
 * that thread's event loop, and drops it once the receiver is destroyed.
 */
#include "ZTMainThreadObserver.h"

#include <QPointer>
#include <QThread>

ZTNotificationObserver ZTMainThreadObserver::observe(
    QObject *receiver, const QString &name, std::function<void()> handler)
{
    // Held weakly, so a registered observer never keeps its receiver alive.
    QPointer<QObject> guard(receiver);
    return ZTNotificationCenter::defaultCenter().addObserver(
        name, [guard, handler = std::move(handler)](const ZTNotification &) {
            if (!guard)
                return;
            if (QThread::currentThread() == guard->thread()) {
                handler();
                return;
            }
            QMetaObject::invokeMethod(
                guard.data(),
                [guard, handler] {
                    if (guard)
                        handler();
                },
                Qt::QueuedConnection);
        });
}
