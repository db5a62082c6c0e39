#include "ztcore/ZTLog.h"
#include "ztcore/ZTPaths.h"

#include "support/ZTTestHome.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

QString logText()
{
    QFile file(ZTDebugLog::logFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(ZTLog, MessageIsNotBuiltWhileLoggingIsOff)
{
    ZTTestHome home;
    ZTDebugLog::setEnabled(false);
    int built = 0;
    auto message = [&] {
        ++built;
        return QStringLiteral("expensive");
    };
    ZT_LOG(message());
    EXPECT_EQ(built, 0);
    ZTDebugLog::setEnabled(true);
    ZT_LOG(message());
    ZTDebugLog::setEnabled(false);
    EXPECT_EQ(built, 1);
}

TEST(ZTLog, LineNamesMethodFileAndLineInTheStateFolder)
{
    ZTTestHome home;
    ZTDebugLog::setEnabled(true);
    ZT_LOG(QStringLiteral("hello from the test"));
    ZTDebugLog::setEnabled(false);
    EXPECT_TRUE(ZTDebugLog::logFilePath().startsWith(home.path()));
    const QString text = logText();
    EXPECT_TRUE(text.contains(QStringLiteral("hello from the test")));
    EXPECT_TRUE(text.contains(QStringLiteral("ZTLogTest.cpp:")));
    EXPECT_TRUE(text.contains(QStringLiteral("TestBody")));
}

TEST(ZTLog, WarningsAreWrittenEvenWhenLoggingIsOff)
{
    ZTTestHome home;
    ZTDebugLog::setEnabled(false);
    ZT_LOG_WARNING(QStringLiteral("keychain unavailable"));
    EXPECT_TRUE(logText().contains(QStringLiteral("warning")));
}

TEST(ZTLog, LogFileIsRotatedWhenTooLarge)
{
    ZTTestHome home;
    const QString path = ZTDebugLog::logFilePath();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(ZTDebugLog::maximumLogFileSize + 1, 'x'));
    }
    ZT_LOG_WARNING(QStringLiteral("after rotation"));
    EXPECT_EQ(QFile(path + QStringLiteral(".1")).size(), ZTDebugLog::maximumLogFileSize + 1);
    EXPECT_LT(QFile(path).size(), 1024);
}

TEST(ZTLogDeathTest, FatalErrorStopsWithTheMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ZT_FATAL_ERROR(QStringLiteral("abstract operation postTime(for:)")),
                 "abstract operation postTime");
}

TEST(ZTPaths, FollowTheXdgVariablesAndIgnoreRelativeOnes)
{
    ZTTestHome home;
    EXPECT_EQ(ZTPaths::applicationSupportDirectory(),
              home.filePath(QStringLiteral("XDG_DATA_HOME/com.quorvane.vek")));
    EXPECT_EQ(ZTPaths::userDefaultsFile(),
              home.filePath(
                  QStringLiteral("XDG_CONFIG_HOME/com.quorvane.vek/com.quorvane.vek.plist")));
    EXPECT_EQ(ZTPaths::logDirectory(), home.filePath(QStringLiteral("XDG_STATE_HOME/com.quorvane.vek")));
    qputenv("XDG_DATA_HOME", "relative/path");
    EXPECT_TRUE(ZTPaths::applicationSupportDirectory().endsWith(
        QStringLiteral("/.local/share/com.quorvane.vek")));
}
