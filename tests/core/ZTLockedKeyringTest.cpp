#include "ZTTestIntegrations.h"
#include "integrations/ZTServiceTestCase.h"

#include "core/integrations/ZTUsernamePasswordAPITokenAuthentication.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/address_based/GenericAddressBased/ZTGenericAddressBasedIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTProcessEvents.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestKeyring.h"

#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTFileKeychainBackend.h"
#include "ztcore/ZTInMemoryKeychainBackend.h"
#include "ztcore/ZTKeychainAccess.h"
#include "ztcore/ZTNotificationCenter.h"
#include "ztcore/ZTPendingNotice.h"
#include "ztcore/ZTPropertyList.h"
#include "ztcore/ZTUserDefaults.h"
#include "ztcore/platform/ZTSecretServiceKeychainBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {
namespace ZTLockedKeyringTestFile {

namespace {

const QString kHost = QStringLiteral("time.example.com");
const QString kName = QStringLiteral("My Redmine Account");
const QString kUser = QStringLiteral("anna");
const QString kStored = QStringLiteral("stored-s3cret");
const QString kTyped = QStringLiteral("typed-s3cret");

// The answer to an alert that must say the message.
ZTScriptedAlertAnswer expecting(const QString &message)
{
    ZTScriptedAlertAnswer answer;
    answer.expectedMessage = message;
    return answer;
}

// An account of the generic protocol on a real keyring of the test's own, which
// the test locks and unlocks as the user would; its server lists no projects to
// the right password and records the credentials of every listing.
class ZTLockedKeyring : public ZTServiceTestCase {
protected:
    ZTLockedKeyring()
    {
        EXPECT_TRUE(keyring.problem().isEmpty()) << keyring.problem().toStdString();
        ZTKeychainAccess::sharedAccess().setBackend(
            std::make_shared<ZTSecretServiceKeychainBackend>());
        server.route(kHost);
        server.on(QStringLiteral("GET"), QStringLiteral("/"), [this](const ZTFakeRequest &request) {
            if (request.basicCredentials() != std::pair {kUser, accepted})
                return ZTFakeResponse::json(R"({"error": "Wrong password."})", 401);
            return ZTFakeResponse::json(R"({"projects": []})");
        });
    }
    ~ZTLockedKeyring() override { ZTKeychainAccess::sharedAccess().setBackend(nullptr); }

    // The account with its password stored, as added through the popover.
    std::shared_ptr<ZTIntegration> storedAccount()
    {
        auto account = newAccount<ZTGenericAddressBasedIntegration>(kHost, kUser, kStored);
        account->setSSLEnabled(true);
        account->setName(kName);
        ZTIntegrationCenter::shared().addIntegration(account);
        return account;
    }
    // What the server was sent with each listing, "user:password" or "none".
    QStringList sentCredentials() const
    {
        QStringList sent;
        for (const ZTFakeRequest &request :
            server.requests(QStringLiteral("GET"), QStringLiteral("/"))) {
            const auto credentials = request.basicCredentials();
            sent.append(credentials ? credentials->first + u':' + credentials->second
                                    : QStringLiteral("none"));
        }
        return sent;
    }
    // The notices the main thread has queued, shown: every answer given.
    void showQueuedNotices()
    {
        EXPECT_TRUE(ZTProcessEventsUntil([&] { return alerts.pendingAnswers() == 0; }));
        QCoreApplication::processEvents();
    }
    // A run the user did not ask for (the timer's, or the one after an edit).
    static void synchronizeUnasked(const ZTIntegrationPtr &account)
    {
        bool ended = false;
        const ZTNotificationObserver observer = ZTNotificationCenter::defaultCenter().addObserver(
            ZTIntegrationCenterSynchronizationDidEndNotification,
            [&](const ZTNotification &) { ended = true; });
        ZTIntegrationCenter::shared().synchronizeIntegrationWhenPossible(account);
        ASSERT_TRUE(ZTProcessEventsUntil([&] { return ended; }, 20000));
    }
    // An account with a token and a password stored, one host per table row.
    static std::shared_ptr<ZTComboTestIntegration> addedTokenAndPasswordAccount(const char *row)
    {
        auto account = ZTIntegration::create<ZTComboTestIntegration>();
        account->setHost(QString::fromLatin1(row).replace(u' ', u'-') + u'.' + kHost);
        const auto credential = account->usernamePasswordAPITokenAuthentication();
        credential->setUsername(kUser);
        credential->setPassword(kStored);
        credential->setAPIToken(QStringLiteral("stored-token"));
        ZTIntegrationCenter::shared().addIntegration(account);
        return account;
    }
    // As the program chooses the keychain: at the first use of a secret in each launch.
    static void newLaunch()
    {
        ZTKeychainAccess::sharedAccess().setBackendFactory(
            [](std::optional<ZTKeychainBackend::Deadline> callsEndBy) {
                return ZTSecretServiceKeychainBackend::preferredBackend(callsEndBy);
            });
    }
    static std::shared_ptr<ZTIntegration> relaunchedAccount()
    {
        ZTRelaunch();
        const auto accounts = ZTIntegrationCenter::shared().integrations();
        return accounts.isEmpty() ? nullptr : accounts.last();
    }
    static bool anyStoredFileHolds(const QString &secret)
    {
        for (const QString &path : {ZTIntegrationCenter::shared().databasePath(),
                 ZTUserDefaults::standard().filePath(), ZTFileKeychainBackend::defaultFilePath()}) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret.toUtf8()))
                return true;
        }
        return false;
    }

    ZTTestKeyring keyring;
    // The password the server takes.
    QString accepted = kStored;
};

} // namespace

