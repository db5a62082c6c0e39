#include "ZTTestIntegrations.h"

#include "core/ZTHeartBeat.h"
#include "core/integrations/ZTVekIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "core/integrations/helper/ZTProjectPosting.h"

#include "support/ZTHostileFiles.h"
#include "support/ZTProcessEvents.h"
#include "support/ZTScriptedAlertAnswerer.h"
#include "support/ZTSmallFileSizeLimit.h"
#include "support/ZTTestFiles.h"

#include "ztcore/ZTAlertService.h"
#include "ztcore/ZTAtomicFile.h"
#include "ztcore/ZTFileKeychainBackend.h"
#include "ztcore/ZTPaths.h"
#include "ztcore/ZTPendingNotice.h"
#include "ztcore/ZTPropertyList.h"
#include "ztcore/ZTUserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>

namespace {
namespace ZTDamagedFilesTestFile {

namespace {

QString databasePath()
{
    return ZTPaths::applicationSupportDirectory() + QStringLiteral("/Integrations.vdb");
}

QString preferencesPath()
{
    return ZTUserDefaults::standard().filePath();
}

QVariantMap projectEntry(const QString &name, QVariantList children = {}, bool selected = false)
{
    QVariantMap entry {{QStringLiteral("QVIntegrationProjectName"), name},
        {QStringLiteral("QVIntegrationProjectID"), QString(name + QStringLiteral("-id"))},
        {QStringLiteral("QVIntegrationProjectSubprojects"), children}};
    // Stored as selected: it becomes current while the accounts load.
    if (selected)
        entry.insert(QStringLiteral("QVIntegrationProjectIsSelected"), true);
    return entry;
}

// An accounts file of one account "Work" with these projects.
QVariantMap accountsFile(const QVariantList &projects)
{
    return {{QStringLiteral("A"),
        QVariantMap {{ZTIntegrationClassDefaultsKey, QStringLiteral("Vek.ZTNoAuthTestIntegration")},
            {ZTIntegrationUIDDefaultsKey, QStringLiteral("A")},
            {ZTIntegrationNameDefaultsKey, QStringLiteral("Work")},
            {ZTIntegrationCachedProjectsDefaultsKey, projects}}}};
}

// One account "Work" with Site > Login and Blog, and preferences naming Site
// as current and all three as recent.
const QVariantMap kDatabase = accountsFile(
    {projectEntry(QStringLiteral("Site"), {projectEntry(QStringLiteral("Login"))}, true),
        projectEntry(QStringLiteral("Blog"))});
const QStringList kRecentPaths {QStringLiteral("Work \u2794 Site"),
    QStringLiteral("Work \u2794 Site \u2794 Login"), QStringLiteral("Work \u2794 Blog")};
const QStringList kCurrentProject {QStringLiteral("A"), QStringLiteral("Site-id")};

void writeStartingFiles()
{
    QDir().mkpath(ZTPaths::applicationSupportDirectory());
    ASSERT_TRUE(ZTPropertyList::write(databasePath(), kDatabase));
    QDir().mkpath(QFileInfo(preferencesPath()).absolutePath());
    ASSERT_TRUE(ZTPropertyList::write(preferencesPath(),
        QVariantMap {{ZTRecentIntegrationsDefaultsKey, kRecentPaths},
            {ZTIntegrationCenterCurrentProjectDefaultsKey, kCurrentProject},
            {QStringLiteral("Kept"), true}}));
    ZTUserDefaults::reloadStandardForTesting();
}

QStringList storedRecentPaths()
{
    return ZTPropertyList::read(preferencesPath())
        .value.toMap()
        .value(ZTRecentIntegrationsDefaultsKey)
        .toStringList();
}

QStringList storedCurrentProject()
{
    return ZTPropertyList::read(preferencesPath())
        .value.toMap()
        .value(ZTIntegrationCenterCurrentProjectDefaultsKey)
        .toStringList();
}

// The starting files, with an accounts file far larger than the preferences, so
// that a size limit of 8 KiB fails its write alone; Site holds the time given.
void writeStartingFilesTooLargeFor8KiB(quint64 siteTime)
{
    writeStartingFiles();
    QVariantMap database = kDatabase;
    QVariantMap account = database.value(QStringLiteral("A")).toMap();
    QVariantList projects = account.value(ZTIntegrationCachedProjectsDefaultsKey).toList();
    QVariantMap site = projects.first().toMap();
    site.insert(ZTIntegrationProjectTimeKey, qint64(siteTime));
    projects.first() = site;
    for (int i = 0; i < 300; ++i)
        projects.append(projectEntry(QStringLiteral("Filler project %1").arg(i)));
    account.insert(ZTIntegrationCachedProjectsDefaultsKey, projects);
    database.insert(QStringLiteral("A"), account);
    ASSERT_TRUE(ZTPropertyList::write(databasePath(), database));
}

// A relaunch after a kill: the process's memory is gone, only the files remain.
void relaunchFromDisk()
{
    ZTRelaunch();
    ZTUserDefaults::reloadStandardForTesting();
}

struct DamagedFile {
    const char *what;
    QByteArray content; // written as the file; empty for a folder in its place
    bool keptAside = true; // else left where it is, unread
};

QList<DamagedFile> damagedFiles()
{
    return {
        {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>A</key>"},
        {"garbage", QByteArray("\x00\x01\x02 garbage", 11)},
        {"wrong top level",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><true/></array></plist>"},
        {"XML nested 100,000 deep", ZTDeepXmlPropertyList(100000)},
        {"binary nested 100,000 deep", ZTDeepBinaryPropertyList(100000)},
        {"binary key with a NUL", ZTBinaryPropertyListWithNulKey()},
        {"unreadable", QByteArray(), false},
    };
}

void putDamagedFile(const QString &path, const DamagedFile &damaged)
{
    QFile::remove(path);
    if (damaged.content.isEmpty())
        ASSERT_TRUE(QDir().mkpath(path)); // read fails, for root as well
    else
        ASSERT_TRUE(ZTWriteTestFile(path, damaged.content));
}

// What the copy of the preferences kept aside beside them holds under the key.
QVariant valueInKeptCopy(const QString &kept, const QString &key)
{
    return ZTPropertyList::read(QFileInfo(preferencesPath()).absolutePath() + u'/' + kept)
        .value.toMap()
        .value(key);
}

// Earlier cases' copies of the file go, so that a case sees its own.
void removeKeptAside(const QString &path)
{
    for (const QString &kept : ZTKeptAsideFiles(path))
        QFile::remove(QFileInfo(path).absolutePath() + u'/' + kept);
}

// The notice says what happened in the user's words: none of the reader's
// own, and the file it names on a line of its own, a folder alone on its line.
void expectInTheUsersWords(const QString &told, const QByteArray &content, const QString &named)
{
    SCOPED_TRACE(told.toStdString());
    const QString readersWords = ZTPropertyList::fromData(content).errorString;
    if (!readersWords.isEmpty()) {
        EXPECT_FALSE(told.contains(readersWords)) << readersWords.toStdString();
    }
    EXPECT_FALSE(told.contains(QStringLiteral("top level")));
    const QStringList lines = told.split(u'\n');
    EXPECT_TRUE(lines.contains(named)) << named.toStdString();
    for (const QString &line : lines) {
        if (line.contains(u'/')) {
            EXPECT_FALSE(line.contains(u' ')) << "a path in a sentence: " << line.toStdString();
        }
    }
}

// Waits for the alerts queued on the main thread, then some more events.
void settle(const ZTScriptedAlertAnswerer &alerts, qsizetype expected)
{
    ZTProcessEventsUntil([&] { return alerts.shownAlerts().size() >= expected; });
    QCoreApplication::processEvents();
}

} // namespace

// A damaged preferences file is kept aside and the user told once, naming the
// copy; the accounts are all there.
TEST(ZTDamagedFiles, DamagedPreferencesAreKeptAsideAndToldOnce)
{
    for (const DamagedFile &damaged : damagedFiles()) {
        SCOPED_TRACE(damaged.what);
        writeStartingFiles();
        putDamagedFile(preferencesPath(), damaged);
        ZTScriptedAlertAnswerer alerts;
        alerts.enqueueButton(0);
        ZTRelaunch();
        ZTUserDefaults::reloadStandardForTesting();
        auto &center = ZTIntegrationCenter::shared();
        settle(alerts, 1);
        ASSERT_EQ(alerts.shownAlerts().size(), 1);
        const QString told = alerts.shownAlerts().first().informativeText;
        // The local projects live in that file too: they are gone with it.
        EXPECT_TRUE(
            alerts.shownAlerts().first().messageText.contains(QStringLiteral("local projects")));
        EXPECT_TRUE(told.contains(QStringLiteral("local projects"))) << told.toStdString();
        const QStringList kept = ZTKeptAsideFiles(preferencesPath());
        expectInTheUsersWords(told, damaged.content,
            damaged.keptAside ? kept.value(0) : QFileInfo(preferencesPath()).fileName());
        if (damaged.keptAside) {
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(
                ZTReadTestFile(QFileInfo(preferencesPath()).absolutePath() + u'/' + kept.first()),
                damaged.content);
            QFile::remove(QFileInfo(preferencesPath()).absolutePath() + u'/' + kept.first());
        } else {
            EXPECT_TRUE(kept.isEmpty());
            QDir(preferencesPath()).removeRecursively();
        }
        ASSERT_EQ(center.integrations().size(), 1);
        EXPECT_EQ(ZTPropertyList::read(databasePath()).value, QVariant(kDatabase));
    }
}

// A damaged accounts file is kept aside (an unreadable one left alone and
// never replaced), the user told once, and the stored current and recent
// projects wait for the account instead of being emptied by the next save.
TEST(ZTDamagedFiles, DamagedAccountsFileKeepsTheStoredProjectsAndIsToldOnce)
{
    for (const DamagedFile &damaged : damagedFiles()) {
        SCOPED_TRACE(damaged.what);
        writeStartingFiles();
        putDamagedFile(databasePath(), damaged);
        ZTScriptedAlertAnswerer alerts;
        alerts.enqueueButton(0);
        ZTRelaunch();
        auto &center = ZTIntegrationCenter::shared();
        settle(alerts, 1);
        ASSERT_EQ(alerts.shownAlerts().size(), 1);
        EXPECT_TRUE(center.integrations().isEmpty());
        center.saveOnTermination();
        EXPECT_EQ(storedRecentPaths(), kRecentPaths);
        EXPECT_EQ(storedCurrentProject(), kCurrentProject);
        EXPECT_EQ(ZTUserDefaults::standard().value(QStringLiteral("Kept")), true);

        const QStringList kept = ZTKeptAsideFiles(databasePath());
        expectInTheUsersWords(alerts.shownAlerts().first().informativeText, damaged.content,
            damaged.keptAside ? kept.value(0) : QFileInfo(databasePath()).fileName());
        if (damaged.keptAside) {
            ASSERT_EQ(kept.size(), 1);
            // The user puts the kept file back: everything is as it was.
            QFile::remove(databasePath());
            QFile::remove(ZTPaths::applicationSupportDirectory() + u'/' + kept.first());
            ASSERT_TRUE(ZTPropertyList::write(databasePath(), kDatabase));
            relaunchFromDisk();
            ASSERT_TRUE(ZTIntegrationCenter::shared().currentProject());
            EXPECT_EQ(
                ZTIntegrationCenter::shared().currentProject()->name(), QStringLiteral("Site"));
            EXPECT_EQ(ZTIntegrationCenter::shared().recentProjects().size(), 3);
        } else {
            EXPECT_TRUE(kept.isEmpty());
            EXPECT_TRUE(QFileInfo(databasePath()).isDir()) << "left where it was";
            QDir(databasePath()).removeRecursively();
        }
    }
}

// The store of secrets without a Secret Service: a damaged one is told once,
// with the accounts whose password is asked again.
TEST(ZTDamagedFiles, DamagedSecretStoreNamesTheAccounts)
{
    writeStartingFiles();
    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueButton(0);
    ZTRelaunch();
    ZTIntegrationCenter::shared();
    const QString path = ZTFileKeychainBackend::defaultFilePath();
    putDamagedFile(path, {"NUL key", ZTBinaryPropertyListWithNulKey()});
    ZTFileKeychainBackend store(path);
    EXPECT_FALSE(store.read(QStringLiteral("anna"), QStringLiteral("A")).password);
    EXPECT_FALSE(store.read(QStringLiteral("anna"), QStringLiteral("A")).password);
    settle(alerts, 1);
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    const QString told = alerts.shownAlerts().first().informativeText;
    EXPECT_TRUE(told.contains(QStringLiteral("Work"))) << told.toStdString();
    expectInTheUsersWords(told, ZTBinaryPropertyListWithNulKey(),
        ZTKeptAsideFiles(path).value(0, QStringLiteral("?")));
}

// A damaged file is set aside at once; its notice is what remains of it. A
// quit that closes the alert, or comes before it, leaves the notice for the
// next launch, until someone answers it.
TEST(ZTDamagedFiles, ANoticeClosedByAQuitIsShownAgainAtTheNextLaunchUntilAnswered)
{
    const QString keychainPath = ZTFileKeychainBackend::defaultFilePath();
    const struct {
        const char *what;
        QString path;
        QString message;
        std::function<void()> launch;
    } cases[] = {
        {"accounts file", databasePath(), QStringLiteral("Vek cannot use its accounts file."),
            [] { ZTIntegrationCenter::shared(); }},
        {"keychain file", keychainPath, QStringLiteral("Vek could not read its stored passwords."),
            [keychainPath] {
                ZTIntegrationCenter::shared();
                ZTFileKeychainBackend(keychainPath)
                    .read(QStringLiteral("anna"), QStringLiteral("A"));
            }},
        // Told while the defaults that keep notices are being made.
        {"preferences file", preferencesPath(),
            QStringLiteral("Vek could not read its settings and local projects."),
            [] {
                ZTUserDefaults::reloadStandardForTesting();
                ZTIntegrationCenter::shared();
            }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeStartingFiles();
        removeKeptAside(c.path);
        putDamagedFile(c.path, {"garbage", QByteArray(2000, '\xa5')});
        {
            // Nobody is there to answer: any alert shown fails the test.
            ZTScriptedAlertAnswerer alerts;
            ZTAlertService::dismissAllForQuit();
            ZTRelaunch();
            ZTPendingNotice::resetForTesting();
            c.launch();
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            ZTAlertService::resetDismissing();
        }
        const QStringList kept = ZTKeptAsideFiles(c.path);
        ASSERT_EQ(kept.size(), 1);

        // Quit again before it shows, then answered, then gone.
        for (int launch = 1; launch <= 3; ++launch) {
            SCOPED_TRACE(launch);
            ZTScriptedAlertAnswerer alerts;
            if (launch == 1)
                ZTAlertService::dismissAllForQuit();
            if (launch == 2) {
                ZTScriptedAlertAnswer answer;
                answer.expectedMessage = c.message;
                alerts.enqueue(answer);
            }
            relaunchFromDisk();
            ZTPendingNotice::resetForTesting();
            c.launch();
            ZTPendingNotice::tellLeftFromEarlierRuns();
            QCoreApplication::processEvents();
            ZTAlertService::resetDismissing();
            ASSERT_EQ(alerts.shownAlerts().size(), launch == 2 ? 1 : 0);
            if (launch == 1) {
                // A setting made while the notice waits stays when it goes.
                ZTUserDefaults::standard().setValue(QStringLiteral("SetWhileKept"), true);
                ASSERT_TRUE(ZTUserDefaults::standard().synchronize());
            }
            if (launch == 2) {
                EXPECT_TRUE(alerts.shownAlerts().first().informativeText.contains(kept.first()))
                    << alerts.shownAlerts().first().informativeText.toStdString();
            }
        }
        EXPECT_EQ(ZTKeptAsideFiles(c.path), kept) << "set aside once";
        const QVariantMap stored = ZTPropertyList::read(preferencesPath()).value.toMap();
        EXPECT_EQ(stored.value(QStringLiteral("SetWhileKept")), true);
        EXPECT_FALSE(stored.contains(ZTPendingNotice::DefaultsKey)) << "answered, so gone";
        QFile::remove(QFileInfo(c.path).absolutePath() + u'/' + kept.first());
    }
}

// A value in the keychain file that is no password is logged without the
// value, told like a damaged file (a quit does not lose the notice) with the
// account as the user knows it and what to do, and the file as it was is
// kept; the other passwords stay.
TEST(ZTDamagedFiles, AKeychainValueThatIsNoPasswordIsLoggedAndTold)
{
    writeStartingFiles();
    const QString path = ZTFileKeychainBackend::defaultFilePath();
    removeKeptAside(path);
    const QVariantMap stored {
        {QStringLiteral("A"),
            QVariantMap {{QStringLiteral("anna"), QByteArray("hunter2-in-data")},
                {QStringLiteral("ben"), QStringLiteral("kept-secret")}}},
        {QStringLiteral("B"), qint64(424242)}};
    ASSERT_TRUE(ZTPropertyList::write(path, stored, ZTAtomicFile::ownerOnly));
    {
        ZTScriptedAlertAnswerer alerts;
        ZTAlertService::dismissAllForQuit();
        ZTRelaunch();
        ZTPendingNotice::resetForTesting();
        ZTIntegrationCenter::shared();
        ZTFileKeychainBackend store(path);
        EXPECT_FALSE(store.read(QStringLiteral("anna"), QStringLiteral("A")).password);
        EXPECT_EQ(store.read(QStringLiteral("ben"), QStringLiteral("A")).password,
            QStringLiteral("kept-secret"));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        ZTAlertService::resetDismissing();
    }
    const QString log = ZTLogFileText();
    for (const QString &named : {QStringLiteral("\"anna\""), QStringLiteral("\"B\"")})
        EXPECT_TRUE(log.contains(named)) << named.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("hunter2"))) << "no secret in the log";
    EXPECT_FALSE(log.contains(QStringLiteral("424242")));
    const QStringList kept = ZTKeptAsideFiles(path);
    ASSERT_EQ(kept.size(), 1);
    const QString keptPath = QFileInfo(path).absolutePath() + u'/' + kept.first();
    EXPECT_EQ(ZTPropertyList::read(keptPath).value, QVariant(stored));
    EXPECT_EQ(QFileInfo(keptPath).permissions().toInt() & 0x0077, 0);

    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueButton(0);
    relaunchFromDisk();
    ZTPendingNotice::resetForTesting();
    ZTIntegrationCenter::shared();
    ZTFileKeychainBackend store(path);
    EXPECT_EQ(store.read(QStringLiteral("ben"), QStringLiteral("A")).password,
        QStringLiteral("kept-secret"));
    ZTPendingNotice::tellLeftFromEarlierRuns();
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.shownAlerts().size(), 1) << "told once, at the next launch";
    EXPECT_EQ(alerts.shownAlerts().first().messageText,
        QStringLiteral("Vek could not read its stored passwords."));
    const QString told = alerts.shownAlerts().first().informativeText;
    // The kept copy's name on a line of its own, never inside a sentence.
    EXPECT_TRUE(told.split(u'\n').contains(kept.first())) << told.toStdString();
    EXPECT_TRUE(told.endsWith(QStringLiteral("\nEnter the password again for: Work")))
        << told.toStdString();
    // Neither the keychain's own names nor the types of the values it held.
    for (const QString &unwanted : {QStringLiteral("hunter2"), QStringLiteral("\"A\""),
             QStringLiteral("QByteArray"), QStringLiteral("qlonglong")})
        EXPECT_FALSE(told.contains(unwanted)) << unwanted.toStdString();
}

// A current project or a recent list stored as something else is logged with
// its key and both types, kept in a copy of the settings file
// and removed, so no later launch meets it again. Losing the project the user
// was working on is told (a quit does not lose the notice), in words without
// the program's type names.
TEST(ZTDamagedFiles, WrongTypedProjectSettingsAreLoggedKeptAndTold)
{
    const QString current = ZTIntegrationCenterCurrentProjectDefaultsKey;
    const QString recent = ZTRecentIntegrationsDefaultsKey;
    const struct {
        const char *what;
        QString key;
        QVariant stored;
        QString found;
        bool told;
    } cases[] = {
        {"current project as a text", current, QStringLiteral("A Site-id"),
            QStringLiteral("QString"), true},
        {"current project as a dictionary", current,
            QVariantMap {{QStringLiteral("A"), QStringLiteral("Site-id")}},
            QStringLiteral("QVariantMap"), true},
        {"current project holding a number", current, QVariantList {QStringLiteral("A"), qint64(7)},
            QStringLiteral("QVariantList"), true},
        {"recent projects as 42", recent, qint64(42), QStringLiteral("qlonglong"), false},
        {"recent projects as a text", recent, kRecentPaths.first(), QStringLiteral("QString"),
            false},
    };
    // Nothing stored as selected: the accounts file does not name the project.
    const QVariantMap database =
        accountsFile({projectEntry(QStringLiteral("Site")), projectEntry(QStringLiteral("Blog"))});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        removeKeptAside(preferencesPath());
        QDir().mkpath(ZTPaths::applicationSupportDirectory());
        ASSERT_TRUE(ZTPropertyList::write(databasePath(), database));
        QVariantMap preferences {
            {current, kCurrentProject}, {recent, kRecentPaths}, {QStringLiteral("Kept"), true}};
        preferences.insert(c.key, c.stored);
        ASSERT_TRUE(ZTPropertyList::write(preferencesPath(), preferences));
        {
            ZTScriptedAlertAnswerer alerts;
            ZTAlertService::dismissAllForQuit();
            relaunchFromDisk();
            ZTPendingNotice::resetForTesting();
            auto &center = ZTIntegrationCenter::shared();
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            ZTAlertService::resetDismissing();
            EXPECT_EQ(center.currentProject() != nullptr, !c.told);
        }
        EXPECT_TRUE(ZTLogFileText().contains(QLatin1String("\"") + c.key + QLatin1String("\" holds ")
            + c.found + QLatin1String(", not a list of texts")));
        const QStringList kept = ZTKeptAsideFiles(preferencesPath());
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(valueInKeptCopy(kept.first(), c.key), c.stored);
        const QVariantMap stored = ZTPropertyList::read(preferencesPath()).value.toMap();
        EXPECT_NE(stored.value(c.key), c.stored) << "no later launch meets it";
        EXPECT_EQ(stored.value(QStringLiteral("Kept")), true);

        // The next launch tells what a quit closed, once.
        ZTScriptedAlertAnswerer alerts;
        if (c.told)
            alerts.enqueueButton(0);
        relaunchFromDisk();
        ZTPendingNotice::resetForTesting();
        ZTIntegrationCenter::shared();
        ZTPendingNotice::tellLeftFromEarlierRuns();
        QCoreApplication::processEvents();
        ASSERT_EQ(alerts.shownAlerts().size(), c.told ? 1 : 0);
        if (c.told) {
            const ZTShownAlert &told = alerts.shownAlerts().first();
            const QString words = told.messageText + u' ' + told.informativeText;
            EXPECT_TRUE(words.contains(QStringLiteral("project you were working on")))
                << words.toStdString();
            for (const char *typeName : {"QString", "QVariant", "qlonglong", "QStringList"})
                EXPECT_FALSE(words.contains(QLatin1String(typeName))) << words.toStdString();
        }
        EXPECT_EQ(ZTKeptAsideFiles(preferencesPath()).size(), 1) << "kept once";
    }
    removeKeptAside(preferencesPath());
}

// What the program keeps for itself in the settings, of a wrong type: the time
// a failed quit kept, the posts it could not confirm. Each is logged, kept in a
// copy of the file, removed, and told, so that no time and no doubt about a
// post goes without a word.
TEST(ZTDamagedFiles, WrongTypedValuesTheProgramKeptForItselfAreLoggedKeptAndTold)
{
    const QString unsaved = ZTUnsavedCurrentProjectTimeDefaultsKey;
    const QString uncertain = ZTPostsUncertainAtQuitDefaultsKey;
    const struct {
        const char *what;
        QString key;
        QVariant stored;
        QString logged;
        QString told;
    } cases[] = {
        {"kept time as a list", unsaved, QVariantList {QStringLiteral("A"), qint64(75)},
            QStringLiteral("holds QVariantList, not a dictionary with a time"),
            QStringLiteral("time of the current project")},
        {"kept time as a text", unsaved,
            QVariantMap {{QStringLiteral("project"),
                             QVariantList {QStringLiteral("A"), QStringLiteral("Site-id")}},
                {QStringLiteral("time"), QStringLiteral("75")}},
            QStringLiteral("holds QVariantMap, not a dictionary with a time"),
            QStringLiteral("time of the current project")},
        {"uncertain posts as 42", uncertain, qint64(42),
            QStringLiteral("holds qlonglong, not a list of texts"),
            QStringLiteral("cannot tell which posts")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        removeKeptAside(preferencesPath());
        QDir().mkpath(ZTPaths::applicationSupportDirectory());
        ASSERT_TRUE(ZTPropertyList::write(databasePath(), kDatabase));
        ASSERT_TRUE(ZTPropertyList::write(preferencesPath(),
            QVariantMap {{c.key, c.stored},
                {ZTIntegrationCenterCurrentProjectDefaultsKey, kCurrentProject},
                {QStringLiteral("Kept"), true}}));
        ZTScriptedAlertAnswerer alerts;
        alerts.enqueueButton(0);
        relaunchFromDisk();
        ZTPendingNotice::resetForTesting();
        ZTIntegrationCenter::shared();
        ZTProjectPosting::tellPostsUncertainAtLastQuit();
        QCoreApplication::processEvents();

        EXPECT_TRUE(
            ZTLogFileText().contains(QLatin1String("\"") + c.key + QLatin1String("\" ") + c.logged))
            << ZTLogFileText().right(2000).toStdString();
        const QStringList kept = ZTKeptAsideFiles(preferencesPath());
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(valueInKeptCopy(kept.first(), c.key), c.stored);
        ZTUserDefaults::standard().synchronize();
        const QVariantMap stored = ZTPropertyList::read(preferencesPath()).value.toMap();
        EXPECT_FALSE(stored.contains(c.key)) << "no later launch meets it";
        EXPECT_EQ(stored.value(QStringLiteral("Kept")), true);
        ASSERT_EQ(alerts.shownAlerts().size(), 1);
        const QString words = alerts.shownAlerts().first().messageText + u' '
            + alerts.shownAlerts().first().informativeText;
        EXPECT_TRUE(words.contains(c.told)) << words.toStdString();
        EXPECT_TRUE(words.split(u'\n').contains(kept.first())) << words.toStdString();
    }
    removeKeptAside(preferencesPath());
}

// Local projects stored as something other than a list are logged, kept in a
// copy of the settings file and told; a project added afterwards is saved only
// once the copy holds them. Without a copy the value stays and nothing is
// written over it.
TEST(ZTDamagedFiles, WrongTypedLocalProjectsAreKeptAsideBeforeAnythingIsWrittenOverThem)
{
    const QVariantMap project {{QStringLiteral("QVIntegrationProjectName"), QStringLiteral("Book")},
        {QStringLiteral("QVIntegrationProjectID"), QStringLiteral("B")},
        {QStringLiteral("QVIntegrationProjectTime"), qint64(1200)}};
    const struct {
        const char *what;
        QVariant stored;
        QString found;
        bool copyFails;
    } cases[] = {
        {"one project", project, QStringLiteral("QVariantMap"), false},
        {"a number", qint64(3), QStringLiteral("qlonglong"), false},
        {"one project, no room for a copy", project, QStringLiteral("QVariantMap"), true},
    };
    const QString key = ZTVekIntegrationDefaultsKey;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        removeKeptAside(preferencesPath());
        QDir().mkpath(QFileInfo(preferencesPath()).absolutePath());
        ASSERT_TRUE(ZTPropertyList::write(
            preferencesPath(), QVariantMap {{key, c.stored}, {QStringLiteral("Kept"), true}}));
        ZTScriptedAlertAnswerer alerts;
        alerts.enqueueText(QStringLiteral("New"));
        {
            std::optional<ZTSmallFileSizeLimit> full;
            if (c.copyFails)
                full.emplace();
            ZTAlertService::dismissAllForQuit();
            relaunchFromDisk();
            ZTPendingNotice::resetForTesting();
            ZTIntegrationCenter::shared();
            const auto local = ZTVekIntegration::sharedIntegration();
            QCoreApplication::processEvents();
            ZTAlertService::resetDismissing();
            EXPECT_TRUE(local->availableProjects().isEmpty());
            local->addProjectAction();
            ASSERT_EQ(local->availableProjects().size(), 1);
        }
        // The disk has room again and the settings are written for something else:
        // a value kept because no copy could be made is written back as it was.
        ZTUserDefaults::standard().setValue(QStringLiteral("Later"), true);
        ASSERT_TRUE(ZTUserDefaults::standard().synchronize());
        EXPECT_TRUE(ZTLogFileText().contains(QLatin1String("\"") + key + QLatin1String("\" holds ")
            + c.found + QLatin1String(", not a list of projects")));
        const QStringList kept = ZTKeptAsideFiles(preferencesPath());
        const QVariantMap stored = ZTPropertyList::read(preferencesPath()).value.toMap();
        EXPECT_EQ(stored.value(QStringLiteral("Kept")), true);
        if (c.copyFails) {
            EXPECT_TRUE(kept.isEmpty());
            EXPECT_EQ(stored.value(key), c.stored) << "nothing written over it";
        } else {
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(valueInKeptCopy(kept.first(), key), c.stored);
            const QVariantList projects = stored.value(key).toList();
            ASSERT_EQ(projects.size(), 1);
            EXPECT_EQ(projects.first().toMap().value(QStringLiteral("QVIntegrationProjectName")),
                QStringLiteral("New"));
        }

        // Told, at the latest by the next launch, in the user's words. Without a
        // copy, the notice nobody saw is told again beside the one of the copy
        // that launch makes.
        ZTScriptedAlertAnswerer next;
        next.enqueueButton(0);
        if (c.copyFails)
            next.enqueueButton(0);
        relaunchFromDisk();
        ZTPendingNotice::resetForTesting();
        ZTIntegrationCenter::shared();
        ZTPendingNotice::tellLeftFromEarlierRuns();
        QCoreApplication::processEvents();
        ASSERT_FALSE(next.shownAlerts().isEmpty());
        const QString words = next.shownAlerts().first().messageText + u' '
            + next.shownAlerts().first().informativeText;
        EXPECT_TRUE(words.contains(QStringLiteral("local projects"))) << words.toStdString();
        if (!c.copyFails) {
            EXPECT_TRUE(words.split(u'\n').contains(kept.first())) << words.toStdString();
        }
        for (const char *typeName : {"QVariant", "QVariantMap", "qlonglong"})
            EXPECT_FALSE(words.contains(QLatin1String(typeName))) << words.toStdString();
    }
    removeKeptAside(preferencesPath());
    ZTUserDefaults::standard().remove(key);
    ZTUserDefaults::standard().remove(QStringLiteral("Later"));
}

// A kill at the rename of any stored file leaves nothing beside it after the
// next launch, whatever random letters its save file got.
TEST(ZTDamagedFiles, AKillAtTheRenameOfAnyStoreLeavesNothingAfterTheNextLaunch)
{
    const QString keychainPath = ZTFileKeychainBackend::defaultFilePath();
    const struct {
        const char *what;
        QString path;
        std::function<void()> save;
    } cases[] = {
        {"accounts file", databasePath(),
            [] {
                auto &center = ZTIntegrationCenter::shared();
                center.integrations().first()->setName(QStringLiteral("Renamed"));
                center.saveOnTermination();
            }},
        {"preferences", preferencesPath(),
            [] {
                ZTUserDefaults::standard().setValue(QStringLiteral("Changed"), true);
                ZTUserDefaults::standard().synchronize();
            }},
        {"keychain file", keychainPath,
            [keychainPath] {
                // Its commit is made to fail: only what is left beside it counts.
                ZTFileKeychainBackend(keychainPath)
                    .store(QStringLiteral("secret"), QStringLiteral("anna"), QStringLiteral("A"));
            }},
    };
    const auto besides = [](const QString &path) {
        const QFileInfo info(path);
        return QDir(info.absolutePath())
            .entryList({info.fileName() + QLatin1String(ZTAtomicFile::temporaryInfix) + u'*',
                           info.fileName() + QLatin1String(".??????")},
                QDir::Files | QDir::Hidden);
    };
    for (const auto &c : cases) {
        for (const QString &letters : {QStringLiteral("qwerty"), QStringLiteral("QwErTy")}) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(letters.toStdString());
            writeStartingFiles();
            QFile::remove(keychainPath);
            relaunchFromDisk();
            ZTIntegrationCenter::shared();
            QCoreApplication::processEvents();
            ZTAtomicFile::setCommitInterceptorForTesting(
                [&](const QString &written) { return written != c.path; });
            c.save();
            ZTAtomicFile::setCommitInterceptorForTesting(nullptr);
            const QStringList left = besides(c.path);
            ASSERT_EQ(left.size(), 1) << left.join(u' ').toStdString();
            // As a later process finds it, with these letters.
            const QString folder = QFileInfo(c.path).absolutePath() + u'/';
            const QString renamed = left.first().chopped(6) + letters;
            ASSERT_TRUE(QFile::rename(folder + left.first(), folder + renamed));
            QFile file(folder + renamed);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(
                QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime));
            file.close();

            relaunchFromDisk();
            ZTIntegrationCenter::shared();
            ZTFileKeychainBackend(keychainPath).read(QStringLiteral("anna"), QStringLiteral("A"));
            EXPECT_TRUE(besides(c.path).isEmpty()) << besides(c.path).join(u' ').toStdString();
        }
    }
}

