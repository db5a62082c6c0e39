/*
 * Keeps a single help window, made on first request with its page address handed to ZTPageWindow,
 * and brings it forward on each showWindow().
 */
#include "ZTHelpWindowController.h"

#include "ZTApplicationSingleton.h"

#include <QCoreApplication>

ZTHelpWindowController &ZTHelpWindowController::sharedController()
{
    return ZTApplicationSingleton<ZTHelpWindowController>();
}

ZTHelpWindowController::ZTHelpWindowController()
    : ZTPageWindow(QStringLiteral("Vek Help"), page)
{
    setObjectName(QStringLiteral("ZTHelpWindowController"));
}

void ZTHelpWindowController::showWindow()
{
    show();
    raise();
    activateWindow();
}
