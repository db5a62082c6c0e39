#include "ZTPaths.h"

#include <QDir>

namespace {

// An XDG variable that is unset, empty or relative must be ignored.
QString baseDirectory(const char *variable, const char *fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackUnderHome);
}

QString programFolder(const char *variable, const char *fallbackUnderHome)
{
    return baseDirectory(variable, fallbackUnderHome) + QLatin1Char('/')
           + QLatin1String(ZTPaths::bundleIdentifier);
}

} // namespace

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
