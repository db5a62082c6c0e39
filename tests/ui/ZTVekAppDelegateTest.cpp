#include "ZTUITestSupport.h"

#include "core/ZTActionCenter.h"
#include "core/ZTHeartBeat.h"
#include "core/ZTMenuManager.h"
#include "core/ZTPreferenceKeys.h"
#include "core/ZTVekApplicationStateProvider.h"
#include "core/integrations/ZTAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTVekIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTProjectPosting.h"
#include "core/log_entries/ZTResetLogEntry.h"
#include "core/log_entries/ZTTimeLogEntry.h"
#include "integration_editing/ZTIntegrationEditViewController.h"
#include "integration_editing/ZTIntegrationPopovers.h"
#include "integration_editing/ZTIntegrationSetupViewController.h"
#include "integration_editing/ZTSetupViewWidget.h"
#include "integration_editing/ZTVekProjectManagementViewController.h"
#include "preferences/ZTPreferencePaneViewController.h"
#include "preferences/ZTPreferencePanesWindowController.h"
#include "ui/ZTAlertDialog.h"
#include "ui/ZTApplication.h"
#include "ui/ZTLaunchSequence.h"
#include "ui/ZTProgressWindow.h"
#include "ui/ZTTimeEditorWindowController.h"
#include "ui/ZTTimeMoverWindowController.h"
#include "ui/ZTTimeRoundingWindowController.h"
#include "ui/ZTVekAppDelegate.h"
#include "ui/ZTVekMainWindow.h"
#include "ui_elements/ZTHeartBeatStateButton.h"
#include "ui_elements/ZTPopover.h"
#include "ui_elements/ZTProjectPopUpButton.h"
#include "ui_elements/ZTReceiptDrawerWindow.h"
#include "ui_elements/ZTStatusItemController.h"

#include "support/ZTFakeServer.h"
#include "support/ZTProcessEvents.h"
#include "support/ZTRecordingNotificationBackend.h"
#include "support/ZTScriptedAlertAnswerer.h"
#include "support/ZTSmallFileSizeLimit.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestGate.h"
#include "support/ZTTestKeyring.h"

#include "ztcore/ZTAlertService.h"
#include "ztcore/ZTAppSetup.h"
#include "ztcore/ZTAtomicFile.h"
#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTClock.h"
#include "ztcore/ZTDownloadCenter.h"
#include "ztcore/ZTFileKeychainBackend.h"
#include "ztcore/ZTIdleTimeSource.h"
#include "ztcore/ZTInMemoryKeychainBackend.h"
#include "ztcore/ZTKeychainAccess.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"
#include "ztcore/ZTPaths.h"
#include "ztcore/ZTPreferences.h"
#include "ztcore/ZTProgressService.h"
#include "ztcore/ZTPropertyList.h"
#include "ztcore/ZTRunEnd.h"
#include "ztcore/ZTSystemSleep.h"
#include "ztcore/ZTTransferDeadline.h"
#include "ztcore/ZTUserDefaults.h"
#include "ztcore/platform/ZTPlatform.h"
#include "ztcore/platform/ZTSecretServiceKeychainBackend.h"
#include "ztcore/platform/ZTUnixSignalWatcher.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmapCache>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <deque>
#include <thread>

namespace {
namespace ZTVekAppDelegateTestFile {

namespace {

const QDateTime kNow = QDateTime(QDate(2024, 3, 4), QTime(9, 0));

// The desktop as the test tells it: it says when the user has been idle for
// the threshold, and when they come back, and only while a watch is set.
class FakeIdleTimeSource : public ZTIdleTimeSource {
public:
    std::optional<double> threshold;
    Watcher watcher;
    int watches = 0;

    void watch(double thresholdSeconds, Watcher newWatcher) override
    {
        threshold = thresholdSeconds;
        watcher = std::move(newWatcher);
        ++watches;
    }
    void stopWatching() override
    {
        threshold.reset();
        watcher = {};
    }
    bool isWatching() const override { return threshold.has_value(); }
    QString name() const override { return QStringLiteral("fake"); }

    // The user leaves keyboard and pointer for the seconds given, then comes
    // back; the clock moves on meanwhile.
    void userAway(double seconds)
    {
        if (!threshold || seconds < *threshold) {
            ZTClock::advance(qint64(seconds));
            return;
        }
        ZTClock::advance(qint64(*threshold));
        tellIdle(*threshold);
        ZTClock::advance(qint64(seconds - *threshold));
        tellActive();
    }
    void tellIdle(double seconds)
    {
        if (watcher.becameIdle)
            watcher.becameIdle(seconds);
    }
    void tellActive()
    {
        if (watcher.becameActive)
            watcher.becameActive();
    }
};

// A delegate without a window, a local project current with the time given, and
// a clock that stands still.
struct DelegateFixture : ::testing::Test {
    ZTVekAppDelegate delegate {nullptr};
    std::shared_ptr<FakeIdleTimeSource> idle = std::make_shared<FakeIdleTimeSource>();
    ZTScriptedAlertAnswerer answerer;
    QStringList quits;

    DelegateFixture()
    {
        ZTClock::setFixedTime(kNow);
        delegate.setIdleTimeSource(idle);
        delegate.startIdleCheck();
        delegate.setQuitHandler([this] { quits.append(QStringLiteral("quit")); });
    }
    ~DelegateFixture() override
    {
        ZTHeartBeat::sharedHeartBeat().stopWithoutAutomaticPosting();
        ZTClock::reset();
    }

