#include "ztcore/ZTAtomicFile.h"

#include "support/ZTTestFiles.h"
#include "support/ZTTestHome.h"
#include "support/ZTTestTimeZone.h"
#include "ztcore/ZTClock.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {
namespace ZTAtomicFileTestFile {

// What a write killed before its rename left beside its file goes at the next
// start; what another program or the user put there, or what this process
// writes now, stays.
TEST(ZTAtomicFile, LeftoversOfWritesKilledBeforeTheRenameAreRemoved)
{
    ZTTestHome home;
    const QString folder = home.path() + QStringLiteral("/data");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/Keychain.plist");
    ASSERT_TRUE(ZTAtomicFile::write(target, QByteArray("kept")));
    struct Case {
        const char *name;
        bool old;
        bool removed;
    };
    const Case cases[] = {
        // Our own mark: removed whatever the random letters.
        {"Keychain.plist.vek-saving-aB3xQ9", true, true},
        {"Keychain.plist.vek-saving-qwerty", true, true},
        {"Keychain.plist.vek-saving-QWERTY", true, true},
        {"Keychain.plist.vek-saving-000000", true, true},
        {"Keychain.plist.vek-saving-abcdef", false, false}, // a save of this process
        {"Keychain.plist.vek-saving-a-copy", true, false}, // no six random letters
        {"Keychain.plist.vek-saving-qwert", true, false},
        {"Keychain.plist.vek-saving-qwerty.old", true, false},
        {"Other.plist.vek-saving-qwerty", true, false},
        // Earlier versions' names, where a word cannot be meant.
        {"Keychain.plist.aB3xQ9", true, true},
        {"Keychain.plist.000000", true, true},
        {"Keychain.plist.QWERTY", true, true},
        {"Keychain.plist.Zz9Yy8", false, false}, // written since this process began
        {"Keychain.plist.backup", true, false}, // a word: the user's copy
        {"Keychain.plist.qwerty", true, false}, // maybe a word
        {"Keychain.plist.aB3xQ", true, false},
        {"Keychain.plist.aB3xQ9x", true, false},
        {"Keychain.plist.aB3-Q9", true, false},
        {"Other.plist.aB3xQ9", true, false},
        {"Keychain.plistaB3xQ9", true, false},
    };
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (const Case &c : cases) {
        QFile file(folder + u'/' + QLatin1String(c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<?xml");
        file.flush();
        if (c.old) {
            ASSERT_TRUE(file.setFileTime(before, QFileDevice::FileModificationTime));
        }
    }
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Keychain.plist.fOlDeR")));

    EXPECT_EQ(ZTAtomicFile::removeLeftovers(target), 7);
    for (const Case &c : cases)
        EXPECT_EQ(QFile::exists(folder + u'/' + QLatin1String(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/Keychain.plist.fOlDeR")).isDir());
    EXPECT_EQ(ZTReadTestFile(target), QByteArray("kept"));
}

// A write killed before its rename leaves a file with our mark, whatever its
// random letters, and nothing of it after the next start; the target stays.
TEST(ZTAtomicFile, AWriteKilledBeforeTheRenameLeavesAMarkedFile)
{
    ZTTestHome home;
    const QString target = home.filePath(QStringLiteral("Integrations.vdb"));
    ASSERT_TRUE(ZTAtomicFile::write(target, QByteArray("before"), ZTAtomicFile::ownerOnly));
    ZTAtomicFile::setCommitInterceptorForTesting([](const QString &) { return false; });
    EXPECT_TRUE(ZTAtomicFile::write(target, QByteArray("after"), ZTAtomicFile::ownerOnly));
    ZTAtomicFile::setCommitInterceptorForTesting(nullptr);
    EXPECT_EQ(ZTReadTestFile(target), QByteArray("before"));

    const QStringList left =
        QDir(home.path()).entryList({QStringLiteral("Integrations.vdb.*")}, QDir::Files);
    ASSERT_EQ(left.size(), 1);
    const QString prefix =
        QStringLiteral("Integrations.vdb") + QLatin1String(ZTAtomicFile::temporaryInfix);
    ASSERT_TRUE(left.first().startsWith(prefix)) << left.first().toStdString();
    EXPECT_EQ(left.first().size(), prefix.size() + 6);
    EXPECT_EQ(QFileInfo(home.filePath(left.first())).permissions().toInt() & 0x0077, 0)
        << "as private as the file it replaces";

    // The next start, a process begun later, whatever letters the name got.
    const QString lowerCase = home.filePath(prefix + QStringLiteral("qwerty"));
    ASSERT_TRUE(QFile::rename(home.filePath(left.first()), lowerCase));
    QFile file(lowerCase);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(
        QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(ZTAtomicFile::removeLeftovers(target), 1);
    EXPECT_EQ(QDir(home.path()).entryList({QStringLiteral("Integrations.vdb*")}, QDir::Files),
        QStringList {QStringLiteral("Integrations.vdb")});
}

// A damaged file kept aside is named after the local time it was found at,
// the time the user sees on the clock and on the notice; a second one in the
// same second gets a number.
TEST(ZTAtomicFile, AKeptCopyIsNamedAfterTheLocalTime)
{
    ZTTestHome home;
    const QString target = home.path() + QStringLiteral("/Integrations.vdb");
    const QDateTime found(QDate(2026, 12, 14), QTime(12, 44, 28), QTimeZone::utc());
    const struct {
        const char *zone;
        const char *stamp;
    } cases[] = {
        {"Asia/Kolkata", "20261214-181428"},
        {"America/New_York", "20261214-074428"},
        {"UTC", "20261214-124428"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zone);
        ZTTestTimeZone zone(c.zone);
        ZTClock::setFixedTime(found);
        const QString stem = target + QStringLiteral(".corrupt-") + QLatin1String(c.stamp);
        ASSERT_TRUE(ZTAtomicFile::write(target, QByteArray("damaged")));
        EXPECT_EQ(ZTAtomicFile::keepAside(target), stem);
        ASSERT_TRUE(ZTAtomicFile::write(target, QByteArray("damaged again")));
        EXPECT_EQ(ZTAtomicFile::keepCopyAside(target), stem + QStringLiteral("-2"));
        ZTClock::reset();
        QFile::remove(stem);
        QFile::remove(stem + QStringLiteral("-2"));
    }
}

} // namespace ZTAtomicFileTestFile
} // namespace
