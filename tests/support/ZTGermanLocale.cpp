#include "ZTGermanLocale.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gnu/libc-version.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>

namespace {

const char *const kName = "de_DE.UTF-8";

bool canSelectGermanLocale()
{
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const bool selected = std::setlocale(LC_ALL, kName) != nullptr;
    std::setlocale(LC_ALL, previous.c_str());
    return selected;
}

bool canSelectGermanLocaleIn(const QString &folder)
{
    qputenv("LOCPATH", folder.toLocal8Bit());
    if (canSelectGermanLocale())
        return true;
    qunsetenv("LOCPATH");
    return false;
}

// The built locale outlives the process: localedef takes seconds, and each test process
// would build the same one again. A folder of this user's only, for this C library.
QString sharedFolder()
{
    const QString folder = QDir::tempPath()
        + QStringLiteral("/vek-test-locales-%1-glibc-%2")
              .arg(QString::number(::getuid()), QString::fromLatin1(gnu_get_libc_version()));
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    struct stat status {};
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode)
        || status.st_uid != ::getuid() || (status.st_mode & 022) != 0)
        return {};
    return folder;
}

} // namespace

bool ZTMakeGermanLocaleAvailable()
{
    if (canSelectGermanLocale())
        return true;
    static const bool built = [] {
        const QString shared = sharedFolder();
        if (!shared.isEmpty() && QFileInfo::exists(shared + u'/' + QLatin1String(kName))
            && canSelectGermanLocaleIn(shared))
            return true;
        // Built in a folder of its own, then moved whole into the shared one, so that no
        // process reads a half-built locale.
        static QTemporaryDir building(
            (shared.isEmpty() ? QDir::tempPath() : shared) + QStringLiteral("/building-XXXXXX"));
        if (!building.isValid())
            return false;
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"),
            {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                QStringLiteral("UTF-8"), building.filePath(QLatin1String(kName))});
        if (!localedef.waitForFinished(60000) || localedef.exitCode() != 0)
            return false;
        if (!shared.isEmpty()
            && std::rename(QFile::encodeName(building.filePath(QLatin1String(kName))).constData(),
                   QFile::encodeName(shared + u'/' + QLatin1String(kName)).constData())
                == 0
            && canSelectGermanLocaleIn(shared))
            return true;
        // Another process's locale was there first, or there is no shared folder.
        return (!shared.isEmpty() && canSelectGermanLocaleIn(shared))
            || canSelectGermanLocaleIn(building.path());
    }();
    return built && canSelectGermanLocale();
}
