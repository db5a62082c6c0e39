#include "ZTLogController.h"

#include "ZTMainThreadObserver.h"
#include "ZTOutlet.h"

#include "core/ZTHeartBeat.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/log_entries/ZTTimeLogEntry.h"

#include "ztcore/ZTClock.h"

#include <QLineEdit>

ZTLogController::ZTLogController(QWidget *form, QObject *parent)
    : QObject(parent)
    , m_form(form)
{
    m_observers.push_back(ZTMainThreadObserver::observe(
        this, ZTHeartBeatStateDidChangeNotification, [this] { heartBeatStateChanged(); }));
    m_observers.push_back(
        ZTMainThreadObserver::observe(this, ZTIntegrationCenterCurrentProjectDidChangeNotification,
            [this] { currentProjectChanged(); }));
}

ZTLogController::~ZTLogController() = default;

QLineEdit *ZTLogController::currentTaskNameField() const
{
    if (!m_form)
        ZT_FATAL_ERROR(QStringLiteral("The log controller outlived its form"));
    return ZTOutlet::require<QLineEdit>(*m_form, QStringLiteral("_currentTaskNameField"));
}

void ZTLogController::heartBeatStateChanged()
{
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    if (heartBeat.isBeating()) {
        const auto project = center.currentProject();
        if (!project)
            return;
        // Held here until the stop; an entry that was never closed is dropped.
        auto entry = std::make_shared<ZTTimeLogEntry>(project);
        entry->setText(QString());
        m_currentLogEntry = entry;
        return;
    }

    const auto entry = std::dynamic_pointer_cast<ZTTimeLogEntry>(m_currentLogEntry);
    // Closed already: a run is added to its project once.
    if (!entry || entry->stopDate())
        return;
    entry->setStopDate(ZTClock::now());
    entry->setText(currentTaskNameField()->text());
    if (const auto project = center.currentProject()) {
        // Appended under the project's own lock; the time is set after it is
        // released, since setting it may save the account.
        project->addLogEntry(entry);
        project->setTime(heartBeat.currentTime());
    }
}

void ZTLogController::currentProjectChanged()
{
    const auto project = ZTIntegrationCenter::shared().currentProject();
    if (!project)
        return;
    // Only a timed run carries what the user worked on; a reset or time-set
    // entry's text would otherwise become the next run's text and work note.
    const auto entry = project->lastTimeLogEntry();
    if (!entry || entry->text().isEmpty())
        return;
    currentTaskNameField()->setText(entry->text());
}
