#include "ZTX11TestClient.h"
#include "core/integrations/ZTAuthentication.h"
#include "core/integrations/ZTIntegration.h"
#include "core/integrations/ZTVekIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "preferences/ZTKeyboardShortcutManager.h"
#include "shortcut_recorder/SRModifierFlags.h"
#include "shortcut_recorder/SRRecorderCell.h"
#include "support/ZTFakeServer.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestHome.h"
#include "support/ZTTestKeyring.h"
#include "support/ZTXvfb.h"
#include "ztcore/ZTFileKeychainBackend.h"
#include "ztcore/ZTKeychainAccess.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPropertyList.h"
#include "ztcore/ZTUserDefaults.h"
#include "ztcore/platform/ZTSecretServiceKeychainBackend.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {
namespace ZTApplicationEndTestFile {

namespace {

// Long enough for a slow machine to start the program under the sanitizers.
constexpr int kStartMilliseconds = 60000;
// What a session manager grants a program to end.
constexpr qint64 kQuitMilliseconds = 5000;
// The old program took 25 s and more: well past what the quit may take.
constexpr int kEndMilliseconds = 20000;

const QString kPassword = QStringLiteral("ada-secret-in-the-file");

bool waitFor(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// The program as a user starts it, in this test's home (the XDG folders are
// inherited) and on the given platform, logging to its file.
class Vek {
public:
    explicit Vek(const QProcessEnvironment &changes)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VEK_DEBUG_LOG"), QStringLiteral("1"));
        for (const QString &name : changes.keys())
            environment.insert(name, changes.value(name));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_launchesBefore = ZTLogFileText().count(QStringLiteral("Vek is up"));
        m_process.start(QStringLiteral(VEK_EXECUTABLE), {});
    }
    ~Vek()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kEndMilliseconds);
        }
    }

    bool waitUntilUp()
    {
        return m_process.waitForStarted(kStartMilliseconds)
            && waitFor(
                [this] {
                    return m_process.state() == QProcess::Running
                        && ZTLogFileText().count(QStringLiteral("Vek is up")) > m_launchesBefore;
                },
                kStartMilliseconds);
    }
    void signal(int signalNumber) { ::kill(pid_t(m_process.processId()), signalNumber); }
    bool waitForEnd() { return m_process.waitForFinished(kEndMilliseconds); }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    QString errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    int m_launchesBefore = 0;
};

// Sends SIGTERM: whether the program ended at all; that it ended normally and
// within what a session manager grants is checked.
bool endsOnSIGTERMInTime(Vek &vek)
{
    QElapsedTimer timer;
    timer.start();
    vek.signal(SIGTERM);
    const bool ended = vek.waitForEnd();
    const qint64 took = timer.elapsed();
    EXPECT_TRUE(ended) << "still running after " << took << " ms";
    EXPECT_LT(took, kQuitMilliseconds);
    EXPECT_EQ(vek.exitStatus(), QProcess::NormalExit);
    return ended;
}

QProcessEnvironment changes(std::initializer_list<std::pair<const char *, QString>> values)
{
    QProcessEnvironment environment;
    for (const auto &[name, value] : values)
        environment.insert(QString::fromLatin1(name), value);
    return environment;
}

QVariantMap storedPreferences()
{
    return ZTPropertyList::read(ZTUserDefaults::standard().filePath()).value.toMap();
}

// Nothing on the screen to wait for: the release notes were shown before.
void markReleaseNotesShown()
{
    ZTUserDefaults::standard().setValue(QStringLiteral("ZTReleaseNotes847"), true);
    ASSERT_TRUE(ZTUserDefaults::standard().synchronize());
}

// An account of the generic protocol at the address, its password stored where
// the keychain back end keeps it; its one project is the current one.
std::shared_ptr<ZTIntegration> addAccount(
    const QString &address, std::shared_ptr<ZTKeychainBackend> keychain)
{
    ZTKeychainAccess::sharedAccess().setBackend(std::move(keychain));
    QVariantMap stored = ZTPropertyList::fromData(
        ZTFixture(QStringLiteral("GenericAddressBased/stored-account.plist")))
                             .value.toMap();
    stored.insert(QStringLiteral("QVIntegrationAddress"), address);
    const auto account = ZTIntegration::integrationWithDictionary(stored);
    if (!account || !account->authentication() || account->availableProjects().isEmpty())
        return nullptr;
    account->authentication()->setValueForKey(QStringLiteral("password"), kPassword);
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    center.addIntegration(account);
    center.setCurrentProject(account->availableProjects().first());
    center.save();
    return account;
}