// Locked at launch: the user is told once which account it concerns and what to
// do; nothing goes out with the empty password that stands for it, and a run
// the user asks for says why. Unlocked, the next run reads it and sends it.
TEST_F(ZTLockedKeyring, APasswordThatCannotBeReadIsToldAtLaunchAndNeverSentEmpty)
{
    storedAccount();
    ASSERT_TRUE(keyring.lock());
    alerts.enqueue(expecting(QStringLiteral("Vek could not read its stored passwords.")));
    const auto account = relaunchedAccount();
    ASSERT_TRUE(account);
    showQueuedNotices();
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    const QString told = alerts.shownAlerts().first().informativeText;
    EXPECT_TRUE(told.contains(QStringLiteral("The keyring is locked.")) && told.contains(kName))
        << told.toStdString();

    synchronizeUnasked(account);
    EXPECT_EQ(alerts.shownAlerts().size(), 1) << "told once";
    alerts.enqueue(expecting(kName + QStringLiteral(" could not update the project list.")));
    synchronize(account);
    ASSERT_EQ(alerts.shownAlerts().size(), 2);
    EXPECT_TRUE(alerts.shownAlerts().last().informativeText.contains(
        QStringLiteral("nothing was sent. The keyring is locked. Unlock it and try again.")))
        << alerts.shownAlerts().last().informativeText.toStdString();
    EXPECT_TRUE(ZTThrownFailureReason([&] {
        account->loadRemoteProjects();
    }).contains(QStringLiteral("nothing was sent")));
    EXPECT_EQ(sentCredentials(), QStringList());

    ASSERT_TRUE(keyring.unlock());
    synchronize(account);
    EXPECT_EQ(alerts.shownAlerts().size(), 2);
    EXPECT_EQ(sentCredentials(), QStringList {kUser + u':' + kStored});
}

