/*
 * Runs the integration center against real files in the application support folder: a test lays
 * out an accounts database, sometimes with preferences, and the first call to
 * ZTIntegrationCenter::shared() reads them and builds the accounts. Checks then go through the
 * account and project objects, or read the property list back from disk to see what a save stored.
 * The files therefore have to be in place before that first call, and ZTRelaunch makes the next
 * call load them afresh. Alerts, commits, the clock and the running time are steered through
 * shared test hooks, which tests set up before the step they observe.
 */
#include "ZTTestIntegrations.h"

#include "core/ZTHeartBeat.h"
#include "core/integrations/ZTVekIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/log_entries/ZTTimeLogEntry.h"

#include "support/ZTProcessEvents.h"
#include "support/ZTRecordingNotificationBackend.h"
#include "support/ZTScriptedAlertAnswerer.h"
#include "support/ZTSmallFileSizeLimit.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestHome.h"

#include "ztcore/ZTAtomicFile.h"
#include "ztcore/ZTClock.h"
#include "ztcore/ZTDownloadCenterTesting.h"
#include "ztcore/ZTPaths.h"
#include "ztcore/ZTPropertyList.h"
#include "ztcore/ZTUserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <thread>

namespace {
namespace ZTIntegrationCenterTestFile {

namespace {

// Worked out at each call, so it follows the support directory in force at that moment. The first
// test compares it with the path the center itself uses.
QString databasePath()
{
    return ZTPaths::applicationSupportDirectory() + QStringLiteral("/Integrations.vdb");
}

// A failed ASSERT_TRUE leaves only this helper: the test is marked as failed, but its caller goes
// on with the next statement. The helper returns void because ASSERT macros need that.
void writeDatabase(const QVariantMap &database)
{
    // Most tests write the file before a center exists, so nothing else has made the folder yet.
    QDir().mkpath(ZTPaths::applicationSupportDirectory());
    ASSERT_TRUE(ZTPropertyList::write(databasePath(), database));
}

// Goes to the disk and not to the center, so a change shows here only once it was saved. A root
// that is not a dictionary comes out of toMap as an empty map.
QVariantMap readDatabase()
{
    return ZTPropertyList::read(databasePath()).value.toMap();
}

// The identifier goes inside the entry, while the caller picks the key the entry is filed under;
// the two are normally equal, but one test makes them differ. The default class is one the center
// can build. Passing another class name gives an entry for the cases where no account is made.
QVariantMap entry(const QString &uid, const QString &name, QVariantList projects = {},
    const QString &className = QStringLiteral("Vek.ZTNoAuthTestIntegration"))
{
    return {{ZTIntegrationClassDefaultsKey, className}, {ZTIntegrationUIDDefaultsKey, uid},
        {ZTIntegrationNameDefaultsKey, name}, {ZTIntegrationCachedProjectsDefaultsKey, projects}};
}

// The identifier is derived from the name, "Site" giving "Site-id", and tests that store
// identifiers by hand rely on that. The QString around the sum makes it a plain string before it
// enters the QVariant, whatever type the + operator yields. Children take the same form, so trees
// are built by nesting calls.
QVariantMap projectEntry(const QString &name, QVariantList children = {})
{
    return {{QStringLiteral("QVIntegrationProjectName"), name},
        {QStringLiteral("QVIntegrationProjectID"), QString(name + QStringLiteral("-id"))},
        {QStringLiteral("QVIntegrationProjectSubprojects"), children}};
}

// Looks at the current name, so an account renamed by a test is no longer found under its old one.
// Gives null when nothing matches, and the first match when names repeat.
ZTIntegrationPtr accountNamed(const QString &name)
{
    for (const auto &integration : ZTIntegrationCenter::shared().integrations()) {
        if (integration->name() == name)
            return integration;
    }
    return nullptr;
}

// Searches the top level only; a subproject is reached through subprojects() of the result. The
// account must not be null, as it is dereferenced at once.
ZTIntegrationProjectPtr projectNamed(const ZTIntegrationPtr &integration, const QString &name)
{
    for (const auto &project : integration->availableProjects()) {
        if (project->name() == name)
            return project;
    }
    return nullptr;
}

// Keeps the center's order, so the first name is the project chosen last.
QStringList recentNames()
{
    QStringList names;
    for (const auto &project : ZTIntegrationCenter::shared().recentProjects())
        names.append(project->name());
    return names;
}

} // namespace

TEST(ZTIntegrationCenter, FirstLaunchHasNoAccountsAndCreatesTheFolder)
{
    // This first call to shared() is what creates the folder, so it has to come before the check
    // that the folder exists.
    EXPECT_TRUE(ZTIntegrationCenter::shared().integrations().isEmpty());
    EXPECT_TRUE(QDir(ZTPaths::applicationSupportDirectory()).exists());
    EXPECT_EQ(ZTIntegrationCenter::shared().databasePath(), databasePath());
}

// Of four entries only A becomes an account. B names a class the center does not know, C the class
// of the local projects, and D is not a dictionary at all; a save has to hand all three back
// exactly as they were read.
TEST(ZTIntegrationCenter, UnknownEntriesAreSkippedAndCarriedOver)
{
    const QVariantMap unknown = entry(QStringLiteral("B"), QStringLiteral("Future"), {},
        QStringLiteral("Vek.ZTFutureIntegration"));
    const QVariantMap local = entry(
        QStringLiteral("C"), QStringLiteral("Local"), {}, QStringLiteral("Vek.ZTVekIntegration"));
    writeDatabase({{QStringLiteral("A"), entry(QStringLiteral("A"), QStringLiteral("Work"))},
        {QStringLiteral("B"), unknown}, {QStringLiteral("C"), local},
        {QStringLiteral("D"), QStringLiteral("not a dictionary")}});
    auto &center = ZTIntegrationCenter::shared();
    ASSERT_EQ(center.integrations().size(), 1);
    // The new name makes the file differ from what was read, so the untouched entries are seen to
    // pass through a real write.
    center.integrations().first()->setName(QStringLiteral("Renamed"));
    center.save();
    const QVariantMap database = readDatabase();
    EXPECT_EQ(database.value(QStringLiteral("B")), unknown);
    EXPECT_EQ(database.value(QStringLiteral("C")), local);
    EXPECT_EQ(database.value(QStringLiteral("D")), QStringLiteral("not a dictionary"));
    EXPECT_EQ(database.value(QStringLiteral("A")).toMap().value(ZTIntegrationNameDefaultsKey),
        QStringLiteral("Renamed"));
}

TEST(ZTIntegrationCenter, DamagedDatabaseIsKeptAsideAndReportedOnce)
{
    QDir().mkpath(ZTPaths::applicationSupportDirectory());
    {
        QFile file(databasePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The text stops inside an open dictionary, so it cannot be parsed to the end.
        file.write("<?xml version=\"1.0\"?><plist><dict><key>A</key>");
    }
    // The answerer and its queued button come before the center, because loading the damaged file
    // is what raises the alert.
    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueButton(0);
    auto &center = ZTIntegrationCenter::shared();
    // The alert is shown from the event loop, so it has to be waited for and cannot be checked
    // straight after the load.
    ZTProcessEventsUntil([&] { return alerts.shownAlerts().size() == 1; });
    EXPECT_TRUE(center.integrations().isEmpty());
    // The copy's name ends in a part that varies, hence the wildcard; the count shows that exactly
    // one copy was made.
    const QStringList aside = QDir(ZTPaths::applicationSupportDirectory())
                                  .entryList({QStringLiteral("Integrations.vdb.corrupt-*")});
    ASSERT_EQ(aside.size(), 1);

    // Saving now writes a new file and leaves the kept one alone.
    auto integration = ZTIntegration::create<ZTNoAuthTestIntegration>();
    // Adding an account writes the file by itself: the entry is read back below without a call to
    // save().
    center.addIntegration(integration);
    EXPECT_TRUE(readDatabase().contains(integration->integrationID()));
    EXPECT_EQ(QDir(ZTPaths::applicationSupportDirectory())
                  .entryList({QStringLiteral("Integrations.vdb.corrupt-*")})
                  .size(),
        1);
}

// Accounts are built while the file is read: however far a damaged file reads,
// Vek starts without its accounts and without a project of theirs, and keeps
// the file aside.
TEST(ZTIntegrationCenter, ADamagedFileGivesNoAccountsHoweverFarItReads)
{
    // A stored selected project becomes current while its account is being read. Putting one in
    // the first, intact account shows whether anything of a half-read file stays behind in the
    // center.
    QVariantMap selected = projectEntry(QStringLiteral("Chosen"));
    selected.insert(QStringLiteral("QVIntegrationProjectIsSelected"), true);
    const QVariantMap first = entry(QStringLiteral("A"), QStringLiteral("First"), {selected});
    const QByteArray whole = ZTPropertyList::toXml(
        QVariantMap {{QStringLiteral("A"), first},
            {QStringLiteral("B"), entry(QStringLiteral("B"), QStringLiteral("Second"))}})
                                 .value();
    // Keys are written in sorted order, so account A is complete before B begins. The key element
    // for B takes 12 bytes, so the cut at 40 falls 28 bytes into what follows it. The second file
    // is a whole property list with one more element behind it, and the third is well formed but
    // has an array where a dictionary is needed.
    const std::pair<const char *, QByteArray> files[] = {
        {"cut inside the second account", whole.left(whole.indexOf("<key>B</key>") + 40)},
        {"more after the end", whole + "<dict/>"},
        {"an array at the top", ZTPropertyList::toXml(QVariantList {first}).value()},
    };
    QDir().mkpath(ZTPaths::applicationSupportDirectory());
    const QDir folder(ZTPaths::applicationSupportDirectory());
    for (const auto &[what, bytes] : files) {
        SCOPED_TRACE(what);
        // Clears the copies kept by the round before, so that the count of one at the end belongs
        // to this round. The dot before the asterisk keeps the database itself out of the match.
        for (const QString &kept : folder.entryList({QStringLiteral("Integrations.vdb.*")}))
            QFile::remove(folder.filePath(kept));
        QFile file(databasePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        // Closing flushes the buffered bytes, so the relaunch reads the whole file.
        file.close();
        ZTScriptedAlertAnswerer alerts;
        alerts.enqueueButton(0);
        // Without it, shared() would return the center of the previous round, which has already
        // done its reading.
        ZTRelaunch();
        auto &center = ZTIntegrationCenter::shared();
        ZTProcessEventsUntil([&] { return alerts.shownAlerts().size() == 1; });
        EXPECT_TRUE(center.integrations().isEmpty());
        // In the cut file the selected project was read in full before the damage, so a null here
        // means that the load undid what it had begun.
        EXPECT_EQ(center.currentProject(), nullptr);
        EXPECT_TRUE(center.recentProjects().isEmpty());
        EXPECT_EQ(folder.entryList({QStringLiteral("Integrations.vdb.corrupt-*")}).size(), 1);
    }
}

// K1 has no identifier inside and K2 carries another one, U2. The first keeps its key as its
// identifier, while the second is filed under U2 and its old key disappears, which leaves two
// entries for two accounts.
TEST(ZTIntegrationCenter, EntriesWithoutOrUnderAnotherIdentifierAreNotDuplicated)
{
    QVariantMap withoutUID = entry(QString(), QStringLiteral("NoUID"));
    // Taken out altogether, so the load finds no identifier to read.
    withoutUID.remove(ZTIntegrationUIDDefaultsKey);
    writeDatabase({{QStringLiteral("K1"), withoutUID},
        {QStringLiteral("K2"), entry(QStringLiteral("U2"), QStringLiteral("Moved"))}});
    // Several rounds are needed to show that the file settles: with a new identifier made up at
    // each launch, or an old key left in place, it would gain entries from round to round.
    for (int launch = 0; launch < 3; ++launch) {
        ZTRelaunch();
        ZTIntegrationCenter::shared().save();
    }
    const QVariantMap database = readDatabase();
    // A QVariantMap gives its keys sorted, so the comparison does not depend on the order of
    // writing.
    EXPECT_EQ(database.keys(), (QStringList {QStringLiteral("K1"), QStringLiteral("U2")}));
    EXPECT_EQ(ZTIntegrationCenter::shared().integrations().size(), 2);
}

// Both accounts live in one file, so saving one of them means writing a file that also holds the
// other. If two such saves overlapped unguarded, the later write could bring back an older entry
// of the other account.
TEST(ZTIntegrationCenter, ConcurrentSavesOfTwoAccountsLoseNothing)
{
    auto &center = ZTIntegrationCenter::shared();
    auto first = ZTIntegration::create<ZTNoAuthTestIntegration>();
    auto second = ZTIntegration::create<ZTNoAuthTestIntegration>();
    center.addIntegration(first);
    center.addIntegration(second);
    // Each thread changes only its own account, so the file and the center are what the two share.
    // The loops run from 0 to 19, which makes "first 19" and "second 19" the last names saved.
    std::thread a([&] {
        for (int i = 0; i < 20; ++i) {
            first->setName(QStringLiteral("first %1").arg(i));
            first->save();
        }
    });
    std::thread b([&] {
        for (int i = 0; i < 20; ++i) {
            second->setName(QStringLiteral("second %1").arg(i));
            second->save();
        }
    });
    // Both threads have to end before the file is read, and before the locals they captured by
    // reference go away.
    a.join();
    b.join();
    const QVariantMap database = readDatabase();
    EXPECT_EQ(database.value(first->integrationID()).toMap().value(ZTIntegrationNameDefaultsKey),
        QStringLiteral("first 19"));
    EXPECT_EQ(database.value(second->integrationID()).toMap().value(ZTIntegrationNameDefaultsKey),
        QStringLiteral("second 19"));
}

TEST(ZTIntegrationCenter, RemovingAnAccountDropsItsEntryCurrentAndRecentProjects)
{
    writeDatabase({{QStringLiteral("A"),
                       entry(QStringLiteral("A"), QStringLiteral("Work"),
                           {projectEntry(QStringLiteral("Site"))})},
        {QStringLiteral("B"),
            entry(QStringLiteral("B"), QStringLiteral("Home"),
                {projectEntry(QStringLiteral("Garden"))})}});
    auto &center = ZTIntegrationCenter::shared();
    const auto work = accountNamed(QStringLiteral("Work"));
    const auto home = accountNamed(QStringLiteral("Home"));
    // Garden is chosen first and Site second, so Site ends up current while Garden is merely
    // recent. That separates the two effects of a removal.
    center.setCurrentProject(projectNamed(home, QStringLiteral("Garden")));
    center.setCurrentProject(projectNamed(work, QStringLiteral("Site")));

    // The removed account does not own the current project: Garden leaves the recent list and Site
    // stays current.
    center.removeIntegration(home);
    EXPECT_EQ(center.currentProject(), projectNamed(work, QStringLiteral("Site")));
    EXPECT_EQ(recentNames(), QStringList {QStringLiteral("Site")});

    // Now the owner of the current project goes, and the current project becomes null. The empty
    // file below also shows that a removal is written without a call to save().
    center.removeIntegration(work);
    EXPECT_EQ(center.currentProject(), nullptr);
    EXPECT_TRUE(center.recentProjects().isEmpty());
    EXPECT_TRUE(readDatabase().isEmpty());
}

TEST(ZTIntegrationCenter, RecentProjectsKeepTheLastTenMostRecentFirst)
{
    QVariantList projects;
    // Eleven projects, P0 to P10, are one more than the list holds. Chosen in that order, they
    // leave P10 in front and push P0 out.
    for (int i = 0; i < 11; ++i)
        projects.append(projectEntry(QStringLiteral("P%1").arg(i)));
    writeDatabase(
        {{QStringLiteral("A"), entry(QStringLiteral("A"), QStringLiteral("Work"), projects)}});
    auto &center = ZTIntegrationCenter::shared();
    const auto work = accountNamed(QStringLiteral("Work"));
    for (const auto &project : work->availableProjects())
        center.setCurrentProject(project);
    EXPECT_EQ(recentNames().size(), 10);
    EXPECT_EQ(recentNames().first(), QStringLiteral("P10"));
    EXPECT_FALSE(recentNames().contains(QStringLiteral("P0")));

    // P8 is already in the list, so it is moved and not added: P10, P9, P8 at the front become P8,
    // P10, P9, and the length stays at ten.
    center.setCurrentProject(projectNamed(work, QStringLiteral("P8")));
    EXPECT_EQ(recentNames().mid(0, 3),
        (QStringList {QStringLiteral("P8"), QStringLiteral("P10"), QStringLiteral("P9")}));
    EXPECT_EQ(recentNames().size(), 10);

    // Choosing no project clears the current one but adds nothing to the recent list, so P8 stays
    // first.
    center.setCurrentProject(nullptr);
    EXPECT_EQ(recentNames().first(), QStringLiteral("P8"));
}

TEST(ZTIntegrationCenter, CurrentAndRecentProjectsSurviveARelaunch)
{
    // The name contains the very arrow that separates the levels of a full path. Cutting a stored
    // path at each arrow would look for a project "A" with a child "B" and lose this one.
    const QString arrowName = QStringLiteral("A \u2794 B");
    writeDatabase({{QStringLiteral("A"),
        entry(QStringLiteral("A"), QStringLiteral("Work"),
            {projectEntry(QStringLiteral("Site"), {projectEntry(QStringLiteral("Login"))}),
                projectEntry(arrowName)})}});
    {
        // The block ends before the relaunch, so no pointer to an account of the old center is
        // held across it.
        auto &center = ZTIntegrationCenter::shared();
        const auto work = accountNamed(QStringLiteral("Work"));
        center.setCurrentProject(projectNamed(work, arrowName));
        // Chosen last, the subproject is both the current project and the first of the recent ones
        // after the relaunch.
        center.setCurrentProject(projectNamed(work, QStringLiteral("Site"))->subprojects().first());
        center.save();
    }
    ZTRelaunch();
    auto &center = ZTIntegrationCenter::shared();
    ASSERT_TRUE(center.currentProject());
    // A full path begins with the account's name, followed by each level down to the project.
    EXPECT_EQ(center.currentProject()->fullProjectPath(),
        QStringLiteral("Work \u2794 Site \u2794 Login"));
    EXPECT_EQ(recentNames(), (QStringList {QStringLiteral("Login"), arrowName}));
}

// A project whose name runs to megabytes, once chosen, must not make the
// preferences as large: it is stored by its identifiers, in an entry that
// earlier versions drop, and found again, in its place among the others. A
// launch that changes nothing writes the preferences not at all.
TEST(ZTIntegrationCenter, ARecentProjectWithAHugeNameIsStoredByItsIdentifiers)
{
    // The 24 characters repeated 20,000 times make 480,000, far beyond the 16 KiB allowed for the
    // preferences below. The text also mixes in an accent, an ampersand, a slash and the path
    // arrow, which storing and finding it again must cope with.
    const QString huge = QStringLiteral("Huge caf\u00e9 & / \u2794 project ").repeated(20000);
    QVariantMap task = projectEntry(QStringLiteral("Task"));
    // The identifier holds a slash, a space and a percent sign. Since stored entries of this kind
    // may contain no space, it cannot simply be copied into one; it has to be encoded and decoded
    // again.
    task.insert(QStringLiteral("QVIntegrationSubprojectID"), QStringLiteral("t/1 %"));
    QVariantMap hugeEntry = projectEntry(huge, {task});
    hugeEntry.insert(QStringLiteral("QVIntegrationProjectID"), QStringLiteral("H"));
    writeDatabase({{QStringLiteral("A"),
        entry(QStringLiteral("A"), QStringLiteral("Work"),
            {hugeEntry, projectEntry(QStringLiteral("Site"))})}});
    const QString preferences = ZTUserDefaults::standard().filePath();
    {
        auto &center = ZTIntegrationCenter::shared();
        const auto work = accountNamed(QStringLiteral("Work"));
        // Four choices leave three recent projects: choosing Task again moves it to the front,
        // which gives Task, Site, huge. Task counts as a huge one too, as its full path runs
        // through the parent's name.
        center.setCurrentProject(projectNamed(work, huge)->subprojects().first());
        center.setCurrentProject(projectNamed(work, huge));
        center.setCurrentProject(projectNamed(work, QStringLiteral("Site")));
        center.setCurrentProject(projectNamed(work, huge)->subprojects().first());
        center.save();
    }
    // The size is taken from the file on disk, so pending changes have to be written first.
    ASSERT_TRUE(ZTUserDefaults::standard().synchronize());
    EXPECT_LT(QFileInfo(preferences).size(), 16 * 1024);
    const QStringList stored = ZTPropertyList::read(preferences)
                                   .value.toMap()
                                   .value(ZTRecentIntegrationsDefaultsKey)
                                   .toStringList();
    ASSERT_EQ(stored.size(), 3);
    // Site has a short path and keeps the readable form; the entries on either side of it are the
    // ones stored by identifiers.
    EXPECT_EQ(stored.at(1), QStringLiteral("Work \u2794 Site"));
    for (const QString &entry : {stored.at(0), stored.at(2)})
        EXPECT_FALSE(entry.contains(u' ')) << "no version takes it for a path";

    int writes = 0;
    // The interceptor sees the path of each file about to be committed, and returning true lets
    // the write go ahead. Adding the comparison counts commits of the preferences alone.
    ZTAtomicFile::setCommitInterceptorForTesting([&](const QString &path) {
        writes += path == preferences;
        return true;
    });
    ZTRelaunch();
    // Drops the preferences held in memory, so the projects are found again from what is really in
    // the file.
    ZTUserDefaults::reloadStandardForTesting();
    auto &center = ZTIntegrationCenter::shared();
    ASSERT_TRUE(center.currentProject());
    EXPECT_EQ(center.currentProject()->name(), QStringLiteral("Task"));
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print the huge name when the lists
    // differ.
    EXPECT_TRUE(
        recentNames() == (QStringList {QStringLiteral("Task"), QStringLiteral("Site"), huge}));
    center.save();
    ZTUserDefaults::standard().synchronize();
    // The interceptor refers to the local counter, so it is taken away before that goes out of
    // scope.
    ZTAtomicFile::setCommitInterceptorForTesting(nullptr);
    EXPECT_EQ(writes, 0) << "nothing changed";
}

// The node stored as selected becomes current while the tree is read: its
// announcement names every level above it.
TEST(ZTIntegrationCenter, AProjectStoredAsSelectedIsAnnouncedByItsWholePath)
{
    QVariantMap task = projectEntry(QStringLiteral("Release notes"));
    task.insert(ZTIntegrationProjectIsSelectedKey, true);
    writeDatabase({{QStringLiteral("A"),
        entry(QStringLiteral("A"), QStringLiteral("My Generic Account"),
            {projectEntry(QStringLiteral("Mobile app"), {task})})}});
    // The project is announced while the accounts load, so the recording backend has to be
    // installed before the center is made.
    const auto notifications = ZTRecordingNotificationBackend::install();
    auto &center = ZTIntegrationCenter::shared();
    const QString path =
        QStringLiteral("My Generic Account \u2794 Mobile app \u2794 Release notes");
    ASSERT_TRUE(center.currentProject());
    EXPECT_EQ(center.currentProject()->fullProjectPath(), path);
    const auto shown = notifications->customNotifications();
    // With nothing recorded, the loop below would pass without having checked a single label.
    ASSERT_FALSE(shown.isEmpty());
    for (const ZTNotificationLabel &label : shown)
        EXPECT_EQ(label.text, path);
}

TEST(ZTIntegrationCenter, StoredCurrentProjectThatNoLongerResolvesIsNotUsed)
{
    writeDatabase({{QStringLiteral("A"),
        entry(
            QStringLiteral("A"), QStringLiteral("Work"), {projectEntry(QStringLiteral("Site"))})}});
    // The account and the project exist but the subproject does not. The current project stays
    // null: the center does not settle for the parent, Site.
    ZTUserDefaults::standard().setValue(ZTIntegrationCenterCurrentProjectDefaultsKey,
        QStringList {
            QStringLiteral("A"), QStringLiteral("Site-id"), QStringLiteral("missing-sub")});
    auto &center = ZTIntegrationCenter::shared();
    EXPECT_EQ(center.currentProject(), nullptr);
    // Saving with no current project stores an empty list over the stale identifiers, so the next
    // launch does not try them again.
    center.save();
    EXPECT_EQ(
        ZTUserDefaults::standard().value(ZTIntegrationCenterCurrentProjectDefaultsKey).toList(),
        QVariantList());
}

TEST(ZTIntegrationCenter, QuittingStoresTheRunningTime)
{
    writeDatabase({{QStringLiteral("A"),
        entry(
            QStringLiteral("A"), QStringLiteral("Work"), {projectEntry(QStringLiteral("Site"))})}});
    // The clock is fixed before the heartbeat starts, so the running time depends on the advance
    // below and not on how long the test takes.
    ZTClock::setFixedTime(QDateTime(QDate(2026, 1, 1), QTime(9, 0)));
    auto &center = ZTIntegrationCenter::shared();
    const auto site = projectNamed(accountNamed(QStringLiteral("Work")), QStringLiteral("Site"));
    center.setCurrentProject(site);
    ZTHeartBeat::sharedHeartBeat().start();
    ZTClock::advance(250);
    // The heartbeat catches up while events are processed. Saving before it reads 250 could store
    // a smaller time.
    ZTProcessEventsUntil([] { return ZTHeartBeat::sharedHeartBeat().currentTime() == 250; });
    // The heartbeat is still running here, so the 250 seconds reach the project's stored time
    // through this call, without a stop or a change of project.
    center.saveOnTermination();
    const auto stored = readDatabase().value(QStringLiteral("A")).toMap();
    EXPECT_EQ(stored.value(ZTIntegrationCachedProjectsDefaultsKey)
                  .toList()
                  .first()
                  .toMap()
                  .value(QStringLiteral("QVIntegrationProjectTime")),
        250);
    // The heartbeat and the fixed clock are shared by the process and would otherwise carry over
    // into later code.
    ZTHeartBeat::sharedHeartBeat().stop();
    ZTClock::reset();
}

TEST(ZTIntegrationCenter, SyncPeriodHasAFloor)
{
    // A value below the floor is replaced by the default and not raised to the floor: 299 gives
    // 3600, while 300 is accepted as it is. Nothing stored gives the default as well.
    const std::pair<QVariant, double> cases[] = {
        {QVariant(), 3600}, {299, 3600}, {300, 300}, {7200, 7200}};
    for (const auto &[stored, expected] : cases) {
        // The invalid QVariant stands for "nothing stored", so its case has to come first, before
        // later rounds leave a value in the preferences.
        if (stored.isValid())
            ZTUserDefaults::standard().setValue(
                QStringLiteral("QVIntegrationCenterSyncPeriod"), stored);
        // Comes after the value is set, so the new center is made with it already in place.
        ZTRelaunch();
        EXPECT_EQ(ZTIntegrationCenter::shared().syncPeriod(), expected);
    }
}

TEST(ZTIntegrationCenter, SavingAllKeepsEntriesWrittenByOthersMeanwhile)
{
    writeDatabase({{QStringLiteral("A"), entry(QStringLiteral("A"), QStringLiteral("Work"))}});
    auto &center = ZTIntegrationCenter::shared();
    // After this save the center has written the file itself. The entry added next is thus unknown
    // to it, and a save made from its memory alone would erase it.
    center.save();
    // Another writer adds an entry the center has never seen.
    QVariantMap database = readDatabase();
    database.insert(QStringLiteral("B"),
        entry(QStringLiteral("B"), QStringLiteral("Elsewhere"), {},
            QStringLiteral("Vek.ZTFutureIntegration")));
    writeDatabase(database);
    // Gives the next save something to write, so that B has to survive an actual rewrite of the
    // file.
    accountNamed(QStringLiteral("Work"))->setName(QStringLiteral("Renamed"));
    center.save();
    EXPECT_EQ(readDatabase().keys(), (QStringList {QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(readDatabase().value(QStringLiteral("A")).toMap().value(ZTIntegrationNameDefaultsKey),
        QStringLiteral("Renamed"));
}

// A save writes the file only when what it stores changed, down to one second
// of one project.
TEST(ZTIntegrationCenter, ASaveWritesTheFileOnlyWhenWhatItStoresChanged)
{
    writeDatabase({{QStringLiteral("A"),
        entry(
            QStringLiteral("A"), QStringLiteral("Work"), {projectEntry(QStringLiteral("Site"))})}});
    auto &center = ZTIntegrationCenter::shared();
    const auto site = projectNamed(accountNamed(QStringLiteral("Work")), QStringLiteral("Site"));
    ASSERT_TRUE(site);
    int writes = 0;
    // Counts commits of the accounts file only, as a save may write the preferences too. Returning
    // true lets each one through, which the stored names read at the end depend on.
    ZTAtomicFile::setCommitInterceptorForTesting([&](const QString &path) {
        writes += path == databasePath();
        return true;
    });
    // One row of the table: what to change, and how many times the save after it may write the
    // accounts file.
    struct Step {
        const char *what;
        std::function<void()> change;
        int writes;
    };
    // The rows run in order, each from the state the previous one left. The first save writes
    // although nothing was changed, as the file so far is the test's own. "Sits" is as long as
    // "Site", so a comparison by size alone would miss the change.
    const Step steps[] = {
        {"the first save", [] {}, 1},
        {"nothing changed", [] {}, 0},
        {"one second more", [&] { site->setTime(site->time() + 1); }, 1},
        {"nothing changed again", [] {}, 0},
        {"a name of the same length", [&] { site->setName(QStringLiteral("Sits")); }, 1},
        {"the account renamed",
            [&] { accountNamed(QStringLiteral("Work"))->setName(QStringLiteral("Job")); }, 1},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Reset after the change and before the save, so a write made by the change itself is not
        // counted.
        writes = 0;
        center.save();
        EXPECT_EQ(writes, step.writes);
    }
    // A launch that changes nothing quits without writing the file again:
    // a name of megabytes would cost its whole text at every quit. Open to
    // others, the file is written once, to close it to them.
    for (const mode_t mode : {mode_t(0600), mode_t(0644), mode_t(0600)}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(QFile::encodeName(databasePath()).constData(), mode), 0);
        // The new center has written nothing yet, so it must tell from the file it loads whether a
        // save is needed.
        ZTRelaunch();
        writes = 0;
        ZTIntegrationCenter::shared().save();
        // The modes give 0, 1 and 0 writes: the content is the same in all three rounds, and only
        // 0644 calls for a write.
        EXPECT_EQ(writes, mode == 0600 ? 0 : 1);
    }
    ZTAtomicFile::setCommitInterceptorForTesting(nullptr);
    // Shows that the writes counted above also carried the last names given to the account and the
    // project.
    const QVariantMap stored = readDatabase().value(QStringLiteral("A")).toMap();
    EXPECT_EQ(stored.value(ZTIntegrationNameDefaultsKey), QStringLiteral("Job"));
    EXPECT_EQ(stored.value(ZTIntegrationCachedProjectsDefaultsKey)
                  .toList()
                  .value(0)
                  .toMap()
                  .value(QStringLiteral("QVIntegrationProjectName")),
        QStringLiteral("Sits"));
}

// The file is written straight from the nodes, a piece at a time: it must hold
// byte for byte what the program has always written from the same accounts
// (keys sorted, text escaped, dates of the first and last years and before
// 1970, elements it could not read, an account of a class it does not know),
// and saving what it wrote gives the same bytes again.
TEST(ZTIntegrationCenter, ASaveWritesTheAccountsFileByteForByteAsEver)
{
    // Both rounds are held to the same bytes. The first goes from the unsaved form to the saved
    // one, and the second loads the saved form and has to reproduce it.
    const QByteArray expected = ZTFixture(QStringLiteral("Integrations/saved.vdb"));
    for (const QString &fixture : {QStringLiteral("Integrations/before-save.vdb"),
             QStringLiteral("Integrations/saved.vdb")}) {
        SCOPED_TRACE(fixture.toStdString());
        QDir().mkpath(ZTPaths::applicationSupportDirectory());
        {
            QFile file(databasePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(ZTFixture(fixture));
        }
        ZTRelaunch();
        // Checked before the save, so a fixture that did not load is told apart from one that was
        // written differently.
        ASSERT_EQ(ZTIntegrationCenter::shared().integrations().size(), 2);
        ZTIntegrationCenter::shared().save();
        QFile saved(databasePath());
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        // As std::string the two texts are reported readably by gtest, with a difference by lines
        // when they do not match.
        EXPECT_EQ(saved.readAll().toStdString(), expected.toStdString());
    }
}

TEST(ZTIntegrationCenter, LoadsADatabaseWrittenByHandInTheStoredFormat)
{
    QDir().mkpath(ZTPaths::applicationSupportDirectory());
    {
        QFile file(databasePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ZTFixture(QStringLiteral("Integrations/handwritten.vdb")));
    }
    auto &center = ZTIntegrationCenter::shared();
    ASSERT_EQ(center.integrations().size(), 1);
    const auto work = center.integrations().first();
    EXPECT_EQ(work->storedClassName(), QStringLiteral("Vek.ZTTokenTestIntegration"));
    EXPECT_EQ(work->name(), QStringLiteral("Work"));
    const auto website = projectNamed(work, QStringLiteral("Website"));
    ASSERT_TRUE(website);
    // 2 to the power 63 is one more than the largest signed 64-bit number, so this value survives
    // only if times are read as unsigned. The check after the save asks the same of writing.
    EXPECT_EQ(website->time(), quint64(1) << 63);
    EXPECT_EQ(website->lastEntryTitle(), QStringLiteral("Design review"));
    EXPECT_EQ(website->logEntries().size(), 2);
    // The test sets no preference and chooses no project, so the current one can only come from
    // loading the file.
    ASSERT_TRUE(center.currentProject());
    EXPECT_EQ(center.currentProject()->fullProjectPath(),
        QStringLiteral("Work \u2794 Website \u2794 Login page"));
    // Loading also sets the heartbeat: nothing here touches it, yet it stands at 5400 seconds, an
    // hour and a half.
    EXPECT_EQ(ZTHeartBeat::sharedHeartBeat().currentTime(), 5400u);

    // Written back, the legacy names become today's and nothing is lost.
    center.save();
    const QVariantMap stored = readDatabase().value(work->integrationID()).toMap();
    EXPECT_EQ(
        stored.value(ZTIntegrationClassDefaultsKey), QStringLiteral("Vek.ZTTokenTestIntegration"));
    const QVariantMap project =
        stored.value(ZTIntegrationCachedProjectsDefaultsKey).toList().first().toMap();
    EXPECT_EQ(
        project.value(QStringLiteral("QVIntegrationProjectTime")).toULongLong(), quint64(1) << 63);
    EXPECT_EQ(project.value(QStringLiteral("QVIntegrationProjectLog"))
                  .toList()
                  .first()
                  .toMap()
                  .value(QStringLiteral("QVLogEntryClass")),
        QStringLiteral("Vek.ZTTimeLogEntry"));
}

TEST(ZTIntegrationCenter, FailedWriteIsReportedOnceAndTheNextSaveWrites)
{
    writeDatabase({{QStringLiteral("A"), entry(QStringLiteral("A"), QStringLiteral("Work"))}});
    // Kept to prove later that a failed write left the file as it was.
    const QVariantMap before = readDatabase();
    auto &center = ZTIntegrationCenter::shared();
    const auto work = accountNamed(QStringLiteral("Work"));
    ASSERT_TRUE(work);
    ZTScriptedAlertAnswerer alerts;
    // One alert for the accounts file and one for the preferences beside it.
    alerts.enqueueButton(0);
    alerts.enqueueButton(0);
    {
        // Writes fail while this object lives. The end of the block lifts the limit, so the save
        // further down can succeed.
        ZTSmallFileSizeLimit limit;
        work->setName(QStringLiteral("Renamed"));
        // Two failing saves by two routes, the center's and the account's own, which together may
        // raise only one alert about the accounts file.
        center.save();
        work->save();
    }
    ZTProcessEventsUntil([&] { return alerts.shownAlerts().size() >= 2; });
    // One more turn of the event loop gives a surplus alert the chance to appear before the alerts
    // are counted.
    QCoreApplication::processEvents();
    QList<ZTShownAlert> accountAlerts;
    for (const ZTShownAlert &alert : alerts.shownAlerts()) {
        if (alert.messageText == QStringLiteral("Vek cannot use its accounts file."))
            accountAlerts.append(alert);
    }
    ASSERT_EQ(accountAlerts.size(), 1) << "told once, not at every save";
    EXPECT_EQ(alerts.shownAlerts().size(), 2);
    EXPECT_TRUE(
        accountAlerts.first().informativeText.contains(QStringLiteral("could not be saved")));
    // The failed write left the previous file; the account keeps its change.
    EXPECT_EQ(readDatabase(), before);
    EXPECT_EQ(work->name(), QStringLiteral("Renamed"));

    // Nothing has changed since the failed save, yet this one has to write. If the failed attempt
    // had been remembered as stored, the save would be skipped as unchanged and the new name would
    // never reach the file.
    center.save();
    EXPECT_EQ(readDatabase().value(QStringLiteral("A")).toMap().value(ZTIntegrationNameDefaultsKey),
        QStringLiteral("Renamed"));
    EXPECT_EQ(alerts.shownAlerts().size(), 2);
}

TEST(ZTIntegrationCenterDeathTest, WithoutADataFolderTheProgramEndsWithAFailure)
{
    // In this style the child starts the test program anew and runs the test up to the
    // EXPECT_EXIT, so the child does not begin as a copy of a process that may have threads. The
    // blocker is therefore made again there, which does no harm to an existing empty file.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A data home below a plain file: no folder can be made there, not even by root.
    const QString blocker = ZTPaths::applicationSupportDirectory() + QStringLiteral("-blocker");
    {
        QDir().mkpath(QFileInfo(blocker).path());
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The variable is changed in the child only, so the data home of the parent process stays as
    // it was. The call to shared() is expected to end the child with the failure code and not to
    // return.
    EXPECT_EXIT(
        {
            qputenv("XDG_DATA_HOME", blocker.toUtf8() + "/data");
            ZTScriptedAlertAnswerer alerts;
            alerts.enqueueButton(0);
            ZTIntegrationCenter::shared();
        },
        testing::ExitedWithCode(EXIT_FAILURE), "");
}

namespace {

// Sets the identifiers apart from the name, unlike projectEntry. An invalid QVariant leaves its
// key out altogether, so a node can lack a subproject or an additional identifier.
QVariantMap node(const QString &name, const QString &projectID, const QVariant &subprojectID,
    const QVariant &additionalID, QVariantList children = {})
{
    QVariantMap dictionary {{QStringLiteral("QVIntegrationProjectName"), name},
        {QStringLiteral("QVIntegrationProjectID"), projectID},
        {QStringLiteral("QVIntegrationProjectSubprojects"), children}};
    if (subprojectID.isValid())
        dictionary.insert(QStringLiteral("QVIntegrationSubprojectID"), subprojectID);
    if (additionalID.isValid())
        dictionary.insert(QStringLiteral("QVIntegrationAdditionalID"), additionalID);
    return dictionary;
}

// Goes through each account level by level and compares full paths, so equal names in different
// places are not mixed up. Gives null when no node has the path.
ZTIntegrationProjectPtr nodeAtPath(const QString &path)
{
    QList<ZTIntegrationPtr> accounts = ZTIntegrationCenter::shared().integrations();
    // The center's list does not include the account of the local projects, so it is added here
    // for paths that begin with "Projects".
    accounts.append(ZTVekIntegration::sharedIntegration());
    for (const auto &account : accounts) {
        QList<ZTIntegrationProjectPtr> level = account->availableProjects();
        while (!level.isEmpty()) {
            QList<ZTIntegrationProjectPtr> next;
            for (const auto &project : level) {
                if (project->fullProjectPath() == path)
                    return project;
                next.append(project->subprojects());
            }
            level = next;
        }
    }
    return nullptr;
}

} // namespace

TEST(ZTIntegrationCenter, TheCurrentProjectIsStoredByItsIdentifiersAndFoundAgain)
{
    const QVariant none;
    // A child repeats the identifiers of the levels above it: Step has s, t and u. Loose has only
    // s and x, with no subproject identifier between them.
    writeDatabase({{QStringLiteral("A"),
        entry(QStringLiteral("A"), QStringLiteral("Work"),
            {node(QStringLiteral("Site"), QStringLiteral("s"), none, none,
                {node(QStringLiteral("Task"), QStringLiteral("s"), QStringLiteral("t"), none,
                     {node(QStringLiteral("Step"), QStringLiteral("s"), QStringLiteral("t"),
                         QStringLiteral("u"))}),
                    node(QStringLiteral("Loose"), QStringLiteral("s"), none,
                        QStringLiteral("x"))})})}});
    // Local projects are kept in the preferences and not in the accounts file, so this one is
    // placed there before the center is made.
    ZTUserDefaults::standard().setValue(ZTVekIntegrationDefaultsKey,
        QVariantList {node(QStringLiteral("Mine"), QStringLiteral("m"), none, none)});

    // For each project chosen by its path, the list expected in the preferences and the path found
    // after a relaunch. The list starts with the account's identifier and goes on as deep as the
    // project has identifiers: Task gives A, s, t.
    const struct {
        const char *path;
        QStringList stored;
        const char *restored; // nothing when no project becomes current
    } cases[] = {
        {"Work \u2794 Site", {"A", "s"}, "Work \u2794 Site"},
        {"Work \u2794 Site \u2794 Task", {"A", "s", "t"}, "Work \u2794 Site \u2794 Task"},
        {"Work \u2794 Site \u2794 Task \u2794 Step", {"A", "s", "t", "u"},
            "Work \u2794 Site \u2794 Task \u2794 Step"},
        // Without a subproject identifier the additional one is not stored: the
        // top-level project of the same identifier is found instead.
        {"Work \u2794 Site \u2794 Loose", {"A", "s"}, "Work \u2794 Site"},
        {"Projects \u2794 Mine", {"QV_VEK_LOCAL_INTEGRATION", "m"}, "Projects \u2794 Mine"},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.path);
        // Each round starts with a new center, and the project is then looked up in the accounts
        // that center built.
        ZTRelaunch();
        auto &center = ZTIntegrationCenter::shared();
        const auto project = nodeAtPath(QString::fromUtf8(testCase.path));
        ASSERT_TRUE(project);
        center.setCurrentProject(project);
        center.save();
        EXPECT_EQ(ZTUserDefaults::standard()
                      .value(ZTIntegrationCenterCurrentProjectDefaultsKey)
                      .toStringList(),
            testCase.stored);

        // The second relaunch discards the chosen object, so the current project can be found only
        // through the stored identifiers.
        ZTRelaunch();
        const auto restored = ZTIntegrationCenter::shared().currentProject();
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->fullProjectPath(), QString::fromUtf8(testCase.restored));
    }
}

namespace {

// A log entry of 90 seconds in its stored form. It holds the same keys a save writes, so that a
// whole log can be compared with the one read back.
QVariantMap timeEntry(const QDateTime &start)
{
    return {{ZTLogEntryClassKey, QStringLiteral("Vek.ZTTimeLogEntry")},
        {ZTLogEntryTextKey, start.toString(Qt::ISODate)}, {ZTLogEntryStartDateKey, start},
        {ZTLogEntryStopDateKey, start.addSecs(90)}};
}

// Reads the log of the account's first stored project. The account must have at least one, because
// first() may not be called on an empty list.
QVariantList storedLog(const QString &uid)
{
    return readDatabase()
        .value(uid)
        .toMap()
        .value(ZTIntegrationCachedProjectsDefaultsKey)
        .toList()
        .first()
        .toMap()
        .value(QStringLiteral("QVIntegrationProjectLog"))
        .toList();
}

} // namespace

// Times logged in any year come back after a load and a save; a damaged start
// date costs that one value and every account is still saved.
TEST(ZTIntegrationCenter, DatesOfAnyYearSurviveAndADamagedOneKeepsEveryAccountSaveable)
{
    QVariantList log;
    // The years lie on both sides of 1970 and run from 1 to 9999. UTC keeps a local time zone from
    // shifting the values compared later.
    for (const int year : {1, 1900, 1931, 2001, 2069, 2100, 9999})
        log.append(timeEntry(QDateTime(QDate(year, 6, 1), QTime(8, 30, 15), Qt::UTC)));
    QVariantMap site = projectEntry(QStringLiteral("Site"));
    site.insert(QStringLiteral("QVIntegrationProjectLog"), log);
    writeDatabase(
        {{QStringLiteral("A"), entry(QStringLiteral("A"), QStringLiteral("Work"), {site})},
            {QStringLiteral("B"),
                entry(QStringLiteral("B"), QStringLiteral("Home"),
                    {projectEntry(QStringLiteral("Garden"))})}});

    auto &center = ZTIntegrationCenter::shared();
    const auto work = accountNamed(QStringLiteral("Work"));
    const auto garden =
        projectNamed(accountNamed(QStringLiteral("Home")), QStringLiteral("Garden"));
    ASSERT_TRUE(work && garden);
    ASSERT_EQ(projectNamed(work, QStringLiteral("Site"))->logEntries().size(), log.size());
    const QDateTime now(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    auto ancient = std::make_shared<ZTTimeLogEntry>(garden);
    // The largest 64-bit number divided by 1000 turns a limit in milliseconds into seconds, about
    // 9.2 quadrillion, which puts the start hundreds of millions of years back. The save stores
    // such a start as the first moment of year 1.
    ancient->setStartDate(now.addSecs(-std::numeric_limits<qint64>::max() / 1000));
    ancient->setStopDate(now);
    auto damaged = std::make_shared<ZTTimeLogEntry>(garden);
    // An invalid date has no stored form. The entry is still saved with its stop date, and just
    // the key of the start date is left out.
    damaged->setStartDate(QDateTime());
    damaged->setStopDate(now);
    garden->addLogEntry(ancient);
    garden->addLogEntry(damaged);
    work->setName(QStringLiteral("Renamed"));
    center.save();

    EXPECT_EQ(readDatabase().value(QStringLiteral("A")).toMap().value(ZTIntegrationNameDefaultsKey),
        QStringLiteral("Renamed"));
    // The whole log is compared, so a shift of one second in any of the years would show.
    EXPECT_EQ(storedLog(QStringLiteral("A")), log);
    const QVariantList gardenLog = storedLog(QStringLiteral("B"));
    ASSERT_EQ(gardenLog.size(), 2);
    EXPECT_EQ(gardenLog.at(0).toMap().value(ZTLogEntryStartDateKey).toDateTime(),
        QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_FALSE(gardenLog.at(1).toMap().contains(ZTLogEntryStartDateKey));
    EXPECT_EQ(gardenLog.at(1).toMap().value(ZTLogEntryStopDateKey).toDateTime(), now);
}

// The accounts file tells what the user works on and for whom: only the user may read it.
TEST(ZTIntegrationCenter, TheDatabaseFileIsReadableByTheUserOnly)
{
    // With no mask, a file created with wide permissions would really get them, so the 0600 found
    // below has to come from the save itself.
    const mode_t previousMask = ::umask(0);
    writeDatabase({{QStringLiteral("A"), entry(QStringLiteral("A"), QStringLiteral("Work"))}});
    // The file starts out readable by others, so the save has to narrow the mode and may not carry
    // over the one it finds.
    ASSERT_EQ(::chmod(QFile::encodeName(databasePath()).constData(), 0644), 0);
    ZTIntegrationCenter::shared().save();
    ::umask(previousMask);
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(databasePath()).constData(), &info), 0);
    // The mask keeps the permission bits together with set-user-ID, set-group-ID and sticky, and
    // drops the file type that st_mode also holds.
    EXPECT_EQ(info.st_mode & 07777, mode_t(0600));
}

// One account's stored form that cannot be written costs that account's save
// only: its entry stays as the file held it, the others and the current
// project are saved, and the log says so once.
TEST(ZTIntegrationCenter, AnAccountThatCannotBeWrittenKeepsItsEntryAndTheOthersSave)
{
    QVariantMap textForProjects = entry(QStringLiteral("C"), QStringLiteral("Old"));
    // Text where a list of projects belongs does not stop the account from loading. It has no
    // projects then, and the save stores an empty list in place of the text.
    textForProjects.insert(ZTIntegrationCachedProjectsDefaultsKey, QStringLiteral("not a list"));
    const QVariantMap work =
        entry(QStringLiteral("A"), QStringLiteral("Work"), {projectEntry(QStringLiteral("Site"))});
    writeDatabase({{QStringLiteral("A"), work},
        {QStringLiteral("B"),
            entry(QStringLiteral("B"), QStringLiteral("Home"),
                {projectEntry(QStringLiteral("Garden"))})},
        {QStringLiteral("C"), textForProjects},
        {QStringLiteral("D"), entry(QStringLiteral("D"), QStringLiteral("Side"))}});

    auto &center = ZTIntegrationCenter::shared();
    const auto home = accountNamed(QStringLiteral("Home"));
    // The cast reaches extraStoredValue, a member of the test class. It gives null for an account
    // of another class, which the assertion below catches.
    const auto unwritable =
        std::dynamic_pointer_cast<ZTTestIntegrationBase>(accountNamed(QStringLiteral("Work")));
    // A second one, after the others: each is found and kept in its turn.
    const auto alsoUnwritable =
        std::dynamic_pointer_cast<ZTTestIntegrationBase>(accountNamed(QStringLiteral("Side")));
    ASSERT_TRUE(home && unwritable && alsoUnwritable && accountNamed(QStringLiteral("Old")));
    // A property list has no element for a QChar, so an account carrying one has a stored form
    // that cannot be written.
    unwritable->extraStoredValue = QVariant::fromValue(QChar(u'x'));
    alsoUnwritable->extraStoredValue = QVariant::fromValue(QChar(u'y'));
    unwritable->setName(QStringLiteral("Renamed"));
    alsoUnwritable->setName(QStringLiteral("Aside"));
    home->setName(QStringLiteral("House"));
    center.setCurrentProject(projectNamed(home, QStringLiteral("Garden")));
    // Saved twice, so that the counts in the log show one message per account and not one per
    // save.
    for (int save = 0; save < 2; ++save)
        center.save();

    const QVariantMap stored = readDatabase();
    // The entry is the old one in full, old name included, although the account in memory is now
    // called "Renamed".
    EXPECT_EQ(stored.value(QStringLiteral("A")).toMap(), work);
    EXPECT_EQ(stored.value(QStringLiteral("B")).toMap().value(ZTIntegrationNameDefaultsKey),
        QStringLiteral("House"));
    EXPECT_EQ(
        stored.value(QStringLiteral("C")).toMap().value(ZTIntegrationCachedProjectsDefaultsKey),
        QVariantList());
    EXPECT_EQ(stored.value(QStringLiteral("D")).toMap().value(ZTIntegrationNameDefaultsKey),
        QStringLiteral("Side"));
    EXPECT_EQ(
        ZTLogFileText().count(QStringLiteral("The stored form of account A cannot be written")), 1);
    EXPECT_EQ(
        ZTLogFileText().count(QStringLiteral("The stored form of account D cannot be written")), 1);

    ZTRelaunch();
    ASSERT_TRUE(ZTIntegrationCenter::shared().currentProject());
    // The current project belongs to an account that could be saved, so it is found again, under
    // that account's new name.
    EXPECT_EQ(ZTIntegrationCenter::shared().currentProject()->fullProjectPath(),
        QStringLiteral("House \u2794 Garden"));
}

// A recent path is kept for an account the file does not hold only while the
// file cannot be read: read, the account is gone and so is the path.
TEST(ZTIntegrationCenter, RecentPathsOfAccountsTheFileDoesNotHoldAreDropped)
{
    writeDatabase({{QStringLiteral("A"),
        entry(
            QStringLiteral("A"), QStringLiteral("Work"), {projectEntry(QStringLiteral("Site"))})}});
    auto &defaults = ZTUserDefaults::standard();
    // One path belongs to an account the file lacks and one to an account it holds. Writing and
    // reloading the preferences makes both look like the remains of an earlier launch.
    defaults.setValue(ZTRecentIntegrationsDefaultsKey,
        QStringList {QStringLiteral("Gone \u2794 Site"), QStringLiteral("Work \u2794 Site")});
    defaults.synchronize();
    ZTUserDefaults::reloadStandardForTesting();

    auto &center = ZTIntegrationCenter::shared();
    // Site is in the stored list already, so choosing it must leave it there once, while the path
    // of the absent account goes.
    center.setCurrentProject(
        projectNamed(accountNamed(QStringLiteral("Work")), QStringLiteral("Site")));
    EXPECT_EQ(recentNames(), QStringList {QStringLiteral("Site")});
    EXPECT_EQ(ZTUserDefaults::standard().value(ZTRecentIntegrationsDefaultsKey).toStringList(),
        QStringList {QStringLiteral("Work \u2794 Site")});
}

// What a save killed before its rename left beside the file, or beside the
// keychain file in the same folder (which the launch may never read), is
// removed at the next launch; a file of the user's, even of six letters and
// digits, or one newer than the process, stays.
TEST(ZTIntegrationCenter, ALaunchRemovesWhatAKilledSaveLeftBehind)
{
    writeDatabase({{QStringLiteral("A"), entry(QStringLiteral("A"), QStringLiteral("Work"))}});
    // An hour back is well before this process started, which marks the files as left by an
    // earlier run.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-3600);
    // Creates a small file in the support folder, dated in the past when asked. A failed assertion
    // leaves only the lambda, not the test.
    const auto put = [&](const QString &name, bool old) {
        QFile file(ZTPaths::applicationSupportDirectory() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<?xml");
        // The text has to reach the disk before the time is set, since a buffered write at closing
        // would make the file look new again.
        file.flush();
        if (old) {
            ASSERT_TRUE(file.setFileTime(before, QFileDevice::FileModificationTime));
        }
    };
    // A file is removed only if it has the "vek-saving" part in its name and is old. The first two
    // meet both conditions, the next two lack that part, and the last has it but was made just
    // now.
    put(QStringLiteral("Integrations.vdb.vek-saving-aB3xQ9"), true);
    put(QStringLiteral("Keychain.plist.vek-saving-Qw3rTy"), true);
    put(QStringLiteral("Integrations.vdb.aB3xQ9"), true);
    put(QStringLiteral("Integrations.vdb.backup"), true);
    put(QStringLiteral("Integrations.vdb.vek-saving-Zz9Yy8"), false);
    // Called for its effect alone: making the center is what clears the leftovers.
    ZTIntegrationCenter::shared();
    // The pattern asks for two dots, so the database itself, with one, is not listed.
    QStringList left = QDir(ZTPaths::applicationSupportDirectory())
                           .entryList({QStringLiteral("*.*.*")}, QDir::Files);
    // The order of a directory listing can depend on the locale, so the names are sorted before
    // they are compared.
    left.sort();
    EXPECT_EQ(left,
        (QStringList {QStringLiteral("Integrations.vdb.aB3xQ9"),
            QStringLiteral("Integrations.vdb.backup"),
            QStringLiteral("Integrations.vdb.vek-saving-Zz9Yy8")}));
    EXPECT_EQ(accountNamed(QStringLiteral("Work"))->name(), QStringLiteral("Work"));
}

// Without libcurl the launch synchronization does not end the program: the
// time is saved, the user is told once what to install, and Vek goes on
// without the network.
TEST(ZTIntegrationCenter, WithoutLibcurlTheTimeIsSavedAndTheUserToldWhatToInstall)
{
    // The child is started as a new run of the program, so the library name it sets and the center
    // it makes stay apart from this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child sets 125 seconds, then synchronizes twice, so a second alert would show if the
    // user were told each time. After the first alert it goes on processing events for a moment to
    // let a surplus one appear. Its findings reach the parent in two ways: the exit code is 0 only
    // if the alert count, the stored time and both library names in the message are right, and the
    // line on the error output is matched against the text expected here.
    EXPECT_EXIT(
        {
            ZTDownloadCenterTesting::setNetworkLibraryFileName("libcurl-not-installed.so.4");
            writeDatabase({{QStringLiteral("A"),
                entry(QStringLiteral("A"), QStringLiteral("Work"),
                    {projectEntry(QStringLiteral("Site"))})}});
            ZTScriptedAlertAnswerer alerts;
            alerts.enqueueButton(0);
            auto &center = ZTIntegrationCenter::shared();
            center.setCurrentProject(
                projectNamed(accountNamed(QStringLiteral("Work")), QStringLiteral("Site")));
            ZTHeartBeat::sharedHeartBeat().setCurrentTime(125);
            center.resyncIntegrations();
            center.resyncIntegrations();
            ZTProcessEventsUntil([&] { return alerts.shownAlerts().size() >= 1; });
            ZTProcessEventsUntil([] { return false; }, 100);
            const QString told = alerts.shownAlerts().value(0).informativeText;
            const QVariant time = readDatabase()
                                      .value(QStringLiteral("A"))
                                      .toMap()
                                      .value(ZTIntegrationCachedProjectsDefaultsKey)
                                      .toList()
                                      .value(0)
                                      .toMap()
                                      .value(QStringLiteral("QVIntegrationProjectTime"));
            std::fprintf(stderr, "alerts %d time %lld told %s\n", int(alerts.shownAlerts().size()),
                time.toLongLong(), qPrintable(told));
            std::_Exit(alerts.shownAlerts().size() == 1 && time.toLongLong() == 125
                        && told.contains(QStringLiteral("libcurl4"))
                        && told.contains(QStringLiteral("libcurl-not-installed.so.4"))
                    ? 0
                    : 1);
        },
        ::testing::ExitedWithCode(0), "alerts 1 time 125");
}

} // namespace ZTIntegrationCenterTestFile
} // namespace
