/*
 * Works out the program's folders from the XDG environment variables, with defaults under the home
 * folder where a variable gives no usable path. The program's own folders are a base directory
 * plus the bundle identifier; the search lists hold base directories alone, the user's own first.
 * The environment is read anew at each call, and nothing is created or looked up on disk.
 */
#include "ZTPaths.h"

#include <QDir>

namespace {

// An XDG variable that is unset, empty or relative must be ignored.
QString baseDirectory(const char *variable, const char *fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    // "conf" is relative and gives way to the fallback, while "/data//cfg/" is taken and comes out
    // as "/data/cfg".
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackUnderHome);
}

QString programFolder(const char *variable, const char *fallbackUnderHome)
{
    return baseDirectory(variable, fallbackUnderHome) + QLatin1Char('/')
        + QLatin1String(ZTPaths::bundleIdentifier);
}

// The home folder, then the absolute entries of the search list (or its default).
QStringList searchDirectories(const char *homeVariable, const char *homeFallback,
    const char *listVariable, const char *listFallback)
{
    QStringList directories {baseDirectory(homeVariable, homeFallback)};
    QString list = qEnvironmentVariable(listVariable);
    // The default steps in only for an unset or empty list. If all entries of a list are dropped
    // as relative, the user's folder stands alone.
    if (list.isEmpty())
        list = QLatin1String(listFallback);
    for (const QString &entry : list.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Cleaned before the comparison, so "/usr/share/" and "/usr/share" count as one; a
        // repeated folder keeps its first place.
        const QString directory = QDir::cleanPath(entry);
        if (QDir::isAbsolutePath(directory) && !directories.contains(directory))
            directories.append(directory);
    }
    return directories;
}

} // namespace

QStringList ZTPaths::configurationSearchDirectories()
{
    return searchDirectories("XDG_CONFIG_HOME", ".config", "XDG_CONFIG_DIRS", "/etc/xdg");
}

QStringList ZTPaths::dataSearchDirectories()
{
    return searchDirectories(
        "XDG_DATA_HOME", ".local/share", "XDG_DATA_DIRS", "/usr/local/share:/usr/share");
}

QString ZTPaths::applicationSupportDirectory()
{
    return programFolder("XDG_DATA_HOME", ".local/share");
}

QString ZTPaths::configurationDirectory()
{
    return programFolder("XDG_CONFIG_HOME", ".config");
}

QString ZTPaths::userDefaultsFile()
{
    // The identifier stands twice in the path, as the folder and as the file's name.
    return configurationDirectory() + QLatin1Char('/') + QLatin1String(bundleIdentifier)
        + QLatin1String(".plist");
}

QString ZTPaths::logDirectory()
{
    return programFolder("XDG_STATE_HOME", ".local/state");
}

QString ZTPaths::cacheDirectory()
{
    return programFolder("XDG_CACHE_HOME", ".cache");
}