// The keyring that took the password is not there at the next launch (its
// daemon ended, or no session bus at all): the empty field that stands for the
// password is never sent, and the user is told that no keyring answers rather
// than to check the password. A password typed meanwhile is the user's word:
// kept in the file, readable by the user alone, in place of the keyring's mark,
// told, and sent from then on, also by later launches without a keyring. A
// keyring back later takes it from the file, over its own older copy.
TEST_F(ZTLockedKeyring, APasswordInAKeyringGoneAtLaunchIsNeverSentEmpty)
{
    const struct {
        const char *what;
        std::function<void(ZTTestKeyring &)> away;
        std::function<bool(ZTTestKeyring &)> back;
        // What the launch and a run the user asks for say, after the account's name.
        const char *told;
        const char *failure;
    } rows[] = {
        {"the keyring daemon ended", [](ZTTestKeyring &ring) { ring.stop(); },
            [](ZTTestKeyring &ring) { return ring.start(); },
            "No keyring answers, and it keeps these passwords. Vek asks it again at the next "
            "synchronization",
            "nothing was sent. No keyring answers"},
        // Last: the bus a process was started with stays its bus, so none comes up later,
        // and only a restart helps.
        {"no session bus", [](ZTTestKeyring &ring) { ring.hideBus(); }, {},
            "Vek was started without a session bus, so no keyring answers, and one keeps these "
            "passwords. Start Vek again once a keyring runs",
            "nothing was sent. Vek was started without a session bus"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const qsizetype sentBefore = sentCredentials().size();
        newLaunch();
        storedAccount();
        ASSERT_FALSE(anyStoredFileHolds(kStored));
        row.away(keyring);

        newLaunch();
        alerts.enqueue(expecting(QStringLiteral("Vek could not read its stored passwords.")));
        const qsizetype shown = alerts.shownAlerts().size();
        const auto account = relaunchedAccount();
        ASSERT_TRUE(account);
        showQueuedNotices();
        ASSERT_EQ(alerts.shownAlerts().size(), shown + 1);
        const QString told = alerts.shownAlerts().last().informativeText;
        EXPECT_TRUE(told.contains(QString::fromUtf8(row.told)) && told.contains(kName))
            << told.toStdString();

        synchronizeUnasked(account);
        alerts.enqueue(expecting(kName + QStringLiteral(" could not update the project list.")));
        synchronize(account);
        ASSERT_EQ(alerts.shownAlerts().size(), shown + 2);
        const QString failure = alerts.shownAlerts().last().informativeText;
        EXPECT_TRUE(failure.contains(QString::fromUtf8(row.failure))) << failure.toStdString();
        EXPECT_FALSE(failure.contains(QStringLiteral("Check its password")))
            << failure.toStdString();
        EXPECT_EQ(sentCredentials().mid(sentBefore), QStringList());

        // Typed while no keyring answers (Edit Account): kept in the file.
        account->authentication()->setValueForKey(QStringLiteral("password"), kTyped);
        accepted = kTyped;
        alerts.enqueue(expecting(
            QStringLiteral("Vek keeps the password of ") + kName + QStringLiteral(" in a file.")));
        account->save();
        showQueuedNotices();
        ASSERT_EQ(alerts.shownAlerts().size(), shown + 3);
        const QString path = ZTFileKeychainBackend::defaultFilePath();
        EXPECT_TRUE(ZTReadTestFile(path).contains(kTyped.toUtf8()));
        EXPECT_FALSE(ZTReadTestFile(path).contains("ZTKeyringSecrets")) << "the mark is gone";
        EXPECT_EQ(QFileInfo(path).permissions().toInt() & 0x0077, 0);
        synchronizeUnasked(account);
        EXPECT_EQ(sentCredentials().mid(sentBefore), (QStringList {kUser + u':' + kTyped}));

        // The next launch, still without a keyring, reads it and says nothing.
        newLaunch();
        const auto again = relaunchedAccount();
        ASSERT_TRUE(again);
        showQueuedNotices();
        EXPECT_EQ(alerts.shownAlerts().size(), shown + 3);
        synchronizeUnasked(again);
        EXPECT_EQ(sentCredentials().mid(sentBefore),
            (QStringList {kUser + u':' + kTyped, kUser + u':' + kTyped}));

        if (!row.back) {
            keyring.showBus();
            ZTIntegrationCenter::shared().removeIntegration(again);
            accepted = kStored;
            continue;
        }
        ASSERT_TRUE(row.back(keyring)) << keyring.problem().toStdString();
        newLaunch();
        const auto relaunched = relaunchedAccount();
        ASSERT_TRUE(relaunched);
        synchronizeUnasked(relaunched);
        EXPECT_EQ(sentCredentials().mid(sentBefore).last(), kUser + u':' + kTyped);

        accepted = kStored;
        ZTIntegrationCenter::shared().removeIntegration(relaunched);
    }
}

// No password where the account needs one: a home of the previous build (its
// file emptied by the move into the keyring, without marks), marks damaged by
// hand, or the item cleared from a running keyring behind Vek's back. Nothing
// goes out with an empty password: the launch names the account and says why,
// a run the user asks for says it again, and each run reads the keychain again.
TEST_F(ZTLockedKeyring, APasswordThatIsNotThereIsNeverSentEmpty)
{
    const QString noKeyring = QStringLiteral("No keyring answers, and the file");
    const QString noneStored = QStringLiteral("No password or token is stored for them");
    const QVariantMap otherUsersMark {
        {QStringLiteral("account"), QVariant(QStringLiteral("elsewhere/") + kHost)},
        {QStringLiteral("user"), QVariant(QStringLiteral("bob"))}};
    const struct {
        const char *what;
        // The keychain file as the launch finds it; none: as the account left it.
        std::optional<QVariantMap> file;
        const QString &told;
    } rows[] = {
        // First, while the keyring runs: it answers without the item.
        {"the item cleared from the running keyring", std::nullopt, noneStored},
        // Then with the keyring stopped.
        {"a home of the previous build", QVariantMap {}, noKeyring},
        {"marks that are a string",
            QVariantMap {{QStringLiteral("ZTKeyringSecrets"), QVariant(kUser)}}, noKeyring},
        {"marks of the wrong types",
            QVariantMap {{QStringLiteral("ZTKeyringSecrets"),
                QVariantList {42, kUser, QVariantMap {{QStringLiteral("account"), 7}}}}},
            noKeyring},
        {"another user's mark",
            QVariantMap {{QStringLiteral("ZTKeyringSecrets"), QVariantList {otherUsersMark}}},
            noKeyring},
    };
    newLaunch();
    auto account = storedAccount();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        if (!row.file) {
            keyring.secretTool({QStringLiteral("clear"), QStringLiteral("username"), kUser});
        } else {
            ASSERT_TRUE(ZTPropertyList::write(
                ZTFileKeychainBackend::defaultFilePath(), *row.file, ZTAtomicFile::ownerOnly));
        }
        newLaunch();
        alerts.enqueue(expecting(QStringLiteral("Vek could not read its stored passwords.")));
        const qsizetype shown = alerts.shownAlerts().size();
        account = relaunchedAccount();
        ASSERT_TRUE(account);
        showQueuedNotices();
        ASSERT_EQ(alerts.shownAlerts().size(), shown + 1);
        const QString told = alerts.shownAlerts().last().informativeText;
        EXPECT_TRUE(told.contains(row.told) && told.contains(kName)) << told.toStdString();

        synchronizeUnasked(account);
        alerts.enqueue(expecting(kName + QStringLiteral(" could not update the project list.")));
        synchronize(account);
        ASSERT_EQ(alerts.shownAlerts().size(), shown + 2);
        const QString failure = alerts.shownAlerts().last().informativeText;
        EXPECT_TRUE(failure.contains(QStringLiteral("nothing was sent")))
            << failure.toStdString();
        EXPECT_EQ(sentCredentials(), QStringList());

        if (!row.file) {
            // Entered again, into the keyring, which then stops.
            account->authentication()->setValueForKey(QStringLiteral("password"), kStored);
            account->save();
            keyring.stop();
        }
    }
    // The keyring that keeps it comes back: the next run reads and sends it.
    ASSERT_TRUE(keyring.start()) << keyring.problem().toStdString();
    synchronizeUnasked(account);
    EXPECT_EQ(sentCredentials(), QStringList {kUser + u':' + kStored});
}

