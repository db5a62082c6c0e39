#include "ZTX11IdleTimeSource.h"

#include <QGuiApplication>

// Xlib's macros (None, Bool, Status) clash with Qt: include it last.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

std::unique_ptr<ZTX11IdleTimeSource> ZTX11IdleTimeSource::create()
{
    // Under XWayland the X server sees only input to X clients: a user typing in
    // a Wayland window would count as idle.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qgetenv("XDG_SESSION_TYPE") == QByteArrayLiteral("wayland"))
        return nullptr;
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application)
        return nullptr;
    auto *x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return nullptr;
    int eventBase = 0;
    int errorBase = 0;
    if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase))
        return nullptr;
    return std::unique_ptr<ZTX11IdleTimeSource>(new ZTX11IdleTimeSource(display));
}

ZTX11IdleTimeSource::ZTX11IdleTimeSource(_XDisplay *display)
    : m_display(display)
{
}

ZTX11IdleTimeSource::~ZTX11IdleTimeSource() = default;

std::optional<double> ZTX11IdleTimeSource::secondsSinceLastInput()
{
    XScreenSaverInfo *info = XScreenSaverAllocInfo();
    if (!info)
        return std::nullopt;
    std::optional<double> seconds;
    if (XScreenSaverQueryInfo(m_display, DefaultRootWindow(m_display), info))
        seconds = double(info->idle) / 1000.0;
    XFree(info);
    return seconds;
}
