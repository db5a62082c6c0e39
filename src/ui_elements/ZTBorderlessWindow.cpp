#include "ZTBorderlessWindow.h"

namespace {

Qt::WindowFlags windowFlagsFor(Qt::WindowType type)
{
    Qt::WindowFlags flags = type | Qt::FramelessWindowHint;
    // The X11 platform keeps a tool tip on top whatever it is told, but makes
    // its native window a second time at the first show (the icons sent to
    // the display again) when the window's own flags do not say so.
    if (type == Qt::ToolTip)
        flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

} // namespace

ZTBorderlessWindow::ZTBorderlessWindow(QWidget *parent, Qt::WindowType type)
    : QWidget(parent, windowFlagsFor(type))
{
}

void ZTBorderlessWindow::setTakesKeyboardFocus(bool takes)
{
    m_takesKeyboardFocus = takes;
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, !takes);
    setAttribute(Qt::WA_ShowWithoutActivating, !takes);
}
