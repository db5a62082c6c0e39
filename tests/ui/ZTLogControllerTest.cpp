#include "ZTUITestSupport.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTPreferenceKeys.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTVekIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/log_entries/ZTResetLogEntry.h"
#include "core/log_entries/ZTTimeLogEntry.h"
#include "core/log_entries/ZTTimeSetLogEntry.h"
#include "ui/ZTLogController.h"
#include "ui/ZTTimeEditorWindowController.h"
#include "ui/ZTTimeRoundingWindowController.h"
#include "ui/ZTVekAppDelegate.h"
#include "ui/ZTVekMainWindow.h"
#include "ui_elements/ZTHeartBeatStateButton.h"
#include "ui_elements/ZTProjectPopUpButton.h"
#include "ui_elements/ZTReceiptDrawerWindow.h"

#include "support/ZTProcessEvents.h"
#include "support/ZTScriptedAlertAnswerer.h"
#include "support/ZTSmallFileSizeLimit.h"
#include "support/ZTTestHome.h"
#include "ui_elements/ZTLogSwitchButton.h"

#include "ztcore/ZTAtomicFile.h"
#include "ztcore/ZTClock.h"
#include "ztcore/ZTMenuItem.h"
#include "ztcore/ZTNotificationCenter.h"
#include "ztcore/ZTPropertyList.h"
#include "ztcore/ZTUserDefaults.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimeZone>

#include <atomic>
#include <cmath>
#include <ctime>
#include <functional>
#include <limits>
#include <mutex>
#include <tuple>

#include <gtest/gtest.h>

namespace {
namespace ZTLogControllerTestFile {

namespace {

const QDateTime kStart = QDateTime(QDate(2024, 3, 4), QTime(9, 0));

QList<std::shared_ptr<ZTTimeLogEntry>> timeEntries(const ZTIntegrationProjectPtr &project)
{
    QList<std::shared_ptr<ZTTimeLogEntry>> entries;
    for (const auto &entry : project->logEntries()) {
        if (auto timeEntry = std::dynamic_pointer_cast<ZTTimeLogEntry>(entry))
            entries.append(timeEntry);
    }
    return entries;
}

// The timer window with two local projects; the clock stands still until moved on.
struct TimedRuns : ::testing::Test {
    ZTIntegrationProjectPtr alpha = ZTAddLocalProject(QStringLiteral("Alpha"));
    ZTIntegrationProjectPtr beta = ZTAddLocalProject(QStringLiteral("Beta"));
    std::unique_ptr<ZTVekMainWindow> window;
    // Exports go here: the shards of a suite run side by side.
    QTemporaryDir scratch;

    TimedRuns()
    {
        ZTClock::setFixedTime(kStart);
        window = std::make_unique<ZTVekMainWindow>();
        window->show();
    }
    ~TimedRuns() override
    {
        ZTHeartBeat::sharedHeartBeat().stop();
        ZTClock::reset();
    }

    QLineEdit &task() { return *window->currentTaskNameField(); }
    void clickStateButton() { window->heartBeatStateButton()->click(); }
    void choose(const ZTIntegrationProjectPtr &project)
    {
        ZTMenuItem item;
        item.setRepresentedObject(project);
        window->projectListPopUpButton()->selectProject(item);
    }
    // The project made current and the window shown with its drawer open, the log
    // written by fill before a restart or while the drawer is open; settled.
    static void openDrawerOnTheLog(ZTVekMainWindow &shown, const ZTIntegrationProjectPtr &project,
        bool restart, const std::function<void()> &fill)
    {
        if (restart)
            fill();
        ZTIntegrationCenter::shared().setCurrentProject(project);
        QCoreApplication::processEvents();
        shown.show();
        QCoreApplication::processEvents();
        shown.logDrawer()->toggle();
        if (!restart)
            fill();
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    }
};

} // namespace

// After a restart the log is written into the drawer before it was ever shown,
// before the receipt font and the drawer's size. Opened, its receipt fits the
// width as one written while it is open: no line wraps, no scroll bar, the
// total in sight.
TEST_F(TimedRuns, AfterARestartTheOpenedReceiptFitsItsWidth)
{
    ZTReceiptDrawerWindow::setAnimationDuration(0);
    const auto project = ZTAddLocalProject(QStringLiteral("Project 021"));
    // Each line as long as the rule above the entries.
    for (int i = 0; i < 6; ++i) {
        auto change = std::make_shared<ZTTimeSetLogEntry>(project);
        change->setNewTime(300);
        project->addLogEntry(change);
    }
    ZTIntegrationCenter::shared().setCurrentProject(project);
    QCoreApplication::processEvents();

    ZTVekMainWindow restarted;
    restarted.show();
    QCoreApplication::processEvents();
    restarted.logDrawer()->show();
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();

    const QPlainTextEdit *view = restarted.logDrawer()->logTextView();
    ASSERT_TRUE(view->toPlainText().contains(QStringLiteral("for 'Project 021'")));
    ASSERT_TRUE(view->toPlainText().endsWith(QStringLiteral("TOTAL: 0 SECONDS")));
    EXPECT_FALSE(view->verticalScrollBar()->isVisible());
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
        EXPECT_EQ(block.layout()->lineCount(), 1) << block.text().toStdString();
    const QTextCursor total(view->document()->lastBlock());
    EXPECT_LE(view->cursorRect(total).bottom(), view->viewport()->height());
}

TEST_F(TimedRuns, EveryRunBecomesATimeLogEntryWithTheTaskText)
{
    choose(alpha);
    task().setText(QStringLiteral("Fix the login page"));
    clickStateButton();
    EXPECT_TRUE(ZTHeartBeat::sharedHeartBeat().isBeating());
    ZTClock::advance(90);
    clickStateButton();
    EXPECT_FALSE(ZTHeartBeat::sharedHeartBeat().isBeating());

    const auto entries = timeEntries(alpha);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first()->startDate(), kStart);
    EXPECT_EQ(entries.first()->stopDate(), kStart.addSecs(90));
    EXPECT_EQ(entries.first()->text(), QStringLiteral("Fix the login page"));
    EXPECT_EQ(entries.first()->project(), alpha);
    EXPECT_EQ(alpha->time(), 90u);
    EXPECT_EQ(window->logController()->currentLogEntry(), entries.first());

    // The field is not cleared: the next run carries the same text; an empty
    // field gives an empty text.
    clickStateButton();
    ZTClock::advance(10);
    clickStateButton();
    task().clear();
    clickStateButton();
    ZTClock::advance(5);
    clickStateButton();
    const auto later = timeEntries(alpha);
    ASSERT_EQ(later.size(), 3);
    EXPECT_EQ(later.at(1)->text(), QStringLiteral("Fix the login page"));
    EXPECT_EQ(later.at(2)->text(), QString());
    EXPECT_EQ(alpha->time(), 105u);
}

TEST_F(TimedRuns, ARunLandsOnTheProjectThatWasCurrentWhileItRan)
{
    choose(alpha);
    task().setText(QStringLiteral("Morning"));
    clickStateButton();
    ZTClock::advance(30);
    // Switching stops the run on Alpha first, then goes on on Beta.
    choose(beta);
    EXPECT_TRUE(ZTHeartBeat::sharedHeartBeat().isBeating());
    ZTClock::advance(20);
    clickStateButton();

    const auto onAlpha = timeEntries(alpha);
    ASSERT_EQ(onAlpha.size(), 1);
    EXPECT_EQ(onAlpha.first()->stopDate(), kStart.addSecs(30));
    EXPECT_EQ(onAlpha.first()->text(), QStringLiteral("Morning"));
    EXPECT_EQ(alpha->time(), 30u);
    const auto onBeta = timeEntries(beta);
    ASSERT_EQ(onBeta.size(), 1);
    EXPECT_EQ(onBeta.first()->startDate(), kStart.addSecs(30));
    EXPECT_EQ(onBeta.first()->stopDate(), kStart.addSecs(50));
    EXPECT_EQ(beta->time(), 20u);
}

TEST_F(TimedRuns, WithoutAProjectTheButtonAsksForOneAndNothingIsRecorded)
{
    ZTScriptedAlertAnswerer answers;
    answers.enqueueButton(0);
    clickStateButton();
    EXPECT_FALSE(ZTHeartBeat::sharedHeartBeat().isBeating());
    ASSERT_EQ(answers.shownAlerts().size(), 1);
    EXPECT_EQ(answers.shownAlerts().first().messageText, QStringLiteral("No project selected."));
    EXPECT_EQ(window->logController()->currentLogEntry(), nullptr);
}

TEST_F(TimedRuns, AStopWithoutAStartedEntryChangesNothing)
{
    choose(alpha);
    // Started before the controller existed.
    ZTHeartBeat::sharedHeartBeat().start();
    ZTLogController late(window.get());
    window.reset();
    ZTClock::advance(15);
    ZTHeartBeat::sharedHeartBeat().stop();
    EXPECT_TRUE(timeEntries(alpha).isEmpty());
}

TEST_F(TimedRuns, ARunningRunIsLoggedAndStoredWhenTheProgramQuits)
{
    const auto account = ZTAddTestAccount(QStringLiteral("Acme"), {QStringLiteral("Support")});
    const auto support = ZTProjectAt(account, QStringLiteral("Support"));
    choose(support);
    task().setText(QStringLiteral("On call"));
    clickStateButton();
    ASSERT_TRUE(ZTHeartBeat::sharedHeartBeat().isBeating());
    ZTClock::advance(75);

    ZTIntegrationCenter::shared().saveOnTermination();

    EXPECT_FALSE(ZTHeartBeat::sharedHeartBeat().isBeating());
    const auto entries = timeEntries(support);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first()->startDate(), kStart);
    EXPECT_EQ(entries.first()->stopDate(), kStart.addSecs(75));
    EXPECT_EQ(entries.first()->text(), QStringLiteral("On call"));
    EXPECT_EQ(support->time(), 75u);
    const QVariantMap stored = ZTIntegrationCenter::shared()
                                   .readIntegrationsFromDisk()
                                   .value(account->integrationID())
                                   .toMap();
    EXPECT_TRUE(QString::fromUtf8(ZTPropertyList::toXml(stored).value_or(QByteArray()))
                    .contains(QStringLiteral("On call")));
}

