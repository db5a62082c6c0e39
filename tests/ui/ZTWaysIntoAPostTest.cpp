/*
 * Runs a timed ten-minute stretch through each way that can lead to a post and compares what
 * reaches the account with a table of what should. GoAheadAnswerer replaces the alert answerer and
 * records what was asked, sentByAService gives the expected amount, and the single test loops over
 * way, project kind, automatic posting and title prompt. Each row sets preferences, times a run,
 * triggers the way, stops the timer, checks posts, times and log entries, and then clears its
 * projects. Window, delegate, hooks and the shared heart beat live across the rows, so that last
 * step matters.
 */
#include "ZTUITestSupport.h"

#include "core/ZTActionCenter.h"
#include "core/ZTHeartBeat.h"
#include "core/ZTPreferenceKeys.h"
#include "core/integrations/ZTVekIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/log_entries/ZTTimeLogEntry.h"
#include "ui/ZTTimeMoverWindowController.h"
#include "ui/ZTVekAppDelegate.h"
#include "ui/ZTVekMainWindow.h"
#include "ui_elements/ZTHeartBeatStateButton.h"

#include "support/ZTRecordingNotificationBackend.h"

#include "ztcore/ZTAlert.h"
#include "ztcore/ZTAlertAnswerer.h"
#include "ztcore/ZTAlertService.h"
#include "ztcore/ZTClock.h"
#include "ztcore/ZTPreferences.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {
namespace ZTWaysIntoAPostTestFile {

namespace {

const QDateTime kStart(QDate(2026, 3, 2), QTime(9, 0));
constexpr quint64 kRun = 600;

// Answers as a user who goes ahead: the title as it stands, Reset, Remove, Move,
// and of a question about time posted before the first button that sends. Records
// each alert, the sending button chosen, and whether one came while asleep.
class GoAheadAnswerer : public ZTAlertAnswerer {
public:
    // The previous answerer is read in the initializer list, before the body installs this one;
    // the other way round the destructor would restore the object being destroyed.
    GoAheadAnswerer()
        : m_previous(ZTAlertService::answerer())
    {
        // The object lives on the stack of a loop pass, so the shared pointer gets a deleter that
        // does nothing.
        ZTAlertService::setAnswerer(
            std::shared_ptr<ZTAlertAnswerer>(this, [](ZTAlertAnswerer *) {}));
    }
    ~GoAheadAnswerer() override { ZTAlertService::setAnswerer(m_previous); }

    ZTAlertResponse answer(ZTAlert &alert) override
    {
        shown.append(alert.messageText());
        if (asleep)
            shownAsleep.append(alert.messageText());
        ZTAlertResponse response;
        response.buttonIndex = 0;
        if (alert.hasTextField())
            response.text = alert.textFieldValue();
        static const QRegularExpression amount(QStringLiteral("\\d\\d:\\d\\d:\\d\\d"));
        const QStringList titles = alert.buttonTitles();
        for (int i = 0; i < titles.size(); ++i) {
            // Both conditions must hold: a title such as "Post 00:10:00" matches, while one that
            // starts with "Post" but has no amount does not and leaves button 0 chosen. The first
            // match ends the search, so at most one title is recorded for an alert.
            if (titles.at(i).startsWith(QLatin1String("Post"))
                && amount.match(titles.at(i)).hasMatch()) {
                response.buttonIndex = i;
                chosen.append(titles.at(i));
                break;
            }
        }
        return response;
    }

