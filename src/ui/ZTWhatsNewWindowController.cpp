#include "ZTWhatsNewWindowController.h"

ZTWhatsNewWindowController::ZTWhatsNewWindowController(QWidget *parent)
    : ZTPageWindow(QStringLiteral("What's New in Vek"), page, parent)
{
    setObjectName(QStringLiteral("ZTWhatsNewWindowController"));
}
