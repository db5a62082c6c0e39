/*
 * Checks a password store kept in a property list file, through its store, read and remove calls
 * and through what it leaves on disk. Each test works in its own ZTTestHome, and many open a
 * second backend on the same path, since only a new instance shows what really reached the file.
 * Besides the secrets, the tests cover the file's permissions, the copy kept of a damaged file,
 * the log, the number of writes and the notification. A read gives a password, a failure with its
 * kind, or neither when the item is simply missing.
 */
#include "ztcore/ZTFileKeychainBackend.h"

#include "ztcore/ZTAtomicFile.h"
#include "ztcore/ZTNotificationCenter.h"
#include "ztcore/ZTPropertyList.h"

#include "support/ZTKeychainStored.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace {
namespace ZTFileKeychainBackendTestFile {

namespace {

// The é makes each round trip cover text encoding too, since a store that kept only ASCII would
// change this secret.
const QString kSecret = QStringLiteral("s3cr3t-\u00e9-token");

// Gives the permission bits without the file type, or 0 when the file cannot be examined, so a
// missing file fails a comparison with 0600 as well.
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
    // With the mask cleared, the system takes no permission bits away, so the 0600 checked below
    // must come from the backend itself. The mask belongs to the whole process and is put back
    // before the check.
    const mode_t previousMask = ::umask(0);
    const QString path = ZTFileKeychainBackend::defaultFilePath();
    EXPECT_TRUE(path.startsWith(home.path()));
    {
        ZTFileKeychainBackend backend;
        EXPECT_TRUE(
            ZTStored(backend.store(kSecret, QStringLiteral("ada"), QStringLiteral("work"))));
    }
    ::umask(previousMask);
    EXPECT_EQ(fileMode(path), mode_t(0600));