// A keyring too slow for the launch's bound with many accounts: each secret is
// read again in the background at once and its account synchronized, without
// a restart and without a word to the user.
TEST_F(ZTLockedKeyring, EveryAccountASlowKeyringGivesAfterTheLaunchIsSynchronizedUntold)
{
    constexpr int kAccounts = 80;
    // Answers no read in time on the UI thread, where the launch reads; any
    // other read at once.
    class SlowAtLaunch : public ZTInMemoryKeychainBackend {
    public:
        ZTKeychainRead read(const QString &username, const QString &account) override
        {
            if (ZTIsMainThread())
                return {std::nullopt,
                    ZTKeychainFailure {false, QStringLiteral("the keyring did not answer in time")}};
            return ZTInMemoryKeychainBackend::read(username, account);
        }
    };
    ZTKeychainAccess::sharedAccess().setBackend(std::make_shared<SlowAtLaunch>());
    for (int i = 0; i < kAccounts; ++i) {
        auto account = newAccount<ZTGenericAddressBasedIntegration>(kHost, kUser, kStored);
        account->setSSLEnabled(true);
        account->setName(kName + u' ' + QString::number(i));
        ZTIntegrationCenter::shared().addIntegration(account);
    }

    ZTRelaunch();
    ASSERT_EQ(ZTIntegrationCenter::shared().integrations().size(), kAccounts);
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return sentCredentials().size() >= kAccounts; }, 60000))
        << sentCredentials().size() << " of " << kAccounts << " synchronized";
    EXPECT_EQ(sentCredentials(), QStringList(kAccounts, kUser + u':' + kStored));
    ASSERT_TRUE(ZTProcessEventsUntil(
        [] { return !ZTIntegrationCenter::shared().synchronizationIsInProgress(); }, 20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(alerts.shownAlerts().size(), 0);
}

// The keyring is gone at launch and comes back while Vek runs: the next
// synchronization reads it and sends the password it keeps.
TEST_F(ZTLockedKeyring, AKeyringThatComesUpLaterIsUsedWithoutARestart)
{
    ZTKeychainAccess::sharedAccess().setBackendFactory(
        [](std::optional<ZTKeychainBackend::Deadline> callsEndBy) {
            return ZTSecretServiceKeychainBackend::preferredBackend(callsEndBy);
        });
    storedAccount();
    keyring.stop();
    ZTKeychainAccess::sharedAccess().setBackendFactory(
        [](std::optional<ZTKeychainBackend::Deadline> callsEndBy) {
            return ZTSecretServiceKeychainBackend::preferredBackend(callsEndBy);
        });
    alerts.enqueueButton(0);
    const auto account = relaunchedAccount();
    ASSERT_TRUE(account);
    showQueuedNotices();
    synchronizeUnasked(account);
    EXPECT_EQ(sentCredentials(), QStringList());

    ASSERT_TRUE(keyring.start()) << keyring.problem().toStdString();
    synchronizeUnasked(account);
    EXPECT_EQ(sentCredentials(), QStringList {kUser + u':' + kStored});
}

// A password typed while the keyring is locked is used, told once as not
// stored, and stored at the first save once the keyring is unlocked; never in a
// file.
TEST_F(ZTLockedKeyring, APasswordTypedWhileLockedIsUsedToldAndStoredOnceUnlocked)
{
    const auto account = storedAccount();
    ASSERT_TRUE(keyring.lock());
    account->authentication()->setValueForKey(QStringLiteral("password"), kTyped);
    accepted = kTyped;
    alerts.enqueue(
        expecting(QStringLiteral("Vek could not store the password of ") + kName + u'.'));
    account->save();
    account->save();
    showQueuedNotices();
    ASSERT_EQ(alerts.shownAlerts().size(), 1) << "told once";
    EXPECT_TRUE(alerts.shownAlerts().first().informativeText.contains(
        QStringLiteral("The keyring is locked. Vek uses the password you entered")));
    synchronizeUnasked(account);
    EXPECT_EQ(sentCredentials(), QStringList {kUser + u':' + kTyped});
    EXPECT_FALSE(anyStoredFileHolds(kTyped));

    ASSERT_TRUE(keyring.unlock());
    account->save();
    showQueuedNotices();
    EXPECT_EQ(alerts.shownAlerts().size(), 1);
    const auto relaunched = relaunchedAccount();
    ASSERT_TRUE(relaunched);
    EXPECT_EQ(relaunched->usernamePasswordAuthentication()->password(), kTyped);
    EXPECT_FALSE(anyStoredFileHolds(kTyped));
}

// Still locked when Vek quits: the typed password goes with the program, which
// the next launch says; the stored one stays, and no file ever holds either.
TEST_F(ZTLockedKeyring, APasswordStillNotStoredAtQuitIsToldAtTheNextLaunch)
{
    const auto account = storedAccount();
    ASSERT_TRUE(keyring.lock());
    account->authentication()->setValueForKey(QStringLiteral("password"), kTyped);
    alerts.enqueueButton(0);
    account->save();
    showQueuedNotices();
    ZTIntegrationCenter::shared().saveOnTermination();
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_FALSE(anyStoredFileHolds(kTyped));
    EXPECT_FALSE(anyStoredFileHolds(kStored));

    ASSERT_TRUE(keyring.unlock());
    const auto relaunched = relaunchedAccount();
    ASSERT_TRUE(relaunched);
    ZTPendingNotice::resetForTesting();
    alerts.enqueue(
        expecting(QStringLiteral("Vek could not store the password of ") + kName + u'.'));
    ZTPendingNotice::tellLeftFromEarlierRuns();
    ASSERT_EQ(alerts.shownAlerts().size(), 2);
    EXPECT_TRUE(alerts.shownAlerts().last().informativeText.contains(
        QStringLiteral("was lost when Vek quit: enter it again with Edit Account")))
        << alerts.shownAlerts().last().informativeText.toStdString();
    EXPECT_EQ(relaunched->usernamePasswordAuthentication()->password(), kStored);
}

// A keychain whose stores are cut short by the deadline once told to: the call
// went out, so the keyring may still carry it out.
class ZTCutShortKeychainBackend : public ZTInMemoryKeychainBackend {
public:
    std::optional<ZTKeychainFailure> store(
        const QString &password, const QString &username, const QString &account) override
    {
        if (!cutShort)
            return ZTInMemoryKeychainBackend::store(password, username, account);
        ZTKeychainFailure failure {false, QStringLiteral("the keyring did not answer in time")};
        failure.cutShort = true;
        return failure;
    }
    bool cutShort = false;
};

// A password typed just before the quit whose store the quit's deadline cut short:
// the keyring may take it after all, so the next launch says it may not be stored,
// never that it was lost.
TEST_F(ZTLockedKeyring, APasswordCutShortAtQuitIsNotToldAsLost)
{
    const auto backend = std::make_shared<ZTCutShortKeychainBackend>();
    ZTKeychainAccess::sharedAccess().setBackend(backend);
    const auto account = storedAccount();
    account->authentication()->setValueForKey(QStringLiteral("password"), kTyped);
    backend->cutShort = true;
    ZTIntegrationCenter::shared().saveOnTermination();
    EXPECT_FALSE(anyStoredFileHolds(kTyped));

    ZTPendingNotice::resetForTesting();
    alerts.enqueue(
        expecting(QStringLiteral("Vek could not store the password of ") + kName + u'.'));
    ZTPendingNotice::tellLeftFromEarlierRuns();
    ASSERT_FALSE(alerts.shownAlerts().isEmpty());
    const QString told = alerts.shownAlerts().last().informativeText;
    EXPECT_FALSE(told.contains(QStringLiteral("was lost"))) << told.toStdString();
    EXPECT_TRUE(told.contains(
        QStringLiteral("Vek quit before the keyring said whether it took the password")))
        << told.toStdString();
}

// The session bus hangs as Vek quits: the accounts file is written first, the
// keyring gets a moment in all, and the password it was to take from the file
// stays there for the next launch, with nothing said of it as lost.
TEST_F(ZTLockedKeyring, AHungBusAtQuitHoldsItAMomentAndLosesNothing)
{
    const auto keyringTakingFromTheFile = [] {
        ZTKeychainAccess::sharedAccess().setBackend(
            std::make_shared<ZTSecretServiceKeychainBackend>(
                std::make_shared<ZTFileKeychainBackend>()));
    };
    // Saved while no keyring answered.
    ZTKeychainAccess::sharedAccess().setBackend(std::make_shared<ZTFileKeychainBackend>());
    storedAccount();
    keyringTakingFromTheFile();
    const auto account = relaunchedAccount();
    ASSERT_TRUE(account);
    ASSERT_EQ(account->usernamePasswordAuthentication()->password(), kStored);
    const QString renamed = QStringLiteral("Renamed before the quit");
    account->setName(renamed);

    ASSERT_TRUE(keyring.pauseBus());
    QElapsedTimer timer;
    timer.start();
    ZTIntegrationCenter::shared().saveOnTermination();
    const qint64 took = timer.elapsed();
    keyring.resumeBus();
    EXPECT_LT(took, 2500);
    EXPECT_TRUE(
        ZTReadTestFile(ZTIntegrationCenter::shared().databasePath()).contains(renamed.toUtf8()));
    EXPECT_TRUE(
        ZTReadTestFile(ZTFileKeychainBackend::defaultFilePath()).contains(kStored.toUtf8()));
    EXPECT_TRUE(ZTLogFileText().contains(QStringLiteral("the keyring did not answer in time")));

    keyringTakingFromTheFile();
    const auto relaunched = relaunchedAccount();
    ASSERT_TRUE(relaunched);
    EXPECT_EQ(relaunched->usernamePasswordAuthentication()->password(), kStored);
    ZTPendingNotice::resetForTesting();
    ZTPendingNotice::tellLeftFromEarlierRuns();
    for (const auto &told : alerts.shownAlerts())
        EXPECT_FALSE(told.informativeText.contains(QStringLiteral("was lost when Vek quit")))
            << told.informativeText.toStdString();
}

// An account name far longer than the screen shows: each notice about its
// password shows it cut, as the menus and windows do, never whole.
TEST_F(ZTLockedKeyring, NoticesAboutPasswordsShowALongAccountNameCut)
{
    const QString longName = QStringLiteral("My very long Redmine account name ").repeated(40);
    const auto account = storedAccount();
    account->setName(longName);
    const QString shown = account->shownName();
    ASSERT_LT(shown.size(), longName.size());
    const QString notStored = QStringLiteral("Vek could not store the password of ") + shown + u'.';
    const QString notRead = QStringLiteral("Vek could not read its stored passwords.");
    const auto expectCut = [&](const ZTShownAlert &told) {
        const QString words = told.messageText + u' ' + told.informativeText;
        EXPECT_TRUE(words.contains(shown)) << words.left(300).toStdString();
        EXPECT_FALSE(words.contains(longName)) << "the whole name";
    };

    // Typed while locked, then still not stored at the quit.
    ASSERT_TRUE(keyring.lock());
    account->authentication()->setValueForKey(QStringLiteral("password"), kTyped);
    alerts.enqueue(expecting(notStored));
    account->save();
    showQueuedNotices();
    ZTIntegrationCenter::shared().saveOnTermination();
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    expectCut(alerts.shownAlerts().last());

    // The next launch, the keyring still locked: the password lost at the
    // quit, and the stored one that cannot be read.
    alerts.enqueueButton(0);
    alerts.enqueueButton(0);
    ASSERT_TRUE(relaunchedAccount());
    ZTPendingNotice::resetForTesting();
    ZTPendingNotice::tellLeftFromEarlierRuns();
    showQueuedNotices();
    ASSERT_EQ(alerts.shownAlerts().size(), 3);
    QStringList messages;
    for (qsizetype i = 1; i < 3; ++i) {
        const ZTShownAlert &told = alerts.shownAlerts().at(i);
        messages.append(told.messageText);
        expectCut(told);
        if (told.messageText == notRead) {
            EXPECT_TRUE(told.informativeText.contains(QStringLiteral("The keyring is locked.")));
        }
    }
    messages.sort();
    EXPECT_EQ(messages, (QStringList {notRead, notStored}));

    // The keychain file lost every secret: whose to enter again.
    alerts.enqueue(expecting(notRead));
    ZTNotificationCenter::defaultCenter().post(ZTFileKeychainBackend::FileDamagedNotification, {},
        QVariantMap {{QStringLiteral("problem"), QStringLiteral("The file was damaged.")},
            {QStringLiteral("wholeStore"), true}});
    showQueuedNotices();
    ASSERT_EQ(alerts.shownAlerts().size(), 4);
    expectCut(alerts.shownAlerts().last());
    EXPECT_TRUE(alerts.shownAlerts().last().informativeText.endsWith(
        QStringLiteral("Enter the password again for: ") + shown));
}

// A token and password in one item that could not be read at launch: what the
// user did not type again is never written over with the empty field that
// stood for it, once the keyring takes writes again.
TEST_F(ZTLockedKeyring, AnItemThatCouldNotBeReadIsNeverReplacedByEmptyFields)
{
    const struct {
        const char *what;
        QList<std::pair<QString, QString>> typed;
        QString token;
        QString password;
    } rows[] = {
        {"nothing typed", {}, QStringLiteral("stored-token"), kStored},
        {"the password typed", {{QStringLiteral("password"), kTyped}},
            QStringLiteral("stored-token"), kTyped},
        {"both typed",
            {{QStringLiteral("APIToken"), QStringLiteral("typed-token")},
                {QStringLiteral("password"), kTyped}},
            QStringLiteral("typed-token"), kTyped},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const auto account = addedTokenAndPasswordAccount(row.what);
        const QString identifier = account->integrationID();

        ASSERT_TRUE(keyring.lock());
        alerts.enqueueButton(0);
        ZTRelaunch();
        ZTIntegrationCenter::shared();
        showQueuedNotices();
        std::shared_ptr<ZTIntegration> unread;
        for (const auto &candidate : ZTIntegrationCenter::shared().integrations()) {
            if (candidate->integrationID() == identifier)
                unread = candidate;
        }
        ASSERT_TRUE(unread);
        for (const auto &[key, value] : row.typed)
            unread->authentication()->setValueForKey(key, value);
        ASSERT_TRUE(keyring.unlock());
        unread->save();

        ZTRelaunch();
        for (const auto &candidate : ZTIntegrationCenter::shared().integrations()) {
            if (candidate->integrationID() != identifier)
                continue;
            const auto reread = candidate->usernamePasswordAPITokenAuthentication();
            EXPECT_EQ(reread->APIToken(), row.token);
            EXPECT_EQ(reread->password(), row.password);
        }
    }
}

// A keychain file that broke: the passwords it held are lost, not missing.
// Nothing goes out for their accounts, in this run or the next, also after the
// account was saved with its fields empty, until the user enters the password
// again; each run the user asks for says where, and so does a post, which offers
// no "Try Again" that could change nothing.
TEST_F(ZTLockedKeyring, APasswordLostWithADamagedKeychainFileIsNeverSentEmpty)
{
    const auto newLaunch = [] {
        ZTKeychainAccess::sharedAccess().setBackend(std::make_shared<ZTFileKeychainBackend>());
    };
    newLaunch();
    storedAccount();
    ASSERT_TRUE(ZTWriteTestFile(
        ZTFileKeychainBackend::defaultFilePath(), "<?xml version=\"1.0\"?><plist><dict><key>"));
    for (const char *launch : {"the launch that finds the file damaged", "the next launch"}) {
        SCOPED_TRACE(launch);
        const qsizetype before = alerts.shownAlerts().size();
        newLaunch();
        alerts.enqueue(expecting(QStringLiteral("Vek could not read its stored passwords.")));
        const auto account = relaunchedAccount();
        ASSERT_TRUE(account);
        showQueuedNotices();
        ASSERT_EQ(alerts.shownAlerts().size(), before + 1) << "told once";
        EXPECT_TRUE(alerts.shownAlerts().last().informativeText.contains(kName))
            << alerts.shownAlerts().last().informativeText.toStdString();

        synchronizeUnasked(account);
        EXPECT_EQ(sentCredentials(), QStringList());
        alerts.enqueue(expecting(kName + QStringLiteral(" could not update the project list.")));
        synchronize(account);
        ASSERT_EQ(alerts.shownAlerts().size(), before + 2);
        EXPECT_TRUE(alerts.shownAlerts().last().informativeText.contains(
            QStringLiteral("nothing was sent. It was lost with a damaged keychain file. Enter "
                           "the password or token again with Edit Account in the account's "
                           "menu.")))
            << alerts.shownAlerts().last().informativeText.toStdString();
        EXPECT_EQ(sentCredentials(), QStringList());

        const auto node = trackedNode(account, QStringLiteral("Design"), QStringLiteral("1"),
            QStringLiteral("2"), 5400, QStringLiteral("Review"));
        alerts.enqueueText(QStringLiteral("Review"));
        alerts.enqueueButton(0);
        const qsizetype requests = server.requestCount();
        node->postTime();
        EXPECT_EQ(alerts.pendingAnswers(), 0);
        const ZTShownAlert failure = alerts.shownAlerts().last();
        EXPECT_TRUE(failure.messageText.contains(QStringLiteral("Edit Account")))
            << failure.messageText.toStdString();
        EXPECT_FALSE(QString(failure.messageText + failure.informativeText)
                         .contains(QStringLiteral("internet connection")))
            << failure.informativeText.toStdString();
        EXPECT_EQ(failure.buttonTitles, QStringList {QStringLiteral("OK")});
        EXPECT_EQ(node->time(), 5400u);
        EXPECT_EQ(server.requestCount(), requests);
        // Saved as the user leaves it (renamed, say): the empty fields stand for the
        // lost password and are never stored in its place.
        account->setName(kName);
        account->save();
    }

    newLaunch();
    alerts.enqueueButton(0);
    const auto account = relaunchedAccount();
    ASSERT_TRUE(account);
    showQueuedNotices();
    account->authentication()->setValueForKey(QStringLiteral("password"), kStored);
    account->save();
    synchronizeUnasked(account);
    EXPECT_EQ(sentCredentials(), QStringList {kUser + u':' + kStored});
}

// The same loss for accounts that keep a token and a password in one item. Saved
// while the item stays lost, with one of its fields typed again or none, the empty
// field that stands for the other is never written in its place: a later launch
// would read it as the secret and send it. Both typed again, the item is written.
TEST_F(ZTLockedKeyring, AnItemLostWithADamagedKeychainFileIsNeverReplacedByEmptyFields)
{
    const auto newLaunch = [] {
        ZTKeychainAccess::sharedAccess().setBackend(std::make_shared<ZTFileKeychainBackend>());
    };
    const QString typedToken = QStringLiteral("typed-token");
    const struct {
        const char *what;
        QString token;
        QString password;
    } rows[] = {
        {"nothing typed", {}, {}},
        {"the password typed", {}, kTyped},
        {"the token typed", typedToken, {}},
        {"both typed", typedToken, kTyped},
    };
    QStringList identifiers;
    // Each launch tells of the lost items; the accounts as it read them, by row.
    const auto launchTold = [&] {
        newLaunch();
        alerts.enqueue(expecting(QStringLiteral("Vek could not read its stored passwords.")));
        ZTRelaunch();
        QList<ZTIntegrationPtr> accounts(identifiers.size());
        for (const auto &candidate : ZTIntegrationCenter::shared().integrations()) {
            if (const qsizetype row = identifiers.indexOf(candidate->integrationID()); row >= 0)
                accounts[row] = candidate;
        }
        showQueuedNotices();
        return accounts;
    };
    newLaunch();
    for (const auto &row : rows) {
        const auto account = addedTokenAndPasswordAccount(row.what);
        identifiers.append(account->integrationID());
    }
    ASSERT_TRUE(ZTWriteTestFile(
        ZTFileKeychainBackend::defaultFilePath(), "<?xml version=\"1.0\"?><plist><dict><key>"));

    const QList<ZTIntegrationPtr> unreadAccounts = launchTold();
    for (qsizetype i = 0; i < identifiers.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        const ZTIntegrationPtr &unread = unreadAccounts.at(i);
        ASSERT_TRUE(unread);
        ASSERT_TRUE(unread->authentication()->secretReadFailure());
        unread->authentication()->setValueForKey(QStringLiteral("APIToken"), rows[i].token);
        unread->authentication()->setValueForKey(QStringLiteral("password"), rows[i].password);
        // What the user typed again is not stored either, and the user is told.
        const bool typedOne = rows[i].token.isEmpty() != rows[i].password.isEmpty();
        if (typedOne)
            alerts.enqueue(expecting(QStringLiteral(
                "Vek could not store the password of My ZTComboTestIntegration Account.")));
        unread->save();
        showQueuedNotices();
    }

    const QList<ZTIntegrationPtr> rereadAccounts = launchTold();
    for (qsizetype i = 0; i < identifiers.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        const ZTIntegrationPtr &reread = rereadAccounts.at(i);
        ASSERT_TRUE(reread);
        const auto credential = reread->usernamePasswordAPITokenAuthentication();
        const bool typedBoth = !rows[i].token.isEmpty() && !rows[i].password.isEmpty();
        const auto failure = credential->secretReadFailure();
        EXPECT_EQ(failure.has_value(), !typedBoth);
        if (typedBoth) {
            EXPECT_EQ(credential->APIToken(), typedToken);
            EXPECT_EQ(credential->password(), kTyped);
        } else if (failure) {
            EXPECT_TRUE(failure->lost);
            EXPECT_TRUE(credential->APIToken().isEmpty() && credential->password().isEmpty());
        }
    }
}

} // namespace ZTLockedKeyringTestFile
} // namespace
