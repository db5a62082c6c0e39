#include "ZTTestIntegrations.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTPreferenceKeys.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTScriptedAlertAnswerer.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTNotificationCenter.h"

#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {
namespace ZTHeartBeatTestFile {

namespace {

// Listens while it lives: a case that stops at a failed assertion leaves no vein behind
// that points into its finished frame.
struct RecordingVein : ZTHeartBeatVein {
    RecordingVein() { ZTHeartBeat::sharedHeartBeat().addVein(this); }
    ~RecordingVein() override { ZTHeartBeat::sharedHeartBeat().removeVein(this); }
    QStringList times;
    void heartBeatDidUpdateTime(ZTHeartBeat &, const QString &time) override { times.append(time); }
};

class ZTHeartBeatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZTClock::setFixedTime(QDateTime(QDate(2026, 2, 3), QTime(9, 0)));
        integration = ZTIntegration::create<ZTNoAuthTestIntegration>();
        project = ZTIntegrationProject::create(QStringLiteral("Site"), QStringLiteral("1"));
        project->setIntegration(integration);
        integration->setAvailableProjects({project});
        ZTIntegrationCenter::shared().addIntegration(integration);
        stateChanges =
            ZTNotificationCenter::defaultCenter().addObserver(ZTHeartBeatStateDidChangeNotification,
                [this](const ZTNotification &) { ++stateChangeCount; });
    }
    void TearDown() override
    {
        heartBeat().stop();
        ZTClock::reset();
    }

    static ZTHeartBeat &heartBeat() { return ZTHeartBeat::sharedHeartBeat(); }
    // The beat's single-shot timer comes as it would at its moment, without the wait:
    // the clock stands still, so the moment is only the one the test moves it to.
    // The beat must have been scheduled for the next turn of the second, and
    // schedule the one after.
    static void beat()
    {
        QTimer *timer = nullptr;
        for (QTimer *child : heartBeat().findChildren<QTimer *>()) {
            if (child->isActive())
                timer = child;
        }
        ASSERT_NE(timer, nullptr) << "no beat scheduled";
        EXPECT_LE(timer->interval(), 1005);
        timer->stop();
        QMetaObject::invokeMethod(timer, "timeout");
        EXPECT_TRUE(timer->isActive()) << "no next beat scheduled";
    }
    // Lets the heart beat tick after the clock moved.
    static void tickAfter(double seconds)
    {
        ZTClock::advance(seconds);
        beat();
    }

    std::shared_ptr<ZTNoAuthTestIntegration> integration;
    ZTIntegrationProjectPtr project;
    ZTNotificationObserver stateChanges;
    int stateChangeCount = 0;
};

} // namespace

TEST(ZTHeartBeatFormat, HoursAreNeverWrapped)
{
    const std::pair<quint64, const char *> cases[] = {{0, "00:00:00"}, {59, "00:00:59"},
        {3599, "00:59:59"}, {3600, "01:00:00"}, {359999, "99:59:59"}, {360000, "100:00:00"},
        {3600000 + 61, "1000:01:01"}, {UINT64_MAX, "5124095576030431:00:15"}};
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(ZTHeartBeat::formattedTime(seconds), QString::fromLatin1(text));
}

TEST_F(ZTHeartBeatTest, StartWithoutAProjectAlertsAndStaysStopped)
{
    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueButton(0);
    heartBeat().start();
    EXPECT_FALSE(heartBeat().isBeating());
    EXPECT_EQ(stateChangeCount, 0);
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_EQ(alerts.shownAlerts().first().messageText, QStringLiteral("No project selected."));
}

TEST_F(ZTHeartBeatTest, CountsFromTheStartDateAndStoresOnStop)
{
    ZTIntegrationCenter::shared().setCurrentProject(project);
    RecordingVein vein;
    heartBeat().start();
    heartBeat().start();
    EXPECT_EQ(stateChangeCount, 1);
    tickAfter(3725);
    EXPECT_EQ(vein.times.last(), QStringLiteral("01:02:05"));
    // A late tick loses nothing: the time comes from the start date.
    tickAfter(0.6);
    EXPECT_EQ(heartBeat().currentTime(), 3725u);
    tickAfter(0.4);
    EXPECT_EQ(heartBeat().currentTime(), 3726u);

    heartBeat().stop();
    EXPECT_FALSE(heartBeat().isBeating());
    EXPECT_EQ(stateChangeCount, 2);
    EXPECT_EQ(project->time(), 3726u);
    EXPECT_EQ(
        ZTPreferences::shared().integer(ZTPreferenceKeys::HeartBeatTotalNumberOfBeats()), 3726);
}

// The beat comes once a second, just after the count's second turns, so a
// running timer wakes the program once a second and shows each second on time.
TEST(ZTHeartBeatSchedule, TheNextBeatFollowsTheTurnOfTheSecond)
{
    const std::pair<qint64, int> rows[] = {
        {0, 1005},
        {1, 1004},
        {499, 506},
        {999, 6},
        {1000, 1005},
        {3726400, 605},
        // A clock set back counts the span the other way, as the time does.
        {-300, 705},
    };
    for (const auto &[elapsed, wait] : rows)
        EXPECT_EQ(ZTHeartBeat::millisecondsToNextBeat(elapsed), wait) << elapsed;
}

