/*
 * Runs postTime() on a project of a test account and checks what went out, what was asked and what
 * was left behind. Answers are queued in a ZTScriptedAlertAnswerer before the post, since
 * postTime() takes them while it runs. Afterwards the tests look at the account's posted list, the
 * project's time, log and last post, and the notifications. Clock, preferences, heart beat and
 * integration centre are shared state, so a test sets what it needs first. Besides plain posts,
 * the tests cover time that was already taken, failures, and a quit during a post.
 */
#include "ZTTestIntegrations.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTPreferenceKeys.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTProjectPosting.h"
#include "core/log_entries/ZTResetLogEntry.h"
#include "core/log_entries/ZTTimeLogEntry.h"
#include "core/log_entries/ZTTimeSetLogEntry.h"

#include "support/ZTProcessEvents.h"
#include "support/ZTRecordingNotificationBackend.h"
#include "support/ZTScriptedAlertAnswerer.h"
#include "support/ZTTestTimeZone.h"

#include "ztcore/ZTAlertService.h"
#include "ztcore/ZTClock.h"
#include "ztcore/ZTNotificationCenter.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {
namespace ZTProjectPostingTestFile {

namespace {

// One account with one project, "Site" with ID P1, holding 1000 seconds at a fixed time of day.
// The account records a post as ID, seconds and text, for instance "P1 1000 Design", and can be
// told to fail a number of times first.
class ZTProjectPostingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With a fixed clock the dates of runs can be compared exactly; a test that needs time to
        // pass calls advance().
        ZTClock::setFixedTime(QDateTime(QDate(2026, 2, 3), QTime(9, 0)));
        integration = ZTIntegration::create<ZTNoAuthTestIntegration>();
        project = ZTIntegrationProject::create(QStringLiteral("Site"), QStringLiteral("P1"));
        project->setIntegration(integration);
        integration->setAvailableProjects({project});
        ZTIntegrationCenter::shared().addIntegration(integration);
        project->setTime(1000);
        // Registered after setTime(1000), so the change made by the set-up is not counted and the
        // count starts at 0.
        timeChanges = ZTNotificationCenter::defaultCenter().addObserver(
            ZTIntegrationProjectTimeDidChangeNotification,
            [this](const ZTNotification &) { ++timeChangeCount; });
    }
    // The clock is shared by the whole process; left fixed, it would reach into the tests that run
    // next.
    void TearDown() override { ZTClock::reset(); }

    static void set(const ZTPreferences::Key &key, qint64 value)
    {
        ZTPreferences::shared().setInteger(value, key);
    }
    void addEntry(const QString &text)
    {
        auto entry = std::make_shared<ZTTimeLogEntry>(project);
        entry->setText(text);
        project->addLogEntry(entry);
    }

    std::shared_ptr<ZTNoAuthTestIntegration> integration;
    ZTIntegrationProjectPtr project;
    std::shared_ptr<ZTRecordingNotificationBackend> notifications =
        ZTRecordingNotificationBackend::install();
    ZTNotificationObserver timeChanges;
    int timeChangeCount = 0;
};

} // namespace

TEST_F(ZTProjectPostingTest, PromptConfirmsTheTextOfTheLastRun)
{
    addEntry(QStringLiteral("Design"));
    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueText(QStringLiteral("Design review"));
    project->postTime();
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_EQ(alerts.shownAlerts().first().textFieldValue, QStringLiteral("Design"));
    EXPECT_TRUE(alerts.shownAlerts().first().messageText.contains(project->fullProjectPath()));
    EXPECT_EQ(integration->posted, QStringList {QStringLiteral("P1 1000 Design review")});
    EXPECT_EQ(project->time(), 1000u) << "no reset unless asked";
    EXPECT_EQ(timeChangeCount, 0);
}

TEST_F(ZTProjectPostingTest, CancelPostsNothing)
{
    ZTScriptedAlertAnswerer alerts;
    // Index 1 is the prompt's second button, the one that cancels. Nothing is sent, and no run is
    // made for the 1000 seconds either, though the project had none.
    alerts.enqueueButton(1);
    project->postTime();
    EXPECT_TRUE(integration->posted.isEmpty());
    EXPECT_TRUE(project->logEntries().isEmpty());
}

