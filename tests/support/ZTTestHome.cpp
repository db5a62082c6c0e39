/*
 * Saves four XDG variables, points each at a folder named after it in the temporary directory, and
 * puts the old values back on destruction. The fixture reader is independent of that: it reads
 * from the folder compiled in as VEK_FIXTURES_DIR.
 */
#include "ZTTestHome.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {
const char *const kVariables[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                                  "XDG_CACHE_HOME"};
}

ZTTestHome::ZTTestHome()
{
    QStandardPaths::setTestModeEnabled(true);
    for (const char *variable : kVariables) {
        m_previous.append({variable, qgetenv(variable)});
        const QByteArray folder = m_directory.filePath(QString::fromLatin1(variable)).toLocal8Bit();
        qputenv(variable, folder);
    }
}

ZTTestHome::~ZTTestHome()
{
    for (const auto &[variable, value] : m_previous) {
        if (value.isEmpty())
            qunsetenv(variable.constData());
        else
            qputenv(variable.constData(), value);
    }
}

QByteArray ZTFixture(const QString &relativePath)
{
    QFile file(QStringLiteral(VEK_FIXTURES_DIR "/") + relativePath);
    if (!file.open(QIODevice::ReadOnly)) {
        // Marks the test as failed without ending it, so the caller goes on with empty bytes.
        ADD_FAILURE() << "missing fixture " << relativePath.toStdString();
        return {};
    }
    return file.readAll();
}
