#include "ZTProjectPosting.h"

#include "ZTIntegrationProject.h"
#include "ZTPostDecision.h"
#include "ZTPostRecord.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTLocalized.h"
#include "core/ZTPreferenceKeys.h"
#include "core/integrations/ZTIntegration.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/log_entries/ZTTimeLogEntry.h"

#include "ztcore/ZTAlert.h"
#include "ztcore/ZTAlertService.h"
#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTNotificationCenter.h"
#include "ztcore/ZTPendingNotice.h"
#include "ztcore/ZTProgressService.h"
#include "ztcore/ZTSystemNotification.h"
#include "ztcore/ZTSystemNotificationCenter.h"
#include "ztcore/ZTSystemSleep.h"
#include "ztcore/ZTTime.h"
#include "ztcore/ZTUserDefaults.h"

#include <QLocale>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

const QString kSupportSite = QStringLiteral("https://vek.quorvane.com/support");

// Projects whose workflow is under way; main thread only.
QSet<const ZTIntegrationProject *> g_projectsBeingPosted;

// While it lives, quitting waits: the time must be settled (reset after a
// success) before the program saves and ends.
class QuitHold {
public:
    QuitHold()
        : m_center(ZTIntegrationCenter::shared())
    {
        m_center.postingDidBegin();
    }
    ~QuitHold() { m_center.postingDidEnd(); }
    QuitHold(const QuitHold &) = delete;
    QuitHold &operator=(const QuitHold &) = delete;

private:
    // The center the post began with is the one told of its end.
    ZTIntegrationCenter &m_center;
};

// Whether a failed post may be offered again: not to an account removed while
// it was under way, nor when the user is quitting.
bool mayTryAgain(
    const ZTIntegrationProject &project, const ZTIntegrationPtr &integration, bool wasListed)
{
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    if (wasListed && !center.integrations().contains(integration)) {
        ZT_LOG(QLatin1String("The account of ") + project.fullProjectPath()
            + QLatin1String(" was removed while posting; not offering to try again."));
        return false;
    }
    if (center.terminateAfterSyncing()) {
        ZT_LOG(QLatin1String("Quitting; not offering to post time for ") + project.fullProjectPath()
            + QLatin1String(" again."));
        return false;
    }
    return true;
}

// Whole seconds of a rounded time, kept within the unsigned range.
quint64 wholeSeconds(double time)
{
    if (!std::isfinite(time) || time <= 0)
        return 0;
    if (time >= 18446744073709551615.0)
        return std::numeric_limits<quint64>::max();
    return quint64(time);
}

QString refusalMessage(
    const ZTIntegrationProject &project, const std::optional<ZTIntegrationError> &error)
{
    QString message =
        ZTLocalized(QStringLiteral("Could not post time for '%@'."), {project.shownName()});
    if (error && error->localizedFailureReason())
        message += QLatin1Char(' ') + ZTIntegrationErrorSentence(*error->localizedFailureReason());
    return message;
}

// The alert of a refused post; true when the user wants to try again. Nothing
// was made at the service, so sending it again is safe.
bool askToTryAgain(const ZTIntegrationProject &project, const QString &serviceName,
    const std::optional<ZTIntegrationError> &error)
{
    ZTAlert alert;
    alert.setMessageText(refusalMessage(project, error));
    alert.setInformativeText(
        ZTLocalized(QStringLiteral("Check login information, internet connection and %@'s "
                                   "availability. If you believe it's a bug, please, go to "
                                   "Preferences > Advanced, enable debug logging, try this "
                                   "action again and submit a ticket with the debug log at "),
            {serviceName})
        + kSupportSite + QLatin1Char('.'));
    alert.addButton(ZTLocalized(QStringLiteral("OK")));
    const int tryAgain = alert.addButton(ZTLocalized(QStringLiteral("Try Again")));
    return alert.runModal() == tryAgain;
}

QString uncertainMessage(const ZTIntegrationProject &project, const ZTIntegrationError &error)
{
    QString message =
        ZTLocalized(QStringLiteral("Vek cannot tell whether the time for '%@' was posted."),
            {project.shownName()});
    if (error.localizedFailureReason())
        message += QLatin1Char(' ') + ZTIntegrationErrorSentence(*error.localizedFailureReason());
    return message;
}