TEST_F(ZTProjectPostingTest, ZeroTimePostsNothingAndLeavesTheTimerRunning)
{
    project->setTime(0);
    // The clock stands still, so the running timer has counted nothing and there is no time to
    // post. The post ends without stopping the timer, unlike the next test, where 90 seconds have
    // been counted.
    ZTIntegrationCenter::shared().setCurrentProject(project);
    ZTHeartBeat::sharedHeartBeat().start();
    project->postTime();
    EXPECT_TRUE(ZTHeartBeat::sharedHeartBeat().isBeating());
    EXPECT_TRUE(integration->posted.isEmpty());
    // The heart beat is shared; it would otherwise go on beating into the next test.
    ZTHeartBeat::sharedHeartBeat().stop();
}

TEST_F(ZTProjectPostingTest, TheRunningTimersSecondsArePostedBeforeTheProjectHoldsThem)
{
    set(ZTPreferenceKeys::DontConfirmMessageBeforePosting(), 1);
    addEntry(QStringLiteral("Design"));
    project->setTime(0);
    ZTIntegrationCenter::shared().setCurrentProject(project);
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    heartBeat.start();
    ZTClock::advance(90);
    // Moving the clock is not enough: events are processed until the heart beat shows the 90
    // seconds. The project's own time was set to 0, so the 90 seconds posted come from the timer.
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return heartBeat.currentTime() == 90; }, 2000));
    project->postTime();
    EXPECT_FALSE(heartBeat.isBeating());
    EXPECT_EQ(integration->posted, QStringList {QStringLiteral("P1 90 Design")});
}

TEST_F(ZTProjectPostingTest, WithoutConfirmationTheTextIsPostedAsItIs)
{
    set(ZTPreferenceKeys::DontConfirmMessageBeforePosting(), 1);
    addEntry(QStringLiteral("Design"));
    project->postTime();
    EXPECT_EQ(integration->posted, QStringList {QStringLiteral("P1 1000 Design")});
}

TEST_F(ZTProjectPostingTest, AProjectWithoutARunGetsOneCoveringItsTime)
{
    set(ZTPreferenceKeys::DontConfirmMessageBeforePosting(), 1);
    project->postTime();
    const auto entry = project->lastTimeLogEntry();
    ASSERT_TRUE(entry);
    // The run is laid backwards from the moment of the post: 1000 seconds at 09:00:00 give a run
    // from 08:43:20 to 09:00:00.
    EXPECT_EQ(entry->startDate().secsTo(*entry->stopDate()), 1000);
    EXPECT_EQ(*entry->stopDate(), ZTClock::now());
}

// Each run of the log as "seconds text", with a "*" when its text was posted.
QStringList runsOf(const ZTIntegrationProject &project)
{
    QStringList runs;
    for (const auto &entry : project.logEntries()) {
        // Resets and changes of the time by hand are log entries too; the cast leaves them out.
        if (const auto run = std::dynamic_pointer_cast<ZTTimeLogEntry>(entry))
            runs.append(QString::number(run->lengthInSeconds()) + QLatin1Char(' ') + run->text()
                + (run->isTextPosted() ? QStringLiteral("*") : QString()));
    }
    return runs;
}

