#include "ZTHelpWindowController.h"

#include <QCoreApplication>
#include <QPointer>

namespace {
QPointer<ZTHelpWindowController> g_sharedController;
}

ZTHelpWindowController &ZTHelpWindowController::sharedController()
{
    if (!g_sharedController)
        g_sharedController = new ZTHelpWindowController;
    return *g_sharedController;
}

ZTHelpWindowController::ZTHelpWindowController()
    : ZTPageWindow(QStringLiteral("Vek Help"), page)
{
    setObjectName(QStringLiteral("ZTHelpWindowController"));
    // Goes when the application object goes.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &QObject::deleteLater);
}

void ZTHelpWindowController::showWindow()
{
    show();
    raise();
    activateWindow();
}