    QStringList shown;
    QStringList shownAsleep;
    QStringList chosen;
    // Set by the sleep case around the stretch between will-sleep and wake; answer() copies a
    // message to shownAsleep only while it is true.
    bool asleep = false;

private:
    std::shared_ptr<ZTAlertAnswerer> m_previous;
};

enum class Way {
    hotKeyStop,
    stateButtonStop,
    reset,
    roundTime,
    anotherProject,
    removeRunningLocal,
    sleep,
    postTime,
    postAll,
    brixa,
    moveThenPost,
    copyThenPost,
    synchronizeNow,
};

const char *name(Way way)
{
    switch (way) {
    case Way::hotKeyStop:
        return "the stop's hot key";
    case Way::stateButtonStop:
        return "the state button";
    case Way::reset:
        return "reset";
    case Way::roundTime:
        return "Round Time...";
    case Way::anotherProject:
        return "another project made current";
    case Way::removeRunningLocal:
        return "the running local project removed";
    case Way::sleep:
        return "the sleep";
    case Way::postTime:
        return "Post Time";
    case Way::postAll:
        return "Post All";
    case Way::brixa:
        return "Send Time to Brixa";
    case Way::moveThenPost:
        return "Move Time, then a post of the target";
    case Way::copyThenPost:
        return "Copy Time, then a post of the target";
    case Way::synchronizeNow:
        return "Synchronize now";
    }
    return "?";
}

// What each way sends for a run of kRun seconds on a project of an account.
std::optional<quint64> sentByAService(Way way, bool automaticPosting)
{
    // The first group depends on the preference and sends 600 seconds only with automatic posting
    // on. The second posts outright and sends them either way. The third sends nothing to an
    // account. Local projects are not considered here; the caller replaces the result with none
    // for them.
    switch (way) {
    case Way::hotKeyStop:
    case Way::stateButtonStop:
    case Way::reset:
    case Way::roundTime:
    case Way::anotherProject:
    case Way::sleep:
        return automaticPosting ? std::optional<quint64>(kRun) : std::nullopt;
    case Way::postTime:
    case Way::postAll:
    case Way::moveThenPost:
    case Way::copyThenPost:
        return kRun;
    case Way::removeRunningLocal:
    case Way::brixa:
    case Way::synchronizeNow:
        return std::nullopt;
    }
    return std::nullopt;
}

int timeLogEntries(const ZTIntegrationProjectPtr &project)
{
    int runs = 0;
    for (const auto &entry : project->logEntries())
        runs += std::dynamic_pointer_cast<ZTTimeLogEntry>(entry) ? 1 : 0;
    return runs;
}

} // namespace

// Every way into a post, for a project of an account and a local one, with automatic
// posting on and off and the title prompt on and off: the program runs on, only a
// project of an account sends, once, what its button names; a local project keeps
// its time; no run is made outside a post and none is written twice; nothing asks
// between the will-sleep and the wake.
TEST(ZTWaysIntoAPost, EachWayPostsOnlyWhatItMayAndKeepsTheRest)
{
    // The clock is fixed and moved by hand, so a run comes out at exactly 600 seconds however
    // slowly the test executes.
    ZTClock::setFixedTime(kStart);
    ZTVekMainWindow window;
    ZTVekAppDelegate delegate(&window);
    const auto notifications = ZTRecordingNotificationBackend::install();
    auto &preferences = ZTPreferences::shared();
    // A post must leave the project's time in place, or the checks on time() after a post would
    // find zero.
    preferences.setBoolean(false, ZTPreferenceKeys::ResetTimerUponPosting());
    preferences.setBoolean(true, ZTPreferenceKeys::DontShowPostingConfirmation());
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    // Round Time... opens its window; here it only says it was asked to.
    auto hooks = ZTActionCenter::shared().hooks();
    // The lambdas below refer to local variables of this test, so the kept hooks must be put back
    // before it ends.
    const auto keptHooks = hooks;
    int roundingWindows = 0;
    hooks.runTimeRoundingWindow = [&](const ZTIntegrationProjectPtr &) { ++roundingWindows; };
    QStringList brixaNotes;
    hooks.addBrixaInvoiceItem = [&](const ZTActionCenter::BrixaTimeEntry &entry) {
        brixaNotes.append(entry.notes);
    };
    ZTActionCenter::shared().setHooks(hooks);

    const Way ways[] = {Way::hotKeyStop, Way::stateButtonStop, Way::reset, Way::roundTime,
        Way::anotherProject, Way::removeRunningLocal, Way::sleep, Way::postTime, Way::postAll,
        Way::brixa, Way::moveThenPost, Way::copyThenPost, Way::synchronizeNow};
    // Numbers the rows to make account and project names unique. Twelve ways run with two kinds of
    // project and four preference settings, 96 rows, and the removal adds its four local ones, 100
    // in all.
    int row = 0;
    for (const Way way : ways)
        for (const bool local : {false, true})
            for (const bool automaticPosting : {false, true})
                for (const bool prompt : {true, false}) {
                    // This way goes through the local integration, so it has no row for a project
                    // of an account.
                    if (way == Way::removeRunningLocal && !local)
                        continue;
                    ++row;
                    SCOPED_TRACE(
                        QStringLiteral("%1, %2, automatic posting %3, title prompt %4")
                            .arg(QLatin1String(name(way)),
                                local ? QStringLiteral("a local project")
                                      : QStringLiteral("a project of an account"),
                                automaticPosting ? QStringLiteral("on") : QStringLiteral("off"),
                                prompt ? QStringLiteral("on") : QStringLiteral("off"))
                            .toStdString());
                    preferences.setBoolean(automaticPosting,
                        ZTPreferenceKeys::AutomaticallyPostTimeAfterStoppingTimer());
                    // The key is worded as a refusal, so prompt on is stored as false.
                    preferences.setBoolean(
                        !prompt, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
                    // One per row: the recorded lists start empty, and the former answerer is back
                    // before the next row.
                    GoAheadAnswerer answers;
                    const QString suffix = QString::number(row);
                    // Local rows get an account too. Its posted list must then stay empty, which
                    // shows that local time did not go to a service.
                    const auto account = ZTAddTestAccount(QStringLiteral("Acme ") + suffix,
                        {QStringLiteral("Here"), QStringLiteral("There")});
                    const auto project = local
                        ? ZTAddLocalProject(QStringLiteral("Sweeping ") + suffix)
                        : ZTProjectAt(account, QStringLiteral("Here"));
                    const auto other = local
                        ? ZTAddLocalProject(QStringLiteral("Errands ") + suffix)
                        : ZTProjectAt(account, QStringLiteral("There"));
                    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
                    // The project and the text of the task are set before the start, so the run
                    // belongs to this project and carries "Work", the text looked for in the post
                    // and in the note for Brixa.
                    center.setCurrentProject(project);
                    window.currentTaskNameField()->setText(QStringLiteral("Work"));
                    heartBeat.start();
                    ZTClock::advance(kRun);
                    // These take the time the project holds: the run ends first.
                    if (way == Way::postTime || way == Way::postAll || way == Way::brixa
                        || way == Way::moveThenPost || way == Way::copyThenPost)
                        heartBeat.stopWithoutAutomaticPosting();

                    switch (way) {
                    case Way::hotKeyStop:
                        delegate.toggleTimer();
                        break;
                    case Way::stateButtonStop:
                        window.heartBeatStateButton()->click();
                        break;
                    case Way::reset:
                        delegate.resetTimer();
                        break;
                    case Way::roundTime: {
                        const int windows = roundingWindows;
                        ZTActionCenter::shared().roundTime(project);
                        EXPECT_EQ(roundingWindows, windows + 1);
                        break;
                    }
                    case Way::anotherProject:
                        center.setCurrentProject(other);
                        break;
                    case Way::removeRunningLocal:
                        ZTVekIntegration::sharedIntegration()->removeProjectAfterConfirmation(
                            project);
                        break;
                    case Way::sleep: {
                        // Marks the stretch in which no question may appear. Events are processed
                        // while it is still set, so an alert queued by the sleep is caught as
                        // well.
                        answers.asleep = true;
                        heartBeat.computerWillGoToSleep();
                        delegate.computerWillGoToSleep();
                        QCoreApplication::processEvents();
                        // An hour passes asleep. It must not enter the post, which is still
                        // expected to be 600 seconds, not 4200.
                        ZTClock::advance(3600);
                        delegate.computerDidWakeUp();
                        heartBeat.computerDidWakeUp();
                        answers.asleep = false;
                        QCoreApplication::processEvents();
                        EXPECT_TRUE(heartBeat.isBeating())
                            << "the timer did not run on at the wake";
                        // The wake began a new run; ending it without posting keeps it out of the
                        // account's posts.
                        heartBeat.stopWithoutAutomaticPosting();
                        break;
                    }
                    case Way::postTime:
                        delegate.postTime();
                        break;
                    case Way::postAll:
                        ZTActionCenter::shared().postAllTimes();
                        break;
                    case Way::brixa:
                        ZTActionCenter::shared().sendTimeToBrixa2(project);
                        break;
                    case Way::moveThenPost:
                    case Way::copyThenPost: {
                        ZTTimeMoverWindowController mover;
                        mover.setAction(
                            way == Way::moveThenPost ? ZTTimeAction::move : ZTTimeAction::copy);
                        mover.setDirection(ZTTimeActionDirection::fromCurrentProject);
                        mover.setSelectedProject(other);
                        // The index is the number of minutes: 600 / 60 gives entry 10.
                        mover.minutesPopUpButton()->setCurrentIndex(int(kRun / 60));
                        EXPECT_TRUE(mover.transfer());
                        heartBeat.stopWithoutAutomaticPosting();
                        other->postTime();
                        break;
                    }
                    case Way::synchronizeNow:
                        if (const auto integration = project->integration())
                            integration->synchronize();
                        QCoreApplication::processEvents();
                        break;
                    }
                    // Some ways can leave the timer running. It is stopped without posting so that
                    // this clean-up adds nothing to the list checked next.
                    if (heartBeat.isBeating())
                        heartBeat.stopWithoutAutomaticPosting();

                    // What went out, and that the chosen button named it.
                    const std::optional<quint64> expected =
                        local ? std::nullopt : sentByAService(way, automaticPosting);
                    // Stays empty when nothing may be sent; otherwise it gets one entry, the
                    // project's ID followed by "600 Work" for a timed project.
                    QStringList wanted;
                    if (expected) {
                        const auto target =
                            way == Way::moveThenPost || way == Way::copyThenPost ? other : project;
                        // The target has no run of its own: its post names none.
                        const QString text = target == project ? QStringLiteral("Work") : QString();
                        wanted.append(QStringLiteral("%1 %2 %3")
                                          .arg(target->projectID())
                                          .arg(*expected)
                                          .arg(text));
                    }
                    // Comparing whole lists catches a missing post, a second one and one to the
                    // wrong project at once. The alerts shown are printed on failure.
                    EXPECT_EQ(
                        account->posted.join(u'|').toStdString(), wanted.join(u'|').toStdString())
                        << answers.shown.join(u'|').toStdString();
                    // When a post is expected, a chosen button must name the ten minutes; when
                    // none is, its title is not examined.
                    for (const QString &title : answers.chosen)
                        EXPECT_TRUE(!expected || title.contains(QStringLiteral("00:10:00")))
                            << title.toStdString();
                    EXPECT_TRUE(answers.shownAsleep.isEmpty())
                        << "asked at sleep: " << answers.shownAsleep.join(u'|').toStdString();

                    // The time stays where nothing took it.
                    if (way == Way::reset) {
                        EXPECT_EQ(project->time(), 0u);
                    } else if (way == Way::moveThenPost) {
                        // Unlike a copy, the move empties the source. The target keeps its 600
                        // seconds even after its post, as resetting upon posting is off.
                        EXPECT_EQ(project->time(), 0u);
                        EXPECT_EQ(other->time(), kRun);
                    } else if (way != Way::removeRunningLocal) {
                        EXPECT_GE(project->time(), kRun) << "the run's time is lost";
                    }
                    if (way == Way::brixa) {
                        // The notes gather over all rows, so the last one belongs to this row; the
                        // assertion keeps last() off an empty list.
                        ASSERT_FALSE(brixaNotes.isEmpty());
                        EXPECT_EQ(brixaNotes.last(), QStringLiteral("Work"));
                    }
                    // One run, the one timed; a post makes one only for time without a run.
                    if (way != Way::removeRunningLocal) {
                        // The sleep ends a run, and the wake begins one.
                        EXPECT_GE(timeLogEntries(project), 1);
                        // The upper bound is what catches a run written twice: stopping and then
                        // posting or moving may leave just the one entry.
                        EXPECT_LE(timeLogEntries(project), way == Way::sleep ? 2 : 1);
                        EXPECT_LE(timeLogEntries(other), 1);
                    }

                    // The next row starts from nothing.
                    center.setCurrentProject(nullptr);
                    for (const auto &node : {project, other})
                        node->setTime(0);
                    center.removeIntegration(account);
                    if (local) {
                        const auto localProjects = ZTVekIntegration::sharedIntegration();
                        // The removal case has already taken the project out, so each node is
                        // removed only if it is still listed.
                        for (const auto &node : {project, other})
                            if (localProjects->availableProjects().contains(node))
                                localProjects->removeProject(node);
                    }
                    // The heart beat is shared by all rows, so its count must not carry over.
                    heartBeat.setCurrentTime(0);
                }
    ZTActionCenter::shared().setHooks(keptHooks);
    ZTClock::reset();
}

} // namespace ZTWaysIntoAPostTestFile
} // namespace
