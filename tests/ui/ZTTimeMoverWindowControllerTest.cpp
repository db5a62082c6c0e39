/*
 * Checks the window that moves or copies time between the current project and a chosen one. A test
 * picks the action, direction, project and amount, then calls transfer() directly or goes through
 * changeTime(), which runs the window modally. The results are read from both projects, their
 * last-post records, the shared heart beat and the alerts shown. For the current project the
 * running timer counts too, so the heart beat has to agree with the stored time before a transfer.
 * Alerts are answered from a queue that is filled before the call that raises them.
 */
#include "ZTUITestSupport.h"

#include "core/ZTHeartBeat.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "ui/ZTTimeMoverWindowController.h"

#include "support/ZTProcessEvents.h"
#include "support/ZTScriptedAlertAnswerer.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"
#include "ztcore/ZTTime.h"

#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {
namespace ZTTimeMoverWindowControllerTestFile {

namespace {

// The current project Here and another, There, in an account; the clock stands still.
struct Mover : ::testing::Test {
    // The order of the members matters: the two projects are looked up in the account, so it must
    // be initialized before them. The window is also built before the constructor body runs, at a
    // time when Here is not yet the current project.
    std::shared_ptr<ZTUITestIntegration> account =
        ZTAddTestAccount(QStringLiteral("Acme"), {QStringLiteral("Here"), QStringLiteral("There")});
    ZTIntegrationProjectPtr here = ZTProjectAt(account, QStringLiteral("Here"));
    ZTIntegrationProjectPtr there = ZTProjectAt(account, QStringLiteral("There"));
    ZTScriptedAlertAnswerer answers;
    ZTTimeMoverWindowController window;