    ZTIntegrationProjectPtr currentProject(quint64 seconds, bool running)
    {
        auto project = ZTAddLocalProject(QStringLiteral("Admin"));
        project->setTime(seconds);
        ZTIntegrationCenter::shared().setCurrentProject(project);
        if (running)
            ZTHeartBeat::sharedHeartBeat().start();
        return project;
    }
};

void setPreference(const ZTPreferences::Key &key, const QVariant &value)
{
    ZTPreferences::shared().setValue(value, key);
}

} // namespace

// MARK: - Idle time

TEST(ZTVekAppDelegateIdle, ThresholdFromTheStoredIdleTime)
{
    struct Row {
        qint64 stored;
        bool valuesBelowSixtyAreSeconds;
        double threshold;
    };
    const Row rows[] = {
        {0, false, 0},
        {5, false, 300},
        {59, false, 3540},
        {60, false, 60},
        {300, false, 300},
        {5, true, 5},
        {0, true, 0},
        {-2, false, -120},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(ZTVekAppDelegate::idleTimeThreshold(row.stored, row.valuesBelowSixtyAreSeconds),
            row.threshold)
            << row.stored << (row.valuesBelowSixtyAreSeconds ? " as seconds" : "");
    }
}

TEST_F(DelegateFixture, TheThresholdFollowsThePreferenceAndTheSetUpFlag)
{
    ZTAppSetup::setTestingMode(false);
    EXPECT_EQ(delegate.idleTimeThreshold(), 300);
    setPreference(ZTPreferenceKeys::IdleTimeDuration(), 5);
    EXPECT_EQ(delegate.idleTimeThreshold(), 300);
    ZTAppSetup::setTestingMode(true);
    EXPECT_EQ(delegate.idleTimeThreshold(), 5);
}

TEST_F(DelegateFixture, ComingBackOffersToMoveTheTimerBack)
{
    struct Row {
        const char *name;
        quint64 time;
        bool running;
        double away; // seconds without input before the return
        qint64 idlePreference;
        // The answer: -1 for no alert.
        int answer;
        const char *informativeText;
        // The timer's time when the answer is given (the timer ran on, or was
        // reset while the alert was up); 0 leaves it.
        quint64 timeAtAnswer;
        quint64 expectedTime;
    };
    const Row rows[] = {
        {"move back", 3000, true, 630, 300, 0, "Your computer has been idle for 10 minutes.", 0,
            2370},
        {"keep time", 3000, true, 630, 300, 1, "Your computer has been idle for 10 minutes.", 0,
            3000},
        {"timer ran on while asking", 3000, true, 630, 300, 0,
            "Your computer has been idle for 10 minutes.", 3060, 2430},
        {"never below zero", 120, true, 600, 300, 0, "Your computer has been idle for 2 minutes.",
            0, 0},
        {"minutes are truncated", 3000, true, 599, 300, 1,
            "Your computer has been idle for 9 minutes.", 0, 3000},
        // Reset to 100 s while the alert was up: the 630 s are not taken off
        // 100 as an unsigned number.
        {"time dropped while asking", 3000, true, 630, 300, 0,
            "Your computer has been idle for 10 minutes.", 100, 0},
        {"stopped timer", 3000, false, 630, 300, -1, "", 0, 3000},
        {"away for less than the threshold", 3000, true, 299, 300, -1, "", 0, 3000},
        {"idle exactly as long as the threshold", 3000, true, 300, 300, -1, "", 0, 3000},
        {"idle check off", 3000, true, 630, 0, -1, "", 0, 3000},
        // A value with no meaning switches the check off rather than asking at
        // every return.
        {"negative idle time", 3000, true, 630, -2, -1, "", 0, 3000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ZTAppSetup::setTestingMode(false);
        setPreference(ZTPreferenceKeys::IdleTimeDuration(), row.idlePreference);
        const auto project = currentProject(row.time, row.running);
        ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
        QString message;
        if (row.answer >= 0) {
            ZTScriptedAlertAnswer answer;
            answer.button = row.answer;
            answer.inspect = [&](ZTAlert &alert) {
                message = alert.messageText();
                EXPECT_EQ(alert.informativeText(), QLatin1String(row.informativeText));
                EXPECT_EQ(alert.buttonTitles(),
                    (QStringList {QStringLiteral("Move Timer Back"), QStringLiteral("Keep Time")}));
                EXPECT_TRUE(alert.clearsInitialFocus());
                if (row.timeAtAnswer != 0)
                    heartBeat.setCurrentTime(row.timeAtAnswer);
            };
            answerer.enqueue(answer);
        }

        idle->userAway(row.away);

        EXPECT_EQ(answerer.pendingAnswers(), 0);
        if (row.answer >= 0) {
            EXPECT_EQ(message,
                QStringLiteral("Your computer has been idle for more than 5 minutes. Would you "
                               "like to move the timer back the idle time?"));
            EXPECT_TRUE(heartBeat.isBeating());
        }
        EXPECT_EQ(heartBeat.currentTime(), row.expectedTime);
        heartBeat.stopWithoutAutomaticPosting();
        ZTIntegrationCenter::shared().setCurrentProject(nullptr);
    }
    EXPECT_EQ(answerer.shownAlerts().size(), 6);
}

TEST_F(DelegateFixture, TheIdleQuestionCountsItsMinutesInWords)
{
    struct Row {
        qint64 threshold;
        double away;
        const char *message;
        const char *informativeText;
    };
    const Row rows[] = {
        {60, 90,
            "Your computer has been idle for more than 1 minute. Would you like to move the "
            "timer back the idle time?",
            "Your computer has been idle for 1 minute."},
        {120, 150,
            "Your computer has been idle for more than 2 minutes. Would you like to move the "
            "timer back the idle time?",
            "Your computer has been idle for 2 minutes."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.threshold);
        ZTAppSetup::setTestingMode(false);
        setPreference(ZTPreferenceKeys::IdleTimeDuration(), row.threshold);
        currentProject(3000, true);
        ZTScriptedAlertAnswer answer;
        answer.button = 1;
        answer.inspect = [&](ZTAlert &alert) {
            EXPECT_EQ(alert.messageText(), QLatin1String(row.message));
            EXPECT_EQ(alert.informativeText(), QLatin1String(row.informativeText));
        };
        answerer.enqueue(answer);
        idle->userAway(row.away);
        EXPECT_EQ(answerer.pendingAnswers(), 0);
        ZTHeartBeat::sharedHeartBeat().stopWithoutAutomaticPosting();
        ZTIntegrationCenter::shared().setCurrentProject(nullptr);
    }
}

TEST(ZTVekAppDelegateIdleLog, MovingTheTimerBackTakesTheIdleSecondsOffTheLoggedRun)
{
    struct Row {
        const char *name;
        double idle;
        quint64 kept;
    };
    const Row rows[] = {
        {"part of the run", 88, 16},
        // The timer never goes below zero, and neither does the run.
        {"more than the run", 600, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ZTClock::setFixedTime(kNow);
        ZTAppSetup::setTestingMode(false);
        setPreference(ZTPreferenceKeys::IdleTimeDuration(), 60);
        ZTVekMainWindow window;
        ZTVekAppDelegate delegate(&window);
        auto idle = std::make_shared<FakeIdleTimeSource>();
        delegate.setIdleTimeSource(idle);
        delegate.startIdleCheck();
        ZTScriptedAlertAnswerer answerer;
        const auto project = ZTAddLocalProject(QStringLiteral("Admin"));
        ZTIntegrationCenter::shared().setCurrentProject(project);
        window.currentTaskNameField()->setText(QStringLiteral("Reading"));

        ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
        window.heartBeatStateButton()->click();
        ZTClock::advance(104);
        ASSERT_TRUE(ZTProcessEventsUntil([&] { return heartBeat.currentTime() == 104; }));
        answerer.enqueueButton(0);
        // Already idle for longer than the threshold when the desktop was asked.
        idle->tellIdle(row.idle);
        idle->tellActive();
        ASSERT_EQ(answerer.shownAlerts().size(), 1);
        window.heartBeatStateButton()->click();

        EXPECT_EQ(project->time(), row.kept);
        const auto entry = project->lastTimeLogEntry();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(
            entry->startDate().secsTo(entry->stopDate().value_or(QDateTime())), qint64(row.kept));
        EXPECT_EQ(entry->stopDate().value_or(QDateTime()), kNow.addSecs(104));
        // The seconds it keeps as counted by the timer lose the idle span too.
        EXPECT_EQ(entry->countedSeconds(), std::optional<quint64>(row.kept));
        ZTIntegrationCenter::shared().setCurrentProject(nullptr);
        ZTClock::reset();
    }
}

TEST_F(DelegateFixture, AnAnsweredReturnDoesNotAskAgain)
{
    currentProject(3000, true);
    answerer.enqueueButton(1);
    idle->userAway(630);
    idle->tellActive();
    idle->userAway(10);
    EXPECT_EQ(answerer.shownAlerts().size(), 1);
    EXPECT_EQ(delegate.idleTimeInterval(), 0);
    // Watching again for the next span.
    EXPECT_EQ(idle->threshold, 300);
}

TEST_F(DelegateFixture, AnotherSpanWhileTheAlertIsUpAsksOnTopOfIt)
{
    currentProject(3000, true);
    ZTScriptedAlertAnswer first;
    first.button = 1;
    first.inspect = [&](ZTAlert &) { idle->userAway(400); };
    answerer.enqueue(first);
    answerer.enqueueButton(1);
    idle->userAway(630);
    QStringList texts;
    for (const ZTShownAlert &alert : answerer.shownAlerts())
        texts.append(alert.informativeText);
    texts.sort();
    EXPECT_EQ(texts,
        (QStringList {QStringLiteral("Your computer has been idle for 10 minutes."),
            QStringLiteral("Your computer has been idle for 6 minutes.")}));
}

TEST_F(DelegateFixture, SleepDoesNotCountAsIdleTime)
{
    struct Row {
        const char *name;
        qint64 awakeBefore; // idle seconds before the sleep, after the desktop told
        qint64 sleep;
        qint64 awakeAfter;
        const char *informativeText;
    };
    const Row rows[] = {
        // 300 + 100 + 20 s awake; the hour asleep is not idle time.
        {"an hour asleep", 100, 3600, 20, "Your computer has been idle for 7 minutes."},
        {"ten seconds asleep are not taken off", 0, 10, 0,
            "Your computer has been idle for 5 minutes."},
    };
    qsizetype shown = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        currentProject(3000, true);
        ZTScriptedAlertAnswer answer;
        answer.button = 1;
        answer.inspect = [&](ZTAlert &alert) {
            EXPECT_EQ(alert.informativeText(), QLatin1String(row.informativeText));
        };
        answerer.enqueue(answer);
        ZTClock::advance(300);
        idle->tellIdle(300);
        ZTClock::advance(row.awakeBefore);
        delegate.computerWillGoToSleep();
        ZTClock::advance(row.sleep);
        delegate.computerDidWakeUp();
        // Nothing checks again before the desktop speaks: the wake forgets the date.
        EXPECT_FALSE(delegate.sleepStartDate().has_value());
        ZTClock::advance(row.awakeAfter);
        idle->tellActive();
        EXPECT_EQ(answerer.shownAlerts().size(), ++shown);
        ZTHeartBeat::sharedHeartBeat().stopWithoutAutomaticPosting();
    }
}

TEST_F(DelegateFixture, ASleepIsTakenOffOnceMoreThanTenSecondsHavePassed)
{
    currentProject(3000, true);
    idle->tellIdle(400);
    delegate.computerWillGoToSleep();
    ZTClock::advance(5);
    delegate.adjustIdleTimeBySleepTime();
    // Not yet 10 s: nothing taken off, the date stays.
    EXPECT_EQ(delegate.idleTimeInterval(), 400);
    ASSERT_TRUE(delegate.sleepStartDate().has_value());
    ZTClock::advance(10);
    delegate.adjustIdleTimeBySleepTime();
    // The whole span since the sleep began, awake seconds included.
    EXPECT_EQ(delegate.idleTimeInterval(), 400 - 15);
    EXPECT_FALSE(delegate.sleepStartDate().has_value());
}

// An alert nobody answers (the machine is going to sleep, the program quits, no one
// is there) takes the choice that changes nothing: the timer's time, the project and
// the timer's run stay as they were.
TEST_F(DelegateFixture, AnUnansweredAlertChangesNothing)
{
    // Answers nothing and notes the button each alert's silence stands for.
    class Silent : public ZTAlertAnswerer {
    public:
        QStringList cancelTitles;
        ZTAlertResponse answer(ZTAlert &alert) override
        {
            note(alert);
            return {};
        }
        void alertAskedAsleep(const ZTAlert &alert) override { note(alert); }

    private:
        void note(const ZTAlert &alert)
        {
            cancelTitles.append(
                alert.buttonTitles().value(alert.cancelButtonReturn() - ZTAlert::firstButtonReturn));
        }
    };
    struct Alert {
        const char *what;
        std::function<void(const ZTIntegrationProjectPtr &)> ask;
        const char *cancel;
    };
    const Alert alerts[] = {
        {"the idle question",
            [&](const ZTIntegrationProjectPtr &) { idle->tellActive(); },
            "Keep Time"},
        {"resetting the timer", [](const ZTIntegrationProjectPtr &) {
             ZTActionCenter::shared().resetTimer();
         },
            "Cancel"},
        {"removing the project",
            [](const ZTIntegrationProjectPtr &project) {
                ZTVekIntegration::sharedIntegration()->removeProjectAfterConfirmation(project);
            },
            "Cancel"},
    };
    enum class Way { asleep, quitting, nobody };
    const std::pair<const char *, Way> ways[] = {
        {"as the machine goes to sleep", Way::asleep},
        {"quitting", Way::quitting},
        {"no one to answer", Way::nobody},
    };
    const std::shared_ptr<ZTAlertAnswerer> scripted = ZTAlertService::answerer();
    const auto restore = qScopeGuard([&] {
        ZTAlertService::setAnswerer(scripted);
        ZTAlertService::resetDismissing();
        ZTSystemSleep::setAsleep(false);
    });
    ZTAppSetup::setTestingMode(false);
    setPreference(ZTPreferenceKeys::IdleTimeDuration(), 300);
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    for (const Alert &alert : alerts) {
        for (const auto &[how, way] : ways) {
            SCOPED_TRACE(std::string(alert.what) + ", " + how);
            auto silent = std::make_shared<Silent>();
            ZTAlertService::setAnswerer(way == Way::nobody ? nullptr : silent);
            const auto project = currentProject(3000, true);
            // Away for five and a half minutes.
            ZTClock::advance(300);
            idle->tellIdle(300);
            ZTClock::advance(30);
            // Just announced: the user's return may be the machine going down.
            if (way == Way::asleep)
                ZTSystemSleep::setAsleep(true);
            if (way == Way::quitting)
                ZTAlertService::dismissAllForQuit();
            alert.ask(project);
            // A quit and an empty seat take the cancel button without a word to the answerer.
            if (way == Way::asleep) {
                EXPECT_EQ(silent->cancelTitles, QStringList {QString::fromUtf8(alert.cancel)});
            }
            EXPECT_EQ(heartBeat.currentTime(), 3000u);
            EXPECT_TRUE(heartBeat.isBeating());
            EXPECT_EQ(ZTIntegrationCenter::shared().currentProject(), project);
            EXPECT_TRUE(ZTVekIntegration::sharedIntegration()->availableProjects().contains(project));
            heartBeat.stopWithoutAutomaticPosting();
            ZTIntegrationCenter::shared().setCurrentProject(nullptr);
            ZTAlertService::resetDismissing();
            ZTSystemSleep::setAsleep(false);
        }
    }
}

// The machine announced its sleep and the wake never came. The user starts the timer,
// steps away and comes back: the return shows the machine awake, and the idle question
// is asked, not answered by itself.
TEST_F(DelegateFixture, AfterASleepWithoutAWakeTheIdleQuestionIsAsked)
{
    ZTAppSetup::setTestingMode(false);
    setPreference(ZTPreferenceKeys::IdleTimeDuration(), 300);
    currentProject(3000, true);
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    heartBeat.computerWillGoToSleep();
    delegate.computerWillGoToSleep();
    QCoreApplication::processEvents();
    ZTClock::advance(3600);
    heartBeat.start();
    answerer.enqueueButtonTitled(QStringLiteral("Keep Time"));
    idle->userAway(630);
    EXPECT_EQ(answerer.pendingAnswers(), 0) << "the question was not asked";
    EXPECT_FALSE(ZTSystemSleep::isAsleep());
    EXPECT_EQ(heartBeat.currentTime(), 3000u);
    ASSERT_EQ(answerer.shownAlerts().size(), 1);
    EXPECT_EQ(answerer.shownAlerts().first().informativeText,
        QStringLiteral("Your computer has been idle for 10 minutes."));
}

TEST_F(DelegateFixture, AReturnWithoutAnIdleSpanChangesNothing)
{
    currentProject(3000, true);
    idle->tellActive();
    EXPECT_TRUE(answerer.shownAlerts().isEmpty());
    EXPECT_EQ(delegate.idleTimeInterval(), 0);
}

TEST_F(DelegateFixture, ANewThresholdIsWatchedFromItsSave)
{
    currentProject(3000, true);
    ASSERT_EQ(idle->threshold, 300);
    const int watches = idle->watches;
    delegate.updateIdleWatch();
    EXPECT_EQ(idle->watches, watches) << "an unchanged threshold keeps its watch";
    setPreference(ZTPreferenceKeys::IdleTimeDuration(), 600);
    delegate.updateIdleWatch();
    EXPECT_EQ(idle->threshold, 600);
    setPreference(ZTPreferenceKeys::IdleTimeDuration(), 0);
    delegate.updateIdleWatch();
    EXPECT_FALSE(idle->isWatching());
}

// MARK: - Quitting

TEST_F(DelegateFixture, QuittingWithUnpostedTimeAsksFirst)
{
    struct Row {
        const char *name;
        bool warn;
        quint64 accountTime;
        quint64 localTime;
        // Seconds the timer ran on the account's project since its time was stored.
        quint64 running;
        int answer; // -1: no alert
        ZTVekAppDelegate::TerminateReply reply;
    };
    using Reply = ZTVekAppDelegate::TerminateReply;
    const Row rows[] = {
        {"cancel", true, 5, 0, 0, 0, Reply::cancel},
        {"quit anyway", true, 5, 0, 0, 1, Reply::now},
        {"nothing unposted", true, 0, 0, 0, -1, Reply::now},
        {"warning off", false, 5, 0, 0, -1, Reply::now},
        // Only the accounts of the center are scanned: local time cannot be posted.
        {"local time only", true, 0, 60, 0, -1, Reply::now},
        // The running timer's seconds are unposted although the project holds
        // them only from the next stop.
        {"running timer", true, 0, 0, 42, 0, Reply::cancel},
    };
    const auto account = ZTAddTestAccount(QStringLiteral("JIRA"), {QStringLiteral("Website")});
    const auto website = ZTProjectAt(account, QStringLiteral("Website"));
    const auto admin = ZTAddLocalProject(QStringLiteral("Admin"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ZTIntegrationCenter::shared().setCurrentProject(nullptr);
        setPreference(ZTPreferenceKeys::WarnAboutUnpostedTimes(), row.warn);
        website->setTime(row.accountTime);
        admin->setTime(row.localTime);
        if (row.running) {
            ZTIntegrationCenter::shared().setCurrentProject(website);
            ZTHeartBeat::sharedHeartBeat().start();
            ZTClock::advance(double(row.running));
            ZTHeartBeat::sharedHeartBeat().setCurrentTime(row.running);
        }
        if (row.answer >= 0) {
            ZTScriptedAlertAnswer answer;
            answer.button = row.answer;
            answer.expectedMessage = QStringLiteral("You have some projects with tracked time "
                                                    "that is not posted. Do you wish to quit "
                                                    "anyway?");
            answer.inspect = [](ZTAlert &alert) {
                EXPECT_EQ(alert.buttonTitles(),
                    (QStringList {QStringLiteral("Cancel"), QStringLiteral("Quit")}));
            };
            answerer.enqueue(answer);
        }
        EXPECT_EQ(delegate.applicationShouldTerminate(), row.reply);
        EXPECT_EQ(answerer.pendingAnswers(), 0);
        ZTHeartBeat::sharedHeartBeat().stopWithoutAutomaticPosting();
    }
    EXPECT_EQ(answerer.shownAlerts().size(), 3);
}

TEST(ZTVekAppDelegateQuit, EveryQuitRequestStoresWhetherTheWindowIsOpen)
{
    ZTVekMainWindow window;
    ZTVekAppDelegate delegate(&window);
    ZTScriptedAlertAnswerer answerer;
    auto &preferences = ZTPreferences::shared();

    window.show();
    EXPECT_EQ(delegate.applicationShouldTerminate(), ZTVekAppDelegate::TerminateReply::now);
    EXPECT_EQ(preferences.value(ZTPreferenceKeys::MainWindowIsVisible()), QVariant(true));

    // Hidden, and the quit cancelled: still stored.
    window.hide();
    preferences.setBoolean(true, ZTPreferenceKeys::WarnAboutUnpostedTimes());
    ZTAddTestAccount(QStringLiteral("JIRA"), {QStringLiteral("Website")})
        ->availableProjects()
        .first()
        ->setTime(5);
    answerer.enqueueButton(0);
    EXPECT_EQ(delegate.applicationShouldTerminate(), ZTVekAppDelegate::TerminateReply::cancel);
    EXPECT_EQ(preferences.value(ZTPreferenceKeys::MainWindowIsVisible()), QVariant(false));
    // On disk at once, not at the next write.
    EXPECT_EQ(ZTUserDefaults(ZTUserDefaults::standard().filePath())
                  .value(ZTPreferenceKeys::MainWindowIsVisible().rawValue()),
        QVariant(false));
}

namespace {

// An account whose synchronization waits on the worker until the test lets it go.
class ZTBlockingSyncIntegration : public ZTUITestIntegration {
public:
    std::atomic<bool> started = false;
    std::atomic<bool> released = false;

    void synchronize() override
    {
        if (ZTIsMainThread()) {
            ZTIntegration::synchronize();
            return;
        }
        started = true;
        while (!released)
            QThread::msleep(5);
    }
};

} // namespace

TEST(ZTVekAppDelegateQuit, QuittingWhileSynchronizingWaitsForTheEndOfTheRun)
{
    ZTVekAppDelegate delegate(nullptr);
    QStringList quits;
    delegate.setQuitHandler([&] { quits.append(QStringLiteral("quit")); });
    delegate.awakeFromNib();

    auto account = ZTIntegration::create<ZTBlockingSyncIntegration>();
    account->setName(QStringLiteral("Slow"));
    ZTIntegrationCenter::shared().addIntegration(account);
    account->synchronize();
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return bool(account->started); }));

