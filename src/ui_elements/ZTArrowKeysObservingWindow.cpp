#include "ZTArrowKeysObservingWindow.h"

#include <QApplication>
#include <QKeyEvent>

ZTArrowKeysObservingWindow::ZTArrowKeysObservingWindow(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags | Qt::Window)
{
    // Key presses go to the focused control first; only the application sees
    // them before it does.
    qApp->installEventFilter(this);
}

ZTArrowKeysObservingWindow::~ZTArrowKeysObservingWindow()
{
    qApp->removeEventFilter(this);
}

bool ZTArrowKeysObservingWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !m_observer || !watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    auto *widget = static_cast<QWidget *>(watched);
    // An ignored key travels on to the parents: report it once, at its first stop.
    const QWidget *firstReceiver = focusWidget() ? focusWidget() : this;
    if (widget->window() != this || widget != firstReceiver)
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Up:
        return m_observer->arrowKeyUpPressed(*this);
    case Qt::Key_Down:
        return m_observer->arrowKeyDownPressed(*this);
    case Qt::Key_Left:
        return m_observer->arrowKeyLeftPressed(*this);
    case Qt::Key_Right:
        return m_observer->arrowKeyRightPressed(*this);
    default:
        return QWidget::eventFilter(watched, event);
    }
}