TEST_F(ZTProjectPostingTest, APostLabelsOnlyARunOfItsOwnTime)
{
    // One step of a road: what happens to the project, then, when `post`, the
    // post of the text typed in the task field (none: the last run's).
    struct Step {
        enum What { run, setTime, reset } what;
        // For a run this is its length, which is added to the project's time; for setTime it is
        // the new total; a reset ignores it.
        quint64 seconds;
        QString runText;
        bool post;
        std::optional<QString> typed;
        // The answer to the question before a post that would send time
        // already taken again.
        std::optional<int> answer = std::nullopt;
    };
    struct Case {
        const char *road;
        // When true, a taken post puts the time back to 0, so the next step starts from nothing
        // and brings up no question about time already taken.
        bool resetUponPosting;
        QList<Step> steps;
        QStringList posted;
        QStringList runs;
    };
    const QString one = QStringLiteral("road check one");
    const QString beta = QStringLiteral("beta text");
    const QString first = QStringLiteral("first of two");
    const QString second = QStringLiteral("second of two");
    // How the numbers arise when the time is kept: a run of 600 is posted, a run of 1200 brings
    // the project to 1800, and answer 0 sends the difference, 1200. With 1800 posted and the time
    // then set to 2100, answer 0 sends 300 and a run of 300 is made for it. If a timed run of 60
    // lies between, that run takes the text and keeps its length of 60, though 300 goes out.
    const Case cases[] = {
        {"time set by hand twice, each posted", true,
            {{Step::setTime, 2700, {}, true, one}, {Step::setTime, 240, {}, true, beta}},
            {QStringLiteral("P1 2700 road check one"), QStringLiteral("P1 240 beta text")},
            {QStringLiteral("2700 road check one*"), QStringLiteral("240 beta text*")}},
        {"a timed run posted, then time with no run", true,
            {{Step::run, 600, first, true, std::nullopt}, {Step::setTime, 1200, {}, true, second}},
            {QStringLiteral("P1 600 first of two"), QStringLiteral("P1 1200 second of two")},
            {QStringLiteral("600 first of two*"), QStringLiteral("1200 second of two*")}},
        // The first 600 s were taken: asked, only the 1200 s added go out.
        {"two timed runs, each posted, the time kept", false,
            {{Step::run, 600, first, true, std::nullopt},
                {Step::run, 1200, second, true, std::nullopt, 0}},
            {QStringLiteral("P1 600 first of two"), QStringLiteral("P1 1200 second of two")},
            {QStringLiteral("600 first of two*"), QStringLiteral("1200 second of two*")}},
        // Sent whole again: the second run takes the text, nothing is made.
        {"two timed runs, the second sent whole when the user says so", false,
            {{Step::run, 600, first, true, std::nullopt},
                {Step::run, 1200, second, true, std::nullopt, 2}},
            {QStringLiteral("P1 600 first of two"), QStringLiteral("P1 1800 second of two")},
            {QStringLiteral("600 first of two*"), QStringLiteral("1200 second of two*")}},
        // A taken run, its time then set by hand: answered "Post Only the ... Added",
        // No, or Post Again; no run is made for the time set by hand.
        {"a posted run raised by hand, not sent again", false,
            {{Step::run, 1800, first, true, std::nullopt},
                {Step::setTime, 2100, {}, true, second, 1}},
            {QStringLiteral("P1 1800 first of two")}, {QStringLiteral("1800 first of two*")}},
        {"a posted run raised by hand, sent whole again", false,
            {{Step::run, 1800, first, true, std::nullopt},
                {Step::setTime, 2100, {}, true, second, 2}},
            {QStringLiteral("P1 1800 first of two"), QStringLiteral("P1 2100 second of two")},
            {QStringLiteral("1800 first of two*"), QStringLiteral("2100 second of two*")}},
        {"a posted run raised by hand, only the added time sent", false,
            {{Step::run, 1800, first, true, std::nullopt},
                {Step::setTime, 2100, {}, true, second, 0}},
            {QStringLiteral("P1 1800 first of two"), QStringLiteral("P1 300 second of two")},
            {QStringLiteral("1800 first of two*"), QStringLiteral("300 second of two*")}},
        // Lowered after a taken post: sent only when the user says so ("Post 00:20:00 More").
        {"a posted run lowered by hand", false,
            {{Step::run, 1800, first, true, std::nullopt},
                {Step::setTime, 1200, {}, true, second, 1}},
            {QStringLiteral("P1 1800 first of two"), QStringLiteral("P1 1200 second of two")},
            {QStringLiteral("1800 first of two*"), QStringLiteral("1200 second of two*")}},
        // A minute timed after the post, then four more by hand: the minute's run
        // takes the text; time set by hand is no run.
        {"a posted run, a timed minute, raised by hand, only the added time sent", false,
            {{Step::run, 1800, first, true, std::nullopt},
                {Step::run, 60, second, false, std::nullopt},
                {Step::setTime, 2100, {}, true, std::nullopt, 0}},
            {QStringLiteral("P1 1800 first of two"), QStringLiteral("P1 300 second of two")},
            {QStringLiteral("1800 first of two*"), QStringLiteral("60 second of two*")}},
        // Never posted: the run takes the post's text, whatever its length.
        {"a long run, then a shorter time set by hand", false,
            {{Step::run, 2700, one, false, std::nullopt}, {Step::setTime, 240, {}, true, beta}},
            {QStringLiteral("P1 240 beta text")}, {QStringLiteral("2700 beta text*")}},
        {"a run, a reset, then time with no run", false,
            {{Step::run, 600, first, false, std::nullopt},
                {Step::reset, 0, {}, false, std::nullopt}, {Step::setTime, 300, {}, true, second}},
            {QStringLiteral("P1 300 second of two")},
            {QStringLiteral("600 first of two"), QStringLiteral("300 second of two*")}},
        // Rounded up by hand: the run takes the text, and no run is made of the
        // two minutes added by hand.
        {"a run within the time set by hand", false,
            {{Step::run, 3480, first, false, std::nullopt},
                {Step::setTime, 3600, {}, true, second}},
            {QStringLiteral("P1 3600 second of two")}, {QStringLiteral("3480 second of two*")}},
        // Two runs, one post: both are its time, nothing is added.
        {"two runs posted together", false,
            {{Step::run, 600, first, false, std::nullopt},
                {Step::run, 1200, second, true, std::nullopt}},
            {QStringLiteral("P1 1800 second of two")},
            {QStringLiteral("600 first of two"), QStringLiteral("1200 second of two*")}},
    };
    set(ZTPreferenceKeys::DontConfirmMessageBeforePosting(), 1);
    // One answerer serves the whole table, so an answer must be used up by the post it was queued
    // for; one left over would answer a question of a later case.
    ZTScriptedAlertAnswerer alerts;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.road);
        set(ZTPreferenceKeys::ResetTimerUponPosting(), c.resetUponPosting ? 1 : 0);
        // The cases share one project. Log, last post and time are all cleared, because a leftover
        // last post would bring up the question about time already taken, and a leftover run could
        // take the next text.
        project->removeLogEntriesIf([](const ZTLogEntry &) { return true; });
        project->setLastPost(std::nullopt);
        project->setTime(0);
        integration->posted.clear();
        for (const Step &step : c.steps) {
            ZTClock::advance(60);
            if (step.what == Step::run) {
                auto run = std::make_shared<ZTTimeLogEntry>(project);
                // The clock itself is moved by the run's length between start and stop, so the run
                // ends at the present moment, as a timed run does.
                run->setStartDate(ZTClock::now());
                ZTClock::advance(double(step.seconds));
                run->setStopDate(ZTClock::now());
                run->setText(step.runText);
                project->addLogEntry(run);
                // Adds to the time, where the setTime branch replaces it: runs of 600 and 1200
                // make 1800, unless a post in between has reset the time.
                project->setTime(project->time() + step.seconds);
            } else if (step.what == Step::setTime) {
                auto change = std::make_shared<ZTTimeSetLogEntry>(project);
                // The old time is read from the project, so this has to come before the setTime()
                // below. The entry holds both values and marks the change as made by hand, which
                // no run stands for.
                change->setOriginalTime(project->time());
                change->setNewTime(step.seconds);
                project->addLogEntry(change);
                project->setTime(step.seconds);
            } else if (step.what == Step::reset) {
                project->addLogEntry(std::make_shared<ZTResetLogEntry>(project));
                project->setTime(0);
            }
            if (!step.post)
                continue;
            // Queued for this post alone; a step without an answer expects no question.
            if (step.answer)
                alerts.enqueueButton(*step.answer);
            if (step.typed)
                project->postTime(*step.typed);
            else
                project->postTime();
        }
        EXPECT_EQ(integration->posted, c.posted);
        EXPECT_EQ(runsOf(*project), c.runs);
    }
}

