#pragma once

#include "ztcore/ZTLog.h"

#include <QByteArray>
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
inline QString ZTLogText()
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
