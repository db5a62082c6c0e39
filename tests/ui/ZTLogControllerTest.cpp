#include "ZTUITestSupport.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTPreferenceKeys.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/log_entries/ZTResetLogEntry.h"
#include "core/log_entries/ZTTimeLogEntry.h"
#include "ui/ZTLogController.h"
#include "ui/ZTVekMainWindow.h"
#include "ui_elements/ZTHeartBeatStateButton.h"
#include "ui_elements/ZTProjectPopUpButton.h"

#include "support/ZTScriptedAlertAnswerer.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTMenuItem.h"

#include <QLineEdit>

#include <gtest/gtest.h>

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
};

} // namespace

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