TEST_F(ZTProjectPostingTest, ARunKeepsItsPostedTextAfterARestart)
{
    set(ZTPreferenceKeys::DontConfirmMessageBeforePosting(), 1);
    project->postTime(QStringLiteral("road check one"));
    const auto reread = ZTIntegrationProject::projectWithDictionary(
        project->dictionaryRepresentation(), integration);
    ASSERT_EQ(runsOf(*reread), QStringList {QStringLiteral("1000 road check one*")});
    reread->setTime(240);
    // The star above shows that the mark of a posted text is stored with its run. That run is
    // therefore left as it is: runNamingTime(240) gives a new run of 240 seconds, already in the
    // log, and the text goes there.
    reread->runNamingTime(240)->setText(QStringLiteral("beta text"));
    EXPECT_EQ(runsOf(*reread),
        (QStringList {QStringLiteral("1000 road check one*"), QStringLiteral("240 beta text")}));
}

TEST_F(ZTProjectPostingTest, RoundingUsesTheStoredDirectionAndBase)
{
    struct Case {
        qint64 direction;
        quint64 expected;
    };
    // 1000 s with a 15-minute base; an invalid direction rounds up.
    for (const Case &c : {Case {0, 900}, Case {1, 1800}, Case {2, 900}, Case {7, 1800}}) {
        integration->posted.clear();
        // Each a first post: the one before is no part of this time.
        project->setLastPost(std::nullopt);
        project->setTime(1000);
        set(ZTPreferenceKeys::DontConfirmMessageBeforePosting(), 1);
        set(ZTPreferenceKeys::AutomaticallyRoundTime(), 1);
        set(ZTPreferenceKeys::AutomaticRoundingDuration(), 15);
        set(ZTPreferenceKeys::AutomaticRoundingDirection(), c.direction);
        project->postTime();
        // Rounding changes the project's own time and not just what is sent, which is why the loop
        // sets 1000 again for each row.
        EXPECT_EQ(project->time(), c.expected) << c.direction;
    }
    // A project that is not current leaves the heart beat alone.
    EXPECT_EQ(ZTHeartBeat::sharedHeartBeat().currentTime(), 0u);
}