    delegate.terminate();
    EXPECT_FALSE(delegate.isQuitting());
    ZTProcessEventsUntil([] { return false; }, 50);
    EXPECT_TRUE(quits.isEmpty());

    account->released = true;
    EXPECT_TRUE(ZTProcessEventsUntil([&] { return !quits.isEmpty(); }));
    EXPECT_EQ(quits.size(), 1);
    EXPECT_TRUE(delegate.isQuitting());
    ZTWaitForBackgroundBlocks();
}

namespace {

// An account whose post waits on the worker until the test lets it go; then the
// service takes it, or no answer comes (a quit cut the transfer).
class ZTHeldPostIntegration : public ZTUITestIntegration {
public:
    std::atomic<bool> started = false;
    bool answers = true;
    ZTTestGate gate;

    void postTime(ZTIntegrationProject &project) override
    {
        started = true;
        gate.wait();
        if (!answers)
            throw ZTIntegrationNoAnswerError(QStringLiteral("tracker.example"));
        ZTUITestIntegration::postTime(project);
    }
};

} // namespace

TEST(ZTVekAppDelegateQuit, QuittingWhilePostingWaitsForThePostBehindItsWindow)
{
    ZTVekAppDelegate delegate(nullptr);
    QStringList quits;
    delegate.setQuitHandler([&] { quits.append(QStringLiteral("quit")); });
    delegate.awakeFromNib();
    const auto previousIndicator = ZTProgressService::indicator();
    ZTProgressWindow::install();
    ZTScriptedAlertAnswerer answerer;
    const auto notifications = ZTRecordingNotificationBackend::install();
    setPreference(ZTPreferenceKeys::DontConfirmMessageBeforePosting(), true);
    setPreference(ZTPreferenceKeys::WarnAboutUnpostedTimes(), false);

    auto account = ZTIntegration::create<ZTHeldPostIntegration>();
    account->setName(QStringLiteral("Slow"));
    auto project = ZTIntegrationProject::create(QStringLiteral("Website"), QStringLiteral("1"));
    project->setIntegration(account);
    account->setAvailableProjects({project});
    ZTIntegrationCenter::shared().addIntegration(account);
    project->setTime(60);

    bool quitAskedWhilePosting = false;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!account->started || quitAskedWhilePosting)
            return;
        quitAskedWhilePosting = true;
        auto *window = qobject_cast<ZTProgressWindow *>(QApplication::activeModalWidget());
        ASSERT_TRUE(window) << "the post shows its modal window";
        EXPECT_EQ(window->messageLabel()->text(), QStringLiteral("Posting\u2026"));
        EXPECT_EQ(window->detailLabel()->text(), project->fullProjectPath());
        delegate.terminate();
        EXPECT_FALSE(delegate.isQuitting());
        EXPECT_TRUE(quits.isEmpty());
        account->gate.open();
    });
    timer.start();

    project->postTime();

    EXPECT_TRUE(quitAskedWhilePosting);
    EXPECT_EQ(account->posted, QStringList {QStringLiteral("1 60 ")});
    EXPECT_TRUE(ZTProcessEventsUntil([&] { return !quits.isEmpty(); }));
    EXPECT_EQ(quits.size(), 1);
    EXPECT_TRUE(delegate.isQuitting());
    EXPECT_FALSE(QApplication::activeModalWidget());
    ZTProgressService::setIndicator(previousIndicator);
}

namespace {

const QString kQuitSaveLine = QStringLiteral("Saving before quitting");

qsizetype logLinesWith(const QString &text)
{
    const QStringList lines = ZTLogFileText().split(u'\n');
    return std::count_if(
        lines.cbegin(), lines.cend(), [&](const QString &line) { return line.contains(text); });
}

enum class QuitBy { menu, sigterm, sigint, sighup, sigtermTwice, sigtermThenSighup };

// The program's delegate with its timer window: the signals that ask it to quit
// reach it as in the program, and its quit ends the event loop, which then says aboutToQuit. A
// project (of the account, or the one made) is current and its timer has run for 75 s.
struct QuitScene {
    ZTVekMainWindow window;
    ZTVekAppDelegate delegate {&window};
    ZTUnixSignalWatcher signalWatcher {ZTUnixSignalWatcher::quitSignals()};
    ZTIntegrationProjectPtr project;
    int quits = 0;
    bool loopEnded = false;

    QuitScene(const std::shared_ptr<ZTUITestIntegration> &account, const QString &name,
        const QStringList &morePaths = {})
        : QuitScene([&] {
            ZTAddTestAccount(account, name, QStringList {QStringLiteral("Support")} + morePaths);
            return ZTProjectAt(account, QStringLiteral("Support"));
        })
    {
    }
    // The run is on the project made once the delegate is up.
    explicit QuitScene(const std::function<ZTIntegrationProjectPtr()> &makeProject)
    {
        ZTClock::setFixedTime(kNow);
        setPreference(ZTPreferenceKeys::WarnAboutUnpostedTimes(), false);
        QObject::connect(&signalWatcher, &ZTUnixSignalWatcher::signalReceived, &delegate,
            &ZTVekAppDelegate::terminateOnSignal);
        delegate.setQuitHandler([this] {
            ++quits;
            QTimer::singleShot(0, qApp, [this] {
                QMetaObject::invokeMethod(qApp, "aboutToQuit");
                loopEnded = true;
            });
        });
        delegate.awakeFromNib();
        project = makeProject();
        ZTIntegrationCenter::shared().setCurrentProject(project);
        ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
        heartBeat.start();
        ZTClock::advance(75);
        // The beat comes at once: the running time is what a post takes.
        for (QTimer *beat : heartBeat.findChildren<QTimer *>()) {
            if (beat->isActive())
                QMetaObject::invokeMethod(beat, "timeout");
        }
    }
    ~QuitScene()
    {
        ZTHeartBeat::sharedHeartBeat().stopWithoutAutomaticPosting();
        ZTClock::reset();
        ZTAlertService::resetDismissing();
        ZTTransferDeadline::resetCancelAll();
    }

    void quit(QuitBy how)
    {
        switch (how) {
        case QuitBy::menu:
            ZTMenuManager::shared()
                .applicationMenu({true, true, true, true})
                ->itemWithTitle(QStringLiteral("Quit Vek"))
                ->perform();
            break;
        case QuitBy::sigterm:
            ::raise(SIGTERM);
            break;
        case QuitBy::sigint:
            ::raise(SIGINT);
            break;
        case QuitBy::sighup:
            ::raise(SIGHUP);
            break;
        case QuitBy::sigtermTwice:
            ::raise(SIGTERM);
            ::raise(SIGTERM);
            break;
        case QuitBy::sigtermThenSighup:
            // As a session's end sends them.
            ::raise(SIGTERM);
            ::raise(SIGHUP);
            break;
        }
    }
    bool waitForTheEnd()
    {
        return ZTProcessEventsUntil([this] { return loopEnded; });
    }
};

// The next launch has the account's project current with the 75 s run.
void expectTheRunNextLaunch(const QString &accountName)
{
    ZTRelaunch();
    const auto project = ZTIntegrationCenter::shared().currentProject();
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->integration()->name(), accountName);
    EXPECT_EQ(project->time(), 75u);
    const auto run = project->lastTimeLogEntry();
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->startDate(), kNow);
    EXPECT_EQ(run->stopDate(), kNow.addSecs(75));
}

} // namespace

