/*
 * Sees the application's events before their receivers do and reports a key, button, wheel or
 * touch press to ZTSystemSleep, then lets the event go on.
 */
#include "ZTSleepInputWatcher.h"

#include "ztcore/ZTSystemSleep.h"

#include <QCoreApplication>
#include <QEvent>

ZTSleepInputWatcher::ZTSleepInputWatcher(QObject *parent)
    : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
}

ZTSleepInputWatcher::~ZTSleepInputWatcher()
{
    // Null once the application object is gone; there is no filter left to remove then.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool ZTSleepInputWatcher::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        ZTSystemSleep::userInputSeen();
        break;
    default:
        break;
    }
    return false;
}