TEST_F(ZTProjectPostingTest, EmptyTextIsRefusedWhereTheServiceNeedsOne)
{
    // The test service accepts empty titles; one that does not is simulated through
    // a subclass answering false.
    class StrictIntegration : public ZTNoAuthTestIntegration {
    public:
        bool canPostEmptyTitle() const override { return false; }
    };
    auto strict = std::make_shared<StrictIntegration>();
    strict->initNewAccount();
    ZTIntegrationCenter::shared().addIntegration(strict);
    // From here the project posts to the strict account, so that account's posted list is the one
    // to check, not the fixture's.
    project->setIntegration(strict);
    set(ZTPreferenceKeys::DontConfirmMessageBeforePosting(), 1);

    ZTScriptedAlertAnswerer alerts;
    // Confirmation is turned off, yet the prompt comes up, because the project has no run and so
    // no text to send. The empty answer then brings the second alert, closed with button 0, and
    // nothing is posted.
    alerts.enqueueText(QString());
    alerts.enqueueButton(0);
    project->postTime();
    ASSERT_EQ(alerts.shownAlerts().size(), 2);
    EXPECT_EQ(alerts.shownAlerts().last().messageText,
        QStringLiteral("Sorry, but the description mustn't be empty."));
    EXPECT_TRUE(strict->posted.isEmpty());
}

TEST_F(ZTProjectPostingTest, FailureOffersToTryAgainWithoutAskingAgain)
{
    // Two failures make three attempts: both failure alerts are answered with button 1, "Try
    // Again", and the third attempt goes through. With the first prompt that gives three alerts;
    // the text "Work" is kept between the attempts.
    integration->failuresBeforeSuccess = 2;
    integration->failureReason = QStringLiteral("Invalid API key.");
    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueText(QStringLiteral("Work"));
    alerts.enqueueButton(1);
    alerts.enqueueButton(1);
    project->postTime();
    ASSERT_EQ(alerts.shownAlerts().size(), 3);
    EXPECT_EQ(alerts.shownAlerts().at(1).messageText,
        QStringLiteral("Could not post time for 'Site'. Invalid API key."));
    EXPECT_EQ(alerts.shownAlerts().at(1).buttonTitles,
        (QStringList {QStringLiteral("OK"), QStringLiteral("Try Again")}));
    EXPECT_EQ(integration->posted, QStringList {QStringLiteral("P1 1000 Work")});
}

TEST_F(ZTProjectPostingTest, FailureWithoutAReasonShowsTheMessageAlone)
{
    set(ZTPreferenceKeys::DontConfirmMessageBeforePosting(), 1);
    // No reason is set here, and the message then ends after its first sentence, with no blank or
    // empty reason behind it.
    integration->failuresBeforeSuccess = 1;
    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueButton(0);
    project->postTime();
    EXPECT_EQ(alerts.shownAlerts().first().messageText,
        QStringLiteral("Could not post time for 'Site'."));
    EXPECT_TRUE(integration->posted.isEmpty());
}