// The delegate saves as it ends the quit, and the end of the event loop saves
// for quits that bypass it: a quit saves once all the same, with the run.
TEST(ZTVekAppDelegateQuit, EachWayOfQuittingSavesOnceWithTheRunningTime)
{
    const struct {
        const char *name;
        QuitBy how;
    } rows[] = {
        {"menu", QuitBy::menu},
        {"SIGTERM", QuitBy::sigterm},
        {"SIGINT", QuitBy::sigint},
        {"SIGHUP", QuitBy::sighup},
        {"SIGTERM twice", QuitBy::sigtermTwice},
        {"SIGTERM then SIGHUP", QuitBy::sigtermThenSighup},
    };
    ZTDebugLog::setEnabled(true);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QLatin1String(row.name);
        {
            QuitScene scene(ZTIntegration::create<ZTUITestIntegration>(), name);
            const qsizetype savesBefore = logLinesWith(kQuitSaveLine);
            scene.quit(row.how);
            ASSERT_TRUE(scene.waitForTheEnd());
            EXPECT_EQ(scene.quits, 1);
            EXPECT_EQ(logLinesWith(kQuitSaveLine) - savesBefore, 1)
                << ZTLogFileText().toStdString();
        }
        expectTheRunNextLaunch(name);
    }
    ZTDebugLog::setEnabled(false);
}

// Signals that come while the quit writes its files, as a session's end sends
// them one after the other: the writes go on to their end, the quit saves once,
// the next launch has the run, and no half-written file is left.
TEST(ZTVekAppDelegateQuit, SignalsDuringTheQuitsSaveLetItEnd)
{
    const struct {
        const char *name;
        QuitBy how;
        QList<int> duringTheSave;
    } rows[] = {
        {"SIGHUP after SIGTERM", QuitBy::sigterm, {SIGHUP}},
        {"SIGTERM and SIGINT after SIGHUP", QuitBy::sighup, {SIGTERM, SIGINT}},
        {"SIGHUP after the menu", QuitBy::menu, {SIGHUP, SIGHUP}},
    };
    ZTDebugLog::setEnabled(true);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QLatin1String(row.name);
        {
            QuitScene scene(ZTIntegration::create<ZTUITestIntegration>(), name);
            const qsizetype savesBefore = logLinesWith(kQuitSaveLine);
            int commits = 0;
            ZTAtomicFile::setCommitInterceptorForTesting([&](const QString &) {
                if (commits++ == 0) {
                    for (const int signalNumber : row.duringTheSave)
                        ::raise(signalNumber);
                }
                return true;
            });
            scene.quit(row.how);
            const bool ended = scene.waitForTheEnd();
            // The signals sent during the save reach the event loop too.
            QCoreApplication::processEvents();
            ZTAtomicFile::setCommitInterceptorForTesting(nullptr);
            ASSERT_TRUE(ended);
            EXPECT_GT(commits, 0);
            EXPECT_EQ(scene.quits, 1);
            EXPECT_EQ(logLinesWith(kQuitSaveLine) - savesBefore, 1)
                << ZTLogFileText().toStdString();
        }
        for (const QString &folder : {ZTPaths::applicationSupportDirectory(),
                 QFileInfo(ZTPaths::userDefaultsFile()).absolutePath()}) {
            for (const QString &file : QDir(folder).entryList(QDir::Files))
                EXPECT_FALSE(ZTAtomicFile::isTemporaryName(file)) << file.toStdString();
        }
        expectTheRunNextLaunch(name);
    }
    ZTDebugLog::setEnabled(false);
}

// A signal while a post waits: the quit waits for the post, and its one save
// comes after it, with what the post left: the time gone when the service took
// it, the time kept and the post told next launch when no answer came.
TEST(ZTVekAppDelegateQuit, ASignalWhileAPostWaitsSavesOnceWithThePostsResult)
{
    const struct {
        const char *name;
        bool answers;
        quint64 timeNextLaunch;
        bool toldNextLaunch;
    } rows[] = {
        {"taken", true, 0, false},
        {"no answer", false, 75, true},
    };
    ZTDebugLog::setEnabled(true);
    setPreference(ZTPreferenceKeys::DontConfirmMessageBeforePosting(), true);
    setPreference(ZTPreferenceKeys::DontShowPostingConfirmation(), true);
    setPreference(ZTPreferenceKeys::ResetTimerUponPosting(), true);
    ZTScriptedAlertAnswerer answerer;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto account = ZTIntegration::create<ZTHeldPostIntegration>();
        account->answers = row.answers;
        QString path;
        {
            QuitScene scene(account, QLatin1String(row.name));
            path = scene.project->fullProjectPath();
            const qsizetype savesBefore = logLinesWith(kQuitSaveLine);
            bool signalled = false;
            bool savedWhilePosting = false;
            QTimer timer;
            timer.setInterval(5);
            QObject::connect(&timer, &QTimer::timeout, [&] {
                if (!account->started)
                    return;
                if (!signalled) {
                    signalled = true;
                    ::raise(SIGTERM);
                } else if (ZTIntegrationCenter::shared().terminateAfterSyncing()) {
                    timer.stop();
                    savedWhilePosting = logLinesWith(kQuitSaveLine) != savesBefore;
                    EXPECT_EQ(scene.quits, 0);
                    account->gate.open();
                }
            });
            timer.start();

            scene.delegate.postTime();

            EXPECT_FALSE(savedWhilePosting);
            ASSERT_TRUE(scene.waitForTheEnd());
            EXPECT_EQ(scene.quits, 1);
            EXPECT_EQ(logLinesWith(kQuitSaveLine) - savesBefore, 1)
                << ZTLogFileText().toStdString();
        }
        EXPECT_TRUE(answerer.shownAlerts().isEmpty()) << "nobody is asked on a signal";
        ZTRelaunch();
        const auto project = ZTIntegrationCenter::shared().currentProject();
        ASSERT_NE(project, nullptr);
        EXPECT_EQ(project->time(), row.timeNextLaunch);
        EXPECT_EQ(
            ZTUserDefaults::standard().value(ZTPostsUncertainAtQuitDefaultsKey).toStringList(),
            row.toldNextLaunch ? QStringList {path} : QStringList());
        ZTUserDefaults::standard().remove(ZTPostsUncertainAtQuitDefaultsKey);
    }
    ZTDebugLog::setEnabled(false);
}

namespace {

// An account whose service lists the tree below: A and B renamed, a new
// project under each, C renamed, D new; E and B's "gone" have vanished.
class ZTListedTreeIntegration : public ZTUITestIntegration {
public:
    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override
    {
        const auto node = [](const char *name, int identifier,
                              const QList<ZTIntegrationProjectPtr> &children = {}) {
            auto project =
                ZTIntegrationProject::create(QLatin1String(name), QString::number(identifier));
            for (const auto &child : children)
                project->addSubproject(child);
            return project;
        };
        // The identifiers ZTAddTestAccount gives the scene's paths, in order.
        return {node("A2", 2, {node("a", 3), node("new", 20)}),
            node("B2", 4, {node("b", 5), node("new", 21)}), node("C2", 7), node("D", 22),
            node("Support", 1)};
    }
};

const QStringList kListedTreePaths = {QStringLiteral("A/a"), QStringLiteral("B/b"),
    QStringLiteral("B/gone"), QStringLiteral("C"), QStringLiteral("E")};

QString treeText(const QList<ZTIntegrationProjectPtr> &projects)
{
    QStringList nodes;
    for (const auto &project : projects) {
        const auto children = project->subprojects();
        nodes.append(children.isEmpty()
                ? project->name()
                : project->name() + QLatin1Char('(') + treeText(children) + QLatin1Char(')'));
    }
    return nodes.join(QLatin1String(", "));
}

} // namespace

// A quit from the menu while a synchronization merges does not wait for the
// rest of the list, whether it asks about unposted time (which reads the
// account the merge holds) or not: the merge stops at its next project and
// removes nothing, and the quit saves the run. A quit called off lets the next
// synchronization merge the whole list.
TEST(ZTVekAppDelegateQuit, AQuitFromTheMenuStopsAMergeUnderWayAndItRemovesNothing)
{
    const QString cutShort = QStringLiteral("A2(a, new), B2(b, gone), C, E, Support");
    const QString whole = QStringLiteral("A2(a, new), B2(b, new), C2, D, Support");
    const struct {
        const char *name;
        bool warn;
        int answer; // -1: not asked; 0: Cancel; 1: Quit
    } rows[] = {
        {"not asked", false, -1},
        {"asked, quits", true, 1},
        {"asked, calls it off", true, 0},
    };
    ZTScriptedAlertAnswerer answerer;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QLatin1String(row.name);
        const auto account = ZTIntegration::create<ZTListedTreeIntegration>();
        {
            QuitScene scene(account, name, kListedTreePaths);
            setPreference(ZTPreferenceKeys::WarnAboutUnpostedTimes(), row.warn);
            if (row.answer >= 0)
                answerer.enqueueButton(row.answer);
            // The merge is held at B, with the account's lock, until the quit
            // comes; a quit that does not stop it lets it go on after 2 s.
            const auto b = ZTProjectAt(account, QStringLiteral("B"));
            std::atomic<bool> held = false;
            std::thread holder([&] {
                b->lock().lock();
                held = true;
                QElapsedTimer waited;
                waited.start();
                while (!ZTTransferDeadline::synchronizationsCancelled() && waited.elapsed() < 2000)
                    std::this_thread::yield();
                b->lock().unlock();
            });
            const auto joined = qScopeGuard([&] { holder.join(); });
            ASSERT_TRUE(ZTProcessEventsUntil([&] { return bool(held); }));
            account->synchronize();
            ASSERT_TRUE(ZTProcessEventsUntil([&] { return b->name() == QLatin1String("B2"); }));

            scene.quit(QuitBy::menu);
            if (row.answer != 0) {
                ASSERT_TRUE(scene.waitForTheEnd());
                EXPECT_EQ(scene.quits, 1);
            } else {
                EXPECT_TRUE(ZTProcessEventsUntil(
                    [] { return !ZTIntegrationCenter::shared().synchronizationIsInProgress(); }));
                EXPECT_EQ(scene.quits, 0);
                EXPECT_EQ(
                    treeText(account->availableProjects()).toStdString(), cutShort.toStdString());
                account->synchronize();
                EXPECT_TRUE(ZTProcessEventsUntil([&] {
                    return treeText(account->availableProjects()) == whole;
                })) << treeText(account->availableProjects()).toStdString();
            }
        }
        EXPECT_EQ(answerer.pendingAnswers(), 0);
        ZTRelaunch();
        if (row.answer == 0)
            continue;
        const auto project = ZTIntegrationCenter::shared().currentProject();
        ASSERT_NE(project, nullptr);
        EXPECT_EQ(project->time(), 75u);
        EXPECT_EQ(treeText(project->integration()->availableProjects()).toStdString(),
            cutShort.toStdString());
    }
}

namespace {

// An account whose service lists its projects from a loopback fake through the
// real download center, as the services do; it says when the whole reply has
// come in, before it is decoded.
class ZTLargeListIntegration : public ZTUITestIntegration {
public:
    QUrl listURL;
    std::atomic<bool> arrived = false;