// A save that fails while quitting is told before the program ends, with the
// system's reason, and the previous files stay.
TEST(ZTDamagedFiles, AFailedSaveWhileQuittingIsToldWithTheSystemsReason)
{
    writeStartingFiles();
    ZTRelaunch();
    auto &center = ZTIntegrationCenter::shared();
    QCoreApplication::processEvents();
    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueButton(0);
    alerts.enqueueButton(0);
    {
        ZTSmallFileSizeLimit limit;
        center.integrations().first()->setName(QStringLiteral("Renamed"));
        ZTUserDefaults::standard().setValue(QStringLiteral("Changed"), true);
        center.saveOnTermination();
        // Told at once: no event loop runs after a quit.
        ASSERT_EQ(alerts.shownAlerts().size(), 1);
        center.saveOnTermination();
    }
    // Where the loop still runs, the settings' own failure is told as well.
    settle(alerts, 2);
    const QString accountsMessage = QStringLiteral("Vek cannot use its accounts file.");
    QStringList told;
    for (const ZTShownAlert &alert : alerts.shownAlerts()) {
        if (alert.messageText == accountsMessage)
            told.append(alert.informativeText);
    }
    ASSERT_EQ(told.size(), 1) << "told once";
    EXPECT_TRUE(told.first().contains(qt_error_string(EFBIG))) << told.first().toStdString();
    EXPECT_EQ(ZTPropertyList::read(databasePath()).value, QVariant(kDatabase));
}