TEST_F(ZTProjectPostingTest, EachOutcomeOfAFailedPostHasItsOwnAlert)
{
    struct Case {
        const char *what;
        int code;
        QString reason;
        QString message;
        QStringList buttons;
    };
    // An uncertain outcome gets no "Try Again", since the first request may have been accepted and
    // a second would then post the time twice. A reason without a full stop is given one, and a
    // reason that has one does not get another.
    const Case cases[] = {
        // The service's words end in a full stop before the advice.
        {"refused", ZTIntegrationCustomErrorCode, QStringLiteral("Project is archived"),
            QStringLiteral("Could not post time for 'Site'. Project is archived."),
            {QStringLiteral("OK"), QStringLiteral("Try Again")}},
        {"uncertain", ZTIntegrationUncertainErrorCode,
            QStringLiteral("The server h did not answer in time."),
            QStringLiteral("Vek cannot tell whether the time for 'Site' was posted. The server h "
                           "did not answer in time."),
            {QStringLiteral("OK")}},
        // Refused by the program itself: nothing went out, trying again changes nothing.
        {"cannot post", ZTIntegrationCannotPostErrorCode,
            QStringLiteral("Time can be posted to tasks only"),
            QStringLiteral("Time can be posted to tasks only."), {QStringLiteral("OK")}},
    };
    set(ZTPreferenceKeys::DontConfirmMessageBeforePosting(), 1);
    set(ZTPreferenceKeys::ResetTimerUponPosting(), 1);
    for (const Case &c : cases) {
        integration->failuresBeforeSuccess = 1;
        integration->failureCode = c.code;
        integration->failureReason = c.reason;
        ZTScriptedAlertAnswerer alerts;
        alerts.enqueueButton(0);
        project->postTime();
        ASSERT_EQ(alerts.shownAlerts().size(), 1) << c.what;
        EXPECT_EQ(alerts.shownAlerts().first().messageText, c.message) << c.what;
        EXPECT_EQ(alerts.shownAlerts().first().buttonTitles, c.buttons) << c.what;
        // The comparison holds both ways: the informative text is empty for the post the program
        // itself refused and present for the other two.
        EXPECT_EQ(c.code == ZTIntegrationCannotPostErrorCode,
            alerts.shownAlerts().first().informativeText.isEmpty())
            << c.what;
        // Resetting upon posting is turned on, yet the time stays: a post that is refused or
        // uncertain must not lose it.
        EXPECT_EQ(project->time(), 1000u) << c.what;
        // An uncertain post leaves a last post on the project, which would put a question in front
        // of the next row's post.
        project->setLastPost(std::nullopt);
    }
    EXPECT_TRUE(integration->posted.isEmpty());
}

// A post that reached nothing (refused by the service or by the program, cancelled
// during its request) leaves the node's earlier post as it was, and its run's text
// unposted: the record is written before the request, and taken back.
TEST_F(ZTProjectPostingTest, APostThatReachedNothingLeavesTheEarlierPostAsItWas)
{
    set(ZTPreferenceKeys::DontConfirmMessageBeforePosting(), 1);
    const struct {
        const char *what;
        int code;
        bool alert;
    } rows[] = {
        {"refused", ZTIntegrationCustomErrorCode, true},
        {"cannot post", ZTIntegrationCannotPostErrorCode, true},
        {"cancelled", ZTIntegrationUserCancelledErrorCode, false},
    };
    const QDateTime earlier = ZTClock::now().addSecs(-3600);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // 600 of the project's 1000 seconds count as taken, so 400 are new, and the button names
        // them as 00:06:40. The date lies an hour back, so a record left behind by the failed
        // post, dated now, would differ from it.
        project->setLastPost(ZTIntegrationProject::LastPost {600, earlier, true});
        addEntry(QStringLiteral("Sweep"));
        integration->failuresBeforeSuccess = 1;
        integration->failureCode = row.code;
        integration->failureReason = QStringLiteral("No");
        ZTScriptedAlertAnswerer alerts;
        alerts.enqueueButtonTitled(QStringLiteral("Post Only the 00:06:40 Added"));
        // Cancelling shows no alert, so no "OK" is queued for that row. The check for pending
        // answers below would catch an alert that was expected and did not come.
        if (row.alert)
            alerts.enqueueButton(0); // "OK"
        project->postTime();
        EXPECT_EQ(alerts.pendingAnswers(), 0);
        const auto last = project->lastPost();
        ASSERT_TRUE(last);
        EXPECT_EQ(last->time, 600u);
        EXPECT_EQ(last->date, earlier);
        EXPECT_TRUE(last->taken);
        EXPECT_FALSE(last->sent);
        // The mark on the text is taken back along with the record; left in place, the run would
        // count as posted and a later text would go to another run.
        EXPECT_FALSE(project->lastTimeLogEntry()->isTextPosted());
        EXPECT_EQ(project->time(), 1000u);
    }
    EXPECT_TRUE(integration->posted.isEmpty());
}