    QString accountIdentifier() const override { return listURL.authority(); }

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override
    {
        const auto reply = downloadCenter()->download(listURL);
        if (!reply)
            throw ZTIntegrationNoAnswerError(listURL.host());
        arrived = true;
        const auto root = ZTDownloadCenter::parseJSON(reply->body());
        if (!root)
            throw ZTIntegrationGenericSyncError();
        QList<ZTIntegrationProjectPtr> projects;
        for (const QVariant &entry : root->toMap().value(QStringLiteral("projects")).toList()) {
            const QVariantMap project = entry.toMap();
            projects.append(
                ZTIntegrationProject::create(project.value(QStringLiteral("name")).toString(),
                    project.value(QStringLiteral("id")).toString()));
        }
        return projects;
    }
};

// A project list of 6 MB, which takes seconds to decode under the sanitizers
// (a large company's is 30 MB): made once.
const QByteArray &largeProjectList()
{
    static const QByteArray list = []() -> QByteArray {
        const QByteArray entry = "{\"id\": 4711, \"name\": \"Customer project\", \"client\": "
                                 "{\"id\": 815, \"name\": \"Client\"}, \"active\": true, "
                                 "\"budget\": 1250.5}, ";
        return "{\"projects\": [" + entry.repeated(6 * 1024 * 1024 / entry.size())
            + "{\"id\": 1, \"name\": \"Last\"}]}";
    }();
    return list;
}

// An account whose list is read as the services read theirs: through the
// service reply's checks, with a reader of the service's error messages.
class ZTCheckedLargeListIntegration : public ZTLargeListIntegration {
public:
    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override
    {
        const auto reply = downloadCenter()->download(listURL);
        arrived = true;
        ZTServiceReply::jsonDictionary(*downloadCenter(), reply, ZTIntegrationGenericSyncError(),
            {}, ZTServiceReply::jsonMessage({QStringLiteral("[error]")}));
        return {ZTIntegrationProject::create(QStringLiteral("Unexpected"), QStringLiteral("1"))};
    }
};

} // namespace

// A quit from the menu just after a large project list came in waits neither for
// the list to be decoded nor for a merge of it to begin: it ends as quickly as a
// quit with nothing under way, and nothing of the list is kept. The decode it
// left is not begun again (for the service's error message), and nothing blames
// the reply.
TEST(ZTVekAppDelegateQuit, AQuitFromTheMenuDoesNotWaitForALargeReplyToBeDecoded)
{
    // Far below what decoding the list takes, and far above a quit's own work
    // (under 0.15 s on a loaded machine).
    constexpr qint64 kQuitMilliseconds = 1000;
    const QString stopped = QStringLiteral("Stopped decoding a reply: Vek is quitting.");
    const QString blamed = QStringLiteral("Unusable reply:");
    const struct {
        const char *what;
        std::function<std::shared_ptr<ZTLargeListIntegration>()> make;
    } rows[] = {
        {"read by the account", [] { return ZTIntegration::create<ZTLargeListIntegration>(); }},
        {"read through the service reply's checks",
            [] { return ZTIntegration::create<ZTCheckedLargeListIntegration>(); }},
    };
    ZTDebugLog::setEnabled(true);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const qsizetype stoppedBefore = logLinesWith(stopped);
        const qsizetype blamedBefore = logLinesWith(blamed);
        ZTFakeServer server(ZTFakeServer::Scheme::http);
        server.on(QStringLiteral("GET"), QStringLiteral("/projects"),
            ZTFakeResponse::json(largeProjectList()));
        const auto account = row.make();
        account->listURL = server.url(QStringLiteral("/projects"));
        {
            QuitScene scene(account, QStringLiteral("Large"));
            account->synchronize();
            ASSERT_TRUE(ZTProcessEventsUntil([&] { return bool(account->arrived); }, 20000));

            QElapsedTimer timer;
            timer.start();
            scene.quit(QuitBy::menu);
            ASSERT_TRUE(scene.waitForTheEnd());
            const qint64 took = timer.elapsed();
            EXPECT_EQ(scene.quits, 1);
            EXPECT_LT(took, kQuitMilliseconds);
            EXPECT_EQ(treeText(account->availableProjects()), QStringLiteral("Support"));
            // The synchronization has ended: its last words are in the log.
            ASSERT_TRUE(ZTProcessEventsUntil(
                [&] { return !ZTIntegrationCenter::shared().synchronizationIsInProgress(); },
                20000));
            EXPECT_EQ(logLinesWith(stopped) - stoppedBefore, 1);
            EXPECT_EQ(logLinesWith(blamed) - blamedBefore, 0);
        }
        expectTheRunNextLaunch(QStringLiteral("Large"));
    }
    ZTDebugLog::setEnabled(false);
}

// The time the settings file holds for the local project of the name.
std::optional<qint64> storedLocalProjectTime(const QString &name)
{
    const QVariantMap stored =
        ZTPropertyList::read(ZTUserDefaults::standard().filePath()).value.toMap();
    for (const QVariant &element : stored.value(ZTVekIntegrationDefaultsKey).toList()) {
        const QVariantMap project = element.toMap();
        if (project.value(QStringLiteral("QVIntegrationProjectName")).toString() == name)
            return project.value(ZTIntegrationProjectTimeKey).toLongLong();
    }
    return std::nullopt;
}

// However the program ends, the file keeps the 2 s a local project gained
// (as the time editor gives them), which its setter, saving from 3 s on, left
// unsaved, while the timer ran on an account's project.
TEST(ZTVekAppDelegateQuit, EachWayOfEndingKeepsTheLocalProjectsTime)
{
    const struct {
        const char *name;
        std::optional<QuitBy> how; // none: the display went away
    } rows[] = {
        {"menu", QuitBy::menu},
        {"SIGTERM", QuitBy::sigterm},
        {"display gone", std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QLatin1String(row.name);
        {
            QuitScene scene(ZTIntegration::create<ZTUITestIntegration>(), name);
            const auto local = ZTAddLocalProject(name);
            local->setTime(40);
            local->setTime(42);
            if (row.how) {
                scene.quit(*row.how);
                ASSERT_TRUE(scene.waitForTheEnd());
            } else {
                scene.delegate.saveBeforeEndingUnasked();
            }
        }
        EXPECT_EQ(storedLocalProjectTime(name), 42);
        expectTheRunNextLaunch(name);
    }
}

// An accounts file that cannot be written at a quit: one line in the log says
// so, the user is told only where someone is there to answer, and the next
// launch has the run.
TEST(ZTVekAppDelegateQuit, AQuitThatCannotSaveTheAccountsSaysSoOnceAndKeepsTheRun)
{
    const struct {
        const char *name;
        QuitBy how;
        qsizetype alerts;
    } rows[] = {
        {"menu", QuitBy::menu, 1},
        {"SIGTERM", QuitBy::sigterm, 0},
    };
    // An accounts file far larger than the preferences, so that a size limit
    // between the two fails its write alone.
    QStringList fillers;
    for (int i = 0; i < 400; ++i)
        fillers.append(QStringLiteral("Filler project %1").arg(i));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QLatin1String(row.name);
        ZTScriptedAlertAnswerer alerts;
        {
            QuitScene scene(ZTIntegration::create<ZTUITestIntegration>(), name, fillers);
            ZTIntegrationCenter::shared().save();
            if (row.alerts)
                alerts.enqueueButton(0);
            const qsizetype failuresBefore = logLinesWith(QStringLiteral("could not be saved"));
            {
                ZTSmallFileSizeLimit limit(32 * 1024);
                scene.quit(row.how);
                ASSERT_TRUE(scene.waitForTheEnd());
            }
            EXPECT_EQ(logLinesWith(QStringLiteral("could not be saved")) - failuresBefore, 1)
                << ZTLogFileText().toStdString();
        }
        EXPECT_EQ(alerts.shownAlerts().size(), row.alerts);
        expectTheRunNextLaunch(name);
    }
}

// With the settings not writable either (a full disk), the quit says that the
// run is lost, not that it is kept.
TEST(ZTVekAppDelegateQuit, AQuitThatCanSaveNothingSaysTheRunIsLost)
{
    ZTScriptedAlertAnswerer alerts;
    {
        QuitScene scene(ZTIntegration::create<ZTUITestIntegration>(), QStringLiteral("Full"));
        ZTIntegrationCenter::shared().save();
        ZTUserDefaults::standard().synchronize();
        alerts.enqueueButton(0);
        alerts.enqueueButton(0);
        {
            ZTSmallFileSizeLimit full;
            scene.quit(QuitBy::menu);
            ASSERT_TRUE(scene.waitForTheEnd());
        }
        QCoreApplication::processEvents();
    }
    QStringList told;
    for (const ZTShownAlert &alert : alerts.shownAlerts()) {
        if (alert.messageText == QStringLiteral("Vek cannot use its accounts file."))
            told.append(alert.informativeText);
    }
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains(QStringLiteral("are lost"))) << told.first().toStdString();
    EXPECT_FALSE(told.first().contains(QStringLiteral("kept for the next launch")));
    ZTUserDefaults::standard().remove(ZTUnsavedCurrentProjectTimeDefaultsKey);
}

// A quit, by a signal (a logout) or from the menu, while the edit popover holds
// a half-typed password keeps the password that was stored, as Escape does.
TEST(ZTVekAppDelegateQuit, AQuitWhileEditingAnAccountKeepsItsStoredPassword)
{
    const struct {
        const char *name;
        QuitBy how;
    } rows[] = {
        {"SIGTERM", QuitBy::sigterm},
        {"menu", QuitBy::menu},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QString identifier;
        {
            QuitScene scene(ZTIntegration::create<ZTUITestIntegration>(), QLatin1String(row.name));
            const auto account = ZTIntegration::newIntegrationOfClass(
                QStringLiteral("Vek.ZTGenericAddressBasedIntegration"));
            ASSERT_TRUE(account);
            identifier = account->integrationID();
            account->setValueForKey(QStringLiteral("address"), QStringLiteral("time.example.com"));
            account->authentication()->setValueForKey(
                QStringLiteral("username"), QStringLiteral("anna"));
            account->authentication()->setValueForKey(
                QStringLiteral("password"), QStringLiteral("working"));
            ZTIntegrationCenter::shared().addIntegration(account);

            scene.delegate.editIntegration(account);
            auto *editing = qobject_cast<ZTIntegrationEditViewController *>(
                scene.delegate.popovers()->popover()->contentViewController());
            ASSERT_NE(editing, nullptr);
            auto *password = qobject_cast<QLineEdit *>(
                editing->setupViewWidget()->fieldForKey(QStringLiteral("password")));
            ASSERT_NE(password, nullptr);
            ZTTypeText(*password, QStringLiteral("half"));
            scene.quit(row.how);
            ASSERT_TRUE(scene.waitForTheEnd());
            EXPECT_EQ(account->authentication()->valueForKey(QStringLiteral("password")),
                QStringLiteral("working"));
        }
        ZTRelaunch();
        bool found = false;
        for (const auto &account : ZTIntegrationCenter::shared().integrations()) {
            if (account->integrationID() != identifier)
                continue;
            found = true;
            EXPECT_EQ(account->authentication()->valueForKey(QStringLiteral("password")),
                QStringLiteral("working"));
        }
        EXPECT_TRUE(found);
    }
}

namespace {

// A keyring that does not answer the first store of the typed password until
// the test lets it, and then refuses it, as a stopped one does when its call
// times out; it has come back by the next call.
class ZTStoppedKeyringBackend : public ZTInMemoryKeychainBackend {
public:
    static inline const QString typed = QStringLiteral("typed-while-stopped");

    std::optional<ZTKeychainFailure> store(
        const QString &password, const QString &username, const QString &account) override
    {
        if (password.contains(typed) && !m_held.exchange(true)) {
            entered = true;
            answer.wait();
            return ZTKeychainFailure {.reason = QStringLiteral("no answer in time")};
        }
        return ZTInMemoryKeychainBackend::store(password, username, account);
    }

    ZTTestGate answer;
    std::atomic<bool> entered = false;

private:
    std::atomic<bool> m_held = false;
};

} // namespace

