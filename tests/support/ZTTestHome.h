#pragma once

#include <QString>
#include <QTemporaryDir>

// A temporary home: points the XDG folders at a fresh directory for its lifetime,
// so no test touches the user's files. Restores the previous values afterwards.
class ZTTestHome
{
public:
    ZTTestHome();
    ~ZTTestHome();
    ZTTestHome(const ZTTestHome &) = delete;
    ZTTestHome &operator=(const ZTTestHome &) = delete;

    QString path() const { return m_directory.path(); }
    QString filePath(const QString &relative) const { return m_directory.filePath(relative); }

private:
    QTemporaryDir m_directory;
    QList<std::pair<QByteArray, QByteArray>> m_previous;
};

// Reads a fixture file from tests/fixtures (e.g. "Harvest/projects.json").
QByteArray ZTFixture(const QString &relativePath);