// The stop writes the account with the run it closed and the time it counted, a
// run of two seconds too: a kill right after loses neither.
TEST_F(TimedRuns, AStoppedRunIsInTheAccountsFileAtOnce)
{
    const auto account = ZTAddTestAccount(QStringLiteral("Acme"), {QStringLiteral("Support")});
    const auto support = ZTProjectAt(account, QStringLiteral("Support"));
    choose(support);
    quint64 total = 0;
    for (const int seconds : {2, 75}) {
        const QString text = QStringLiteral("Run of %1 s").arg(seconds);
        task().setText(text);
        clickStateButton();
        ZTClock::advance(seconds);
        clickStateButton();
        total += quint64(seconds);

        const QVariantMap stored = ZTIntegrationCenter::shared()
                                       .readIntegrationsFromDisk()
                                       .value(account->integrationID())
                                       .toMap();
        const QString xml = QString::fromUtf8(ZTPropertyList::toXml(stored).value_or(QByteArray()));
        EXPECT_TRUE(xml.contains(text)) << seconds;
        const QVariantMap project =
            stored.value(QStringLiteral("QVIntegrationCachedProjects")).toList().value(0).toMap();
        EXPECT_EQ(project.value(ZTIntegrationProjectTimeKey).toULongLong(), total) << seconds;
    }
}

// A kill at each write that follows a stop, then a launch: the project holds
// the time it had before the run, or that time with the run in its log. The stop
// itself writes once.
TEST_F(TimedRuns, AKillAtAnyWriteAfterAStopLeavesTheTimeWithItsRunOrNeither)
{
    const auto account = ZTAddTestAccount(
        QStringLiteral("Acme"), {QStringLiteral("Support"), QStringLiteral("Meetings")});
    const QString accountID = account->integrationID();
    const auto find = [&](bool local, const QString &name) -> ZTIntegrationProjectPtr {
        if (local) {
            for (const auto &project : ZTVekIntegration::sharedIntegration()->availableProjects()) {
                if (project->name() == name)
                    return project;
            }
            return nullptr;
        }
        for (const auto &integration : ZTIntegrationCenter::shared().integrations()) {
            if (integration->integrationID() == accountID)
                return ZTProjectAt(integration, name);
        }
        return nullptr;
    };
    ZTIntegrationCenter::shared().save();
    enum class Stop { stateButton, anotherProject, sleep };
    const struct {
        const char *what;
        bool local;
        QString project;
        QString other;
        Stop stop;
        quint64 seconds;
        int writes; // by the stop alone, none where it does more than stop
    } rows[] = {
        {"account, state button, 3 s", false, QStringLiteral("Support"), QStringLiteral("Meetings"),
            Stop::stateButton, 3, 1},
        {"account, state button, 75 s", false, QStringLiteral("Support"),
            QStringLiteral("Meetings"), Stop::stateButton, 75, 1},
        {"account, sleep", false, QStringLiteral("Support"), QStringLiteral("Meetings"),
            Stop::sleep, 40, 1},
        {"account, another project", false, QStringLiteral("Support"), QStringLiteral("Meetings"),
            Stop::anotherProject, 40, 0},
        {"local, state button, 3 s", true, QStringLiteral("Alpha"), QStringLiteral("Beta"),
            Stop::stateButton, 3, 1},
        {"local, sleep", true, QStringLiteral("Alpha"), QStringLiteral("Beta"), Stop::sleep, 40, 1},
        {"local, another project", true, QStringLiteral("Alpha"), QStringLiteral("Beta"),
            Stop::anotherProject, 40, 0},
    };
    for (const auto &row : rows) {
        // The kill comes at the stop's first write, then its second, and so on,
        // until the stop ends before the kill's turn.
        for (int kill = 1;; ++kill) {
            SCOPED_TRACE(testing::Message() << row.what << ", killed at write " << kill);
            ASSERT_LT(kill, 8);
            auto project = find(row.local, row.project);
            ASSERT_NE(project, nullptr);
            const quint64 timeBefore = project->time();
            const qsizetype runsBefore = timeEntries(project).size();
            ZTIntegrationCenter::shared().setCurrentProject(project);
            ZTHeartBeat::sharedHeartBeat().start();
            ZTClock::advance(qint64(row.seconds));

            int writes = 0;
            ZTAtomicFile::setCommitInterceptorForTesting(
                [&](const QString &) { return ++writes < kill; });
            switch (row.stop) {
            case Stop::stateButton:
                clickStateButton();
                break;
            case Stop::anotherProject:
                ZTIntegrationCenter::shared().setCurrentProject(find(row.local, row.other));
                break;
            case Stop::sleep:
                ZTHeartBeat::sharedHeartBeat().computerWillGoToSleep();
                break;
            }
            ZTAtomicFile::setCommitInterceptorForTesting(nullptr);
            const bool killed = writes >= kill;
            if (!killed && row.writes > 0) {
                EXPECT_EQ(writes, row.writes);
            }

            ZTUserDefaults::reloadStandardForTesting();
            ZTRelaunch();
            project = find(row.local, row.project);
            ASSERT_NE(project, nullptr);
            const auto runs = timeEntries(project);
            const bool neither = project->time() == timeBefore && runs.size() == runsBefore;
            const bool both = project->time() == timeBefore + row.seconds
                && runs.size() == runsBefore + 1
                && runs.last()->countedSeconds() == std::optional<quint64>(row.seconds);
            EXPECT_TRUE(killed ? neither || both : both)
                << "time " << project->time() << " (was " << timeBefore << "), runs " << runs.size()
                << " (were " << runsBefore << ")";
            if (!killed)
                break;
        }
    }
}

// A stop writes each file once, counting the writes it leaves pending: a local
// project's save writes the settings with the timer's total count, which must
// not follow in a write of its own.
TEST_F(TimedRuns, AStopWritesTheSettingsOnce)
{
    const auto account = ZTAddTestAccount(QStringLiteral("Acme"), {QStringLiteral("Support")});
    ZTIntegrationCenter::shared().save();
    ASSERT_TRUE(ZTUserDefaults::standard().synchronize());
    const struct {
        const char *what;
        ZTIntegrationProjectPtr project;
        int settingsWrites;
        int accountsWrites;
    } rows[] = {
        {"local project", alpha, 1, 0},
        {"account's project", ZTProjectAt(account, QStringLiteral("Support")), 1, 1},
    };
    const QString settings = QFileInfo(ZTUserDefaults::standard().filePath()).canonicalFilePath();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        ZTIntegrationCenter::shared().setCurrentProject(row.project);
        ZTHeartBeat::sharedHeartBeat().start();
        ZTClock::advance(40);
        // The delayed write comes from a worker thread.
        std::atomic<int> settingsWrites = 0;
        std::atomic<int> accountsWrites = 0;
        ZTAtomicFile::setCommitInterceptorForTesting([&](const QString &path) {
            ++(QFileInfo(path).canonicalFilePath() == settings ? settingsWrites : accountsWrites);
            return true;
        });
        clickStateButton();
        // What the stop left for the delayed write.
        ZTUserDefaults::standard().synchronize();
        ZTAtomicFile::setCommitInterceptorForTesting(nullptr);
        EXPECT_EQ(settingsWrites, row.settingsWrites);
        EXPECT_EQ(accountsWrites, row.accountsWrites);
    }
}

// Where the quit cannot write the accounts file, the run it closed is not lost:
// the next launch has the run's entry as well as its time.
TEST_F(TimedRuns, ARunClosedByAQuitThatCouldNotSaveTheAccountsIsThereNextLaunch)
{
    // An accounts file far larger than the preferences, so that a size limit
    // between the two fails its write alone.
    QStringList paths {QStringLiteral("Support")};
    for (int i = 0; i < 400; ++i)
        paths.append(QStringLiteral("Filler project %1").arg(i));
    const auto account = ZTAddTestAccount(QStringLiteral("Acme"), paths);
    choose(ZTProjectAt(account, QStringLiteral("Support")));
    ZTIntegrationCenter::shared().save();
    task().setText(QStringLiteral("On call"));
    clickStateButton();
    ZTClock::advance(75);

    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueButton(0);
    {
        ZTSmallFileSizeLimit limit(32 * 1024);
        ZTIntegrationCenter::shared().saveOnTermination();
    }
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    ASSERT_EQ(alerts.shownAlerts().first().messageText,
        QStringLiteral("Vek cannot use its accounts file."));

    ZTRelaunch();
    const auto support = ZTIntegrationCenter::shared().currentProject();
    ASSERT_NE(support, nullptr);
    EXPECT_EQ(support->name(), QStringLiteral("Support"));
    EXPECT_EQ(support->time(), 75u);
    const auto entries = timeEntries(support);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first()->startDate(), kStart);
    EXPECT_EQ(entries.first()->stopDate(), kStart.addSecs(75));
    EXPECT_EQ(entries.first()->text(), QStringLiteral("On call"));
    EXPECT_EQ(entries.first()->project(), support);
}