QString uncertainDetails(const QString &serviceName)
{
    return ZTLocalized(QStringLiteral("%@ may have received the time all the same. Check it there "
                                      "before you post it again, so the time is not entered "
                                      "twice. The time stays on the project."),
        {serviceName});
}

// The service may hold the entry: nothing is offered that would send it blindly.
void tellUncertain(const ZTIntegrationProject &project, const QString &serviceName,
    const ZTIntegrationError &error)
{
    ZTAlert alert;
    alert.setMessageText(uncertainMessage(project, error));
    alert.setInformativeText(uncertainDetails(serviceName));
    alert.addButton(ZTLocalized(QStringLiteral("OK")));
    alert.runModal();
}

// The end of a post at sleep that did not go through: nobody was there to answer,
// so it waits for the wake and holds nothing meanwhile; kept until seen, as a
// quit keeps it.
void tellAfterSleep(const QString &message, const QString &details)
{
    ZTPendingNotice::tell(message, details);
}

// Whether the end of a post is told by a notice kept until seen (shown at once
// when awake) rather than a question: when the answer comes while the machine
// sleeps, whoever started the post, and for the sleep's own post, whose Try Again
// would send the time the timer counted since.
bool tellsByNotice(bool atSleep)
{
    return atSleep || ZTSystemSleep::isAsleep();
}

QString keptForNextPost(bool atSleep)
{
    return atSleep
        ? ZTLocalized(QStringLiteral("Vek tried to post it as the computer went to sleep. The "
                                     "time stays on the project for your next post."))
        : ZTLocalized(QStringLiteral("The answer came as the computer went to sleep. The time "
                                     "stays on the project for your next post."));
}

void rememberUncertainAtQuit(const QString &projectPath)
{
    auto &defaults = ZTUserDefaults::standard();
    QStringList paths = defaults.value(ZTPostsUncertainAtQuitDefaultsKey).toStringList();
    if (!paths.contains(projectPath))
        paths.append(projectPath);
    defaults.setValue(ZTPostsUncertainAtQuitDefaultsKey, paths);
    defaults.synchronize();
}

// A post the program refuses itself: its reason alone; trying again changes nothing.
void tellCannotPost(const ZTIntegrationError &error)
{
    ZTAlert alert;
    alert.setMessageText(
        ZTIntegrationErrorSentence(error.localizedFailureReason().value_or(QString())));
    alert.addButton(ZTLocalized(QStringLiteral("OK")));
    alert.runModal();
}

// The seconds as they go out: rounded when the preferences say so.
quint64 roundedForPosting(quint64 seconds)
{
    auto &preferences = ZTPreferences::shared();
    if (!preferences.boolean(ZTPreferenceKeys::AutomaticallyRoundTime()))
        return seconds;
    const auto direction = ZTTimeRoundingDirectionFromRawValue(
        preferences.integer(ZTPreferenceKeys::AutomaticRoundingDirection()))
                               .value_or(ZTTimeRoundingDirection(1));
    const double base =
        double(preferences.integer(ZTPreferenceKeys::AutomaticRoundingDuration())) * 60.0;
    return wholeSeconds(ZTTime::round(double(seconds), direction, base));
}

using Sending = ZTPostDecision::Sending;

// Decides what goes out and, where that needs the user's word, asks; `answered`
// turns false when the question came down with no answer.
ZTPostDecision decide(
    const ZTIntegrationProject &project, const QString &accountName, bool atSleep, bool &answered)
{
    const auto integration = project.integration();
    const ZTPostDecision decision = ZTPostDecision::decide({project.time(), project.lastPost(),
        project.shownName(), accountName, !atSleep, roundedForPosting,
        integration ? integration->postedTimeResolution(project).smallestAmount() : 1});
    const auto &question = decision.question();
    if (!question)
        return decision;
    ZTAlert alert;
    alert.setMessageText(question->messageText);
    alert.setInformativeText(question->informativeText);
    QList<int> returns;
    for (const auto &choice : question->choices)
        returns.append(alert.addButton(choice.title));
    alert.setCancelButtonReturn(returns.at(question->cancelChoice));
    const int choice = int(returns.indexOf(alert.runModal()));
    answered = alert.wasAnswered();
    return decision.answered(choice);
}

