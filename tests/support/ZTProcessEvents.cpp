/*
 * Alternates between asking the condition and short rounds of event handling, and asks once more
 * after the time is up.
 */
#include "ZTProcessEvents.h"

#include <QCoreApplication>
#include <QElapsedTimer>

bool ZTProcessEventsUntil(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}