// Posting stops the run, whose own entry carries the field's text: the log gains
// that entry alone, and an earlier run keeps its text.
TEST_F(TimedRuns, PostingDuringARunLogsThatRunOnce)
{
    ZTVekAppDelegate delegate(window.get());
    ZTScriptedAlertAnswerer answerer;
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontShowPostingConfirmation());
    const struct {
        const char *what;
        QString earlierText; // an earlier run's, or none
    } cases[] = {{"the first run", QString()}, {"a later run", QStringLiteral("Reviews")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto account = ZTAddTestAccount(QLatin1String(c.what), {QStringLiteral("Website")});
        const auto website = ZTProjectAt(account, QStringLiteral("Website"));
        std::shared_ptr<ZTTimeLogEntry> earlier;
        if (!c.earlierText.isEmpty()) {
            earlier = std::make_shared<ZTTimeLogEntry>(website);
            earlier->setStartDate(ZTClock::now().addSecs(-600));
            earlier->setStopDate(ZTClock::now().addSecs(-300));
            earlier->setText(c.earlierText);
            website->addLogEntry(earlier);
        }
        choose(website);
        task().setText(QStringLiteral("Design"));
        const QDateTime start = ZTClock::now();
        clickStateButton();
        ZTClock::advance(90);
        // Posting takes the running seconds from the last beat.
        ASSERT_TRUE(ZTProcessEventsUntil(
            [] { return ZTHeartBeat::sharedHeartBeat().currentTime() == 90; }, 2000));

        delegate.postTime();

        EXPECT_FALSE(ZTHeartBeat::sharedHeartBeat().isBeating());
        EXPECT_EQ(
            account->posted, QStringList {website->projectID() + QStringLiteral(" 90 Design")});
        const auto run = website->lastTimeLogEntry();
        ASSERT_NE(run, nullptr);
        QList<std::shared_ptr<ZTLogEntry>> expected;
        if (earlier)
            expected.append(earlier);
        expected.append(run);
        EXPECT_EQ(website->logEntries(), expected);
        EXPECT_EQ(run->startDate(), start);
        EXPECT_EQ(run->stopDate(), start.addSecs(90));
        EXPECT_EQ(run->text(), QStringLiteral("Design"));
        if (earlier) {
            EXPECT_EQ(earlier->text(), c.earlierText);
        }
    }
}

TEST_F(TimedRuns, TheTaskFieldIsRefilledFromTheLastTimedRunOnly)
{
    const auto timedRun = [](const ZTIntegrationProjectPtr &project, const QString &text) {
        auto entry = std::make_shared<ZTTimeLogEntry>(project);
        entry->setStopDate(ZTClock::now());
        entry->setText(text);
        project->addLogEntry(entry);
    };
    // A reset after the run must not become the next run's text.
    timedRun(alpha, QStringLiteral("Write the docs"));
    alpha->addLogEntry(std::make_shared<ZTResetLogEntry>(alpha));
    // A run with an empty text leaves the field as it is.
    timedRun(beta, QStringLiteral("Older work"));
    timedRun(beta, QString());
    const auto empty = ZTAddLocalProject(QStringLiteral("Empty"));

    task().setText(QStringLiteral("typed"));
    choose(empty);
    EXPECT_EQ(task().text(), QStringLiteral("typed"));
    choose(alpha);
    EXPECT_EQ(task().text(), QStringLiteral("Write the docs"));
    choose(beta);
    EXPECT_EQ(task().text(), QStringLiteral("Write the docs"));
}

TEST(TimedRunsAfterARestart, TheTaskFieldShowsTheCurrentProjectsLastRun)
{
    ZTClock::setFixedTime(kStart);
    {
        const auto alpha = ZTAddLocalProject(QStringLiteral("Alpha"));
        auto entry = std::make_shared<ZTTimeLogEntry>(alpha);
        entry->setStopDate(kStart.addSecs(60));
        entry->setText(QStringLiteral("Draft the report"));
        alpha->addLogEntry(entry);
        ZTVekIntegration::sharedIntegration()->save();
        ZTIntegrationCenter::shared().setCurrentProject(alpha);
        ZTIntegrationCenter::shared().save();
    }
    // The next launch reads everything back from the stored files.
    ZTRelaunch();

    ZTVekMainWindow window;
    ASSERT_TRUE(ZTIntegrationCenter::shared().currentProject());
    EXPECT_EQ(ZTIntegrationCenter::shared().currentProject()->name(), QStringLiteral("Alpha"));
    EXPECT_EQ(window.currentTaskNameField()->text(), QStringLiteral("Draft the report"));
    ZTClock::reset();
}

TEST_F(TimedRuns, AutomaticPostingAfterTheStopPostsTheRunJustClosed)
{
    auto &preferences = ZTPreferences::shared();
    preferences.setBoolean(true, ZTPreferenceKeys::AutomaticallyPostTimeAfterStoppingTimer());
    preferences.setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    preferences.setBoolean(true, ZTPreferenceKeys::DontShowPostingConfirmation());
    const auto account = ZTAddTestAccount(QStringLiteral("Acme"), {QStringLiteral("Support")});
    const auto support = ZTProjectAt(account, QStringLiteral("Support"));

    choose(support);
    task().setText(QStringLiteral("Answer the tickets"));
    clickStateButton();
    ZTClock::advance(600);
    clickStateButton();

    ASSERT_EQ(account->posted.size(), 1);
    EXPECT_EQ(
        account->posted.first(), support->projectID() + QStringLiteral(" 600 Answer the tickets"));
}

namespace {

const QDateTime kNow = QDateTime(QDate(2024, 3, 4), QTime(9, 0));

std::shared_ptr<ZTTimeLogEntry> run(const ZTIntegrationProjectPtr &project, const QDateTime &start,
    qint64 seconds, const QString &text = QString())
{
    auto entry = std::make_shared<ZTTimeLogEntry>(project);
    entry->setStartDate(start);
    if (seconds >= 0)
        entry->setStopDate(start.addSecs(seconds));
    entry->setText(text);
    project->addLogEntry(entry);
    return entry;
}

QStringList rules(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    return {lines.value(1), lines.value(lines.size() - 2), lines.last()};
}

} // namespace