// A stand-in for the node that carries only part of its time, with the node's
// identifiers and text: what the service reads of a post.
std::shared_ptr<ZTIntegrationProject> nodeWithPartOfTime(
    const ZTIntegrationProject &project, quint64 seconds, const QString &text)
{
    auto part =
        ZTIntegrationProject::create(project.name(), project.projectID(), project.subprojectID());
    part->setAdditionalID(project.additionalID());
    part->setFourthID(project.fourthID());
    part->setParentProject(project.parentProject());
    part->setTime(seconds);
    auto entry = std::make_shared<ZTTimeLogEntry>(part);
    const QDateTime now = ZTClock::now();
    entry->setStartDate(now.addSecs(-qint64(qMin<quint64>(seconds, quint64(INT64_MAX / 1000)))));
    entry->setStopDate(now);
    entry->setText(text);
    part->addLogEntry(entry);
    // Last: a node with an account saves it when its time changes.
    part->setIntegration(project.integration());
    return part;
}

} // namespace

ZTProjectPosting::Outcome ZTProjectPosting::postTime(
    const std::shared_ptr<ZTIntegrationProject> &project, const std::optional<QString> &typedText)
{
    return post(project, typedText, false);
}

ZTProjectPosting::Outcome ZTProjectPosting::postTimeAtSleep(
    const std::shared_ptr<ZTIntegrationProject> &project)
{
    return post(project, std::nullopt, true);
}

