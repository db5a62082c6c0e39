/*
 * Checks the window that rounds a project's time to a multiple of a chosen duration.
 * roundingBase() turns the index of the duration pop-up into seconds and roundedTime() applies a
 * direction to it; timeRoundingDone() then stores the result, logs it and announces it. Through
 * roundTime() the same step happens inside a modal run. A project that has left its account is
 * refused with an alert.
 */
#include "ZTUITestSupport.h"

#include "core/ZTHeartBeat.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/log_entries/ZTTimeSetLogEntry.h"
#include "ui/ZTTimeRoundingWindowController.h"

#include "support/ZTScriptedAlertAnswerer.h"

#include "ztcore/ZTNotificationCenter.h"

#include <QComboBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
namespace ZTTimeRoundingWindowControllerTestFile {

TEST(ZTTimeRoundingWindowController, DirectionsAndBases)
{
    // Direction 0 rounds to the nearest multiple, 1 up and 2 down. With 900 s as the base, 449
    // falls to 0 while 450, exactly half, rises to 900; 900 rounded up stays where it is. The last
    // time lies 807 below the largest signed 64-bit number, so the refusal comes well before a
    // quint64 would overflow.
    const struct {
        quint64 time;
        int direction;
        int duration;
        std::optional<quint64> rounded;
    } cases[] = {
        {449, 0, 4, 0},
        {450, 0, 4, 900},
        {901, 1, 4, 1800},
        {1799, 2, 4, 900},
        {900, 1, 4, 900},
        // The third duration is 6 minutes.
        {400, 1, 2, 720},
        {400, 0, 1, 300},
        {59, 1, 0, 60},
        {3601, 2, 6, 3600},
        // No direction chosen rounds to the nearest.
        {1000, -1, 3, 1200},
        // Rounding up near the end of the range would leave it.
        {9223372036854775000ull, 1, 6, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto base = ZTTimeRoundingWindowController::roundingBase(c.duration);
        ASSERT_TRUE(base);
        EXPECT_EQ(
            ZTTimeRoundingWindowController::roundedTime(c.time, c.direction, *base), c.rounded)
            << c.time << " " << c.direction << " " << c.duration;
    }
    EXPECT_EQ(ZTTimeRoundingWindowController::roundingBase(2), 360.0);
    // Indexes past the last duration, and the -1 of a pop-up with nothing chosen, give no base, so
    // callers must test the result before using it.
    EXPECT_EQ(ZTTimeRoundingWindowController::roundingBase(7), std::nullopt);
    EXPECT_EQ(ZTTimeRoundingWindowController::roundingBase(-1), std::nullopt);
}

TEST(ZTTimeRoundingWindowController, ConfirmingRecordsStoresAndAnnounces)
{
    const auto project = ZTAddLocalProject(QStringLiteral("Admin"));
    project->setTime(1000);
    ZTIntegrationCenter::shared().setCurrentProject(project);
    int announced = 0;
    auto observer = ZTNotificationCenter::defaultCenter().addObserver(
        ZTIntegrationProjectTimeDidChangeNotification,
        [&](const ZTNotification &) { ++announced; });

    ZTTimeRoundingWindowController window(project);
    // Rounds up: 1000 becomes 1200 with the duration chosen next.
    window.directionPopUpButton()->setCurrentIndex(1);
    window.durationPopUpButton()->setCurrentIndex(3);
    // Runs modally; confirmed once it is up.
    QTimer::singleShot(0, &window, [&] {
        // Queued before roundTime(), which blocks until the window closes. The window is accepted
        // only if the rounding reports that it is done.
        if (window.timeRoundingDone())
            window.accept();
    });
    window.roundTime();
    EXPECT_EQ(project->time(), 1200u);
    EXPECT_EQ(announced, 1);
    // The heart beat follows the announcement for the current project.
    EXPECT_EQ(ZTHeartBeat::sharedHeartBeat().currentTime(), 1200u);
    auto entry = std::dynamic_pointer_cast<ZTTimeSetLogEntry>(project->logEntries().last());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->originalTime(), 1000u);
    EXPECT_EQ(entry->newTime(), 1200u);

    // Already a multiple: still recorded and announced.
    EXPECT_TRUE(window.timeRoundingDone());
    // 1200 rounds to itself, yet a second entry and a second announcement follow.
    EXPECT_EQ(project->logEntries().size(), 2);
    EXPECT_EQ(announced, 2);
    // No duration: nothing happens and the window stays.
    window.durationPopUpButton()->setCurrentIndex(-1);
    EXPECT_FALSE(window.timeRoundingDone());
    EXPECT_EQ(project->logEntries().size(), 2);
}

TEST(ZTTimeRoundingWindowController, AProjectRemovedWhileTheWindowIsOpenIsLeftAlone)
{
    const auto account = ZTAddTestAccount(QStringLiteral("Acme"), {QStringLiteral("Site/Login")});
    const auto login = ZTProjectAt(account, QStringLiteral("Site/Login"));
    login->setTime(1000);
    ZTTimeRoundingWindowController window(login);
    // A merge drops the project's parent; then the account goes.
    ZTProjectAt(account, QStringLiteral("Site"))->removeSubproject(login);
    ZTScriptedAlertAnswerer answers;
    answers.enqueueButton(0);
    // True although the time is unchanged: the window has nothing left to do, unlike with a
    // missing duration, where it returns false.
    EXPECT_TRUE(window.timeRoundingDone());
    ASSERT_EQ(answers.shownAlerts().size(), 1);
    EXPECT_EQ(answers.shownAlerts().first().messageText,
        QStringLiteral("The project is no longer available."));
    EXPECT_EQ(login->time(), 1000u);
    EXPECT_TRUE(login->logEntries().isEmpty());

    const auto site = ZTProjectAt(account, QStringLiteral("Site"));
    // This project keeps its place in the account's tree; it is the account that leaves the
    // center.
    ZTTimeRoundingWindowController forSite(site);
    ZTIntegrationCenter::shared().removeIntegration(account);
    answers.enqueueButton(0);
    EXPECT_TRUE(forSite.timeRoundingDone());
    EXPECT_EQ(answers.shownAlerts().size(), 2);
    EXPECT_TRUE(site->logEntries().isEmpty());
}

} // namespace ZTTimeRoundingWindowControllerTestFile
} // namespace