// The same whose password waits in the file for the keyring to take it, as
// saved while no keyring answered.
std::shared_ptr<ZTIntegration> addAccountWithItsPasswordInTheFile()
{
    // Nothing listens there: a synchronization ends at once.
    return addAccount(QStringLiteral("127.0.0.1:1"), std::make_shared<ZTFileKeychainBackend>());
}

bool passwordIsInTheFile()
{
    return ZTReadTestFile(ZTFileKeychainBackend::defaultFilePath()).contains(kPassword.toUtf8());
}

// The time the accounts file holds for the account's project.
qint64 storedProjectTime(const ZTIntegration &account)
{
    const QVariantMap database =
        ZTPropertyList::read(ZTIntegrationCenter::shared().databasePath()).value.toMap();
    const QVariantList projects = database.value(account.integrationID())
                                      .toMap()
                                      .value(QStringLiteral("QVIntegrationCachedProjects"))
                                      .toList();
    return projects.value(0).toMap().value(ZTIntegrationProjectTimeKey).toLongLong();
}

} // namespace

// Control-Option-K starts the timer.
void storeTheTimersHotKey()
{
    SRRecorderCell cell;
    cell.setAutosaveName(
        ZTKeyboardShortcutManager::autosaveName(ZTKeyboardShortcutManager::HotKey::toggleTimer));
    cell.setKeyCombo({SRCocoaFlag::control | SRCocoaFlag::option, 40});
    ASSERT_TRUE(ZTUserDefaults::standard().synchronize());
}

// The session bus hangs (its daemon stopped) as the session ends: the program
// still ends within a few seconds of SIGTERM, its files written, and the
// password the keyring was to take from the file stays there whole. A running
// timer's stop, which saves its account, asks the keychain nothing either.
TEST(ZTApplicationEnd, AHungSessionBusDoesNotHoldTheQuit)
{
    for (const bool timerRuns : {false, true}) {
        SCOPED_TRACE(timerRuns ? "timer running" : "timer stopped");
        ZTTestKeyring keyring;
        ASSERT_TRUE(keyring.problem().isEmpty()) << keyring.problem().toStdString();
        ZTXvfb display;
        std::string name;
        if (timerRuns) {
            std::string error;
            name = display.start(error);
            ASSERT_FALSE(name.empty()) << error;
            storeTheTimersHotKey();
        }
        markReleaseNotesShown();
        const auto account = addAccountWithItsPasswordInTheFile();
        ASSERT_TRUE(account);
        ASSERT_TRUE(passwordIsInTheFile());

        Vek vek(timerRuns ? changes({{"QT_QPA_PLATFORM", QStringLiteral("xcb")},
                    {"DISPLAY", QString::fromStdString(name)}})
                          : changes({{"QT_QPA_PLATFORM", QStringLiteral("offscreen")}}));
        ASSERT_TRUE(vek.waitUntilUp()) << vek.errors().toStdString();
        if (timerRuns) {
            ZTX11TestClient client(name.c_str());
            ASSERT_TRUE(client.isConnected());
            client.type(45, {ZTX11TestClient::controlKey, ZTX11TestClient::altKey});
            // The timer counts whole seconds.
            QThread::msleep(1500);
        }
        const QString logBefore = ZTLogFileText();
        ASSERT_TRUE(keyring.pauseBus());
        const bool ended = endsOnSIGTERMInTime(vek);
        keyring.resumeBus();
        ASSERT_TRUE(ended);
        EXPECT_EQ(vek.exitCode(), 0) << vek.errors().toStdString();

        // What this launch's quit logged.
        const QString log = ZTLogFileText().mid(logBefore.size());
        EXPECT_TRUE(log.contains(QStringLiteral("Saving before quitting")));
        EXPECT_TRUE(log.contains(QStringLiteral("the keyring did not answer in time")));
        EXPECT_TRUE(storedPreferences().contains(QStringLiteral("ZTMainWindowIsVisible")));
        EXPECT_TRUE(passwordIsInTheFile());
        // Not lost, so nothing tells the user it was.
        EXPECT_FALSE(log.contains(QStringLiteral("quitting with a password not stored")));
        if (timerRuns) {
            EXPECT_GE(storedProjectTime(*account), 1);
        }
        ZTIntegrationCenter::shared().removeIntegration(account);
    }
}

