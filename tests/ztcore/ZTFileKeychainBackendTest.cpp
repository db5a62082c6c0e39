#include "ztcore/ZTFileKeychainBackend.h"

#include "support/ZTTestFiles.h"
#include "support/ZTTestHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const QString kSecret = QStringLiteral("s3cr3t-\u00e9-token");

mode_t fileMode(const QString &path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

} // namespace

TEST(ZTFileKeychainBackend, StoreIsReadableOnlyByTheUserAndSurvivesANewInstance)
{
    ZTTestHome home;
    const mode_t previousMask = ::umask(0);
    const QString path = ZTFileKeychainBackend::defaultFilePath();
    EXPECT_TRUE(path.startsWith(home.path()));
    {
        ZTFileKeychainBackend backend;
        EXPECT_TRUE(backend.save(kSecret, QStringLiteral("ada"), QStringLiteral("work")));
    }
    ::umask(previousMask);
    EXPECT_EQ(fileMode(path), mode_t(0600));

    ZTFileKeychainBackend reopened;
    EXPECT_EQ(reopened.password(QStringLiteral("ada"), QStringLiteral("work")), kSecret);
}

// A store that was widened from outside is closed again when it is read.
TEST(ZTFileKeychainBackend, WidenedStoreIsClosedAgain)
{
    ZTTestHome home;
    const QString path = home.filePath(QStringLiteral("Keychain.plist"));
    ZTFileKeychainBackend(path).save(kSecret, QStringLiteral("ada"), QStringLiteral("work"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    ZTFileKeychainBackend reopened(path);
    EXPECT_EQ(reopened.password(QStringLiteral("ada"), QStringLiteral("work")), kSecret);
    EXPECT_EQ(fileMode(path), mode_t(0600));
}

TEST(ZTFileKeychainBackend, CorruptStoreIsKeptAsideAndReported)
{
    ZTTestHome home;
    const QString path = home.filePath(QStringLiteral("Keychain.plist"));
    ASSERT_TRUE(ZTWriteTestFile(path, "<?xml version=\"1.0\"?><plist><dict><key>work"));

    ZTFileKeychainBackend backend(path);
    EXPECT_EQ(backend.password(QStringLiteral("ada"), QStringLiteral("work")), std::nullopt);
    EXPECT_EQ(ZTKeptAsideFiles(path).size(), 1);
    EXPECT_EQ(ZTLogText().count(QStringLiteral("The keychain file could not be read")), 1);

    EXPECT_TRUE(backend.save(kSecret, QStringLiteral("ada"), QStringLiteral("work")));
    EXPECT_EQ(ZTFileKeychainBackend(path).password(QStringLiteral("ada"), QStringLiteral("work")),
        kSecret);
}

// A store that cannot be written says so and gives false; the secret reaches
// neither the log nor any other file.
TEST(ZTFileKeychainBackend, FailedWriteIsReportedWithoutTheSecret)
{
    ZTTestHome home;
    const QString blocker = home.filePath(QStringLiteral("data"));
    ASSERT_TRUE(ZTWriteTestFile(blocker, "a file where the folder should be"));
    ZTFileKeychainBackend backend(blocker + QLatin1String("/Keychain.plist"));

    EXPECT_FALSE(backend.save(kSecret, QStringLiteral("ada"), QStringLiteral("work")));
    EXPECT_EQ(backend.password(QStringLiteral("ada"), QStringLiteral("work")), std::nullopt);
    const QString log = ZTLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("The keychain file could not be written")));
    EXPECT_FALSE(log.contains(kSecret));
}