// A beat that finds no new second (the clock stood still) tells nobody, so a
// running timer redraws once a second at most.
TEST_F(ZTHeartBeatTest, BeatsWithinTheSameSecondTellNobody)
{
    ZTIntegrationCenter::shared().setCurrentProject(project);
    RecordingVein vein;
    heartBeat().start();
    const qsizetype afterStart = vein.times.size();
    beat();
    beat();
    EXPECT_EQ(vein.times.size(), afterStart) << "the clock stood still";

    tickAfter(1);
    EXPECT_EQ(vein.times.size(), afterStart + 1);
    EXPECT_EQ(vein.times.last(), QStringLiteral("00:00:01"));
}

TEST_F(ZTHeartBeatTest, SettingTheTimeWhileRunningContinuesFromIt)
{
    ZTIntegrationCenter::shared().setCurrentProject(project);
    heartBeat().start();
    tickAfter(10);
    heartBeat().setCurrentTime(100);
    tickAfter(5);
    EXPECT_EQ(heartBeat().currentTime(), 105u);
}

// A new base for the count (a move of running time, Edit Time, a change made
// elsewhere) keeps the part of a second already counted: 0.7 s before it and
// 0.4 s after make a second.
TEST_F(ZTHeartBeatTest, ANewBaseKeepsThePartOfASecondAlreadyCounted)
{
    const std::pair<const char *, std::function<void()>> rows[] = {
        {"set", [] { heartBeat().setCurrentTime(100); }},
        {"changed elsewhere",
            [this] {
                project->setTime(100);
                ZTNotificationCenter::defaultCenter().post(
                    ZTIntegrationProjectTimeDidChangeNotification, project);
            }},
    };
    ZTIntegrationCenter::shared().setCurrentProject(project);
    for (const auto &[name, rebase] : rows) {
        heartBeat().start();
        tickAfter(10.7);
        rebase();
        EXPECT_EQ(heartBeat().countedTime(), 100u) << name;
        tickAfter(0.4);
        EXPECT_EQ(heartBeat().currentTime(), 101u) << name;
        // Once more with 0.6 s counted: the parts never add up to a lost second.
        tickAfter(0.5);
        rebase();
        tickAfter(0.5);
        EXPECT_EQ(heartBeat().currentTime(), 101u) << name;
        heartBeat().stop();
        project->setTime(0);
    }
}

TEST_F(ZTHeartBeatTest, SleepStopsAndWakeResumesWithoutTheSleptTime)
{
    ZTIntegrationCenter::shared().setCurrentProject(project);
    heartBeat().start();
    tickAfter(60);
    heartBeat().computerWillGoToSleep();
    EXPECT_FALSE(heartBeat().isBeating());
    ZTClock::advance(3600);
    heartBeat().computerDidWakeUp();
    EXPECT_TRUE(heartBeat().isBeating());
    tickAfter(5);
    EXPECT_EQ(heartBeat().currentTime(), 65u);

    heartBeat().stop();
    heartBeat().computerWillGoToSleep();
    heartBeat().computerDidWakeUp();
    EXPECT_FALSE(heartBeat().isBeating());
}

TEST_F(ZTHeartBeatTest, SwitchingProjectsMovesTheRunningTime)
{
    auto other = ZTIntegrationProject::create(QStringLiteral("Other"), QStringLiteral("2"));
    other->setIntegration(integration);
    other->setTime(1000);
    auto &center = ZTIntegrationCenter::shared();
    center.setCurrentProject(project);
    heartBeat().start();
    tickAfter(30);
    center.setCurrentProject(other);
    EXPECT_EQ(project->time(), 30u);
    EXPECT_TRUE(heartBeat().isBeating());
    tickAfter(10);
    EXPECT_EQ(heartBeat().currentTime(), 1010u);
}

TEST_F(ZTHeartBeatTest, ExternalTimeChangeOfTheCurrentProjectIsTakenOver)
{
    ZTIntegrationCenter::shared().setCurrentProject(project);
    project->setTime(500);
    ZTNotificationCenter::defaultCenter().post(
        ZTIntegrationProjectTimeDidChangeNotification, project);
    EXPECT_EQ(heartBeat().currentTime(), 500u);
}

TEST_F(ZTHeartBeatTest, ResetZeroesTheCurrentProject)
{
    ZTIntegrationCenter::shared().setCurrentProject(project);
    heartBeat().start();
    tickAfter(90);
    heartBeat().reset();
    EXPECT_FALSE(heartBeat().isBeating());
    EXPECT_EQ(heartBeat().currentTime(), 0u);
    EXPECT_EQ(project->time(), 0u);
    EXPECT_EQ(heartBeat().currentTimeString(), QStringLiteral("00:00:00"));
}

TEST_F(ZTHeartBeatTest, StoppingWithAutomaticPostingPostsOnce)
{
    ZTPreferences::shared().setBoolean(
        true, ZTPreferenceKeys::AutomaticallyPostTimeAfterStoppingTimer());
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    ZTIntegrationCenter::shared().setCurrentProject(project);
    heartBeat().start();
    tickAfter(120);
    heartBeat().stop();
    EXPECT_EQ(integration->posted, QStringList {QStringLiteral("1 120 ")});

    // Posting while the timer runs stops it without a second automatic post;
    // the 120 s taken are asked about, and only the minute added goes out.
    heartBeat().start();
    tickAfter(60);
    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueButton(0); // "Post Only the 00:01:00 Added"
    project->postTime();
    EXPECT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_EQ(integration->posted.size(), 2);
    EXPECT_EQ(integration->posted.last(), QStringLiteral("1 60 "));
}

} // namespace ZTHeartBeatTestFile
} // namespace