ZTProjectPosting::Outcome ZTProjectPosting::post(
    const std::shared_ptr<ZTIntegrationProject> &project, const std::optional<QString> &typedText,
    bool atSleep)
{
    // A local project holds time no service takes: the timer, the time and the
    // log stay as they are.
    if (const auto account = project->integration(); account && !account->canPostTime()) {
        ZT_LOG(QLatin1String("Not posting ") + project->fullProjectPath() + QLatin1String(": ")
            + account->shownName() + QLatin1String(" posts no time. The time stays."));
        return Outcome::notSent;
    }
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    // The running timer's seconds reach the current project only when it stops.
    const bool running =
        heartBeat.isBeating() && ZTIntegrationCenter::shared().currentProject() == project;
    if (project->time() == 0 && !(running && heartBeat.currentTime() > 0)) {
        ZTLogStacktrace(QLatin1String("Ignoring an attempt to post time to ")
                + project->fullProjectPath() + QLatin1String(" as there is no time tracked."),
            "postTime()", __FILE__, __LINE__);
        return Outcome::notSent;
    }

    // Reached again while its post waits (a menu or the tray stay alive): one
    // workflow per project, so the time is never sent twice.
    if (g_projectsBeingPosted.contains(project.get())) {
        ZT_LOG(QLatin1String("Already posting time for ") + project->fullProjectPath()
            + QLatin1String("; ignoring this request."));
        // The post at sleep waits with no window of its own: the user hears of it.
        if (!atSleep && !ZTSystemSleep::isAsleep())
            ZTSystemNotificationCenter::shared().showNotification(ZTSystemNotification(
                ZTLocalized(QStringLiteral("Vek is still posting the time for '%@'."),
                    {project->shownName()})));
        return Outcome::notSent;
    }
    g_projectsBeingPosted.insert(project.get());
    heartBeat.setPostingUnderWay(true);
    const auto underWay = qScopeGuard([&] {
        g_projectsBeingPosted.remove(project.get());
        if (g_projectsBeingPosted.isEmpty())
            heartBeat.setPostingUnderWay(false);
    });

    // This stop posts nothing itself, so the time is sent once.
    if (heartBeat.isBeating())
        heartBeat.stopWithoutAutomaticPosting();

    const auto integration = project->integration();
    if (!integration) {
        ZT_LOG(QLatin1String("Not posting ") + project->fullProjectPath()
            + QLatin1String(": its account is gone."));
        return Outcome::notSent;
    }

    bool questionAnswered = true;
    const ZTPostDecision decision =
        decide(*project, integration->shownName(), atSleep, questionAnswered);
    if (decision.sending() == Sending::nothing) {
        ZT_LOG(QLatin1String("Not posting ") + project->fullProjectPath() + QLatin1String(": ")
            + decision.why() + QLatin1String(". The time stays."));
        if (!questionAnswered)
            return Outcome::unanswered;
        if (atSleep)
            return Outcome::notSent;
        ZTSystemNotificationCenter::shared().showNotification(ZTSystemNotification(
            ZTLocalized(QStringLiteral("Nothing was posted for '%@'."), {project->shownName()})));
        return Outcome::notSent;
    }

    auto &preferences = ZTPreferences::shared();
    QString text = typedText.value_or(project->lastEntryTitle());

    // At sleep the run's text goes out as it is: nobody can confirm or give one.
    if (atSleep && text.isEmpty() && !integration->canPostEmptyTitle()) {
        ZT_LOG(QLatin1String("Not posting ") + project->fullProjectPath()
            + QLatin1String(" at sleep: it needs a title. The time stays."));
        return Outcome::notSent;
    }
    const bool confirm =
        !atSleep && !preferences.boolean(ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    if (confirm || (text.isEmpty() && !integration->canPostEmptyTitle())) {
        ZT_LOG(QStringLiteral("Asking the user to confirm the the title for posted time."));
        ZTAlert prompt;
        prompt.setMessageText(
            ZTLocalized(QStringLiteral("Please, enter title for the posted time (%@)"),
                {project->shownProjectPath()}));
        prompt.addButton(ZTLocalized(QStringLiteral("OK")));
        prompt.addButton(ZTLocalized(QStringLiteral("Cancel")));
        const std::optional<QString> entered = prompt.runModalWithTextField(text);
        if (!entered) {
            ZT_LOG(QStringLiteral("postTime() - user cancelled."));
            return prompt.wasAnswered() ? Outcome::notSent : Outcome::unanswered;
        }
        text = *entered;
    }

    if (text.isEmpty() && !integration->canPostEmptyTitle()) {
        ZTAlert alert;
        alert.setMessageText(
            ZTLocalized(QStringLiteral("Sorry, but the description mustn't be empty.")));
        alert.setInformativeText(ZTLocalized(QStringLiteral(
            "Fill the description either in the main window (the What are you working on? field), "
            "or in the confirming message, unless it is turned off in the preferences.")));
        alert.addButton(ZTLocalized(QStringLiteral("OK")));
        alert.runModal();
        return Outcome::notSent;
    }

    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    // The whole time is rounded; of only the added time, just that part (as the
    // question named it), the node keeping what it held before.
    if (preferences.boolean(ZTPreferenceKeys::AutomaticallyRoundTime())) {
        const quint64 rounded = decision.sending() == Sending::added
            ? decision.from()
                + qMin(decision.amount(), std::numeric_limits<quint64>::max() - decision.from())
            : decision.amount();
        project->setTime(rounded);
        if (center.currentProject() == project)
            heartBeat.setCurrentTime(rounded);
    }

    // Only the time tracked since the last post goes out, when the user said so.
    std::shared_ptr<ZTIntegrationProject> target = project;
    quint64 sentSeconds = project->time();
    if (decision.sending() == Sending::added) {
        sentSeconds = decision.amount();
        target = nodeWithPartOfTime(*project, sentSeconds, text);
    }

    // What the node holds as it goes out; a timer started by a wake meanwhile counts on.
    const quint64 heldWhenSent = project->time();
    // The last run takes the text, unless a post sent its own already: then, or
    // without a run, one is made for the time as it goes out.
    const auto entry = project->runNamingTime(sentSeconds);
    ZT_LOG(
        QLatin1String("Time log entry of this post is ") + entry->description() + QLatin1Char('.'));
    ZT_LOG(QLatin1String("Setting entry's text to ") + text + QLatin1Char('.'));
    entry->setText(text);

    // The request runs on a worker while the program stays alive behind a modal
    // indication; the questions before and after it keep their order.
    const bool wasListed = center.integrations().contains(integration);
    const QString posting = ZTLocalized(QStringLiteral("Posting\u2026"));
    std::unique_ptr<QuitHold> hold;
    // Requests accepted for this very time are not sent again; "Try Again" keeps them.
    target->postingSteps().begin(target->time());

    // The record of what goes out, on disk before each request: a kill or a crash
    // from then on leaves a post that may have arrived, and the next one asks. It
    // counts what was sent, whatever the node holds when the answer comes.
    const std::optional<ZTIntegrationProject::LastPost> before = project->lastPost();
    ZTPostRecord record(heldWhenSent, sentSeconds);
    const auto writeRecord = [&] {
        record.write(*project);
        // The run's text goes out with it.
        entry->setTextPosted(true);
        return integration->saveBeforeSending();
    };
    const auto settle = [&](bool taken) {
        record.settle(*project, taken);
        // Kept on disk at once: a post the service took must ask before going
        // out again, even after a crash.
        integration->save();
    };
    // Nothing of it reached the service: the node's record is the one before, and
    // its run's text waits for the next post.
    const auto withdraw = [&] {
        record.withdraw(*project, before);
        entry->setTextPosted(false);
        integration->save();
    };
    // Steps the service accepted before a refusal are kept on disk too, so a post
    // resumed after a restart does not send them again. Those of a part of the time
    // live only as long as this workflow: the service may now hold part of it.
    const auto endRefused = [&] {
        if (target != project && !target->postingSteps().isEmpty())
            settle(false);
        else
            withdraw();
    };
    for (;;) {
        if (const std::optional<QString> failure = writeRecord()) {
            // Sent without its record, a post a kill then cuts short would go out
            // again unasked: nothing is sent.
            ZT_LOG_WARNING(QLatin1String("Not posting the time of ") + project->fullProjectPath()
                + QLatin1String(": its record could not be written: ") + *failure);
            endRefused();
            const QString message = ZTLocalized(
                QStringLiteral("The time of '%@' was not posted: Vek could not write "
                               "down the post before sending it (%@)."),
                {project->shownProjectPath(), *failure});
            const QString details = ZTLocalized(QStringLiteral(
                "The time stays on the project. Post it again once the accounts file can be "
                "written (for example, once there is free disk space)."));
            if (tellsByNotice(atSleep)) {
                tellAfterSleep(message, details);
            } else {
                ZTAlert alert;
                alert.setMessageText(message);
                alert.setInformativeText(details);
                alert.addButton(ZTLocalized(QStringLiteral("OK")));
                alert.runModal();
            }
            return Outcome::notSent;
        }
        ZT_LOG(QStringLiteral("Will be posting time."));
        try {
            hold = std::make_unique<QuitHold>();
            ZTProgressService::perform(
                posting, project->shownProjectPath(), [&] { integration->postTimeTo(*target); });
            break;
        } catch (const ZTIntegrationError &error) {
            hold.reset();
            if (error.code() == ZTIntegrationUserCancelledErrorCode) {
                ZT_LOG(QStringLiteral("postTime() - user cancelled."));
                endRefused();
                // A question of the service's taken down by a quit is no one's word.
                return ZTAlertService::isDismissingForQuit() ? Outcome::unanswered
                                                             : Outcome::notSent;
            }
            if (error.code() == ZTIntegrationUncertainErrorCode) {
                ZT_LOG(QLatin1String("The post to ") + project->fullProjectPath()
                    + QLatin1String(" may have arrived; keeping the time."));
                settle(false);
                if (ZTAlertService::isDismissingForQuit()) {
                    rememberUncertainAtQuit(project->shownProjectPath());
                    return Outcome::sent;
                }
                if (tellsByNotice(atSleep)) {
                    // Read after the wake: when it went out is part of what to check.
                    tellAfterSleep(uncertainMessage(*project, error),
                        ZTLocalized(QStringLiteral("Vek sent it as the computer went to sleep."))
                            + QLatin1Char(' ') + uncertainDetails(integration->shownName()));
                    return Outcome::sent;
                }
                tellUncertain(*project, integration->shownName(), error);
                return Outcome::sent;
            }
            if (error.code() == ZTIntegrationCannotPostErrorCode) {
                withdraw();
                if (tellsByNotice(atSleep)) {
                    tellAfterSleep(ZTIntegrationErrorSentence(
                                       error.localizedFailureReason().value_or(QString())),
                        keptForNextPost(atSleep));
                    return Outcome::notSent;
                }
                tellCannotPost(error);
                return Outcome::notSent;
            }
            endRefused();
            if (tellsByNotice(atSleep)) {
                tellAfterSleep(refusalMessage(*project, error), keptForNextPost(atSleep));
                return Outcome::refused;
            }
            if (!mayTryAgain(*project, integration, wasListed)
                || !askToTryAgain(*project, integration->shownName(), error))
                return Outcome::refused;
        } catch (const std::exception &error) {
            hold.reset();
            ZT_LOG(QLatin1String("Posting failed: ") + QString::fromUtf8(error.what()));
            endRefused();
            if (tellsByNotice(atSleep)) {
                tellAfterSleep(refusalMessage(*project, std::nullopt), keptForNextPost(atSleep));
                return Outcome::refused;
            }
            if (!mayTryAgain(*project, integration, wasListed)
                || !askToTryAgain(*project, integration->shownName(), std::nullopt))
                return Outcome::refused;
        }
    }

    project->postingSteps().clear();
    settle(true);
    if (preferences.boolean(ZTPreferenceKeys::ResetTimerUponPosting())) {
        // The posted time is gone from the node: whatever it holds next is new.
        // A wake during the post restarted the timer; what it counted since stays.
        const bool current = center.currentProject() == project;
        const bool counting = current && heartBeat.isBeating();
        const quint64 now = counting ? heartBeat.countedTime() : project->time();
        const quint64 kept = record.timeAfter(*project, now);
        project->setLastPost(std::nullopt);
        project->setTime(kept);
        if (current && !counting && kept == 0)
            heartBeat.reset();
        else if (current)
            heartBeat.setCurrentTime(kept);
        ZTNotificationCenter::defaultCenter().post(
            ZTIntegrationProjectTimeDidChangeNotification, project);
    }
    // Seen after the wake, away from the post: it says which and how much.
    if (!preferences.boolean(ZTPreferenceKeys::DontShowPostingConfirmation()))
        ZTSystemNotificationCenter::shared().showNotification(ZTSystemNotification(atSleep
                ? ZTLocalized(QStringLiteral("Posted successfully: %@ for '%@', as the computer "
                                             "went to sleep."),
                    {ZTTime::timeString(sentSeconds), project->shownName()})
                : ZTLocalized(QStringLiteral("Posted successfully"))));
    return Outcome::sent;
}

void ZTProjectPosting::tellPostsUncertainAtLastQuit()
{
    auto &defaults = ZTUserDefaults::standard();
    const QVariant stored = defaults.value(ZTPostsUncertainAtQuitDefaultsKey);
    const QVariantList elements = stored.toList();
    const bool texts = stored.typeId() == QMetaType::QVariantList
        && std::all_of(elements.cbegin(), elements.cend(),
            [](const QVariant &element) { return element.typeId() == QMetaType::QString; });
    if (stored.isValid() && !texts) {
        // Which posts is lost; that some may have arrived is still told.
        const std::optional<QString> copy = defaults.dropUnreadableValue(
            ZTPostsUncertainAtQuitDefaultsKey, QStringLiteral("a list of texts"));
        ZTPendingNotice::tell(
            ZTLocalized(QStringLiteral("Vek could not use some of its settings.")),
            ZTUserDefaults::droppedValueNotice(
                ZTLocalized(QStringLiteral("Vek quit while posting time and cannot tell which "
                                           "posts may have arrived.")),
                ZTLocalized(QStringLiteral("Check the time in your accounts before you post it "
                                           "again, so it is not entered twice.")),
                copy));
        return;
    }
    const QStringList paths = stored.toStringList();
    if (paths.isEmpty())
        return;
    ZTAlert alert;
    alert.setMessageText(ZTLocalized(QStringLiteral("Vek quit while posting time and cannot "
                                                    "tell whether these posts arrived: %@."),
        {paths.join(QStringLiteral(", "))}));
    alert.setInformativeText(ZTLocalized(QStringLiteral("Check the time there before you post "
                                                        "it again, so it is not entered twice. "
                                                        "The time stays on the projects.")));
    alert.addButton(ZTLocalized(QStringLiteral("OK")));
    alert.runModal();
    // Told: unless this launch quits before anyone saw it.
    if (!alert.wasAnswered())
        return;
    defaults.remove(ZTPostsUncertainAtQuitDefaultsKey);
    defaults.synchronize();
}
