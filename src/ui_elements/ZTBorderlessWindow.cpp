#include "ZTBorderlessWindow.h"

ZTBorderlessWindow::ZTBorderlessWindow(QWidget *parent, Qt::WindowType type)
    : QWidget(parent, type | Qt::FramelessWindowHint)
{
}

void ZTBorderlessWindow::setTakesKeyboardFocus(bool takes)
{
    m_takesKeyboardFocus = takes;
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, !takes);
    setAttribute(Qt::WA_ShowWithoutActivating, !takes);
}