TEST(LogText, PeriodsListTheEntriesOfTheProjectThenItsSubprojectsWithTheTotalOfClosedRuns)
{
    const auto project = ZTIntegrationProject::create(QStringLiteral("Site"), QStringLiteral("1"));
    const auto task = ZTIntegrationProject::create(QStringLiteral("Task"), QStringLiteral("2"));
    project->addSubproject(task);
    // Now is 09:00 on a Monday: today reaches back 9 hours. The reset entry
    // below is dated by this clock.
    ZTClock::setFixedTime(kNow);
    const auto old = run(project, QDateTime(QDate(2024, 1, 1), QTime(9, 0)), 600);
    const auto monthAgo = run(project, kNow.addDays(-29).addSecs(3600), 60);
    // Exactly as far back as this week's window reaches: outside it.
    const auto weekEdge = run(project, kNow.addDays(-6).addSecs(-9 * 3600), -1);
    const auto sixDays = run(project, kNow.addDays(-6), 600);
    const auto lastNight = run(project, kNow.addSecs(-10 * 3600), 1200);
    const auto reset = std::make_shared<ZTResetLogEntry>(project);
    project->addLogEntry(reset);
    const auto morning = run(task, kNow.addSecs(-3600), 1800, QStringLiteral("Stand-up"));
    // The clock was set back during this run: it counts nothing.
    const auto backwards = run(task, kNow.addSecs(-60), -30);

    struct Case {
        int segment;
        QList<std::shared_ptr<ZTLogEntry>> entries;
        QString total;
    };
    const QList<Case> cases = {
        {ZTLogController::today, {reset, morning, backwards},
            QStringLiteral("30 MINUTES 0 SECONDS")},
        {ZTLogController::lastWeek, {sixDays, lastNight, reset, morning, backwards},
            QStringLiteral("1 HOURS 0 MINUTES")},
        {ZTLogController::lastMonth,
            {monthAgo, weekEdge, sixDays, lastNight, reset, morning, backwards},
            QStringLiteral("1 HOURS 1 MINUTES")},
        {7, {reset, morning, backwards}, QStringLiteral("30 MINUTES 0 SECONDS")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.segment);
        EXPECT_EQ(
            ZTLogController::logsInTimePeriodFromProject(project, c.segment, kNow), c.entries);
        const QString text = ZTLogController::logText(
            project, c.segment, nullptr, kNow, QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_TRUE(text.startsWith(QStringLiteral("TODAY: 3-4-24\n") + QString(43, '-') + '\n'));
        EXPECT_TRUE(text.endsWith(QStringLiteral("TOTAL: ") + c.total));
        EXPECT_FALSE(text.contains(QStringLiteral("NO ENTRIES YET")));
        const QStringList lines = rules(text);
        EXPECT_EQ(lines.at(1), QString(lines.at(2).size(), '-'));
        // A run with a text shows it, one without shows only its dates.
        EXPECT_TRUE(text.contains(morning->entryDescription(false) + '\n'));
        EXPECT_TRUE(text.contains(reset->text() + '\n'));
    }
    ZTClock::reset();
}

TEST(LogText, WithoutEntriesTheReceiptSaysSoAndTotalsZero)
{
    const QString expected = QStringLiteral("TODAY: 04-03-24\n") + QString(43, '-')
        + QStringLiteral("\nNO ENTRIES YET\n") + QString(16, '-')
        + QStringLiteral("\nTOTAL: 0 SECONDS");
    EXPECT_EQ(
        ZTLogController::logText(nullptr, 0, nullptr, kNow, QLocale(QLocale::German)), expected);

    // A running entry with a text is listed but counts nothing; only reset
    // entries in the period still say nothing of "NO ENTRIES YET".
    const auto project = ZTIntegrationProject::create(QStringLiteral("P"), QStringLiteral("1"));
    auto open = std::make_shared<ZTTimeLogEntry>(project);
    open->setStartDate(kNow.addSecs(-100));
    open->setText(QStringLiteral("Running"));
    const QString running = ZTLogController::logText(project, 2, open, kNow);
    EXPECT_TRUE(
        running.contains(open->entryDescription(false) + QStringLiteral("\nNO ENTRIES YET\n")));
    EXPECT_TRUE(running.endsWith(QStringLiteral("TOTAL: 0 SECONDS")));
}

TEST(LogText, TimeStrings)
{
    const QList<std::pair<double, QString>> cases = {
        {0, QStringLiteral("0 SECONDS")},
        {59.9, QStringLiteral("59 SECONDS")},
        {60, QStringLiteral("1 MINUTES 0 SECONDS")},
        {3599, QStringLiteral("59 MINUTES 59 SECONDS")},
        {3600, QStringLiteral("1 HOURS 0 MINUTES")},
        {216000, QStringLiteral("60 HOURS 0 MINUTES")},
        {93784, QStringLiteral("26 HOURS 3 MINUTES")},
        {-5, QStringLiteral("0 SECONDS")},
        {std::nan(""), QStringLiteral("0 SECONDS")},
        {-std::numeric_limits<double>::infinity(), QStringLiteral("0 SECONDS")},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(ZTLogController::timeStringForTimeInterval(seconds), text) << seconds;
}

TEST(LogCSV, TrickyEntriesAreQuotedAndFormulaCellsWrittenAsText)
{
    qputenv("TZ", "UTC");
    tzset();
    const auto account =
        ZTAddTestAccount(QStringLiteral("Acme"), {QStringLiteral("Büro, \"Nord\"")});
    const auto project = ZTProjectAt(account, QStringLiteral("Büro, \"Nord\""));
    const QDateTime start(QDate(2024, 3, 4), QTime(8, 0), Qt::UTC);
    QList<std::shared_ptr<ZTLogEntry>> entries;
    entries << run(project, start, 600, QStringLiteral("Line one\nline \"two\", done"));
    entries << run(project, start.addSecs(900), 60, QStringLiteral("=HYPERLINK(\"x\")"));
    entries << run(project, start.addSecs(1800), 60, QStringLiteral("-1+2"));
    entries << run(project, start.addSecs(2700), 60, QStringLiteral("@SUM\tTab"));
    entries << std::make_shared<ZTResetLogEntry>(project);
    entries << run(project, start.addSecs(3600), -1, QStringLiteral("Kaffee ☕ trinken"));

    const ZTCSVDocument document = ZTLogController::csvDocument(entries);
    EXPECT_EQ(document.data(), ZTFixture(QStringLiteral("LogPanel/tricky-log.csv")));
    EXPECT_EQ(ZTLogController::csvDocument({}).data(),
        QByteArray("Start,Stop,Comment,Project Path,Project Name\r\n"));
}

// The Stop of a run's row is the stop its line in the drawer shows, whatever
// the timer counted between its dates.
TEST(LogCSV, TheStopIsTheOneTheDrawerShows)
{
    qputenv("TZ", "UTC");
    tzset();
    const auto project = ZTIntegrationProject::create(QStringLiteral("P"), QStringLiteral("1"));
    const QDateTime start(QDate(2024, 3, 4), QTime(8, 0), Qt::UTC);
    const struct {
        const char *what;
        qint64 span;
        quint64 counted;
    } rows[] = {
        {"a second less counted than the dates span", 600, 599},
        {"a second more", 600, 601},
        {"moved back by five minutes", 600, 300},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const auto entry = run(project, start, row.span, QStringLiteral("Notes"));
        entry->setCountedSeconds(row.counted);
        const QStringList lines = QString::fromUtf8(ZTLogController::csvDocument({entry}).data())
                                      .split(QStringLiteral("\r\n"));
        const QDateTime stop = start.addSecs(row.span);
        EXPECT_EQ(lines.value(1).section(QLatin1Char(','), 1, 1),
            stop.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")));
        EXPECT_TRUE(entry->entryDescription(false).endsWith(QStringLiteral("STOPPED: ")
            + QLocale().toString(stop.toLocalTime().time(), QLocale::ShortFormat)
            + QStringLiteral("\t\t")
            + QLocale().toString(stop.toLocalTime().date(), QLocale::ShortFormat)))
            << qPrintable(entry->entryDescription(false));
    }
}

namespace {

// The timer window with its log drawer, the drawer shown at once.
struct LogPanel : TimedRuns {
    ZTScriptedAlertAnswerer answers;
    ZTLogController &log() { return *window->logController(); }
    QString shownText() { return log().logTextView()->toPlainText(); }
    // What the export of the selected period writes.
    QString exportedText()
    {
        const QString path = scratch.filePath(QStringLiteral("vek-log-panel-export.csv"));
        ZTLogController::setSavePanelForTesting(
            [&](const QString &) -> std::optional<QString> { return path; });
        log().exportToCSV();
        ZTLogController::setSavePanelForTesting({});
        QFile file(path);
        const QString text =
            file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        file.remove();
        return text;
    }
};

} // namespace

TEST_F(LogPanel, TheReceiptFollowsRunsPeriodsAndTimeChanges)
{
    choose(alpha);
    task().setText(QStringLiteral("Review"));
    clickStateButton();
    ZTClock::advance(120);
    clickStateButton();
    // Redraws after notifications wait for the event loop's turn.
    QCoreApplication::processEvents();
    EXPECT_TRUE(shownText().contains(QStringLiteral("Review\n")));
    EXPECT_TRUE(shownText().endsWith(QStringLiteral("TOTAL: 2 MINUTES 0 SECONDS")));

    // A run of yesterday shows in the week, not today.
    run(alpha, kStart.addDays(-1), 3600, QStringLiteral("Yesterday"));
    ZTNotificationCenter::defaultCenter().post(
        ZTIntegrationProjectTimeDidChangeNotification, alpha);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shownText().contains(QStringLiteral("Yesterday")));
    auto *control = log().timePeriodControl();
    control->setFocus();
    ZTPressKey(*control, Qt::Key_Left);
    EXPECT_EQ(control->selectedSegment(), ZTLogController::lastWeek);
    EXPECT_TRUE(shownText().contains(QStringLiteral("Yesterday")));
    EXPECT_TRUE(shownText().endsWith(QStringLiteral("TOTAL: 1 HOURS 2 MINUTES")));
}

// A receipt long enough for the scroll bar keeps every line whole beside it,
// whether it was written with the drawer open or before a restart opened it,
// at any height of the drawer; the total can be scrolled to and nothing
// scrolls sideways. A log that fits shows no bar, also when a comment a little
// wider than the rule would wrap beside one.
TEST_F(TimedRuns, EveryReceiptLineStaysWholeBesideTheScrollBar)
{
    ZTReceiptDrawerWindow::setAnimationDuration(0);
    const QString shortComment = QStringLiteral("Receipt check");
    const QString wideComment = QStringLiteral("Went over the printed receipts with the team.");
    const struct {
        const char *name;
        // Time changes give lines as long as the rule.
        int changes;
        int runs;
        QString comment;
        bool restart;
        std::optional<int> storedHeight;
        bool scrolls;
    } cases[] = {
        {"written while open", 24, 24, shortComment, false, std::nullopt, true},
        {"opened after a restart", 24, 24, shortComment, true, std::nullopt, true},
        {"shortest drawer after a restart", 12, 12, shortComment, true, 199, true},
        {"tallest drawer", 24, 24, shortComment, false, 500, true},
        {"short log", 1, 1, shortComment, true, std::nullopt, false},
        {"wide comments that fit without a bar", 3, 2, wideComment, true, std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto &preferences = ZTPreferences::shared();
        preferences.setBoolean(true, ZTPreferenceKeys::DontPlayPrintSoundWhenShowingLog());
        const QVariant storedSize = c.storedHeight
            ? QVariant(ZTReceiptDrawerWindow::stringFromSize(QSize(320, *c.storedHeight)))
            : QVariant();
        preferences.setValue(storedSize, ZTPreferenceKeys::ReceiptDrawerWindowFrameSize());
        const auto project = ZTAddLocalProject(QStringLiteral("Project 021"));
        const auto fill = [&] {
            for (int i = 0; i < c.runs; ++i)
                run(project, kStart.addSecs(-3600 + i * 60), 50, c.comment);
            for (int i = 0; i < c.changes; ++i) {
                auto change = std::make_shared<ZTTimeSetLogEntry>(project);
                change->setNewTime(300);
                project->addLogEntry(change);
            }
            ZTNotificationCenter::defaultCenter().post(
                ZTIntegrationProjectLogDidChangeNotification, project);
        };
        ZTVekMainWindow shown;
        openDrawerOnTheLog(shown, project, c.restart, fill);

        QPlainTextEdit *view = shown.logDrawer()->logTextView();
        ASSERT_EQ(view->toPlainText().count(QStringLiteral("for 'Project 021'")), c.changes);
        ASSERT_EQ(view->toPlainText().count(c.comment), c.runs);
        ASSERT_TRUE(view->document()->lastBlock().text().startsWith(QStringLiteral("TOTAL: ")));
        EXPECT_EQ(view->verticalScrollBar()->isVisible(), c.scrolls);
        EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
        // Blocks out of sight are laid out when asked for their place.
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
            view->document()->documentLayout()->blockBoundingRect(block);
            EXPECT_EQ(block.layout()->lineCount(), 1) << block.text().toStdString();
        }
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        const QTextCursor total(view->document()->lastBlock());
        EXPECT_GE(view->cursorRect(total).top(), 0);
        EXPECT_LE(view->cursorRect(total).bottom(), view->viewport()->height());

        ZTIntegrationCenter::shared().setCurrentProject(nullptr);
        ZTVekIntegration::sharedIntegration()->removeProject(project);
    }
}

// A receipt longer than the drawer opens at its end, where the total is, and
// stays there as the log changes (a post dates its runs, time goes on), whether it
// was written before a restart or while open; a user who scrolled up to read is
// left there.
TEST_F(TimedRuns, TheDrawerOpensAndStaysAtTheTotal)
{
    ZTReceiptDrawerWindow::setAnimationDuration(0);
    auto &preferences = ZTPreferences::shared();
    preferences.setBoolean(true, ZTPreferenceKeys::DontPlayPrintSoundWhenShowingLog());
    preferences.setValue(QVariant(), ZTPreferenceKeys::ReceiptDrawerWindowFrameSize());
    const auto totalInSight = [](QPlainTextEdit *view) {
        const QTextBlock last = view->document()->lastBlock();
        if (!last.text().startsWith(QStringLiteral("TOTAL: ")))
            return false;
        const QRect total = view->cursorRect(QTextCursor(last));
        return total.top() >= 0 && total.bottom() <= view->viewport()->height();
    };
    const auto settle = [] {
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    };
    const struct {
        const char *name;
        bool restart;
        bool scrolledUp;
    } cases[] = {
        {"written while open", false, false},
        {"opened after a restart", true, false},
        {"scrolled up by the user", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto project = ZTAddLocalProject(QStringLiteral("Project 022"));
        const auto fill = [&](int runs, int from) {
            for (int i = 0; i < runs; ++i)
                run(project, kStart.addSecs(-7200 + (from + i) * 60), 50,
                    QStringLiteral("Receipt check"));
            ZTNotificationCenter::defaultCenter().post(
                ZTIntegrationProjectLogDidChangeNotification, project);
        };
        ZTVekMainWindow shown;
        openDrawerOnTheLog(shown, project, c.restart, [&] { fill(40, 0); });
        QPlainTextEdit *view = shown.logDrawer()->logTextView();
        ASSERT_TRUE(view->verticalScrollBar()->isVisible()) << "the log fits the drawer";
        if (c.scrolledUp) {
            view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
            settle();
        }
        EXPECT_EQ(totalInSight(view), !c.scrolledUp) << "opened";

        // What a post leaves: its runs dated, the log written anew.
        fill(2, 40);
        settle();
        EXPECT_EQ(totalInSight(view), !c.scrolledUp) << "after the log changed";

        // Closed and opened again: at the end.
        shown.logDrawer()->toggle();
        settle();
        shown.logDrawer()->toggle();
        settle();
        EXPECT_TRUE(totalInSight(view)) << "opened again";

        ZTIntegrationCenter::shared().setCurrentProject(nullptr);
        ZTVekIntegration::sharedIntegration()->removeProject(project);
    }
}

namespace {

// The log panel with its drawer pulled out, as the user reads it.
struct OpenDrawer : LogPanel {
    ZTVekAppDelegate delegate {window.get()};

    OpenDrawer()
    {
        ZTReceiptDrawerWindow::setAnimationDuration(0);
        auto &preferences = ZTPreferences::shared();
        preferences.setBoolean(true, ZTPreferenceKeys::DontShowPostingConfirmation());
        preferences.setBoolean(true, ZTPreferenceKeys::DontPlayPrintSoundWhenShowingLog());
        window->logDrawer()->toggle();
    }
    // What the drawer shows once the event loop has had its turn.
    QString drawerText()
    {
        QCoreApplication::processEvents();
        return window->logDrawer()->logTextView()->toPlainText();
    }
    void setTimeInTheEditor(const ZTIntegrationProjectPtr &project, int minutes)
    {
        ZTTimeEditorWindowController editor(project);
        editor.fillFields();
        editor.hoursField()->setText(QStringLiteral("0"));
        editor.minutesField()->setText(QString::number(minutes));
        editor.secondsField()->setText(QStringLiteral("0"));
        ASSERT_TRUE(editor.timeEditingDone());
    }
};

} // namespace

// An issue chosen, its time set to 6 minutes and posted: the post dates a run
// over those minutes with the text confirmed in its prompt, and the open
// drawer lists it with the timer's total.
TEST_F(OpenDrawer, ARunThatAPostDatesShowsAtOnceWithTheTimersTotal)
{
    const auto account = ZTAddTestAccount(QStringLiteral("Redmine"), {QStringLiteral("147")});
    const auto issue = ZTProjectAt(account, QStringLiteral("147"));
    ZTIntegrationCenter::shared().setCurrentProject(issue);
    task().setText(QStringLiteral("phantom test"));
    setTimeInTheEditor(issue, 6);
    ASSERT_FALSE(window->logDrawer()->isDrawerHidden());
    EXPECT_TRUE(drawerText().endsWith(QStringLiteral("TOTAL: 0 SECONDS")));

    answers.enqueueText(QStringLiteral("phantom test, checked"));
    delegate.postTime();

    ASSERT_EQ(account->posted,
        QStringList {issue->projectID() + QStringLiteral(" 360 phantom test, checked")});
    const auto run = issue->lastTimeLogEntry();
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->startDate(), kStart.addSecs(-360));
    EXPECT_EQ(run->stopDate(), kStart);
    const QString shown = drawerText();
    EXPECT_TRUE(shown.contains(QStringLiteral("phantom test, checked\nSTARTED: ")))
        << qPrintable(shown);
    EXPECT_TRUE(shown.contains(QStringLiteral("\nSTOPPED: "))) << qPrintable(shown);
    EXPECT_EQ(ZTHeartBeat::sharedHeartBeat().currentTime(), 360u);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("TOTAL: 6 MINUTES 0 SECONDS"))) << qPrintable(shown);
}

