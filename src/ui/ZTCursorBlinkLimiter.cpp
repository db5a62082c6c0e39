#include "ZTCursorBlinkLimiter.h"

#include <QApplication>
#include <QEvent>

ZTCursorBlinkLimiter::ZTCursorBlinkLimiter(int blinkingMilliseconds, QObject *parent)
    : QObject(parent)
    , m_flashTime(QApplication::cursorFlashTime())
{
    m_stop.setSingleShot(true);
    m_stop.setInterval(blinkingMilliseconds);
    connect(&m_stop, &QTimer::timeout, this, &ZTCursorBlinkLimiter::stopBlinking);
    m_stop.start();
    qApp->installEventFilter(this);
}

ZTCursorBlinkLimiter::~ZTCursorBlinkLimiter()
{
    qApp->removeEventFilter(this);
    QApplication::setCursorFlashTime(m_flashTime);
}

bool ZTCursorBlinkLimiter::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::FocusIn:
    case QEvent::InputMethod:
        startBlinking();
        break;
    default:
        break;
    }
    return false;
}

void ZTCursorBlinkLimiter::startBlinking()
{
    // One event reaches the filter once per object it passes: restart cheaply.
    m_stop.start();
    if (m_blinking)
        return;
    m_blinking = true;
    QApplication::setCursorFlashTime(m_flashTime);
}

void ZTCursorBlinkLimiter::stopBlinking()
{
    m_blinking = false;
    // No flash time: the cursor shows and no timer runs for it.
    QApplication::setCursorFlashTime(0);
}