// When only the accounts file cannot be written at a quit, the run's time on the
// current project is not lost: the next launch takes it up from the preferences,
// once, whether it is more or less than the file holds (a post reset it since).
TEST(ZTDamagedFiles, TheTimeOfAQuitThatCouldNotSaveTheAccountsIsTakenUpNextLaunch)
{
    const struct {
        const char *name;
        quint64 stored;
        quint64 atQuit;
    } cases[] = {
        {"a run added to the stored time", 0, 754},
        {"a post reset the time, then a short run", 5400, 30},
        {"a post reset the time", 5400, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeStartingFilesTooLargeFor8KiB(c.stored);
        relaunchFromDisk();
        auto *center = &ZTIntegrationCenter::shared();
        QCoreApplication::processEvents();
        ASSERT_NE(center->currentProject(), nullptr);
        ASSERT_EQ(center->currentProject()->name(), QStringLiteral("Site"));
        ASSERT_EQ(center->currentProject()->time(), c.stored);
        ZTHeartBeat::sharedHeartBeat().setCurrentTime(c.atQuit);

        ZTScriptedAlertAnswerer alerts;
        alerts.enqueueButton(0);
        {
            ZTSmallFileSizeLimit limit(8 * 1024);
            center->saveOnTermination();
        }
        ASSERT_EQ(alerts.shownAlerts().size(), 1);
        ASSERT_EQ(alerts.shownAlerts().first().messageText,
            QStringLiteral("Vek cannot use its accounts file."));

        relaunchFromDisk();
        center = &ZTIntegrationCenter::shared();
        QCoreApplication::processEvents();
        ASSERT_NE(center->currentProject(), nullptr);
        EXPECT_EQ(center->currentProject()->time(), c.atQuit);
        EXPECT_EQ(ZTHeartBeat::sharedHeartBeat().currentTime(), c.atQuit);
        center->saveOnTermination();

        // Taken up once: a later launch reads it from the accounts file alone.
        EXPECT_FALSE(ZTUserDefaults::standard().contains(ZTUnsavedCurrentProjectTimeDefaultsKey));
        ZTHeartBeat::sharedHeartBeat().setCurrentTime(0);
        relaunchFromDisk();
        center = &ZTIntegrationCenter::shared();
        QCoreApplication::processEvents();
        ASSERT_NE(center->currentProject(), nullptr);
        EXPECT_EQ(center->currentProject()->time(), c.atQuit);
    }
}

// A quit that stopped waiting for a post saved before the post ended; the save
// at the end of the event loop writes what the post left, and a time kept by the
// first save for the next launch must not come back over it.
TEST(ZTDamagedFiles, AQuitSaveMadeWhileAPostWentOnGivesWayToTheNextOne)
{
    const struct {
        const char *name;
        bool firstSaveFails;
    } cases[] = {{"the first save failed", true}, {"the first save was written", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeStartingFilesTooLargeFor8KiB(5400);
        relaunchFromDisk();
        auto *center = &ZTIntegrationCenter::shared();
        QCoreApplication::processEvents();
        const auto site = center->currentProject();
        ASSERT_NE(site, nullptr);
        ASSERT_EQ(site->time(), 5400u);

        ZTScriptedAlertAnswerer alerts;
        if (c.firstSaveFails)
            alerts.enqueueButton(0);
        center->postingDidBegin();
        {
            std::optional<ZTSmallFileSizeLimit> limit;
            if (c.firstSaveFails)
                limit.emplace(8 * 1024);
            center->saveOnTermination();
        }
        // The service took the time, and the post reset it.
        site->setTime(0);
        ZTHeartBeat::sharedHeartBeat().setCurrentTime(0);
        center->postingDidEnd();
        center->saveOnTermination();
        EXPECT_EQ(alerts.shownAlerts().size(), c.firstSaveFails ? 1 : 0);

        relaunchFromDisk();
        center = &ZTIntegrationCenter::shared();
        QCoreApplication::processEvents();
        ASSERT_NE(center->currentProject(), nullptr);
        EXPECT_EQ(center->currentProject()->time(), 0u);
        EXPECT_EQ(ZTHeartBeat::sharedHeartBeat().currentTime(), 0u);
    }
}

// One quit writes each file once, however many ways it is asked to save.
TEST(ZTDamagedFiles, AQuitWritesEachFileOnce)
{
    writeStartingFiles();
    ZTRelaunch();
    auto &center = ZTIntegrationCenter::shared();
    QCoreApplication::processEvents();
    QStringList commits;
    ZTAtomicFile::setCommitInterceptorForTesting([&](const QString &path) {
        commits.append(QFileInfo(path).fileName());
        return true;
    });
    center.saveOnTermination();
    center.saveOnTermination();
    ZTUserDefaults::standard().synchronize();
    ZTAtomicFile::setCommitInterceptorForTesting(nullptr);
    EXPECT_EQ(commits.count(QStringLiteral("Integrations.vdb")), 1)
        << commits.join(u' ').toStdString();
    EXPECT_LE(commits.count(QFileInfo(preferencesPath()).fileName()), 1)
        << commits.join(u' ').toStdString();
}

// A kill at any file commit of a launch and its quit leaves the current and
// the recent projects as they were stored.
TEST(ZTDamagedFiles, AKillAtAnyCommitOfALaunchKeepsCurrentAndRecentProjects)
{
    const auto launchAndQuit = [] {
        relaunchFromDisk();
        auto &center = ZTIntegrationCenter::shared();
        QCoreApplication::processEvents();
        center.saveOnTermination();
    };
    writeStartingFiles();
    int commitCount = 0;
    ZTAtomicFile::setCommitInterceptorForTesting([&](const QString &) {
        ++commitCount;
        return true;
    });
    launchAndQuit();
    ZTAtomicFile::setCommitInterceptorForTesting(nullptr);
    ASSERT_GT(commitCount, 0);

    for (int killAt = 1; killAt <= commitCount; ++killAt) {
        SCOPED_TRACE(killAt);
        writeStartingFiles();
        int seen = 0;
        ZTAtomicFile::setCommitInterceptorForTesting(
            [&](const QString &) { return ++seen < killAt; });
        launchAndQuit();
        ZTAtomicFile::setCommitInterceptorForTesting(nullptr);

        relaunchFromDisk();
        auto &center = ZTIntegrationCenter::shared();
        ASSERT_TRUE(center.currentProject());
        EXPECT_EQ(center.currentProject()->name(), QStringLiteral("Site"));
        EXPECT_EQ(storedRecentPaths(), kRecentPaths);
        QStringList recent;
        for (const auto &project : center.recentProjects())
            recent.append(project->fullProjectPath());
        EXPECT_EQ(recent.size(), 3) << recent.join(u'|').toStdString();
    }
}

} // namespace ZTDamagedFilesTestFile
} // namespace