// A run posted with its text keeps it when the next post is cancelled at its prompt,
// in the drawer and in the accounts file; the typed text reaches the log only with
// a post that goes ahead.
TEST_F(OpenDrawer, ACancelledPostLeavesThePostedRunItsText)
{
    const auto account = ZTAddTestAccount(QStringLiteral("Redmine"), {QStringLiteral("147")});
    const auto issue = ZTProjectAt(account, QStringLiteral("147"));
    ZTIntegrationCenter::shared().setCurrentProject(issue);
    task().setText(QStringLiteral("alpha text"));
    setTimeInTheEditor(issue, 3);
    answers.enqueueText(QStringLiteral("alpha text"));
    delegate.postTime();
    ASSERT_EQ(
        account->posted, QStringList {issue->projectID() + QStringLiteral(" 180 alpha text")});
    const auto posted = issue->lastTimeLogEntry();
    ASSERT_NE(posted, nullptr);

    const auto stored = [] {
        ZTIntegrationCenter::shared().save();
        QFile file(ZTIntegrationCenter::shared().databasePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    task().setText(QStringLiteral("beta text"));
    setTimeInTheEditor(issue, 4);
    // The 3 minutes taken are asked about first: sent again, whole.
    const int postAgain = 2;
    answers.enqueueButton(postAgain);
    ZTScriptedAlertAnswer cancel;
    cancel.button = 1; // "Cancel"
    cancel.inspect = [](ZTAlert &prompt) {
        EXPECT_EQ(prompt.textFieldValue(), QStringLiteral("beta text"));
    };
    answers.enqueue(cancel);
    delegate.postTime();
    EXPECT_EQ(account->posted.size(), 1);
    EXPECT_EQ(issue->lastTimeLogEntry(), posted);
    EXPECT_EQ(posted->text(), QStringLiteral("alpha text"));
    QString shown = drawerText();
    EXPECT_TRUE(shown.contains(QStringLiteral("alpha text\nSTARTED: "))) << qPrintable(shown);
    EXPECT_FALSE(shown.contains(QStringLiteral("beta text"))) << qPrintable(shown);
    const QByteArray file = stored();
    EXPECT_TRUE(file.contains("alpha text"));
    EXPECT_FALSE(file.contains("beta text"));
    // The field keeps what was typed.
    EXPECT_EQ(task().text(), QStringLiteral("beta text"));

    answers.enqueueButton(postAgain);
    answers.enqueueText(QStringLiteral("beta text"));
    delegate.postTime();
    ASSERT_EQ(account->posted.size(), 2);
    EXPECT_EQ(account->posted.last(), issue->projectID() + QStringLiteral(" 240 beta text"));
    shown = drawerText();
    EXPECT_TRUE(shown.contains(QStringLiteral("beta text\nSTARTED: "))) << qPrintable(shown);
    EXPECT_TRUE(stored().contains("beta text"));
}

// Two posts of one issue, the time of each set by hand and reset after it:
// each post names only its own minutes, in the drawer and in the export.
TEST_F(OpenDrawer, EachPostKeepsItsTextOnItsOwnMinutes)
{
    const auto account = ZTAddTestAccount(QStringLiteral("Redmine"), {QStringLiteral("147")});
    const auto issue = ZTProjectAt(account, QStringLiteral("147"));
    ZTIntegrationCenter::shared().setCurrentProject(issue);
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::ResetTimerUponPosting());
    const QString path = scratch.filePath(QStringLiteral("vek-two-posts.csv"));
    ZTLogController::setSavePanelForTesting(
        [&](const QString &) -> std::optional<QString> { return path; });

    setTimeInTheEditor(issue, 45);
    task().setText(QStringLiteral("road check one"));
    answers.enqueueText(QStringLiteral("road check one"));
    delegate.postTime();
    ZTClock::advance(300);
    task().setText(QStringLiteral("beta text"));
    setTimeInTheEditor(issue, 4);
    answers.enqueueText(QStringLiteral("beta text"));
    delegate.postTime();

    ASSERT_EQ(account->posted,
        (QStringList {issue->projectID() + QStringLiteral(" 2700 road check one"),
            issue->projectID() + QStringLiteral(" 240 beta text")}));
    QStringList runs;
    for (const auto &run : timeEntries(issue))
        runs.append(QString::number(run->lengthInSeconds()) + u' ' + run->text());
    EXPECT_EQ(runs,
        (QStringList {QStringLiteral("2700 road check one"), QStringLiteral("240 beta text")}));
    const QString shown = drawerText();
    EXPECT_EQ(shown.count(QStringLiteral("road check one\nSTARTED: ")), 1) << qPrintable(shown);
    EXPECT_EQ(shown.count(QStringLiteral("beta text\nSTARTED: ")), 1) << qPrintable(shown);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("TOTAL: 49 MINUTES 0 SECONDS"))) << qPrintable(shown);

    log().exportToCSV();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    EXPECT_EQ(rows.filter(QStringLiteral(",road check one,")).size(), 1)
        << rows.join(u'\n').toStdString();
    EXPECT_EQ(rows.filter(QStringLiteral(",beta text,")).size(), 1)
        << rows.join(u'\n').toStdString();
    file.remove();
    ZTLogController::setSavePanelForTesting({});
}