// The keyring that keeps the account's password hangs (its daemon stopped) as
// the program starts: the program is up within a few seconds all the same, says
// which password it could not read, never sends the account's user without
// it, and still ends within a few seconds of SIGTERM, waiting on the keyring once.
TEST(ZTApplicationEnd, AHungKeyringHoldsNeitherTheLaunchNorTheQuit)
{
    // The launch's own time under the sanitizers, and a few seconds for the keyring.
    constexpr qint64 kLaunchMilliseconds = 12000;
    ZTTestKeyring keyring;
    ASSERT_TRUE(keyring.problem().isEmpty()) << keyring.problem().toStdString();
    markReleaseNotesShown();
    ZTFakeServer server(ZTFakeServer::Scheme::http);
    server.on(QStringLiteral("GET"), QStringLiteral("/api/"),
        ZTFakeResponse::json(R"({"projects": [{"id": 17, "name": "Website"}]})"));
    const auto account = addAccount(QStringLiteral("127.0.0.1:%1/api").arg(server.port()),
        std::make_shared<ZTSecretServiceKeychainBackend>(
            std::make_shared<ZTFileKeychainBackend>()));
    ASSERT_TRUE(account);
    ASSERT_FALSE(passwordIsInTheFile());
    ASSERT_TRUE(keyring
                    .secretTool({QStringLiteral("search"), QStringLiteral("username"),
                        QStringLiteral("ada")})
                    .contains(kPassword));

    ASSERT_TRUE(keyring.pauseDaemon());
    QElapsedTimer timer;
    timer.start();
    const QString logBefore = ZTLogFileText();
    Vek vek(changes({{"QT_QPA_PLATFORM", QStringLiteral("offscreen")}}));
    ASSERT_TRUE(vek.waitUntilUp()) << vek.errors().toStdString();
    EXPECT_LT(timer.elapsed(), kLaunchMilliseconds);

    const bool ended = endsOnSIGTERMInTime(vek);
    keyring.resumeDaemon();
    ASSERT_TRUE(ended);
    // The launch went without it, and the quit cut its second reading short.
    EXPECT_TRUE(ZTLogFileText().mid(logBefore.size()).contains(QStringLiteral(
        "could not read the password for account \"")));
    EXPECT_TRUE(ZTLogFileText().mid(logBefore.size()).contains(
        QStringLiteral("the keyring did not answer in time")));
    // The quit waited on the keyring once, for the synchronization's reading: its
    // save does not ask the keyring that did not answer again.
    const QString save = ZTLogFileText().mid(logBefore.size()).section(
        QStringLiteral("Saving before quitting"), 1);
    EXPECT_FALSE(save.contains(QStringLiteral("could not read the password")))
        << save.toStdString();
    for (const ZTFakeRequest &request : server.requests()) {
        const auto credentials = request.basicCredentials();
        EXPECT_TRUE(credentials && credentials->second == kPassword)
            << "sent "
            << (credentials ? credentials->first + u':' + credentials->second
                            : QStringLiteral("no credentials"))
                   .toStdString();
    }
    ZTIntegrationCenter::shared().removeIntegration(account);
}

// The X server ends under the running timer: Qt ends the program at once, and
// the time it ran is saved first.
TEST(ZTApplicationEnd, TheRunningTimeIsSavedWhenTheDisplayGoesAway)
{
    // A bus of its own: another test's program must not answer as this one's.
    ZTTestKeyring keyring;
    ASSERT_TRUE(keyring.problem().isEmpty()) << keyring.problem().toStdString();
    ZTXvfb display;
    std::string error;
    const std::string name = display.start(error);
    ASSERT_FALSE(name.empty()) << error;

    markReleaseNotesShown();
    storeTheTimersHotKey();
    const auto account = addAccountWithItsPasswordInTheFile();
    ASSERT_TRUE(account);
    ASSERT_EQ(storedProjectTime(*account), 0);

    // Ended by exit() from deep inside, the program leaves its objects behind.
    Vek vek(changes(
        {{"QT_QPA_PLATFORM", QStringLiteral("xcb")}, {"DISPLAY", QString::fromStdString(name)},
            {"ASAN_OPTIONS", QStringLiteral("detect_leaks=0")}}));
    ASSERT_TRUE(vek.waitUntilUp()) << vek.errors().toStdString();
    {
        ZTX11TestClient client(name.c_str());
        ASSERT_TRUE(client.isConnected());
        client.type(45, {ZTX11TestClient::controlKey, ZTX11TestClient::altKey});
    }
    // The timer counts whole seconds.
    QThread::msleep(1500);
    display.stop();
    ASSERT_TRUE(vek.waitForEnd());
    const QString errors = vek.errors();
    EXPECT_NE(vek.exitCode(), 0);
    EXPECT_FALSE(errors.contains(QStringLiteral("ERROR: AddressSanitizer"))
        || errors.contains(QStringLiteral("runtime error")))
        << errors.toStdString();

    EXPECT_TRUE(ZTLogFileText().contains(QStringLiteral("Saving before quitting")));
    EXPECT_GE(storedProjectTime(*account), 1) << errors.toStdString();
}

} // namespace ZTApplicationEndTestFile
} // namespace
