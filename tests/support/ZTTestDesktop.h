#pragma once

#include "ZTTestFiles.h"

#include <QTemporaryDir>

#include <utility>

// The desktop's folders, the user's and the shared ones ($XDG_CONFIG_HOME,
// $XDG_DATA_HOME, $XDG_CONFIG_DIRS, $XDG_DATA_DIRS), pointed at a fresh
// directory, so lookups of installed applications see only the files a test
// writes. Restored afterwards.
class ZTTestDesktop {
public:
    ZTTestDesktop()
    {
        for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS",
                 "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP"})
            m_previous.append({variable, qgetenv(variable)});
        qputenv("XDG_CONFIG_HOME", userConfig().toLocal8Bit());
        qputenv("XDG_DATA_HOME", userData().toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", systemConfig().toLocal8Bit());
        qputenv("XDG_DATA_DIRS", systemData().toLocal8Bit());
        qunsetenv("XDG_CURRENT_DESKTOP");
    }
    ~ZTTestDesktop()
    {
        for (const auto &[variable, value] : m_previous) {
            if (value.isNull())
                qunsetenv(variable.constData());
            else
                qputenv(variable.constData(), value);
        }
    }
    ZTTestDesktop(const ZTTestDesktop &) = delete;
    ZTTestDesktop &operator=(const ZTTestDesktop &) = delete;

    QString systemConfig() const { return m_directory.filePath(QStringLiteral("etc-xdg")); }
    QString systemData() const { return m_directory.filePath(QStringLiteral("usr-share")); }
    QString userConfig() const { return m_directory.filePath(QStringLiteral("config")); }
    QString userData() const { return m_directory.filePath(QStringLiteral("local-share")); }

    // Writes a file below a folder, making the folders on the way.
    static void write(const QString &folder, const QString &relativePath, const QByteArray &bytes)
    {
        const QString path = folder + QLatin1Char('/') + relativePath;
        QDir().mkpath(QFileInfo(path).absolutePath());
        ZTWriteTestFile(path, bytes);
    }
    static void remove(const QString &folder, const QString &relativePath)
    {
        QFile::remove(folder + QLatin1Char('/') + relativePath);
    }

private:
    QTemporaryDir m_directory;
    QList<std::pair<QByteArray, QByteArray>> m_previous;
};