// Edit Account while the keyring does not answer, then the quit from the menu:
// the keyring's refusal comes after the event loop has ended, and the end of
// the run opens no window for it (nobody would answer) and ends within a few
// seconds.
TEST(ZTVekAppDelegateQuit, AnEditedPasswordTheKeyringRefusesAfterTheQuitOpensNoWindow)
{
    ZTAlertDialog::install();
    const auto keyring = std::make_shared<ZTStoppedKeyringBackend>();
    const auto previous = ZTKeychainAccess::sharedAccess().backend();
    ZTKeychainAccess::sharedAccess().setBackend(keyring);
    const auto restore = qScopeGuard([&] {
        ZTKeychainAccess::sharedAccess().setBackend(previous);
        ZTRunEnd::resetForTesting();
    });
    setPreference(ZTPreferenceKeys::WarnAboutUnpostedTimes(), false);
    ZTVekMainWindow window;
    ZTVekAppDelegate delegate {&window};
    window.show();
    QEventLoop loop;
    delegate.setQuitHandler([&] { loop.exit(0); });
    delegate.awakeFromNib();

    const auto account = ZTIntegration::newIntegrationOfClass(
        QStringLiteral("Vek.ZTGenericAddressBasedIntegration"));
    ASSERT_TRUE(account);
    account->setValueForKey(QStringLiteral("address"), QStringLiteral("time.example.com"));
    account->authentication()->setValueForKey(QStringLiteral("username"), QStringLiteral("anna"));
    account->authentication()->setValueForKey(
        QStringLiteral("password"), QStringLiteral("working"));
    ZTIntegrationCenter::shared().addIntegration(account);
    delegate.editIntegration(account);
    auto *editing = qobject_cast<ZTIntegrationEditViewController *>(
        delegate.popovers()->popover()->contentViewController());
    ASSERT_NE(editing, nullptr);
    auto *password = qobject_cast<QLineEdit *>(
        editing->setupViewWidget()->fieldForKey(QStringLiteral("password")));
    ASSERT_NE(password, nullptr);
    ZTTypeText(*password, ZTStoppedKeyringBackend::typed);
    ASSERT_TRUE(delegate.popovers()->popover()->isVisible());
    ZTPressKey(*password, Qt::Key_Return);
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return keyring->entered.load(); }));

    // A window that opens is counted and closed, so that the test ends.
    int opened = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible()) {
                ++opened;
                dialog->reject();
            }
        }
    });
    watch.start(20);
    QTimer::singleShot(0, [] {
        ZTMenuManager::shared()
            .applicationMenu({true, true, true, true})
            ->itemWithTitle(QStringLiteral("Quit Vek"))
            ->perform();
    });
    const int status = loop.exec();
    keyring->answer.open();
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(ZTRunEnd::finish(status, std::chrono::milliseconds(1000)), 0);
    EXPECT_LT(timer.elapsed(), 5000);
    // What the end left queued finds nobody either.
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, 0);

    ZTIntegrationCenter::shared().removeIntegration(account);
}

TEST(ZTVekAppDelegateQuit, ClosingTheWindowQuitsOnlyWithoutATray)
{
    ZTVekMainWindow window;
    ZTVekAppDelegate delegate(&window);
    QStringList quits;
    delegate.setQuitHandler([&] { quits.append(QStringLiteral("quit")); });
    delegate.awakeFromNib();
    ZTStatusItemController &statusItem = ZTStatusItemController::sharedController();

    statusItem.setSystemTrayAvailableForTesting(true);
    window.show();
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(quits.isEmpty());

    // Without a tray the window is the last way in: closing it quits.
    statusItem.setSystemTrayAvailableForTesting(false);
    window.show();
    window.close();
    EXPECT_EQ(quits, QStringList {QStringLiteral("quit")});
}

// MARK: - Launch

namespace {

// Closes every modal window as it comes up and counts them by name.
struct ModalCloser {
    QStringList closed;
    // Told of each modal window before it is closed.
    std::function<void(QWidget *)> willClose;
    QTimer timer;
    ModalCloser()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                if (willClose)
                    willClose(modal);
                closed.append(modal->objectName());
                modal->close();
            }
        });
        timer.start();
    }
};

} // namespace

TEST(ZTVekAppDelegateLaunch, TheFirstLaunchShowsTheWindowAndTheReleaseNotesOnce)
{
    ZTVekMainWindow window;
    ModalCloser closer;
    const auto idle = std::make_shared<FakeIdleTimeSource>();
    {
        ZTVekAppDelegate delegate(&window);
        delegate.setIdleTimeSource(idle);
        delegate.awakeFromNib();
        EXPECT_EQ(ZTVekAppDelegate::sharedDelegate(), &delegate);
        delegate.applicationDidFinishLaunching();
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(closer.closed, QStringList {QStringLiteral("ZTWhatsNewWindowController")});
        EXPECT_EQ(
            ZTUserDefaults::standard().value(QStringLiteral("ZTReleaseNotes847")), QVariant(true));
        // A stopped timer: the desktop watches nothing for us.
        EXPECT_FALSE(idle->isWatching());
    }
    EXPECT_EQ(ZTVekAppDelegate::sharedDelegate(), nullptr);

    // The next launch, after a quit with the window closed.
    window.hide();
    ZTPreferences::shared().setBoolean(false, ZTPreferenceKeys::MainWindowIsVisible());
    ZTStatusItemController::sharedController().setSystemTrayAvailableForTesting(true);
    ZTVekAppDelegate delegate(&window);
    delegate.awakeFromNib();
    delegate.applicationDidFinishLaunching();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(closer.closed.size(), 1);

    // Any stored value suppresses the release notes; without a tray the window
    // shows whatever was stored.
    ZTUserDefaults::standard().setValue(QStringLiteral("ZTReleaseNotes847"), false);
    ZTStatusItemController::sharedController().setSystemTrayAvailableForTesting(false);
    ZTVekAppDelegate third(&window);
    third.awakeFromNib();
    third.applicationDidFinishLaunching();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(closer.closed.size(), 1);
}

// The tray item is what a start is waited for: it shows before the timer
// window is even built; the window and the release notes follow in the launch
// handler, in that order.
TEST(ZTVekAppDelegateLaunch, TheTrayItemShowsBeforeTheTimerWindowIsBuilt)
{
    bool trayShownFirst = false;
    ZTLaunchSequence launch([&trayShownFirst] {
        const ZTStatusItemController &statusItem = ZTStatusItemController::sharedController();
        trayShownFirst = statusItem.view() && statusItem.statusItem()->isVisible()
            && !statusItem.statusItem()->icon().isNull();
        return std::make_unique<ZTVekMainWindow>();
    });
    ModalCloser closer;
    const auto idle = std::make_shared<FakeIdleTimeSource>();
    ZTVekAppDelegate &delegate = launch.awake(idle);
    EXPECT_TRUE(trayShownFirst);
    ASSERT_NE(launch.window(), nullptr);
    EXPECT_FALSE(launch.window()->isVisible());
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_EQ(ZTVekAppDelegate::sharedDelegate(), &delegate);
    EXPECT_EQ(delegate.window(), launch.window());
    EXPECT_TRUE(closer.closed.isEmpty());

    bool windowShownBeforeReleaseNotes = false;
    closer.willClose = [&](QWidget *) {
        windowShownBeforeReleaseNotes = launch.window()->isVisible();
    };
    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(launch.window()->isVisible());
    EXPECT_EQ(closer.closed, QStringList {QStringLiteral("ZTWhatsNewWindowController")});
    EXPECT_TRUE(windowShownBeforeReleaseNotes);
}

// The icons drawn at launch go into Qt's pixmap cache, whose clean-up timer
// would wake the stopped program half a minute later: once the launch has
// settled the cache is empty, and what is shown draws it again when painted.
TEST(ZTVekAppDelegateLaunch, TheSettledLaunchLeavesNothingInThePixmapCache)
{
    ZTLaunchSequence launch([] { return std::make_unique<ZTVekMainWindow>(); });
    ModalCloser closer;
    ZTVekAppDelegate &delegate = launch.awake(std::make_shared<FakeIdleTimeSource>());
    delegate.applicationDidFinishLaunching();
    QApplication::processEvents();
    const QPixmap drawn = QApplication::windowIcon().pixmap(QSize(16, 16));
    ASSERT_FALSE(drawn.isNull());
    QPixmapCache::insert(QStringLiteral("vek-test"), drawn);

    ZTVekAppDelegate::launchHasSettled();
    QPixmap found;
    EXPECT_FALSE(QPixmapCache::find(QStringLiteral("vek-test"), &found));
    EXPECT_FALSE(QApplication::windowIcon().pixmap(QSize(16, 16)).isNull());
    EXPECT_TRUE(launch.window()->isVisible());
}

// "Dock application" off: the timer window stays out of the taskbar.
TEST(ZTVekAppDelegateLaunch, TheTimerWindowIsAToolWindowWithoutADockIcon)
{
    for (const bool dontShowDockIcon : {false, true}) {
        SCOPED_TRACE(dontShowDockIcon);
        ZTPreferences::shared().setBoolean(dontShowDockIcon, ZTPreferenceKeys::DontShowDockIcon());
        ZTLaunchSequence launch;
        launch.awake(std::make_shared<FakeIdleTimeSource>());
        EXPECT_EQ(launch.window()->windowFlags().testFlag(Qt::Tool), dontShowDockIcon);
    }
}

// Start-up waits for no menu of projects: the window and the tray show first,
// and the project pop-up and the tray menu are built when they first open.
TEST(ZTVekAppDelegateLaunch, NoMenuOfProjectsIsBuiltBeforeItOpens)
{
    ZTAddTestAccount(QStringLiteral("Acme"), {QStringLiteral("Website/Design")});
    ZTAddLocalProject(QStringLiteral("Admin"));
    ZTStatusItemController::sharedController().setSystemTrayAvailableForTesting(true);
    ZTVekMainWindow window;
    ModalCloser closer;
    ZTVekAppDelegate delegate(&window);
    delegate.setIdleTimeSource(std::make_shared<FakeIdleTimeSource>());
    delegate.awakeFromNib();
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(ZTProcessEventsUntil(
        [] { return ZTStatusItemController::sharedController().view() != nullptr; }));
    EXPECT_TRUE(window.isVisible());

    const auto projectActions = [] {
        QStringList found;
        for (QWidget *widget : QApplication::allWidgets()) {
            if (auto *menu = qobject_cast<QMenu *>(widget)) {
                for (const QAction *action : menu->actions()) {
                    for (const char *name : {"Acme", "Website", "Admin", "Projects"}) {
                        if (action->text().startsWith(QLatin1String(name)))
                            found.append(action->text());
                    }
                }
            }
        }
        return found;
    };
    EXPECT_EQ(projectActions(), QStringList());
    EXPECT_TRUE(window.projectListPopUpButton()->findChildren<QMenu *>().isEmpty());
    QMenu *tray = ZTStatusItemController::sharedController().view()->contextMenu();
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(tray->actions().isEmpty());

    // Opened, they offer the projects.
    Q_EMIT tray->aboutToShow();
    EXPECT_NE(ZTActionAt(tray,
                  {QStringLiteral("Acme"), QStringLiteral("Website"), QStringLiteral("Design")}),
        nullptr);
    ZTProjectPopUpButton *popUp = window.projectListPopUpButton();
    Q_EMIT popUp->menuWillOpen();
    EXPECT_NE(
        ZTActionAt(popUp->currentMenu(), {QStringLiteral("Projects"), QStringLiteral("Admin")}),
        nullptr);
}

TEST(ZTVekAppDelegateLaunch, PreferencesKeptAsideAreNoFirstLaunch)
{
    ZTUserDefaults::standard(); // made before the damage, read again after it
    const QString file = ZTPaths::userDefaultsFile();
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_TRUE(ZTWriteTestFile(file, "not a property list"));
    ZTUserDefaults::reloadStandardForTesting();
    ASSERT_FALSE(ZTUserDefaults::standard().loadProblem().isEmpty());
    ZTVekMainWindow window;
    ModalCloser closer;
    ZTVekAppDelegate delegate(&window);
    delegate.setIdleTimeSource(std::make_shared<FakeIdleTimeSource>());
    delegate.awakeFromNib();
    delegate.applicationDidFinishLaunching();
    EXPECT_FALSE(closer.closed.contains(QStringLiteral("ZTWhatsNewWindowController")));
    EXPECT_EQ(
        ZTUserDefaults::standard().value(QStringLiteral("ZTReleaseNotes847")), QVariant(true));
}