// Committing the task text renames the last run, or the run in progress,
// in the drawer as it stands open.
TEST_F(OpenDrawer, ACommittedTaskTextShowsAtOnce)
{
    choose(alpha);
    run(alpha, kStart.addSecs(-600), 300, QStringLiteral("Draft"));
    alpha->setTime(300);
    EXPECT_TRUE(drawerText().contains(QStringLiteral("Draft\n")));

    task().setText(QStringLiteral("Final draft"));
    delegate.timeEntryTextHasChanged();
    EXPECT_TRUE(drawerText().contains(QStringLiteral("Final draft\n")));
    EXPECT_FALSE(drawerText().contains(QStringLiteral("\nDraft\n")));

    clickStateButton();
    ZTClock::advance(30);
    task().setText(QStringLiteral("Proofreading"));
    delegate.timeEntryTextHasChanged();
    EXPECT_TRUE(drawerText().contains(QStringLiteral("Proofreading\nSTARTED: ")));
    EXPECT_TRUE(drawerText().contains(QStringLiteral("Final draft\n")));
}

// What changed while the drawer was closed is there when it opens again.
TEST_F(OpenDrawer, ReopeningShowsTheLogAsItIsNow)
{
    const auto account = ZTAddTestAccount(QStringLiteral("Redmine"), {QStringLiteral("147")});
    const auto issue = ZTProjectAt(account, QStringLiteral("147"));
    ZTIntegrationCenter::shared().setCurrentProject(issue);
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    setTimeInTheEditor(issue, 90);
    EXPECT_TRUE(drawerText().endsWith(QStringLiteral("TOTAL: 0 SECONDS")));

    window->logDrawer()->toggle();
    ASSERT_TRUE(window->logDrawer()->isDrawerHidden());
    task().setText(QStringLiteral("Release notes"));
    delegate.postTime();
    ASSERT_EQ(account->posted.size(), 1);
    QCoreApplication::processEvents();

    window->logDrawer()->toggle();
    ASSERT_FALSE(window->logDrawer()->isDrawerHidden());
    const QString shown = drawerText();
    EXPECT_TRUE(shown.contains(QStringLiteral("Release notes\nSTARTED: "))) << qPrintable(shown);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("TOTAL: 1 HOURS 30 MINUTES"))) << qPrintable(shown);
}

TEST_F(LogPanel, TheDrawerAndTheExportFollowTheCurrentProjectHoweverItIsChosen)
{
    run(alpha, kStart.addSecs(-600), 300, QStringLiteral("Alpha work"));
    run(beta, kStart.addSecs(-600), 300, QStringLiteral("Beta work"));

    // By the pop-up, then straight through the center as the quick search and
    // the project menus do.
    const std::vector<std::function<void(const ZTIntegrationProjectPtr &)>> choosers {
        [&](const ZTIntegrationProjectPtr &project) { choose(project); },
        [](const ZTIntegrationProjectPtr &project) {
            ZTIntegrationCenter::shared().setCurrentProject(project);
        }};
    for (const auto &chooser : choosers) {
        for (const auto &[project, shown, hidden] :
            {std::tuple {alpha, QStringLiteral("Alpha work"), QStringLiteral("Beta work")},
                std::tuple {beta, QStringLiteral("Beta work"), QStringLiteral("Alpha work")}}) {
            chooser(project);
            QCoreApplication::processEvents();
            EXPECT_TRUE(shownText().contains(shown)) << shownText().toStdString();
            EXPECT_FALSE(shownText().contains(hidden)) << shownText().toStdString();
            const QString csv = exportedText();
            EXPECT_TRUE(csv.contains(shown));
            EXPECT_FALSE(csv.contains(hidden));
        }
    }
}

TEST_F(LogPanel, ClearingAsksThenRemovesThePeriodEverywhereAndSaves)
{
    const auto account = ZTAddTestAccount(QStringLiteral("Acme"), {QStringLiteral("Support")});
    const auto support = ZTProjectAt(account, QStringLiteral("Support"));
    support->setTime(500);
    const auto today = run(support, kStart.addSecs(-600), 300, QStringLiteral("Tickets"));
    const auto lastYear = run(support, kStart.addYears(-1), 300, QStringLiteral("Old"));
    const auto local = run(beta, kStart.addSecs(-60), 30);
    choose(alpha);
    // A run in progress is in no log yet and survives the clear.
    task().setText(QStringLiteral("Still running"));
    clickStateButton();
    ZTClock::advance(40);

    answers.enqueueButton(0);
    log().clear();
    ASSERT_EQ(answers.shownAlerts().size(), 1);
    EXPECT_EQ(answers.shownAlerts().first().buttonTitles,
        QStringList({QStringLiteral("Cancel"), QStringLiteral("Remove")}));
    EXPECT_EQ(support->logEntries().size(), 2);

    answers.enqueueButton(1);
    log().clear();
    EXPECT_EQ(support->logEntries(), QList<std::shared_ptr<ZTLogEntry>>({lastYear}));
    EXPECT_TRUE(beta->logEntries().isEmpty());
    EXPECT_EQ(support->time(), 500u);
    // Saved: the stored account no longer holds the cleared entry.
    const QVariantMap stored = ZTIntegrationCenter::shared()
                                   .readIntegrationsFromDisk()
                                   .value(account->integrationID())
                                   .toMap();
    EXPECT_FALSE(QString::fromUtf8(ZTPropertyList::toXml(stored).value_or(QByteArray()))
                     .contains(QStringLiteral("Tickets")));
    EXPECT_TRUE(QString::fromUtf8(ZTPropertyList::toXml(stored).value_or(QByteArray()))
                    .contains(QStringLiteral("Old")));

    clickStateButton();
    const auto entries = timeEntries(alpha);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first()->text(), QStringLiteral("Still running"));
}

