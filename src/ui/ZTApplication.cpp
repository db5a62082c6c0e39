#include "ZTApplication.h"

#include "ZTAlertDialog.h"
#include "ZTVekMainWindow.h"

#include "core/integrations/center/ZTIntegrationCenter.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPaths.h"
#include "ztcore/platform/ZTPlatform.h"

ZTApplication::ZTApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Vek"));
    setOrganizationDomain(QStringLiteral("quorvane.com"));
    setApplicationVersion(QStringLiteral(VEK_VERSION));
    setDesktopFileName(QLatin1String(ZTPaths::bundleIdentifier));
    ZTPlatform::install();
    ZTAlertDialog::install();
}

int ZTApplication::run()
{
    // No tray item yet: the timer window is the way into the program, and
    // closing it quits.
    ZTIntegrationCenter::shared();
    ZTVekMainWindow window;
    window.show();
    ZT_LOG(QStringLiteral("Timer window shown"));
    return exec();
}