// A stopped program asks the desktop nothing: idle time is watched only while
// the timer runs, and what the desktop told before a start counts for nothing.
TEST(ZTVekAppDelegateLaunch, IdleTimeIsWatchedOnlyWhileTheTimerRuns)
{
    ZTVekMainWindow window;
    ModalCloser closer;
    ZTScriptedAlertAnswerer answerer;
    const auto idle = std::make_shared<FakeIdleTimeSource>();
    ZTVekAppDelegate delegate(&window);
    delegate.setIdleTimeSource(idle);
    delegate.awakeFromNib();
    delegate.applicationDidFinishLaunching();
    EXPECT_FALSE(idle->isWatching());
    EXPECT_FALSE(delegate.isWatchingIdleTime());

    ZTIntegrationCenter::shared().setCurrentProject(ZTAddLocalProject(QStringLiteral("Admin")));
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    heartBeat.start();
    EXPECT_EQ(idle->threshold, 300);
    idle->tellIdle(4000);
    EXPECT_EQ(delegate.idleTimeInterval(), 4000);

    heartBeat.stopWithoutAutomaticPosting();
    EXPECT_FALSE(idle->isWatching());
    EXPECT_EQ(delegate.idleTimeInterval(), 0);
    heartBeat.start();
    EXPECT_TRUE(idle->isWatching());
    idle->tellActive();
    EXPECT_TRUE(answerer.shownAlerts().isEmpty());
    heartBeat.stopWithoutAutomaticPosting();
    EXPECT_FALSE(idle->isWatching());
    EXPECT_EQ(idle->watches, 2);
}

TEST(ZTVekAppDelegateLaunch, KeepingTheWindowAboveOthersFollowsThePreference)
{
    ZTVekMainWindow window;
    ZTVekAppDelegate delegate(&window);
    window.show();
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::KeepTimeWindowAboveOtherWindows());
    delegate.updateMainWindowLevel();
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());
    ZTPreferences::shared().setBoolean(false, ZTPreferenceKeys::KeepTimeWindowAboveOtherWindows());
    delegate.updateMainWindowLevel();
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());
}

// MARK: - Actions

// The committed text names the last run that no post took, since the last
// reset; time with no such run gets its run from a post, and the field keeps
// the text meanwhile.
TEST(ZTVekAppDelegateActions, CommittingTheTaskTextNamesTheLastUnpostedRunOnly)
{
    ZTClock::setFixedTime(kNow);
    ZTVekMainWindow window;
    ZTVekAppDelegate delegate(&window);
    enum class Log { empty, unpostedRun, postedRun, runThenReset };
    const struct {
        const char *what;
        Log log;
        bool named; // the run takes the text
    } rows[] = {
        {"time with no run", Log::empty, false},
        {"an unposted run", Log::unpostedRun, true},
        {"a posted run", Log::postedRun, false},
        {"a run before a reset", Log::runThenReset, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const auto project = ZTAddLocalProject(QLatin1String(row.what));
        std::shared_ptr<ZTTimeLogEntry> run;
        if (row.log != Log::empty) {
            run = std::make_shared<ZTTimeLogEntry>(project);
            run->setStartDate(kNow.addSecs(-3600));
            run->setStopDate(kNow);
            run->setText(QStringLiteral("Earlier"));
            run->setTextPosted(row.log == Log::postedRun);
            project->addLogEntry(run);
        }
        if (row.log == Log::runThenReset)
            project->addLogEntry(std::make_shared<ZTResetLogEntry>(project));
        project->setTime(3600);
        ZTIntegrationCenter::shared().setCurrentProject(project);
        const qsizetype entries = project->logEntries().size();

        for (const QString &text : {QStringLiteral("Invoices"), QStringLiteral("Reminders")}) {
            window.currentTaskNameField()->setText(text);
            delegate.timeEntryTextHasChanged();
            EXPECT_EQ(project->logEntries().size(), entries);
            if (run) {
                EXPECT_EQ(run->text(), row.named ? text : QStringLiteral("Earlier"));
            }
            EXPECT_EQ(window.currentTaskNameField()->text(), text);
        }
    }
    delegate.clearCurrentTaskTextField();
    EXPECT_TRUE(window.currentTaskNameField()->text().isEmpty());
    ZTIntegrationCenter::shared().setCurrentProject(nullptr);
    ZTClock::reset();
}

// A run posted, then its time sent to Brixa: the log keeps the one run, and
// Brixa gets the field's text.
TEST(ZTVekAppDelegateActions, SendingPostedTimeToBrixaMakesNoRun)
{
    ZTClock::setFixedTime(kNow);
    ZTVekMainWindow window;
    ZTVekAppDelegate delegate(&window);
    delegate.awakeFromNib();
    ZTScriptedAlertAnswerer answerer;
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontShowPostingConfirmation());
    ZTPreferences::shared().setBoolean(false, ZTPreferenceKeys::ResetTimerUponPosting());
    const auto account = ZTAddTestAccount(QStringLiteral("Redmine"), {QStringLiteral("Website")});
    const auto website = ZTProjectAt(account, QStringLiteral("Website"));
    ZTIntegrationCenter::shared().setCurrentProject(website);
    window.currentTaskNameField()->setText(QStringLiteral("Layout"));
    ZTHeartBeat::sharedHeartBeat().start();
    ZTClock::advance(5);
    ZTHeartBeat::sharedHeartBeat().stopWithoutAutomaticPosting();
    delegate.postTime();
    ASSERT_EQ(account->posted, QStringList {QStringLiteral("1 5 Layout")});

    std::optional<ZTActionCenter::BrixaTimeEntry> sent;
    ZTActionCenter::Hooks hooks = ZTActionCenter::shared().hooks();
    hooks.addBrixaInvoiceItem = [&](const ZTActionCenter::BrixaTimeEntry &entry) { sent = entry; };
    ZTActionCenter::shared().setHooks(hooks);
    window.currentTaskNameField()->setText(QStringLiteral("Layout and review"));
    ZTActionCenter::shared().sendTimeToBrixa2(website);

    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->notes, QStringLiteral("Layout and review"));
    EXPECT_EQ(sent->time, 5.0 / 3600.0);
    QList<std::shared_ptr<ZTTimeLogEntry>> runs;
    for (const auto &entry : website->logEntries()) {
        if (auto run = std::dynamic_pointer_cast<ZTTimeLogEntry>(entry))
            runs.append(run);
    }
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs.first()->countedSeconds(), std::optional<quint64>(5));
    EXPECT_EQ(runs.first()->text(), QStringLiteral("Layout"));
    EXPECT_TRUE(runs.first()->isTextPosted());
    hooks.addBrixaInvoiceItem = nullptr;
    ZTActionCenter::shared().setHooks(hooks);
    ZTIntegrationCenter::shared().setCurrentProject(nullptr);
    ZTClock::reset();
}

TEST(ZTVekAppDelegateActions, PostingNeedsAProjectOfAnAccount)
{
    ZTVekMainWindow window;
    ZTVekAppDelegate delegate(&window);
    ZTScriptedAlertAnswerer answerer;
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontShowPostingConfirmation());
    window.currentTaskNameField()->setText(QStringLiteral("Design"));

    delegate.postTime(); // no current project: a beep, nothing else

    // A local project: nothing is posted, and its time with no run gets none.
    const auto local = ZTAddLocalProject(QStringLiteral("Admin"));
    local->setTime(60);
    ZTIntegrationCenter::shared().setCurrentProject(local);
    delegate.postTime();
    EXPECT_EQ(local->lastTimeLogEntry(), nullptr);
    EXPECT_EQ(local->time(), 60u);

    const auto account = ZTAddTestAccount(QStringLiteral("JIRA"), {QStringLiteral("Website")});
    const auto website = ZTProjectAt(account, QStringLiteral("Website"));
    website->setTime(90);
    ZTIntegrationCenter::shared().setCurrentProject(website);
    delegate.postTime();
    EXPECT_EQ(account->posted, QStringList {QStringLiteral("1 90 Design")});
}

// 30 minutes posted and taken, then Edit Time sets 20: Post asks before anything goes
// out, and Return leaves it with a word. Ten minutes timed after the edit go out
// alone on Return.
TEST(ZTVekAppDelegateActions, PostingAfterTheTimeWasSetBelowATakenPostAsksFirst)
{
    ZTClock::setFixedTime(kNow);
    ZTVekMainWindow window;
    ZTVekAppDelegate delegate(&window);
    ZTScriptedAlertAnswerer answerer;
    const auto notifications = ZTRecordingNotificationBackend::install();
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    ZTPreferences::shared().setBoolean(false, ZTPreferenceKeys::ResetTimerUponPosting());
    const auto account = ZTAddTestAccount(QStringLiteral("Redmine"), {QStringLiteral("Website")});
    const auto website = ZTProjectAt(account, QStringLiteral("Website"));
    ZTIntegrationCenter::shared().setCurrentProject(website);
    website->setTime(1800);
    window.currentTaskNameField()->setText(QStringLiteral("Design"));
    delegate.postTime();
    ASSERT_EQ(account->posted, QStringList {QStringLiteral("1 1800 Design")});

    ZTTimeEditorWindowController editor(website);
    editor.fillFields();
    editor.hoursField()->setText(QStringLiteral("0"));
    editor.minutesField()->setText(QStringLiteral("20"));
    editor.secondsField()->setText(QStringLiteral("0"));
    ASSERT_TRUE(editor.timeEditingDone());

    answerer.enqueueButton(0); // Return
    delegate.postTime();
    EXPECT_EQ(account->posted.size(), 1) << "sent without asking";
    ASSERT_EQ(answerer.shownAlerts().size(), 1);
    const ZTShownAlert question = answerer.shownAlerts().first();
    EXPECT_TRUE(question.messageText.startsWith(
                    QStringLiteral("00:30:00 for 'Website' was posted to Redmine at "))
        && question.messageText.endsWith(QStringLiteral("; post 00:20:00 more?")))
        << question.messageText.toStdString();
    EXPECT_EQ(question.buttonTitles.first(), QStringLiteral("No"));
    EXPECT_EQ(
        notifications->messages().last(), QStringLiteral("Nothing was posted for 'Website'."));
    EXPECT_EQ(website->time(), 1200u);

    website->setTime(1800);
    answerer.enqueueButton(0); // Return
    delegate.postTime();
    EXPECT_EQ(answerer.shownAlerts().last().buttonTitles.first(),
        QStringLiteral("Post Only the 00:10:00 Added"));
    EXPECT_EQ(account->posted,
        QStringList({QStringLiteral("1 1800 Design"), QStringLiteral("1 600 Design")}));
    ZTPreferences::shared().setBoolean(false, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    ZTClock::reset();
}

TEST(ZTVekAppDelegateActions, TheLogAndTheTimeWindowsAreReachedFromTheMenus)
{
    ZTReceiptDrawerWindow::setAnimationDuration(0);
    ZTVekMainWindow window;
    ZTVekAppDelegate delegate(&window);
    delegate.awakeFromNib();
    delegate.toggleLog();
    EXPECT_FALSE(window.logDrawer()->isDrawerHidden());
    delegate.toggleLog();
    EXPECT_TRUE(window.logDrawer()->isDrawerHidden());

    ZTIntegrationCenter::shared().setCurrentProject(ZTAddLocalProject(QStringLiteral("Admin")));
    const struct {
        const char *item;
        const char *confirm;
    } entries[] = {
        {"Move Time to Project...", "Move"},
        {"Copy Time to Project...", "Copy"},
        {"Round Time...", nullptr},
    };
    for (const auto &entry : entries) {
        SCOPED_TRACE(entry.item);
        QString opened;
        QTimer::singleShot(0, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *mover = qobject_cast<ZTTimeMoverWindowController *>(modal))
                opened = mover->confirmButton()->text();
            else if (qobject_cast<ZTTimeRoundingWindowController *>(modal))
                opened = QStringLiteral("rounding");
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
        });
        const auto item =
            ZTMenuManager::shared().actionMenu()->itemWithTitle(QLatin1String(entry.item));
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->perform());
        EXPECT_EQ(
            opened, entry.confirm ? QLatin1String(entry.confirm) : QStringLiteral("rounding"));
    }
}