    ZTFileKeychainBackend reopened;
    EXPECT_EQ(reopened.read(QStringLiteral("ada"), QStringLiteral("work")).password, kSecret);
}

// A store that was widened from outside is closed again when it is read.
TEST(ZTFileKeychainBackend, WidenedStoreIsClosedAgain)
{
    ZTTestHome home;
    const QString path = home.filePath(QStringLiteral("Keychain.plist"));
    ASSERT_TRUE(ZTStored(
        ZTFileKeychainBackend(path).store(kSecret, QStringLiteral("ada"), QStringLiteral("work"))));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    ZTFileKeychainBackend reopened(path);
    EXPECT_EQ(reopened.read(QStringLiteral("ada"), QStringLiteral("work")).password, kSecret);
    EXPECT_EQ(fileMode(path), mode_t(0600));
}

TEST(ZTFileKeychainBackend, CorruptStoreIsKeptAsideAndReported)
{
    ZTTestHome home;
    const QString path = home.filePath(QStringLiteral("Keychain.plist"));
    // The property list breaks off in the middle of a key, so it cannot be parsed.
    ASSERT_TRUE(ZTWriteTestFile(path, "<?xml version=\"1.0\"?><plist><dict><key>work"));

    ZTFileKeychainBackend backend(path);
    EXPECT_EQ(backend.read(QStringLiteral("ada"), QStringLiteral("work")).password, std::nullopt);
    // The damaged file is moved or copied aside once and logged once. The same backend must then
    // still accept a store, and a new instance must find that secret at the original path.
    EXPECT_EQ(ZTKeptAsideFiles(path).size(), 1);
    EXPECT_EQ(ZTLogFileText().count(QStringLiteral("The keychain file could not be read")), 1);

    EXPECT_TRUE(ZTStored(backend.store(kSecret, QStringLiteral("ada"), QStringLiteral("work"))));
    EXPECT_EQ(
        ZTFileKeychainBackend(path).read(QStringLiteral("ada"), QStringLiteral("work")).password,
        kSecret);
}

// A store that cannot be written says so and gives false; the secret reaches
// neither the log nor any other file.
TEST(ZTFileKeychainBackend, FailedWriteIsReportedWithoutTheSecret)
{
    ZTTestHome home;
    const QString blocker = home.filePath(QStringLiteral("data"));
    ASSERT_TRUE(ZTWriteTestFile(blocker, "a file where the folder should be"));
    // The path runs through a regular file as if it were a folder, so the write fails whatever
    // rights the user running the tests has.
    ZTFileKeychainBackend backend(blocker + QLatin1String("/Keychain.plist"));

    EXPECT_FALSE(ZTStored(backend.store(kSecret, QStringLiteral("ada"), QStringLiteral("work"))));
    // A secret that could not be written must not be served from memory either, or it would seem
    // to be stored until the program quits.
    EXPECT_EQ(backend.read(QStringLiteral("ada"), QStringLiteral("work")).password, std::nullopt);
    const QString log = ZTLogFileText();
    EXPECT_TRUE(log.contains(QStringLiteral("The keychain file could not be written")));
    EXPECT_FALSE(log.contains(kSecret));
}

// Each launch and quit stores every account's secrets again: only a change
// writes the file.
TEST(ZTFileKeychainBackend, StoringWhatItHoldsWritesNothing)
{
    ZTTestHome home;
    const QString path = ZTFileKeychainBackend::defaultFilePath();
    int writes = 0;
    // Counts only commits to the keychain path, as the comparison adds 1 or 0. Returning true lets
    // the write go ahead, which the new instance further down relies on when it reads the file.
    ZTAtomicFile::setCommitInterceptorForTesting([&](const QString &written) {
        writes += written == path;
        return true;
    });
    struct Step {
        const char *what;
        std::function<::testing::AssertionResult(ZTFileKeychainBackend &)> act;
        int writes;
    };
    // The steps share one store and build on each other: the second is a repeat only because the
    // first stored the same secret, and the third replaces it. The last removes a user never
    // stored, which must succeed without a write.
    const Step steps[] = {
        {"a new secret",
            [](auto &store) {
                return ZTStored(
                    store.store(kSecret, QStringLiteral("ada"), QStringLiteral("work")));
            },
            1},
        {"the same again",
            [](auto &store) {
                return ZTStored(
                    store.store(kSecret, QStringLiteral("ada"), QStringLiteral("work")));
            },
            0},
        {"another secret",
            [](auto &store) {
                return ZTStored(store.store(
                    QStringLiteral("new"), QStringLiteral("ada"), QStringLiteral("work")));
            },
            1},
        {"removing one that is not there",
            [](auto &store) {
                return ::testing::AssertionResult(
                    store.remove(QStringLiteral("bob"), QStringLiteral("work")));
            },
            0},
    };
    {
        ZTFileKeychainBackend store;
        for (const Step &step : steps) {
            // The count starts again for each step, so an unexpected write is reported under the
            // step that caused it.
            writes = 0;
            EXPECT_TRUE(step.act(store)) << step.what;
            EXPECT_EQ(writes, step.writes) << step.what;
        }
    }
    // A new instance reads the file first, and stores nothing that is there.
    ZTFileKeychainBackend reopened;
    writes = 0;
    EXPECT_TRUE(ZTStored(
        reopened.store(QStringLiteral("new"), QStringLiteral("ada"), QStringLiteral("work"))));
    EXPECT_EQ(writes, 0);
    // The interceptor is global and refers to local variables of this test, so it has to go before
    // they do. The checks made while it is set are EXPECTs, which do not return early and skip
    // this line.
    ZTAtomicFile::setCommitInterceptorForTesting(nullptr);
    EXPECT_EQ(reopened.read(QStringLiteral("ada"), QStringLiteral("work")).password,
        QStringLiteral("new"));
}

// An item the store held before it broke is a failure to read, never a
// missing item, until it is stored again; also in later runs. One never
// stored is simply missing.
TEST(ZTFileKeychainBackend, ASecretLostWithTheStoreIsAFailureUntilStoredAgain)
{
    const QString ada = QStringLiteral("ada");
    const QString bob = QStringLiteral("bob");
    const QString work = QStringLiteral("1/work");
    const QString home = QStringLiteral("2/home");
    // "ok:<secret>", "lost" or "missing".
    const auto readOf = [](ZTFileKeychainBackend &store, const QString &user,
                            const QString &account) {
        const ZTKeychainRead read = store.read(user, account);
        // Only a failure marked lost and not locked counts as lost here. Other failures get a text
        // that no case expects, so a wrong kind shows up as a mismatch.
        if (read.failure)
            return read.failure->lost && !read.failure->locked ? QStringLiteral("lost")
                                                               : QStringLiteral("other failure");
        return read.password ? QStringLiteral("ok:") + *read.password : QStringLiteral("missing");
    };
    struct Case {
        const char *what;
        std::function<void(const QString &path)> write;
        // Read in the run that finds the damage, then in the next run.
        QString adaFirst, bobFirst, adaNext, bobNext;
    };
    // How much is lost depends on the damage. When the whole file is unreadable, nothing tells
    // which items it held, so bob reads as lost too, though he was never stored. When a single
    // value has the wrong type, only ada's is lost and bob is plainly missing.
    const Case cases[] = {
        {"a file that is no property list",
            [](const QString &path) {
                // An ASSERT in here returns from this lambda only, not from the test; the loop
                // then goes on to its reads.
                ASSERT_TRUE(ZTWriteTestFile(path, "<?xml version=\"1.0\"?><plist><dict><key>w"));
            },
            QStringLiteral("lost"), QStringLiteral("lost"), QStringLiteral("lost"),
            QStringLiteral("lost")},
        {"a value that is no password",
            [&](const QString &path) {
                // The map is nested by account and then by user, the other way round from the
                // arguments of read. The value is a byte array where the store expects text.
                ASSERT_TRUE(ZTPropertyList::write(path,
                    QVariantMap {{work, QVariantMap {{ada, QByteArray("data")}}}},
                    ZTAtomicFile::ownerOnly));
            },
            QStringLiteral("lost"), QStringLiteral("missing"), QStringLiteral("lost"),
            QStringLiteral("missing")},
        {"a sound file",
            [&](const QString &path) {
                ASSERT_TRUE(ZTPropertyList::write(path,
                    QVariantMap {{work, QVariantMap {{ada, kSecret}}}}, ZTAtomicFile::ownerOnly));
            },
            QStringLiteral("ok:") + kSecret, QStringLiteral("missing"),
            QStringLiteral("ok:") + kSecret, QStringLiteral("missing")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZTTestHome testHome;
        const QString path = testHome.filePath(QStringLiteral("Keychain.plist"));
        c.write(path);
        {
            ZTFileKeychainBackend store(path);
            EXPECT_EQ(readOf(store, ada, work), c.adaFirst);
            EXPECT_EQ(readOf(store, bob, home), c.bobFirst);
            // A failed read must not carry a password beside its failure, so anything but an ok
            // case has to come out empty.
            EXPECT_EQ(store.read(ada, work).password.value_or(QString()),
                c.adaFirst.startsWith(QStringLiteral("ok:")) ? kSecret : QString());
        }
        {
            // The first instance has already dealt with the damage, so this one can report a loss
            // only if that was recorded on disk.
            ZTFileKeychainBackend store(path);
            EXPECT_EQ(readOf(store, ada, work), c.adaNext);
            EXPECT_EQ(readOf(store, bob, home), c.bobNext);
            // Entered again: known from then on, in this run and the next.
            ASSERT_TRUE(ZTStored(store.store(QStringLiteral("again"), ada, work)));
            EXPECT_EQ(readOf(store, ada, work), QStringLiteral("ok:again"));
            // An account removed takes its mark with it.
            ASSERT_TRUE(store.remove(bob, home));
            EXPECT_EQ(readOf(store, bob, home), QStringLiteral("missing"));
        }
        // A third instance shows that both the new secret and the end of bob's loss were written
        // to the file and were not just held in memory.
        ZTFileKeychainBackend store(path);
        EXPECT_EQ(readOf(store, ada, work), QStringLiteral("ok:again"));
        EXPECT_EQ(readOf(store, bob, home), QStringLiteral("missing"));
    }
}

// A secret marked as held by a keyring that no longer answers is unreachable,
// not missing; a new one stored for it (the user's, typed with no keyring) is
// kept in the file, readable by the user alone, the mark goes, and whoever
// shows notices learns which item went to the file.
TEST(ZTFileKeychainBackend, ASecretStoredOverAKeyringMarkIsKeptAndTheMarkGoes)
{
    ZTTestHome home;
    const QString user = QStringLiteral("anna");
    const QString account = QStringLiteral("uid/time.example.com");
    QVariantList told;
    // Registered before the store, since that is when the notice is posted. The list it fills is
    // declared earlier and so outlives the observer.
    const ZTNotificationObserver observer = ZTNotificationCenter::defaultCenter().addObserver(
        ZTFileKeychainBackend::StoredInPlaceOfKeyringNotification,
        [&](const ZTNotification &note) { told.append(note.userInfo); });
    {
        ZTFileKeychainBackend backend;
        // The mark has to be made first: without it the read below would find the item missing and
        // give no failure.
        backend.noteHeldByKeyring(user, account);
        const ZTKeychainRead unreachable = backend.read(user, account);
        ASSERT_TRUE(unreachable.failure);
        // This kind of failure is told apart from a lost one, because the secret may still exist
        // in the keyring.
        EXPECT_TRUE(unreachable.failure->absent);
        EXPECT_TRUE(ZTStored(backend.store(kSecret, user, account)));
    }
    const QString path = ZTFileKeychainBackend::defaultFilePath();
    EXPECT_EQ(fileMode(path), mode_t(0600));
    // The mark must be gone from the file itself; if it stayed, a later run could still take the
    // item for one held by the keyring.
    EXPECT_FALSE(ZTReadTestFile(path).contains("ZTKeyringSecrets"));
    EXPECT_EQ(ZTFileKeychainBackend().read(user, account).password, kSecret);
    // Exactly one notice is expected, naming the account and the user. The whole map is compared,
    // so a secret added to it would fail the test.
    EXPECT_EQ(told,
        (QVariantList {QVariantMap {{QStringLiteral("account"), account},
            {QStringLiteral("user"), user}}}));
}

} // namespace ZTFileKeychainBackendTestFile
} // namespace