    Mover()
    {
        // With a fixed clock, time passes only when a test advances it, which is what makes exact
        // seconds comparable.
        ZTClock::setFixedTime(QDateTime(QDate(2024, 3, 4), QTime(9, 0)));
        here->setTime(7200);
        there->setTime(100);
        ZTIntegrationCenter::shared().setCurrentProject(here);
    }
    ~Mover() override
    {
        // The timer stops before the clock is reset, so it is not running when the time jumps from
        // the fixed date to the real one. This body also runs before the window and the account
        // are destroyed.
        ZTHeartBeat::sharedHeartBeat().stop();
        ZTClock::reset();
    }
    // Sets the amount by index, which relies on entry n of each pop-up standing for n: indexes 1,
    // 30 and 0 mean 5400 s.
    void setAmount(int h, int m, int s)
    {
        window.hoursPopUpButton()->setCurrentIndex(h);
        window.minutesPopUpButton()->setCurrentIndex(m);
        window.secondsPopUpButton()->setCurrentIndex(s);
    }
};

} // namespace

TEST_F(Mover, MovesAndCopiesEitherWay)
{
    // The last two columns are the times expected afterwards, starting from 7200 and 100. Moving
    // 1:30:00 away gives 7200 - 5400 = 1800 and 100 + 5400 = 5500; copying leaves the source at
    // 7200. The last two rows are the limits: the whole 7200 may go, and an amount of zero
    // succeeds without changing anything.
    const struct {
        ZTTimeAction action;
        ZTTimeActionDirection direction;
        int h, m, s;
        quint64 here, there;
    } cases[] = {
        {ZTTimeAction::move, ZTTimeActionDirection::fromCurrentProject, 1, 30, 0, 1800, 5500},
        {ZTTimeAction::copy, ZTTimeActionDirection::fromCurrentProject, 1, 30, 0, 7200, 5500},
        {ZTTimeAction::move, ZTTimeActionDirection::toCurrentProject, 0, 1, 40, 7300, 0},
        {ZTTimeAction::copy, ZTTimeActionDirection::toCurrentProject, 0, 0, 50, 7250, 100},
        {ZTTimeAction::move, ZTTimeActionDirection::fromCurrentProject, 2, 0, 0, 0, 7300},
        {ZTTimeAction::move, ZTTimeActionDirection::fromCurrentProject, 0, 0, 0, 7200, 100},
    };
    for (const auto &c : cases) {
        // Every case starts from the same times, since the one before has changed them. The heart
        // beat is set as well because it holds the current project's running time.
        here->setTime(7200);
        there->setTime(100);
        ZTHeartBeat::sharedHeartBeat().setCurrentTime(7200);
        window.setAction(c.action);
        window.setDirection(c.direction);
        window.setSelectedProject(there);
        setAmount(c.h, c.m, c.s);
        EXPECT_TRUE(window.transfer());
        EXPECT_EQ(here->time(), c.here) << int(c.action) << int(c.direction) << c.h << c.m << c.s;
        EXPECT_EQ(there->time(), c.there);
        // The time displays show the current project's time at once.
        EXPECT_EQ(ZTHeartBeat::sharedHeartBeat().currentTime(), c.here);
    }
    EXPECT_TRUE(answers.shownAlerts().isEmpty());
}

TEST_F(Mover, RefusalsSayWhyAndChangeNothing)
{
    // The same project is refused even for an amount of zero, which is accepted between two
    // different projects. The other rows ask for more than the source has: 3 h is 10800 against
    // Here's 7200, and 1 h is 3600 against There's 100.
    const struct {
        ZTIntegrationProjectPtr chosen;
        ZTTimeActionDirection direction;
        int h;
        QString message;
    } cases[] = {
        {here, ZTTimeActionDirection::fromCurrentProject, 0,
            QStringLiteral("Cannot move time to the same project.")},
        {there, ZTTimeActionDirection::fromCurrentProject, 3,
            QStringLiteral("Project Here doesn't have enough time to be transferred.")},
        {there, ZTTimeActionDirection::toCurrentProject, 1,
            QStringLiteral("Project There doesn't have enough time to be transferred.")},
    };
    for (const auto &c : cases) {
        answers.enqueueButton(0);
        window.setSelectedProject(c.chosen);
        window.setDirection(c.direction);
        setAmount(c.h, 0, 0);
        EXPECT_FALSE(window.transfer());
        EXPECT_EQ(answers.shownAlerts().last().messageText, c.message);
        EXPECT_EQ(answers.shownAlerts().last().informativeText,
            QStringLiteral("No action will be performed."));
        EXPECT_EQ(here->time(), 7200u);
        EXPECT_EQ(there->time(), 100u);
    }
    // Nothing chosen: nothing said.
    window.setSelectedProject(nullptr);
    // Returns false as the refusals above do, but raises no alert, so no answer is queued and the
    // count stays at the three from the loop.
    EXPECT_FALSE(window.transfer());
    EXPECT_EQ(answers.shownAlerts().size(), 3);
}

// Time a service holds is said before it goes over, and goes over with its record:
// the target asks before it posts that part. Cancel moves nothing.
TEST_F(Mover, PostedTimeIsSaidBeforeItGoesOverAndKeepsItsPost)
{
    struct Case {
        const char *what;
        ZTTimeAction action;
        // The index of the button pressed in the alert: 0 goes on with the transfer, 1 cancels it.
        int answer;
        // here's time then, there's, and what there's post holds.
        quint64 here, there, thereCountedFrom;
        // Of here's record, what it still holds.
        std::optional<quint64> hereCountedFrom;
    };
    // Unposted time goes first. Of the 5400 s, 3600 come from Here's unposted hour and 1800 from
    // the posted one, which is the 00:30:00 named in the message. After a move Here keeps 1800 s,
    // all of them posted; after a copy its record still covers 3600.
    const Case cases[] = {
        // Here: 2 h, 1 h of it posted; 1:30 goes to There (100 s): 30 min of it posted.
        {"move", ZTTimeAction::move, 0, 1800, 5500, 1800, 1800},
        {"copy", ZTTimeAction::copy, 0, 7200, 5500, 1800, 3600},
        {"cancel", ZTTimeAction::move, 1, 7200, 100, 0, 3600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        here->setTime(7200);
        here->setLastPost(ZTIntegrationProject::LastPost {3600, ZTClock::now(), true});
        there->setTime(100);
        there->setLastPost(std::nullopt);
        ZTHeartBeat::sharedHeartBeat().setCurrentTime(7200);
        window.setAction(c.action);
        window.setDirection(ZTTimeActionDirection::fromCurrentProject);
        window.setSelectedProject(there);
        setAmount(1, 30, 0);
        answers.enqueueButton(c.answer);
        // The answerer keeps the alerts of earlier cases, so each case checks that exactly one was
        // added.
        const qsizetype shown = answers.shownAlerts().size();
        EXPECT_EQ(window.transfer(), c.answer == 0);
        ASSERT_EQ(answers.shownAlerts().size(), shown + 1);
        const ZTShownAlert said = answers.shownAlerts().last();
        EXPECT_TRUE(said.messageText.startsWith(QStringLiteral("00:30:00 of the time to %1 was "
                                                               "posted for 'Acme")
                                                    .arg(c.action == ZTTimeAction::move
                                                            ? QStringLiteral("move")
                                                            : QStringLiteral("copy"))))
            << said.messageText.toStdString();
        EXPECT_TRUE(said.messageText.contains(QStringLiteral("Here' at ")));
        EXPECT_EQ(here->time(), c.here);
        EXPECT_EQ(there->time(), c.there);
        const auto thereRecord = there->lastPost();
        // A project without a record reads as 0, which is what the cancelled case expects of
        // There.
        EXPECT_EQ(thereRecord ? thereRecord->countedFrom() : 0u, c.thereCountedFrom);
        ASSERT_TRUE(here->lastPost());
        // The record is capped at the time the project has left, so that only posted time still
        // held by Here is compared.
        EXPECT_EQ(qMin(here->lastPost()->countedFrom(), here->time()), *c.hereCountedFrom);
    }
}

TEST_F(Mover, TheSecondsOfARunningTimerAreKept)
{
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    heartBeat.start();
    ZTClock::advance(600);
    // Advancing the clock is not enough by itself: the heart beat takes up the new time while
    // events are processed, so the test waits for 7200 + 600.
    ZTProcessEventsUntil([&] { return heartBeat.currentTime() == 7800; }, 2000);
    ASSERT_EQ(heartBeat.currentTime(), 7800u);
    window.setSelectedProject(there);
    // 2 h 5 min is 7500 s, more than the 7200 stored. It leaves 7800 - 7500 = 300 here and gives
    // 100 + 7500 = 7600 there.
    setAmount(2, 5, 0);
    // 7200 stored and 600 running: 7500 can move.
    EXPECT_TRUE(window.transfer());
    EXPECT_EQ(here->time(), 300u);
    EXPECT_EQ(there->time(), 7600u);
    EXPECT_EQ(heartBeat.currentTime(), 300u);
    EXPECT_TRUE(heartBeat.isBeating());

    // All Time takes the seconds the timer counted since, too.
    ZTClock::advance(60);
    ZTProcessEventsUntil([&] { return heartBeat.currentTime() == 360; }, 2000);
    // The whole amount is now 300 left over plus 60 counted since, so There ends at 7600 + 360 =
    // 7960.
    window.selectAllTime();
    EXPECT_TRUE(window.transfer());
    EXPECT_EQ(here->time(), 0u);
    EXPECT_EQ(there->time(), 7960u);
}

// Posted time moved or copied while the timer runs, the question open for 30 s:
// every second counted stays on the current project, and what the source keeps of
// its post is the same post, asked about again, never offered as more time.
TEST_F(Mover, PostedTimeGoesOverWhileTheTimerRunsAndTheQuestionIsOpen)
{
    struct Case {
        const char *what;
        ZTTimeAction action;
        ZTTimeActionDirection direction;
        quint64 amount;
        // After the 30 s: the current project's time, the other's, and what the
        // source still holds of its post (0: no post left on it).
        quint64 here, there, sourcePosted;
    };
    // In the first row Here grows from 42 to 72 s under the question and gives up 13, leaving 59.
    // The 13 come out of the posted 42, so 29 stay posted; the 30 new seconds do not stand in for
    // them. In the other rows Here is the target and gains the 30 s as well as the amount: 100 +
    // 30 + 42 = 172 and 100 + 30 + 13 = 143.
    const Case cases[] = {
        {"part of the current project moved away", ZTTimeAction::move,
            ZTTimeActionDirection::fromCurrentProject, 13, 42 + 30 - 13, 100 + 13, 29},
        {"all of another project's posted time moved here", ZTTimeAction::move,
            ZTTimeActionDirection::toCurrentProject, 42, 100 + 30 + 42, 0, 0},
        {"part of another project copied here", ZTTimeAction::copy,
            ZTTimeActionDirection::toCurrentProject, 13, 100 + 30 + 13, 42, 42},
    };
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Here stays the current project and There the chosen one in every case; the direction
        // alone decides which of them is the source.
        const bool fromHere = c.direction == ZTTimeActionDirection::fromCurrentProject;
        const auto source = fromHere ? here : there;
        const auto other = fromHere ? there : here;
        // The source holds 42 s, all of them posted; the other 100 s, none.
        source->setTime(42);
        source->setLastPost(ZTIntegrationProject::LastPost {42, ZTClock::now(), true});
        other->setTime(100);
        other->setLastPost(std::nullopt);
        heartBeat.setCurrentTime(here->time());
        heartBeat.start();
        window.setAction(c.action);
        window.setDirection(c.direction);
        window.setSelectedProject(there);
        setAmount(0, 0, int(c.amount));
        ZTScriptedAlertAnswer read;
        // Runs while the alert is up, so the 30 s pass between the question and its answer. No
        // button is named, and the transfer still goes ahead.
        read.inspect = [](ZTAlert &) { ZTClock::advance(30); };
        answers.enqueue(read);
        EXPECT_TRUE(window.transfer());

        EXPECT_EQ(here->time(), c.here);
        EXPECT_EQ(there->time(), c.there);
        EXPECT_TRUE(heartBeat.isBeating());
        EXPECT_EQ(heartBeat.countedTime(), c.here) << "seconds counted under the question lost";
        const auto kept = source->lastPost();
        // No record counts as 0, as expected once all of the posted time has moved away.
        EXPECT_EQ(kept ? qMin(kept->countedFrom(), source->time()) : 0u, c.sourcePosted);
        EXPECT_FALSE(kept && kept->loweredTo) << "a move is no time set lower by hand";

        // The source's next post asks about its posted rest as a post again.
        if (c.sourcePosted > 0) {
            // Skipped where no post is left on the source. "No" declines the post, which is why
            // the account has received nothing at the end of this block.
            answers.enqueueButtonTitled(QStringLiteral("No"));
            source->postTime();
            const ZTShownAlert asked = answers.shownAlerts().last();
            EXPECT_TRUE(asked.messageText.contains(QStringLiteral(" was posted to Acme"))
                && asked.messageText.endsWith(QStringLiteral(". Post it again?")))
                << asked.messageText.toStdString();
            EXPECT_FALSE(asked.messageText.contains(QStringLiteral("more?")));
            EXPECT_FALSE(asked.informativeText.contains(QStringLiteral("cannot take time back")))
                << asked.informativeText.toStdString();
            // The button offers the project's whole time, not just its unposted part: 59 s in the
            // first case, of which 29 were posted.
            EXPECT_EQ(asked.buttonTitles.last(),
                QStringLiteral("Post %1").arg(ZTTime::timeString(source->time())));
            EXPECT_TRUE(account->posted.isEmpty());
        }
        heartBeat.stop();
    }
}

// Copying says so, and a local target, which never posts, is not said to ask.
TEST_F(Mover, CopyingIsTitledSoAndALocalTargetIsNotSaidToPost)
{
    // changeTime() returns only once the window has closed, so the check and the reject() that
    // ends the modal run must be queued before the call.
    QTimer::singleShot(0, &window, [&] {
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Copy Time"));
        window.reject();
    });
    window.changeTime(ZTTimeAction::copy, ZTTimeActionDirection::fromCurrentProject);
    QTimer::singleShot(0, &window, [&] {
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Move Time"));
        window.reject();
    });
    window.changeTime(ZTTimeAction::move, ZTTimeActionDirection::fromCurrentProject);

    const auto sweeping = ZTAddLocalProject(QStringLiteral("Sweeping"));
    // All 7200 s are posted, so the whole ten minutes copied count as posted time and the question
    // is sure to come up.
    here->setLastPost(ZTIntegrationProject::LastPost {7200, ZTClock::now(), true});
    window.setAction(ZTTimeAction::copy);
    window.setSelectedProject(sweeping);
    setAmount(0, 10, 0);
    answers.enqueueButton(0);
    EXPECT_TRUE(window.transfer());
    const ZTShownAlert said = answers.shownAlerts().last();
    EXPECT_TRUE(said.messageText.startsWith(QStringLiteral("00:10:00 of the time to copy was ")))
        << said.messageText.toStdString();
    EXPECT_FALSE(said.informativeText.contains(QStringLiteral("'Sweeping' will ask")))
        << said.informativeText.toStdString();
    EXPECT_TRUE(said.informativeText.startsWith(QStringLiteral("'Sweeping' posts no time.")))
        << said.informativeText.toStdString();
    EXPECT_EQ(sweeping->time(), 600u);
}

TEST_F(Mover, ProjectsGoneWhileTheWindowIsOpenAreRefused)
{
    window.setSelectedProject(there);
    setAmount(0, 1, 0);
    // Dropped after it was chosen: the window still refers to the project, so transfer() has to
    // notice that it has left its account.
    account->removeProject(there);
    answers.enqueueButton(0);
    EXPECT_FALSE(window.transfer());
    EXPECT_EQ(answers.shownAlerts().last().messageText,
        QStringLiteral("The project is no longer available."));
    EXPECT_EQ(here->time(), 7200u);

    // The current project dropped: there is nothing to move from.
    ZTIntegrationCenter::shared().setCurrentProject(nullptr);
    // This target is available, which leaves the missing current project as the one reason to
    // refuse.
    window.setSelectedProject(ZTAddLocalProject(QStringLiteral("Local")));
    answers.enqueueButton(0);
    EXPECT_FALSE(window.transfer());
    EXPECT_EQ(answers.shownAlerts().last().messageText, QStringLiteral("No project selected."));
}

TEST_F(Mover, TheDialogueTakesAProjectFromTheMenuAndAllItsTime)
{
    // Before anything is chosen, the button shows the current project.
    EXPECT_EQ(window.projectsPopUpButton()->text(), QStringLiteral("Here"));
    const auto menu = window.recreatedMenu();
    QStringList titles;
    for (const auto &item : menu->items())
        titles << (item->isSeparatorItem() ? QStringLiteral("---") : item->title());
    EXPECT_EQ(titles,
        QStringList({QStringLiteral("Projects"), QStringLiteral("---"), QStringLiteral("Acme")}));

    // Chosen through the menu inside the modal run, then all of its time moved here.
    QTimer::singleShot(0, &window, [&] {
        // The signal is emitted by hand because the menu is not really opened here; the action is
        // looked up after it.
        window.projectsPopUpButton()->menu()->aboutToShow();
        QAction *item = ZTActionAt(window.projectsPopUpButton()->menu(),
            {QStringLiteral("Acme"), QStringLiteral("There")});
        ASSERT_TRUE(item);
        item->trigger();
        // Must follow the choice of There, whose time is the one to be taken: its 100 s bring Here
        // to 7300.
        window.selectAllTime();
        window.confirmButton()->click();
    });
    window.changeTime(ZTTimeAction::move, ZTTimeActionDirection::toCurrentProject);
    EXPECT_EQ(window.confirmButton()->text(), QStringLiteral("Move"));
    EXPECT_EQ(window.projectsPopUpButton()->text(), QStringLiteral("There"));
    EXPECT_EQ(here->time(), 7300u);
    EXPECT_EQ(there->time(), 0u);

    // Cancelled: nothing changes.
    QTimer::singleShot(0, &window, [&] {
        // A project is chosen but no transfer is confirmed, so closing the window must leave the
        // times of the move above.
        window.setSelectedProject(there);
        window.reject();
    });
    window.changeTime(ZTTimeAction::copy, ZTTimeActionDirection::fromCurrentProject);
    EXPECT_EQ(window.confirmButton()->text(), QStringLiteral("Copy"));
    EXPECT_EQ(here->time(), 7300u);
    EXPECT_TRUE(answers.shownAlerts().isEmpty());
}

} // namespace ZTTimeMoverWindowControllerTestFile
} // namespace