TEST_F(ZTProjectPostingTest, APostCutShortAtQuitIsToldOnceAtTheNextLaunch)
{
    set(ZTPreferenceKeys::DontConfirmMessageBeforePosting(), 1);
    integration->failuresBeforeSuccess = 1;
    integration->failureCode = ZTIntegrationUncertainErrorCode;
    integration->failureReason = QStringLiteral("Vek is quitting.");
    {
        // Nobody is there to answer: any alert fails the test.
        ZTScriptedAlertAnswerer alerts;
        // With dismissing turned on, the uncertain outcome cannot be told during the post. It is
        // reset in the same block, because the second half of the test needs alerts again.
        ZTAlertService::dismissAllForQuit();
        project->postTime();
        ZTAlertService::resetDismissing();
    }
    EXPECT_EQ(project->time(), 1000u) << "the time stays";
    ASSERT_TRUE(project->lastPost().has_value()) << "not sent again without a question";
    EXPECT_FALSE(project->lastPost()->taken);

    // The next launch tells it, once.
    for (int launch = 1; launch <= 2; ++launch) {
        ZTScriptedAlertAnswerer alerts;
        // The first call finds the post nobody was told about and needs an answer. The second must
        // show nothing, so it gets no answer: telling a post once has to settle it.
        if (launch == 1)
            alerts.enqueueButton(0);
        ZTProjectPosting::tellPostsUncertainAtLastQuit();
        ASSERT_EQ(alerts.shownAlerts().size(), launch == 1 ? 1 : 0);
        if (launch == 1) {
            const QString told = alerts.shownAlerts().first().messageText;
            EXPECT_TRUE(told.contains(project->fullProjectPath())) << qPrintable(told);
        }
    }
}

// The date of a post is stored in UTC; the question after a restart gives it in
// the user's own time.
TEST_F(ZTProjectPostingTest, TheQuestionBeforeSendingTheSameTimeAgainGivesTheLocalTime)
{
    // Asia/Kolkata is five and a half hours ahead of UTC, so 02:30 UTC is 08:00 there, whatever
    // zone the machine is set to.
    const ZTTestTimeZone kolkata("Asia/Kolkata");
    const QDateTime posted(QDate(2026, 12, 14), QTime(2, 30), Qt::UTC);
    // These are the same 1000 seconds the project holds, so nothing has been added and the
    // question is about the whole time. With taken false it says that the time may have been
    // posted, not that it was.
    project->setLastPost(ZTIntegrationProject::LastPost {1000, posted, false});
    const auto reloaded = ZTIntegrationProject::projectWithDictionary(
        project->dictionaryRepresentation(), integration);
    ASSERT_TRUE(reloaded->lastPost());
    integration->setAvailableProjects({reloaded});

    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueButton(0); // "No"
    reloaded->postTime();

    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    // The expected text is built with QLocale, since the short format depends on the locale the
    // test runs in.
    const QString local = QLocale().toString(
        QDateTime(QDate(2026, 12, 14), QTime(8, 0), Qt::LocalTime), QLocale::ShortFormat);
    EXPECT_EQ(alerts.shownAlerts().first().messageText,
        QStringLiteral("This time for 'Site' may have been posted to ") + integration->name()
            + QStringLiteral(" at ") + local + QStringLiteral(". Post it again?"));
    EXPECT_TRUE(integration->posted.isEmpty());
}

TEST_F(ZTProjectPostingTest, SuccessResetsAndConfirmsAsThePreferencesSay)
{
    set(ZTPreferenceKeys::DontConfirmMessageBeforePosting(), 1);
    set(ZTPreferenceKeys::ResetTimerUponPosting(), 1);
    project->postTime();
    EXPECT_EQ(project->time(), 0u);
    EXPECT_EQ(timeChangeCount, 1);
    EXPECT_EQ(notifications->messages(), QStringList {QStringLiteral("Posted successfully")});

    set(ZTPreferenceKeys::DontShowPostingConfirmation(), 1);
    // The first post has reset the time to 0, and a zero time posts nothing, so a new time is
    // needed. The count staying at 1 then shows that the second post gave no message.
    project->setTime(10);
    project->postTime();
    EXPECT_EQ(notifications->messages().size(), 1);
}

} // namespace ZTProjectPostingTestFile
} // namespace