TEST(ZTVekAppDelegateActions, TheTimerStartsAndStops)
{
    ZTVekAppDelegate delegate(nullptr);
    const auto project = ZTAddLocalProject(QStringLiteral("Admin"));
    ZTIntegrationCenter::shared().setCurrentProject(project);
    delegate.toggleTimer();
    EXPECT_TRUE(ZTHeartBeat::sharedHeartBeat().isBeating());
    delegate.toggleTimer();
    EXPECT_FALSE(ZTHeartBeat::sharedHeartBeat().isBeating());
}

TEST(ZTVekAppDelegateActions, TheDebugSubmenuSwitchesTheLog)
{
    ZTVekAppDelegate delegate(nullptr);
    delegate.awakeFromNib();
    const bool wasEnabled = ZTDebugLog::isEnabled();
    const auto menu = ZTMenuManager::shared().applicationMenu({false, false, false, true});
    const auto debug = menu->itemWithTitle(QStringLiteral("Debug"));
    ASSERT_NE(debug, nullptr);
    ASSERT_TRUE(debug->hasSubmenu());
    const auto logging = debug->submenu()->itemWithTitle(QStringLiteral("Write Debug Log"));
    ASSERT_NE(logging, nullptr);
    EXPECT_EQ(logging->state(), wasEnabled ? ZTMenuItem::State::on : ZTMenuItem::State::off);
    logging->perform();
    EXPECT_EQ(ZTDebugLog::isEnabled(), !wasEnabled);
    ZTDebugLog::setEnabled(wasEnabled);
}

TEST(ZTVekAppDelegateActions, TheAccountCommandsOfTheProjectPopUpShareOnePopover)
{
    ZTVekMainWindow window;
    ZTVekAppDelegate delegate(&window);
    delegate.awakeFromNib();
    ZTScriptedAlertAnswerer answerer;
    ZTProjectPopUpButton *popUp = window.projectListPopUpButton();
    const auto choose = [popUp](const QStringList &path) {
        Q_EMIT popUp->menuWillOpen();
        QAction *action = ZTActionAt(popUp->currentMenu(), path);
        ASSERT_NE(action, nullptr) << path.join(QLatin1Char('/')).toStdString();
        ASSERT_TRUE(action->isEnabled()) << path.join(QLatin1Char('/')).toStdString();
        action->trigger();
    };
    const auto account = [](const QString &name) {
        auto integration = ZTIntegration::newIntegrationOfClass(
            QStringLiteral("Vek.ZTGenericAddressBasedIntegration"));
        integration->setName(name);
        return integration;
    };
    ZTPopover *popover = delegate.popovers()->popover();

    // What an account submenu's "Edit Account..." sends to the pop-up.
    ZTMenuItem edit(QStringLiteral("Edit Account..."), QStringLiteral("_editAccount:"), QString());
    edit.setRepresentedObject(account(QStringLiteral("Acme")));
    popUp->performAction(edit.action(), edit);
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(popover->isShown());
    auto *editing =
        qobject_cast<ZTIntegrationEditViewController *>(popover->contentViewController());
    ASSERT_NE(editing, nullptr);

    // While it is open, neither another account nor the local projects take it.
    answerer.enqueue({});
    delegate.editIntegration(account(QStringLiteral("Globex")));
    answerer.enqueue({});
    choose({QStringLiteral("Projects"), QStringLiteral("Manage Projects...")});
    ASSERT_EQ(answerer.shownAlerts().size(), 2);
    EXPECT_EQ(answerer.shownAlerts()[0].messageText,
        QStringLiteral("You need to save or discard changes to currently edited integration "
                       "before editing 'Globex'"));
    EXPECT_EQ(answerer.shownAlerts()[1].messageText,
        QStringLiteral("You need to save or discard changes to currently edited integration "
                       "before managing local Vek projects"));
    EXPECT_EQ(answerer.shownAlerts()[1].buttonTitles, QStringList {QStringLiteral("OK")});
    EXPECT_EQ(popover->contentViewController(), editing);

    // Closing the edit popover synchronizes the account once.
    std::atomic<int> synchronizations = 0;
    const ZTNotificationObserver ended = ZTNotificationCenter::defaultCenter().addObserver(
        ZTIntegrationCenterSynchronizationDidEndNotification,
        [&](const ZTNotification &) { ++synchronizations; });
    popover->hide();
    EXPECT_TRUE(ZTProcessEventsUntil([&] { return synchronizations == 1; }));
    choose({QStringLiteral("Projects"), QStringLiteral("Manage Projects...")});
    ASSERT_TRUE(popover->isShown());
    EXPECT_NE(
        qobject_cast<ZTVekProjectManagementViewController *>(popover->contentViewController()),
        nullptr);

    // Adding an account closes whatever is open, and opens it the next time.
    choose({QStringLiteral("Add Account...")});
    EXPECT_FALSE(popover->isShown());
    choose({QStringLiteral("Add Account...")});
    ASSERT_TRUE(popover->isShown());
    EXPECT_NE(qobject_cast<ZTIntegrationSetupViewController *>(popover->contentViewController()),
        nullptr);
    delegate.addIntegration();
    EXPECT_FALSE(popover->isShown());
}

TEST(ZTVekAppDelegateActions, TheLogAndThePreferencesOpenFromTheDelegate)
{
    ZTReceiptDrawerWindow::setAnimationDuration(0);
    ZTVekMainWindow window;
    ZTVekAppDelegate delegate(&window);
    delegate.awakeFromNib();
    delegate.showTimerWindow();
    ASSERT_TRUE(window.logDrawer()->isDrawerHidden());
    delegate.toggleLog();
    EXPECT_FALSE(window.logDrawer()->isDrawerHidden());
    delegate.toggleLog();
    EXPECT_TRUE(window.logDrawer()->isDrawerHidden());

    delegate.showPreferences();
    ZTPreferencePanesWindowController &preferences =
        ZTPreferencePanesWindowController::sharedController();
    EXPECT_TRUE(preferences.isVisible());
    EXPECT_EQ(preferences.panes().size(), 4);
    preferences.close();
}

TEST(ZTVekAppDelegateActions, PreferencesAndQuitKeysWorkWhileTheTimerWindowHasFocus)
{
    ZTVekMainWindow window;
    ZTVekAppDelegate delegate(&window);
    int quits = 0;
    delegate.setQuitHandler([&] { ++quits; });
    delegate.awakeFromNib();
    delegate.showTimerWindow();
    QApplication::setActiveWindow(&window);
    window.currentTaskNameField()->setFocus();
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return QApplication::activeWindow() == &window; }));
    QWidget *focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);

    QTest::keyClick(focused, Qt::Key_Comma, Qt::ControlModifier);
    ZTPreferencePanesWindowController &preferences =
        ZTPreferencePanesWindowController::sharedController();
    EXPECT_TRUE(preferences.isVisible());
    preferences.close();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return QApplication::activeWindow() == &window; }));

    EXPECT_EQ(quits, 0);
    QTest::keyClick(window.currentTaskNameField(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
}

TEST(ZTVekAppDelegateLaunch, TheStateReportGoesIntoTheDebugLog)
{
    const auto logText = [] {
        QFile file(ZTDebugLog::logFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    ZTAppSetup::setApplicationStateProvider(std::make_shared<ZTVekApplicationStateProvider>());
    ZTUserDefaults::standard().setValue(QStringLiteral("ZTReleaseNotes847"), true);
    ZTIntegrationCenter::shared().setCurrentProject(ZTAddLocalProject(QStringLiteral("Admin")));
    ZTDebugLog::setEnabled(true);
    ZTVekMainWindow window;
    ZTVekAppDelegate delegate(&window);
    delegate.awakeFromNib();
    delegate.applicationDidFinishLaunching();
    ASSERT_FALSE(ZTDebugLog::logFilePath().isEmpty());
    const QString atStart = logText();
    EXPECT_TRUE(atStart.contains(QStringLiteral("Active Integrations"))) << atStart.toStdString();
    EXPECT_TRUE(atStart.contains(QStringLiteral("Current Project")));

    // Switched off and on again: the state is written once more.
    ZTDebugLog::setEnabled(false);
    ZTDebugLog::setEnabled(true);
    EXPECT_EQ(logText().count(QStringLiteral("Active Integrations")),
        atStart.count(QStringLiteral("Active Integrations")) + 1);
    ZTDebugLog::setEnabled(false);
}

// Whether libcurl is mapped into this process.
bool libcurlIsMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcurl");
}

// Without an account, a start reaches for no network: libcurl and the TLS,
// Kerberos and LDAP libraries behind it wait for the first request, which
// the launch and the synchronization it starts do not make.
TEST(ZTVekAppDelegateLaunch, AStartWithoutAccountsLoadsNoNetworkLibrary)
{
    ASSERT_FALSE(libcurlIsMapped()) << "linked in, or loaded by an earlier case";
    ZTIntegrationCenter::setAutomaticSynchronizationEnabled(true);
    ModalCloser closer;
    ZTLaunchSequence launch;
    ZTVekAppDelegate &delegate = launch.awake(std::make_shared<FakeIdleTimeSource>());
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(ZTIntegrationCenter::shared().integrations().isEmpty());
    // What the launch started in the background, ended; the main thread answers
    // it meanwhile, as a run waits for it.
    std::atomic<bool> ended = false;
    std::thread waiter([&ended] {
        ZTWaitForBackgroundBlocks();
        ended = true;
    });
    const bool allEnded = ZTProcessEventsUntil([&ended] { return ended.load(); });
    waiter.join();
    ASSERT_TRUE(allEnded);
    EXPECT_FALSE(libcurlIsMapped());
}

// With the keyring in use the keychain file is never read, yet what a killed
// save of it left may hold a secret: a launch clears what killed saves of every
// store left, and nothing of the user's that only looks like it.
TEST(ZTVekAppDelegateLaunch, ALaunchWithTheKeyringRemovesEveryStoresLeftoversAndNothingElse)
{
    ZTTestKeyring keyring;
    ASSERT_TRUE(keyring.problem().isEmpty()) << keyring.problem().toStdString();
    const QStringList files {
        ZTPaths::applicationSupportDirectory() + QStringLiteral("/Integrations.vdb"),
        ZTFileKeychainBackend::defaultFilePath(),
        ZTFileKeychainBackend::defaultFilePath() + QStringLiteral(".corrupt-20240101-120000"),
        ZTPaths::userDefaultsFile(),
        ZTPaths::cacheDirectory() + QStringLiteral("/sounds/printer_sound.wav"),
    };
    for (const QString &file : files) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        for (const ZTSaveFileName &name : kZTSaveFileNames)
            ASSERT_TRUE(
                ZTWriteEarlierRunsFile(file + QString::fromUtf8(name.suffix), "ada-secret"));
    }

    ZTPlatform::install();
    ModalCloser closer;
    ZTLaunchSequence launch;
    launch.awake(std::make_shared<FakeIdleTimeSource>()).applicationDidFinishLaunching();
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        for (const ZTSaveFileName &name : kZTSaveFileNames)
            EXPECT_EQ(QFile::exists(file + QString::fromUtf8(name.suffix)), !name.leftover)
                << name.suffix;
    }
    EXPECT_NE(std::dynamic_pointer_cast<ZTSecretServiceKeychainBackend>(
                  ZTKeychainAccess::sharedAccess().backend()),
        nullptr);
    EXPECT_FALSE(QFile::exists(ZTFileKeychainBackend::defaultFilePath()));
}

TEST(ZTVekAppDelegateLaunch, TheProgramHasAnIconAtTheUsualSizes)
{
    const QIcon icon = ZTApplication::applicationIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const QImage image = icon.pixmap(size, size).toImage();
        EXPECT_EQ(image.size(), QSize(size, size));
        // The red dial fills the middle; the corners stay clear.
        EXPECT_EQ(image.pixelColor(size / 3, size * 2 / 3), QColor(0xe5, 0x00, 0x2e));
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    }
}

} // namespace ZTVekAppDelegateTestFile
} // namespace
