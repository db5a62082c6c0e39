#include "ZTApplication.h"

#include "ZTAlertDialog.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPaths.h"
#include "ztcore/platform/ZTPlatform.h"

#include <QTextStream>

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
    QTextStream out(stdout);
    out << "Vek " << applicationVersion() << "\n"
        << "Only the framework layer is built so far: there is no tray item or window yet.\n"
        << "Data folder:  " << ZTPaths::applicationSupportDirectory() << "\n"
        << "Preferences:  " << ZTPaths::userDefaultsFile() << "\n"
        << "Log:          " << ZTDebugLog::logFilePath() << "\n";
    out.flush();
    ZT_LOG(QStringLiteral("Framework layer initialised"));
    return 0;
}
