#include "ZTGermanLocale.h"

#include <QProcess>
#include <QTemporaryDir>

#include <clocale>
#include <string>

namespace {

bool canSelectGermanLocale()
{
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const bool selected = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    std::setlocale(LC_ALL, previous.c_str());
    return selected;
}

} // namespace

bool ZTMakeGermanLocaleAvailable()
{
    if (canSelectGermanLocale())
        return true;
    static QTemporaryDir folder;
    static const bool built = [] {
        if (!folder.isValid())
            return false;
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"),
            {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                QStringLiteral("UTF-8"), folder.filePath(QStringLiteral("de_DE.UTF-8"))});
        if (!localedef.waitForFinished(60000) || localedef.exitCode() != 0)
            return false;
        qputenv("LOCPATH", folder.path().toLocal8Bit());
        return true;
    }();
    return built && canSelectGermanLocale();
}
