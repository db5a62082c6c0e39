/*
 * Carries out the timer, posting and hand-off commands on the shared integration center and heart
 * beat. Whatever needs a window goes through the hooks, so they must be set on the shared instance
 * before a command can open one; each hook is tested before it is called. Resetting and rounding
 * both stop the heart beat before they go on. An entry for Brixa is built from the project first,
 * and the text typed in the timer window then takes the place of its notes.
 */
#include "ZTActionCenter.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTLocalized.h"
#include "core/ZTPreferenceKeys.h"
#include "core/integrations/ZTIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "core/log_entries/ZTResetLogEntry.h"
#include "core/log_entries/ZTTimeLogEntry.h"

#include "ztcore/ZTAlert.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTNotificationCenter.h"
#include "ztcore/ZTNotificationLabel.h"
#include "ztcore/ZTSystemNotificationCenter.h"

#include <QCoreApplication>

ZTActionCenter &ZTActionCenter::shared()
{
    static ZTActionCenter center;
    return center;
}

void ZTActionCenter::showSystemNotification(const std::shared_ptr<ZTIntegrationProject> &project)
{
    if (!QCoreApplication::instance() || !project)
        return;
    ZTNotificationLabel label;
    label.text = project->shownProjectPath();
    label.isBold = true;
    label.pointSize = 24;
    ZTSystemNotificationCenter::shared().showCustomNotification(label);
}

void ZTActionCenter::resetTimer()
{
    if (m_hooks.activateApplication)
        m_hooks.activateApplication();
    // Held from here on, so the log entry, the zero and the notification all go to the project
    // that was current when the user was asked, even if the selection changes while the alert is
    // open.
    const auto project = ZTIntegrationCenter::shared().currentProject();
    if (!project) {
        ZTAlert alert;
        alert.setMessageText(ZTLocalized(QStringLiteral("No project is selected.")));
        alert.setInformativeText(ZTLocalized(
            QStringLiteral("You need to select a project before modifying the timer.")));
        alert.addButton(ZTLocalized(QStringLiteral("OK")));
        alert.runModal();
        return;
    }

    ZTAlert alert;
    alert.setMessageText(ZTLocalized(QStringLiteral("Are you sure you want to reset the timer?")));
    alert.setInformativeText(ZTLocalized(QStringLiteral("Resetting the timer will set the current "
                                                        "time to 00:00:00. This action cannot be "
                                                        "undone.")));
    alert.addButton(ZTLocalized(QStringLiteral("Reset")));
    const int cancel = alert.addButton(ZTLocalized(QStringLiteral("Cancel")));
    // Leaves before the heart beat is touched, so a cancelled reset does not stop a running timer.
    if (alert.runModal() == cancel)
        return;

    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    // The stop may post the time first. Only the user's word or the service's
    // answer ends that post: one a quit cut short leaves the time where it was.
    if (heartBeat.stop() == ZTProjectPosting::Outcome::unanswered) {
        ZT_LOG(QLatin1String("Not resetting ") + project->fullProjectPath()
            + QLatin1String(": its post was left unanswered. The time stays."));
        return;
    }
    auto entry = std::make_shared<ZTResetLogEntry>(project);
    project->addLogEntry(entry);
    // The heart beat has a current time of its own, so both it and the project are set to 0. The
    // notification comes last so that whoever receives it finds both already changed.
    project->setTime(0);
    heartBeat.setCurrentTime(0);
    ZTNotificationCenter::defaultCenter().post(
        ZTIntegrationProjectTimeDidResetNotification, project);
}

void ZTActionCenter::roundTime(const std::shared_ptr<ZTIntegrationProject> &project)
{
    // Stopped before the window opens, so the time does not run on while the user rounds it. This
    // happens even when there is no window to run.
    ZTHeartBeat::sharedHeartBeat().stop();
    if (!m_hooks.runTimeRoundingWindow) {
        ZT_LOG(QStringLiteral("No rounding window to run."));
        return;
    }
    if (m_hooks.activateApplication)
        m_hooks.activateApplication();
    m_hooks.runTimeRoundingWindow(project);
}

void ZTActionCenter::postAllTimes()
{
    for (const auto &integration : ZTIntegrationCenter::shared().integrations())
        postAllTimes(integration);
}

void ZTActionCenter::postAllTimes(const std::shared_ptr<ZTIntegration> &integration)
{
    // Null accounts and accounts that cannot post are passed over here, which lets the overload
    // above hand on every account unchecked.
    if (!integration || !integration->canPostTime())
        return;
    for (const auto &project : integration->projectsWithNonZeroTime())
        project->postTime();
}

// Seconds become hours by floating-point division, so 5400 gives 1.5. Without a stored price the
// entry has 0, and without a time log entry its notes are empty.
ZTActionCenter::BrixaTimeEntry ZTActionCenter::brixaTimeEntry(const ZTIntegrationProject &project)
{
    BrixaTimeEntry entry;
    entry.hourPrice = ZTPreferences::shared().real(ZTPreferenceKeys::HourPrice()).value_or(0.0);
    const auto last = project.lastTimeLogEntry();
    entry.notes = last ? last->text() : QString();
    entry.time = double(project.time()) / 3600.0;
    return entry;
}

void ZTActionCenter::sendTimeToBrixa2(const std::shared_ptr<ZTIntegrationProject> &project)
{
    if (!project)
        return;
    // The task field's text names the last unposted run, if there is one; the
    // notes carry it either way.
    if (m_hooks.commitTimeEntryText)
        m_hooks.commitTimeEntryText();
    if (!m_hooks.addBrixaInvoiceItem) {
        ZT_LOG(QStringLiteral("No Brixa hand-off to send the time to."));
        return;
    }
    // Built after the commit above, so that the last entry's text can already be the one just
    // typed.
    BrixaTimeEntry entry = brixaTimeEntry(*project);
    if (m_hooks.typedTimeEntryText) {
        // An empty field is still an answer and empties the notes; only std::nullopt keeps the
        // last entry's text.
        if (const std::optional<QString> typed = m_hooks.typedTimeEntryText())
            entry.notes = *typed;
    }
    m_hooks.addBrixaInvoiceItem(entry);
}

void ZTActionCenter::showReleaseNotes()
{
    if (!m_hooks.runReleaseNotesWindow) {
        ZT_LOG(QStringLiteral("No release notes window to run."));
        return;
    }
    m_hooks.runReleaseNotesWindow();
}
