#pragma once

#include "ztcore/ZTLog.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// Small file helpers for tests.

inline QByteArray ZTReadTestFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool ZTWriteTestFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Everything the log file holds so far.
inline QString ZTLogFileText()
{
    return QString::fromUtf8(ZTReadTestFile(ZTDebugLog::logFilePath()));
}

// The copies of a damaged file that were kept aside beside it.
inline QStringList ZTKeptAsideFiles(const QString &path)
{
    const QFileInfo info(path);
    return QDir(info.absolutePath())
        .entryList({info.fileName() + QLatin1String(".corrupt-*")}, QDir::Files);
}

// A file as an earlier run left it: dated before this process began.
inline bool ZTWriteEarlierRunsFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush()
        && file.setFileTime(
            QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime);
}

// Names beside a saved file, by what follows the file's name: those a killed
// save left, and the user's own that only look like them.
struct ZTSaveFileName {
    const char *suffix;
    bool leftover;
};
inline constexpr ZTSaveFileName kZTSaveFileNames[] = {
    // The program's mark, whatever the six random letters and digits.
    {".vek-saving-aB3xQ9", true},
    {".vek-saving-qwerty", true},
    {".vek-saving-QWERTY", true},
    {".vek-saving-000000", true},
    // Copies users make, some of six letters or digits.
    {".201214", false},
    {".BACKUP", false},
    {".Backup", false},
    {".old123", false},
    {".Saved1", false},
    {".v2copy", false},
    {".aB3xQ9", false},
    {".backup", false},
    {".vek-saving-a-copy", false},
    {".vek-saving-qwert", false},
    {".vek-saving-qwertyu", false},
    {".vek-saving-qwerty.old", false},
    {".vek-saving-qw\xc3\xa9rty", false},
    {"vek-saving-qwerty", false},
};
