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
// start, found by the program's mark alone; what another program or the user
// put there, or what this process writes now, stays.
TEST(ZTAtomicFile, OnlyMarkedLeftoversOfEarlierRunsAreRemoved)
{
    ZTTestHome home;
    const QString folder = home.path() + QStringLiteral("/data");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QStringList stores {QStringLiteral("Integrations.vdb"), QStringLiteral("Keychain.plist"),
        QStringLiteral("com.quorvane.vek.plist")};
    const auto pathOf = [&](const QString &name) -> QString { return folder + u'/' + name; };
    // Each store with every name beside it; the marked ones of this process stay too.
    const auto makeFiles = [&] {
        for (const QString &store : stores) {
            ASSERT_TRUE(ZTWriteTestFile(pathOf(store), "kept"));
            for (const ZTSaveFileName &name : kZTSaveFileNames)
                ASSERT_TRUE(ZTWriteEarlierRunsFile(
                    pathOf(store + QString::fromUtf8(name.suffix)), "<?xml"));
            ASSERT_TRUE(ZTWriteTestFile(pathOf(store + QStringLiteral(".vek-saving-abcdef")), ""));
        }
        ASSERT_TRUE(QDir().mkpath(pathOf(QStringLiteral("Keychain.plist.vek-saving-fOlDeR"))));
        ASSERT_TRUE(ZTWriteEarlierRunsFile(pathOf(QStringLiteral(".vek-saving-qwerty")), ""));
    };
    // Which files are left, for a store whose leftovers were removed or not.
    const auto expectLeft = [&](const QString &store, bool cleaned) {
        SCOPED_TRACE(store.toStdString());
        for (const ZTSaveFileName &name : kZTSaveFileNames)
            EXPECT_EQ(QFile::exists(pathOf(store + QString::fromUtf8(name.suffix))),
                !(cleaned && name.leftover))
                << name.suffix;
        EXPECT_TRUE(QFile::exists(pathOf(store + QStringLiteral(".vek-saving-abcdef"))))
            << "a save of this process";
        EXPECT_EQ(ZTReadTestFile(pathOf(store)), QByteArray("kept"));
    };
    int leftovers = 0;
    for (const ZTSaveFileName &name : kZTSaveFileNames)
        leftovers += name.leftover;

    // One store's leftovers, and none of another's.
    makeFiles();
    EXPECT_EQ(ZTAtomicFile::removeLeftovers(pathOf(QStringLiteral("Keychain.plist"))), leftovers);
    for (const QString &store : stores)
        expectLeft(store, store == u"Keychain.plist");

    // Every store's in the folder.
    makeFiles();
    EXPECT_EQ(ZTAtomicFile::removeLeftoversIn(folder), leftovers * int(stores.size()));
    for (const QString &store : stores)
        expectLeft(store, true);
    EXPECT_TRUE(QFileInfo(pathOf(QStringLiteral("Keychain.plist.vek-saving-fOlDeR"))).isDir());
    EXPECT_TRUE(QFile::exists(pathOf(QStringLiteral(".vek-saving-qwerty")))) << "no file's save";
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