TEST_F(LogPanel, ExportWritesThePeriodOfTheCurrentProjectOrReportsTheFailure)
{
    choose(alpha);
    run(alpha, kStart.addSecs(-600), 300, QStringLiteral("Exported"));
    run(beta, kStart.addSecs(-600), 300, QStringLiteral("Not current"));
    const QString path = scratch.filePath(QStringLiteral("vek-log-export.csv"));
    QString proposed;
    ZTLogController::setSavePanelForTesting([&](const QString &name) -> std::optional<QString> {
        proposed = name;
        return path;
    });
    log().exportToCSV();
    // Beside the user's files, whatever folder the program was started from.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(proposed,
        QDir(QFileInfo(documents).isDir() ? documents : QDir::homePath())
            .filePath(QStringLiteral("Vek Log.csv")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray csv = file.readAll();
    EXPECT_TRUE(csv.contains("Exported"));
    EXPECT_FALSE(csv.contains("Not current"));
    file.remove();

    // Cancelling writes nothing and says nothing; a failed write says why.
    ZTLogController::setSavePanelForTesting([](const QString &) { return std::nullopt; });
    log().exportToCSV();
    EXPECT_TRUE(answers.shownAlerts().isEmpty());
    answers.enqueueButton(0);
    ZTLogController::setSavePanelForTesting(
        [](const QString &) { return QStringLiteral("/nonexistent-dir/x/Vek Log.csv"); });
    log().exportToCSV();
    ASSERT_EQ(answers.shownAlerts().size(), 1);
    EXPECT_EQ(answers.shownAlerts().first().messageText,
        QStringLiteral("The log could not be exported."));
    ZTLogController::setSavePanelForTesting({});
}

namespace {

// A service that answers each post as the test scripts it: taken, refused, or
// with no usable answer. What it took, or may have, outlives a restart.
class ZTScriptedPostIntegration : public ZTUITestIntegration {
    ZT_INTEGRATION_CLASS(
        ZTScriptedPostIntegration, "com.quorvane.vek.test.ui.scripted", "Scripted Test Service")

public:
    ZTScriptedPostIntegration() = default;
    explicit ZTScriptedPostIntegration(const QVariantMap &dictionary)
        : ZTUITestIntegration(dictionary)
    {
    }

    void postTime(ZTIntegrationProject &project) override
    {
        std::lock_guard guard(mutex());
        const int code = outcomes().isEmpty() ? 0 : outcomes().takeFirst();
        const QString post = QString::number(project.time()) + u' ' + project.lastEntryTitle();
        if (code == ZTIntegrationUncertainErrorCode)
            received().append(u'?' + post);
        else if (code == 0)
            received().append(post);
        if (code != 0)
            throw ZTIntegrationError(ZTIntegrationErrorDomain, code, QStringLiteral("Scripted."));
    }

    // The error codes of the next posts, 0 for taken; taken when none is left.
    static QList<int> &outcomes()
    {
        static QList<int> list;
        return list;
    }
    // "<seconds> <text>" of each post taken, "?" before one that may have been.
    static QStringList &received()
    {
        static QStringList list;
        return list;
    }
    static std::mutex &mutex()
    {
        static std::mutex lock;
        return lock;
    }
};

} // namespace

ZT_REGISTER_INTEGRATION(ZTScriptedPostIntegration);

namespace {

// A direction of rounding, as the preference and the window's items give it.
enum class Rounding { none = -1, nearest = 0, up = 1, down = 2 };

// One thing the user does, as the program's own windows and actions do it.
struct Road {
    enum What { timed, post, edit, roundWindow, reset, olderFile } what = timed;
    // timed: the seconds the timer runs (a fraction too), and with `minutes` set
    // the seconds it runs on after the editor set them while it ran.
    double seconds = 0;
    double secondsAfter = 0;
    // edit: minutes; roundWindow: the direction item (0 nearest, 1 up, 2 down).
    int minutes = -1;
    // timed: the task field; post: the text typed there.
    QString text;
    // post: the service's answers, then the buttons chosen in order.
    QList<int> outcomes;
    QStringList buttons;
    // The fraction of a second at which the step begins.
    double phase = 0.35;
};

Road stepOf(Road::What what)
{
    Road road;
    road.what = what;
    return road;
}

Road timedRun(double seconds, const QString &text, double phase = 0.35)
{
    Road road;
    road.seconds = seconds;
    road.text = text;
    road.phase = phase;
    return road;
}

// Set in the editor while the timer runs.
Road timedAroundAnEdit(double before, int minutes, double after, const QString &text)
{
    Road road = timedRun(before, text);
    road.minutes = minutes;
    road.secondsAfter = after;
    return road;
}

Road postOf(const QString &text, QStringList buttons = {}, QList<int> outcomes = {})
{
    Road road = stepOf(Road::post);
    road.text = text;
    road.buttons = std::move(buttons);
    road.outcomes = std::move(outcomes);
    return road;
}

Road editTo(int minutes)
{
    Road road = stepOf(Road::edit);
    road.minutes = minutes;
    return road;
}

// Rounded in the Round window to 15 minutes.
Road roundIn(Rounding direction)
{
    Road road = stepOf(Road::roundWindow);
    road.minutes = int(direction);
    return road;
}

// Each run as "<seconds> <text>", "*" after a posted one's.
QStringList runsOf(const ZTIntegrationProjectPtr &project)
{
    QStringList runs;
    for (const auto &run : timeEntries(project))
        runs.append(QString::number(run->lengthInSeconds()) + u' ' + run->text()
            + (run->isTextPosted() ? QStringLiteral("*") : QString()));
    return runs;
}

// The runs the export writes as "<seconds> <comment>".
QStringList exportedRuns(const QString &csv)
{
    QStringList rows = csv.split(QStringLiteral("\r\n"));
    rows.removeFirst();
    QStringList runs;
    for (const QString &row : std::as_const(rows)) {
        const QStringList fields = row.split(u',');
        if (fields.size() < 3)
            continue;
        const auto start = QDateTime::fromString(fields.at(0), Qt::ISODate);
        const auto stop = QDateTime::fromString(fields.at(1), Qt::ISODate);
        runs.append(QString::number(start.secsTo(stop)) + u' ' + fields.at(2));
    }
    return runs;
}

} // namespace

namespace {

// One row: steps from a new account's issue, then what the service received,
// each run as "<seconds> <text>" ("*" when posted) and the drawer's total.
struct RoadCase {
    const char *road;
    Rounding automatic;
    QList<Road> steps;
    QStringList received;
    QStringList runs;
    QString total;
};

const QString kOne = QStringLiteral("one");
const QString kTwo = QStringLiteral("two");
const QString kAdded = QStringLiteral("Post Only the ");
constexpr int kRefused = ZTIntegrationGenericErrorCode;
constexpr int kUncertain = ZTIntegrationUncertainErrorCode;
constexpr Rounding none = Rounding::none;
constexpr Rounding nearest = Rounding::nearest;
constexpr Rounding up = Rounding::up;
constexpr Rounding down = Rounding::down;

// The log holds what was timed: each run of the timer with the seconds it added,
// and a post labels the last run unless a post sent that run's text already; only
// then, or without a run, the post makes one of the time it sends. Rounding, time
// set by hand, refused and uncertain posts, the questions before a post, resets,
// restarts and a log written before runs were marked add no run and relabel none.
// The accounts file is written and read back between any two steps, as a quit and
// a launch do, the dates of sub-second starts and stops as the file keeps them;
// the drawer and the export read the same before and after.
struct LoggedRoads : OpenDrawer {
    void follow(const QList<RoadCase> &cases)
    {
        // The rows take hours of the clock: the month shows every run of a row.
        log().timePeriodControl()->setSelectedSegment(ZTLogController::lastMonth);
        auto &preferences = ZTPreferences::shared();
        preferences.setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
        preferences.setBoolean(false, ZTPreferenceKeys::ResetTimerUponPosting());
        preferences.setInteger(15, ZTPreferenceKeys::AutomaticRoundingDuration());
        // The accounts file as an older program wrote it: no run marked or counted.
        const auto writeAsOlderProgram = [] {
            QFile file(ZTIntegrationCenter::shared().databasePath());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString written = QString::fromUtf8(file.readAll());
            file.close();
            QString text = written;
            text.remove(
                QRegularExpression(QStringLiteral("\\s*<key>ZTLogEntry(TextPosted|CountedSeconds)</"
                                                  "key>\\s*<(true/|integer>\\d+</integer)>")));
            ASSERT_NE(text, written) << "no run was marked or counted";
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text.toUtf8());
        };
        for (const RoadCase &c : cases) {
            SCOPED_TRACE(c.road);
            preferences.setBoolean(
                c.automatic != Rounding::none, ZTPreferenceKeys::AutomaticallyRoundTime());
            preferences.setInteger(
                int(c.automatic), ZTPreferenceKeys::AutomaticRoundingDirection());
            auto account = ZTIntegration::create<ZTScriptedPostIntegration>();
            ZTAddTestAccount(account, QLatin1String(c.road), {QStringLiteral("147")});
            const QString accountID = account->integrationID();
            ZTIntegrationCenter::shared().setCurrentProject(
                ZTProjectAt(account, QStringLiteral("147")));
            account.reset();
            ZTScriptedPostIntegration::received().clear();
            QStringList runsBefore;
            for (const Road &step : c.steps) {
                auto project = ZTIntegrationCenter::shared().currentProject();
                ASSERT_NE(project, nullptr);
                ASSERT_EQ(project->integration()->integrationID(), accountID);
                // Each step a few minutes after the last, at a fraction of a second.
                const qint64 msecs = ZTClock::now().toMSecsSinceEpoch();
                ZTClock::advance(double(60000 - msecs % 60000) / 1000.0 + 120.0 + step.phase);
                switch (step.what) {
                case Road::timed:
                    task().setText(step.text);
                    clickStateButton();
                    ZTClock::advance(step.seconds);
                    if (step.minutes >= 0) {
                        // The editor takes the running seconds from the last beat.
                        ASSERT_TRUE(ZTProcessEventsUntil([&] {
                            return ZTHeartBeat::sharedHeartBeat().currentTime()
                                == project->time() + quint64(step.seconds);
                        }));
                        setTimeInTheEditor(project, step.minutes);
                        ZTClock::advance(step.secondsAfter);
                    }
                    clickStateButton();
                    break;
                case Road::post: {
                    ZTScriptedPostIntegration::outcomes() = step.outcomes;
                    for (const QString &button : step.buttons)
                        answers.enqueueButtonTitled(button);
                    task().setText(step.text);
                    delegate.postTime();
                    EXPECT_EQ(answers.pendingAnswers(), 0);
                    break;
                }
                case Road::edit:
                    setTimeInTheEditor(project, step.minutes);
                    break;
                case Road::roundWindow: {
                    ZTTimeRoundingWindowController window(project);
                    window.directionPopUpButton()->setCurrentIndex(step.minutes);
                    window.durationPopUpButton()->setCurrentIndex(4);
                    ASSERT_TRUE(window.timeRoundingDone());
                    break;
                }
                case Road::reset:
                    answers.enqueueButtonTitled(QStringLiteral("Reset"));
                    delegate.resetTimer();
                    break;
                case Road::olderFile:
                    break;
                }

                // A posted run keeps its text; runs come only at the end of the log.
                const QStringList runs = runsOf(project);
                for (qsizetype i = 0; i < runsBefore.size(); ++i) {
                    if (runsBefore.at(i).endsWith(u'*')) {
                        EXPECT_EQ(runs.value(i).section(u' ', 1), runsBefore.at(i).section(u' ', 1))
                            << qPrintable(runs.join(u'|'));
                    }
                }
                runsBefore = runs;

                // Quit and launch: the drawer and the export read as before.
                const QString shown = drawerText();
                const QString exported = exportedText();
                ZTIntegrationCenter::shared().save();
                project.reset();
                // Rewritten before the launch reads it.
                if (step.what == Road::olderFile)
                    writeAsOlderProgram();
                ZTRelaunch();
                ASSERT_NE(ZTIntegrationCenter::shared().currentProject(), nullptr);
                if (step.what != Road::olderFile) {
                    EXPECT_EQ(drawerText(), shown);
                    EXPECT_EQ(exportedText(), exported);
                }
            }

            const auto project = ZTIntegrationCenter::shared().currentProject();
            EXPECT_EQ(ZTScriptedPostIntegration::received(), c.received);
            const QStringList runs = runsOf(project);
            EXPECT_EQ(runs, c.runs) << qPrintable(runs.join(u'|'));
            const QString shown = drawerText();
            EXPECT_TRUE(shown.endsWith(QStringLiteral("TOTAL: ") + c.total)) << qPrintable(shown);
            EXPECT_EQ(shown.count(QStringLiteral("STOPPED: ")), c.runs.size()) << qPrintable(shown);
            // The export's rows span the runs' own dates, as the drawer shows them;
            // the seconds counted give the lengths and the total above.
            QStringList expectedRows;
            for (const auto &run : timeEntries(project))
                expectedRows.append(
                    QString::number(run->startDate().secsTo(run->stopDate().value_or(QDateTime())))
                    + u' ' + run->text());
            EXPECT_EQ(exportedRuns(exportedText()), expectedRows);
            ZTIntegrationCenter::shared().setCurrentProject(nullptr);
            ZTIntegrationCenter::shared().removeIntegration(project->integration());
        }
    }
};

} // namespace

