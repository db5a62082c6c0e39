#include "ZTX11Display.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

xcb_connection_t *ZTX11Display::connection()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application)
        return nullptr;
    auto *x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

void ZTX11Display::flush()
{
    if (xcb_connection_t *x11 = connection())
        xcb_flush(x11);
}
