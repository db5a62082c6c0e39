#pragma once

#include <QString>
#include <QStringList>

// The program's folders, following the XDG base directories. Resolved from the
// environment at each call so tests can point them at a temporary home.
namespace ZTPaths {

// The program's identifier; names its folders and its preferences file.
inline constexpr char bundleIdentifier[] = "com.quorvane.vek";

// "Application Support": $XDG_DATA_HOME/com.quorvane.vek
QString applicationSupportDirectory();
// $XDG_CONFIG_HOME/com.quorvane.vek
QString configurationDirectory();
// $XDG_CONFIG_HOME/com.quorvane.vek/com.quorvane.vek.plist
QString userDefaultsFile();
// $XDG_STATE_HOME/com.quorvane.vek (Qt has no location for the state home)
QString logDirectory();
// $XDG_CACHE_HOME/com.quorvane.vek
QString cacheDirectory();

// Where the desktop's shared settings and data are looked up, most important
// first: $XDG_CONFIG_HOME then $XDG_CONFIG_DIRS; $XDG_DATA_HOME then $XDG_DATA_DIRS.
QStringList configurationSearchDirectories();
QStringList dataSearchDirectories();

} // namespace ZTPaths