// A timed run posted, after a restart too, rounded as the preferences say, or set in
// the editor while it ran: the post labels it, whatever its stored dates measure.
TEST_F(LoggedRoads, ATimedRunPostedAfterARestartOrRoundedAutomaticallyKeepsItsOwnRun)
{
    follow({
        {"a timed run posted", none, {timedRun(599.4, kOne), postOf(kOne)}, {"599 one"},
            {"599 one*"}, "9 MINUTES 59 SECONDS"},
        // Stored in whole seconds, the run's dates measure 600 s.
        {"a timed run posted after a restart", none, {timedRun(599.8, kOne), postOf(kOne)},
            {"599 one"}, {"599 one*"}, "9 MINUTES 59 SECONDS"},
        {"rounded up automatically", up, {timedRun(1860.2, kOne), postOf(kOne)}, {"2700 one"},
            {"1860 one*"}, "31 MINUTES 0 SECONDS"},
        {"rounded down automatically", down, {timedRun(1860.2, kOne), postOf(kOne)}, {"1800 one"},
            {"1860 one*"}, "31 MINUTES 0 SECONDS"},
        {"rounded to the nearest automatically", nearest, {timedRun(1000.2, kOne), postOf(kOne)},
            {"900 one"}, {"1000 one*"}, "16 MINUTES 40 SECONDS"},
        // The minute timed before the editor and the one after are the run's.
        {"raised in the editor while the timer ran", none,
            {timedAroundAnEdit(60.4, 35, 60.3, kOne), postOf(kOne)}, {"2160 one"}, {"120 one*"},
            "2 MINUTES 0 SECONDS"},
    });
}

// Time rounded in the window or set in the editor: the post labels the timed run
// and makes none of the time set.
TEST_F(LoggedRoads, TimeRoundedInTheWindowOrSetInTheEditorAddsNoRun)
{
    follow({
        {"rounded up in the window", none, {timedRun(1860.2, kOne), roundIn(up), postOf(kOne)},
            {"2700 one"}, {"1860 one*"}, "31 MINUTES 0 SECONDS"},
        {"rounded down in the window", none, {timedRun(1860.2, kOne), roundIn(down), postOf(kOne)},
            {"1800 one"}, {"1860 one*"}, "31 MINUTES 0 SECONDS"},
        {"rounded to the nearest in the window", none,
            {timedRun(1000.2, kOne), roundIn(nearest), postOf(kOne)}, {"900 one"}, {"1000 one*"},
            "16 MINUTES 40 SECONDS"},
        {"raised in the editor before a post", none,
            {timedRun(600.2, kOne), editTo(35), postOf(kOne)}, {"2100 one"}, {"600 one*"},
            "10 MINUTES 0 SECONDS"},
        {"lowered in the editor before a post", none,
            {timedRun(600.2, kOne), editTo(5), postOf(kOne)}, {"300 one"}, {"600 one*"},
            "10 MINUTES 0 SECONDS"},
    });
}

// After a taken post: time set by hand or timed since, and each answer to the
// question before the next post.
TEST_F(LoggedRoads, AfterAPostTheQuestionDecidesWhatGoesOutAndNoPostedRunIsRelabelled)
{
    follow({
        // The run was posted: the post makes the one of the time it sends.
        {"raised in the editor after a post, only the added time", none,
            {timedRun(1800.2, kOne), postOf(kOne), editTo(35), postOf(kTwo, {kAdded})},
            {"1800 one", "300 two"}, {"1800 one*", "300 two*"}, "35 MINUTES 0 SECONDS"},
        // A lower time after a taken post is asked about too.
        {"lowered in the editor after a post", none,
            {timedRun(1800.2, kOne), postOf(kOne), editTo(20),
                postOf(kTwo, {QStringLiteral("Post 00:20:00 More")})},
            {"1800 one", "1200 two"}, {"1800 one*", "1200 two*"}, "50 MINUTES 0 SECONDS"},
        {"lowered in the editor after a post, not sent", none,
            {timedRun(1800.2, kOne), postOf(kOne), editTo(20),
                postOf(kTwo, {QStringLiteral("No")})},
            {"1800 one"}, {"1800 one*"}, "30 MINUTES 0 SECONDS"},
        {"raised in the editor after a post, not sent again", none,
            {timedRun(1800.2, kOne), postOf(kOne), editTo(35),
                postOf(kTwo, {QStringLiteral("No")})},
            {"1800 one"}, {"1800 one*"}, "30 MINUTES 0 SECONDS"},
        {"a second run, only the added time", none,
            {timedRun(1800.2, kOne), postOf(kOne), timedRun(600.3, kTwo), postOf(kTwo, {kAdded})},
            {"1800 one", "600 two"}, {"1800 one*", "600 two*"}, "40 MINUTES 0 SECONDS"},
        {"a second run, posted again whole", none,
            {timedRun(1800.2, kOne), postOf(kOne), timedRun(600.3, kTwo),
                postOf(kTwo, {QStringLiteral("Post 00:40:00")})},
            {"1800 one", "2400 two"}, {"1800 one*", "600 two*"}, "40 MINUTES 0 SECONDS"},
        {"a second run, not posted", none,
            {timedRun(1800.2, kOne), postOf(kOne), timedRun(600.3, kTwo),
                postOf(kTwo, {QStringLiteral("No")})},
            {"1800 one"}, {"1800 one*", "600 two"}, "40 MINUTES 0 SECONDS"},
    });
}

// Posts refused, tried again or left uncertain, and a reset between posts.
TEST_F(LoggedRoads, RefusedAndUncertainPostsAndResetsLabelEachRunOnce)
{
    follow({
        {"refused, then OK, the time set by hand, then taken", none,
            {timedRun(600.2, kOne), editTo(35), postOf(kOne, {QStringLiteral("OK")}, {kRefused}),
                editTo(20), postOf(kTwo)},
            {"1200 two"}, {"600 two*"}, "10 MINUTES 0 SECONDS"},
        {"refused, then taken when tried again", none,
            {timedRun(600.2, kOne), postOf(kOne, {QStringLiteral("Try Again")}, {kRefused, 0})},
            {"600 one"}, {"600 one*"}, "10 MINUTES 0 SECONDS"},
        {"uncertain, then only the time timed since", none,
            {timedRun(600.2, kOne), postOf(kOne, {QStringLiteral("OK")}, {kUncertain}),
                timedRun(300.3, kTwo), postOf(kTwo, {kAdded})},
            {"?600 one", "300 two"}, {"600 one*", "300 two*"}, "15 MINUTES 0 SECONDS"},
        {"a posted run, a reset, a new run posted", none,
            {timedRun(600.2, kOne), postOf(kOne), stepOf(Road::reset), timedRun(300.3, kTwo),
                postOf(kTwo)},
            {"600 one", "300 two"}, {"600 one*", "300 two*"}, "15 MINUTES 0 SECONDS"},
    });
}

// A log written before runs were marked or counted, and runs shorter than two
// seconds each.
TEST_F(LoggedRoads, AnOlderLogKeepsItsPostedRunsAndShortRunsAddWhatTheTimerCounted)
{
    Road twelve[12];
    for (Road &run : twelve)
        run = timedRun(1.5, QStringLiteral("short"), 0.6);
    follow({
        // Read from a file without posted marks, the run that ended before the
        // project's last post counts as posted; it keeps the seconds of its dates.
        {"a log from a file without marks", none,
            {timedRun(1800.2, kOne), postOf(kOne), stepOf(Road::olderFile), editTo(45),
                postOf(kTwo, {QStringLiteral("Post 00:45:00")})},
            {"1800 one", "2700 two"}, {"1800 one*", "2700 two*"}, "1 HOURS 15 MINUTES"},
        {"twelve short runs", none,
            {twelve[0], twelve[1], twelve[2], twelve[3], twelve[4], twelve[5], twelve[6], twelve[7],
                twelve[8], twelve[9], twelve[10], twelve[11], postOf(QStringLiteral("short"))},
            {"12 short"},
            {"1 short", "1 short", "1 short", "1 short", "1 short", "1 short", "1 short", "1 short",
                "1 short", "1 short", "1 short", "1 short*"},
            "12 SECONDS"},

    });
}

} // namespace ZTLogControllerTestFile
} // namespace
