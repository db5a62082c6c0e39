/*
 * Checks ZTUserDefaults as a store that keeps values in memory and writes them to a property list
 * file later: after a delay, at synchronize(), or when the instance ends. Most tests pass a delay
 * too long to elapse, so the moment of writing is under their control, and then read the file
 * through a second instance or through ZTPropertyList to see the disk and not the memory. The rest
 * covers files that are damaged, blocked or unreadable, where values must stay usable in memory
 * and the user's file must not be lost. A ZTTestHome is created before the defaults that live in
 * it, so it also outlives them.
 */
#include "ztcore/ZTUserDefaults.h"
#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTPaths.h"
#include "ztcore/ZTPropertyList.h"

#include "support/ZTTestFiles.h"
#include "support/ZTTestHome.h"
#include "support/ZTUnprivileged.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>
#include <vector>

namespace {
namespace ZTUserDefaultsTestFile {

namespace {

// A delay long enough that no timed write happens while a test runs.
constexpr double kNoTimedWrite = 3600.0;

// Gives the path only and creates no folder; a test that places a file there first has to make the
// folder itself.
QString defaultsPath(const ZTTestHome &home)
{
    return home.filePath(QStringLiteral("config/com.quorvane.vek.plist"));
}

} // namespace

TEST(ZTUserDefaults, ValuesSurviveANewInstanceAfterSynchronize)
{
    ZTTestHome home;
    // One value for each kind the file has to carry: list, nested dictionary, integer, text,
    // decimal, boolean, date and bytes. The date is in UTC so the local time zone plays no part,
    // and the blob passes its length because it begins with a NUL.
    const QVariantMap values {
        {QStringLiteral("QVRecentIntegrations"),
            QVariantList {QStringLiteral("Work\u2192Site"), QStringLiteral("Home")}},
        {QStringLiteral("ShortcutRecorder Start"),
            QVariantMap {{QStringLiteral("keyCode"), QVariant::fromValue(qint64(17))},
                {QStringLiteral("modifierFlags"), QVariant::fromValue(qint64(1572864))}}},
        {QStringLiteral("QVReceiptDrawerWindowFrameSize"), QStringLiteral("{320, 480}")},
        {QStringLiteral("ZTHourPrice"), 85.5},
        {QStringLiteral("ZTReleaseNotes847"), true},
        {QStringLiteral("LastLaunch"), QDateTime(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC)},
        {QStringLiteral("Blob"), QByteArray("\0\1", 2)},
    };
    {
        // This instance ends before the file is read again, so two instances are not open on the
        // same path at once.
        ZTUserDefaults defaults(defaultsPath(home), kNoTimedWrite);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            ASSERT_TRUE(defaults.setValue(it.key(), it.value()));
        EXPECT_TRUE(defaults.synchronize());
    }
    ZTUserDefaults reread(defaultsPath(home), kNoTimedWrite);
    EXPECT_EQ(reread.dictionaryRepresentation(), values);
}

TEST(ZTUserDefaults, StandardInstanceUsesTheConfigurationFile)
{
    // Compares two paths and sets no value, so the real configuration is not changed here.
    EXPECT_EQ(ZTUserDefaults::standard().filePath(), ZTPaths::userDefaultsFile());
}

TEST(ZTUserDefaults, InvalidValueRemovesTheKeyAndForeignTypesAreRefused)
{
    ZTTestHome home;
    ZTUserDefaults defaults(defaultsPath(home), kNoTimedWrite);
    defaults.setValue(QStringLiteral("a"), 1);
    EXPECT_TRUE(defaults.contains(QStringLiteral("a")));
    // An invalid QVariant is a request to remove the key and counts as success, unlike the
    // unsupported type below.
    EXPECT_TRUE(defaults.setValue(QStringLiteral("a"), QVariant()));
    EXPECT_FALSE(defaults.contains(QStringLiteral("a")));
    EXPECT_FALSE(defaults.value(QStringLiteral("a")).isValid());

    // A property list has no type for QSize, so the value is refused when it is set and not later
    // when the file is written. The log names the key, which leads to the caller.
    EXPECT_FALSE(defaults.setValue(QStringLiteral("b"), QVariant::fromValue(QSize(1, 2))));
    EXPECT_FALSE(defaults.contains(QStringLiteral("b")));
    EXPECT_TRUE(ZTLogFileText().contains(QStringLiteral("under \"b\"")));
}

// Nothing reaches the disk before the write delay unless synchronized; a burst
// of changes is then written by one timed write.
TEST(ZTUserDefaults, ChangesAreWrittenAfterTheWriteDelay)
{
    ZTTestHome home;
    const QString path = defaultsPath(home);
    ZTUserDefaults defaults(path, 0.05);
    defaults.setValue(QStringLiteral("one"), 1);
    defaults.setValue(QStringLiteral("two"), 2);
    // Has to come before the loop below, which processes events and so gives the timed write a
    // chance to run.
    EXPECT_FALSE(QFileInfo::exists(path));

    // The limit of 10000 ms turns a write that does not come into a failed test instead of an
    // endless wait.
    QDeadlineTimer deadline(10000);
    while (!QFileInfo::exists(path) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    // The file may appear before the background work has ended, so that work is awaited before the
    // content is read.
    ZTWaitForBackgroundBlocks();
    const QVariantMap written = ZTPropertyList::read(path).value.toMap();
    EXPECT_EQ(written.value(QStringLiteral("one")), QVariant::fromValue(qint64(1)));
    EXPECT_EQ(written.value(QStringLiteral("two")), QVariant::fromValue(qint64(2)));
}

TEST(ZTUserDefaults, PendingChangesAreWrittenWhenTheInstanceEnds)
{
    ZTTestHome home;
    {
        ZTUserDefaults defaults(defaultsPath(home), kNoTimedWrite);
        // No synchronize() follows and the delay does not elapse, so the end of the scope is what
        // has to write this value.
        defaults.setValue(QStringLiteral("IdleTime"), 600);
    }
    ZTUserDefaults reread(defaultsPath(home), kNoTimedWrite);
    EXPECT_EQ(reread.value(QStringLiteral("IdleTime")), QVariant::fromValue(qint64(600)));
}

// A damaged file is kept aside with its content, reported once, and the
// program goes on with empty defaults that are written afresh.
TEST(ZTUserDefaults, DamagedFileIsKeptAsideAndReported)
{
    // Being readable is not enough: a valid property list with an array at the top is treated as
    // damaged, because the defaults need a dictionary. An empty file counts as damaged too.
    const std::pair<const char *, QByteArray> cases[] = {
        {"garbage", "\x00\x01 not a property list"},
        {"empty", QByteArray()},
        {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"},
        {"array at the top",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><true/></array></plist>"},
    };
    for (const auto &[name, content] : cases) {
        SCOPED_TRACE(name);
        // A new home per case, or the file kept aside by the previous case would be counted as
        // well.
        ZTTestHome home;
        const QString path = defaultsPath(home);
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(ZTWriteTestFile(path, content));

        ZTUserDefaults defaults(path, kNoTimedWrite);
        EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty());
        const QStringList kept = ZTKeptAsideFiles(path);
        ASSERT_EQ(kept.size(), 1);
        // The kept names come without their folder, so it is put in front again.
        EXPECT_EQ(ZTReadTestFile(QFileInfo(path).absolutePath() + QLatin1Char('/') + kept.first()),
            content);
        EXPECT_EQ(ZTLogFileText().count(QStringLiteral("The user defaults could not be read")), 1);

        defaults.setValue(QStringLiteral("after"), true);
        EXPECT_TRUE(defaults.synchronize());
        EXPECT_EQ(ZTPropertyList::read(path).value.toMap().value(QStringLiteral("after")), true);
    }
}

// A folder that cannot be written keeps the values in memory, says so once in
// the log, and tries again at the next synchronize.
TEST(ZTUserDefaults, UnwritableFolderKeepsValuesInMemory)
{
    ZTTestHome home;
    // A file where the folder should be: not even root can write below it.
    const QString blocker = home.filePath(QStringLiteral("config"));
    ASSERT_TRUE(ZTWriteTestFile(blocker, "in the way"));
    const QString path = defaultsPath(home);

    ZTUserDefaults defaults(path, kNoTimedWrite);
    defaults.setValue(QStringLiteral("kept"), QStringLiteral("in memory"));
    EXPECT_FALSE(defaults.synchronize());
    // The second failure returns false again but adds no log line, as the count of 1 below shows.
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_EQ(defaults.value(QStringLiteral("kept")), QStringLiteral("in memory"));
    EXPECT_EQ(ZTLogFileText().count(QStringLiteral("could not be written to ") + path), 1);

    ASSERT_TRUE(QFile::remove(blocker));
    // Two failed writes have not dropped the change: it is still pending and goes out now. The
    // folder does not exist at this point, so writing has to create it.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(ZTPropertyList::read(path).value.toMap().value(QStringLiteral("kept")),
        QStringLiteral("in memory"));
}

// A file that cannot be read and cannot be moved aside may still be rescued
// by the user: it is never overwritten. Permissions do not bind root.
TEST(ZTUserDefaults, UnreadableFileThatCannotBeMovedIsNeverOverwritten)
{
    ZTRunUnprivileged([] {
        ZTTestHome home;
        const QString path = defaultsPath(home);
        const QString folder = QFileInfo(path).absolutePath();
        QDir().mkpath(folder);
        // The content is a valid, empty property list, so the permissions are the sole reason why
        // reading fails.
        ASSERT_TRUE(
            ZTWriteTestFile(path, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"));
        QFile::setPermissions(path, QFileDevice::Permissions());
        // Renaming a file needs write permission on its folder, so without it the file cannot be
        // moved aside. This comes last, because the file had to be created in the folder first.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

        {
            // The instance ends inside this scope, while the permissions are still withdrawn, so
            // the checks afterwards also cover what its destructor does.
            ZTUserDefaults defaults(path, kNoTimedWrite);
            defaults.setValue(QStringLiteral("new"), true);
            EXPECT_FALSE(defaults.synchronize());
            EXPECT_EQ(defaults.value(QStringLiteral("new")), true);
        }
        QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Still the empty dictionary: "new" stayed in memory and did not reach the file.
        EXPECT_EQ(ZTPropertyList::read(path).value, QVariantMap());
        EXPECT_TRUE(ZTKeptAsideFiles(path).isEmpty());
    });
}

TEST(ZTUserDefaults, ThreadsMaySetAndSynchronizeTogether)
{
    ZTTestHome home;
    ZTUserDefaults defaults(defaultsPath(home), kNoTimedWrite);
    std::vector<std::thread> threads;
    // Four threads set 50 keys each, and the thread number in the key keeps them distinct, which
    // makes 200. Each thread also synchronizes at i = 0, 10, 20, 30 and 40, so writes overlap with
    // changes from the others. t is captured by value because the loop goes on changing it.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&defaults, t] {
            for (int i = 0; i < 50; ++i) {
                defaults.setValue(QStringLiteral("key %1-%2").arg(t).arg(i), i);
                if (i % 10 == 0)
                    defaults.synchronize();
            }
        });
    for (auto &thread : threads)
        thread.join();
    // After the joins no thread can add a change, so this call has to bring the file to its final
    // state; a lost update would leave fewer than 200 keys.
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(ZTPropertyList::read(defaultsPath(home)).value.toMap().size(), 200);
}

} // namespace ZTUserDefaultsTestFile
} // namespace
