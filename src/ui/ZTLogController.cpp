#include "ZTLogController.h"

#include "ZTMainThreadObserver.h"
#include "ZTOutlet.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "core/log_entries/ZTTimeLogEntry.h"
#include "ui_elements/ZTLogSwitchButton.h"

#include "ztcore/ZTAlert.h"
#include "ztcore/ZTClock.h"
#include "ztcore/ZTLocalTimeCache.h"
#include "ztcore/ZTTime.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

ZTLogController::SavePanel &savePanel()
{
    static ZTLogController::SavePanel panel;
    return panel;
}

// Seconds the period reaches back beyond the start of today.
double extraSpan(int segment)
{
    switch (segment) {
    case ZTLogController::lastMonth:
        return 29 * ZTTimeInterval::day;
    case ZTLogController::lastWeek:
        return 6 * ZTTimeInterval::day;
    default:
        return 0;
    }
}

// A run's length: the seconds counted while it ran, or, for a run stored without
// them, from its dates; a stop before its start (the clock was set back) counts 0.
double closedRunSeconds(const ZTTimeLogEntry &entry, ZTLocalTimeCache &localTimes)
{
    const auto stop = entry.stopDate();
    if (!stop)
        return 0;
    if (const auto counted = entry.countedSeconds())
        return double(*counted);
    const qint64 msecs =
        localTimes.msecsSinceEpoch(*stop) - localTimes.msecsSinceEpoch(entry.startDate());
    return msecs > 0 ? double(msecs) / 1000.0 : 0.0;
}

// The period's window around now, worked out once for a whole log.
class PeriodWindow {
public:
    PeriodWindow(int segment, const QDateTime &now)
        : m_now(now.toMSecsSinceEpoch())
        , m_seconds(double(ZTTime::startOfDay(now).msecsTo(now)) / 1000.0 + extraSpan(segment))
    {
    }

    bool contains(const QDateTime &date)
    {
        const double distance =
            std::abs(double(m_localTimes.msecsSinceEpoch(date) - m_now) / 1000.0);
        return m_seconds > distance;
    }

private:
    qint64 m_now;
    double m_seconds;
    ZTLocalTimeCache m_localTimes;
};

QList<std::shared_ptr<ZTLogEntry>> entriesInWindow(
    const std::shared_ptr<ZTIntegrationProject> &project, PeriodWindow &window)
{
    QList<std::shared_ptr<ZTLogEntry>> result;
    if (!project)
        return result;
    // Copies taken under the project's field lock, which a merge never holds
    // while it waits for this thread.
    for (const auto &entry : project->logEntries()) {
        if (entry && window.contains(entry->date()))
            result.append(entry);
    }
    for (const auto &subproject : project->subprojects())
        result.append(entriesInWindow(subproject, window));
    return result;
}

QString lineOf(const ZTLogEntry &entry)
{
    if (dynamic_cast<const ZTTimeLogEntry *>(&entry))
        return entry.entryDescription(entry.text().isEmpty());
    return entry.text();
}

// Names and comments come from remote services: a cell a spreadsheet would
// take for a formula is written as text.
QString spreadsheetSafe(QString text)
{
    if (text.isEmpty())
        return text;
    switch (text.at(0).unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
    case u'\r':
        return QLatin1Char('\'') + text;
    default:
        return text;
    }
}

} // namespace

ZTLogController::ZTLogController(QWidget *form, QObject *parent)
    : QObject(parent)
    , m_form(form)
{
    QPlainTextEdit *view = logTextView();
    view->setReadOnly(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Highlight, Qt::black);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    view->setPalette(palette);
    connect(timePeriodControl(), &ZTLogSwitchButton::selectedSegmentChanged, this,
        &ZTLogController::timePeriodChanged);

    m_observers.push_back(ZTMainThreadObserver::observe(
        this, ZTHeartBeatStateDidChangeNotification, [this] { heartBeatStateChanged(); }));
    m_observers.push_back(
        ZTMainThreadObserver::observe(this, ZTIntegrationCenterCurrentProjectDidChangeNotification,
            [this] { currentProjectChanged(); }));
    m_observers.push_back(ZTMainThreadObserver::observe(
        this, ZTIntegrationProjectTimeDidChangeNotification, [this] { setNeedsReload(); }));
    m_observers.push_back(ZTMainThreadObserver::observe(
        this, ZTIntegrationProjectTimeDidResetNotification, [this] { setNeedsReload(); }));
    // Entries come and change outside the timer's runs too: a post dates a run,
    // the task text is committed, the time windows log what they did.
    m_observers.push_back(ZTMainThreadObserver::observe(
        this, ZTIntegrationProjectLogDidChangeNotification, [this] { setNeedsReload(); }));
    reloadLog();
    // The project restored at launch fills the field as a later change would.
    fillCurrentTaskNameField();
}

ZTLogController::~ZTLogController() = default;

QLineEdit *ZTLogController::currentTaskNameField() const
{
    if (!m_form)
        ZT_FATAL_ERROR(QStringLiteral("The log controller outlived its form"));
    return ZTOutlet::require<QLineEdit>(*m_form, QStringLiteral("_currentTaskNameField"));
}

QPlainTextEdit *ZTLogController::logTextView() const
{
    if (!m_form)
        ZT_FATAL_ERROR(QStringLiteral("The log controller outlived its form"));
    return ZTOutlet::require<QPlainTextEdit>(*m_form, QStringLiteral("_logTextView"));
}

ZTLogSwitchButton *ZTLogController::timePeriodControl() const
{
    if (!m_form)
        ZT_FATAL_ERROR(QStringLiteral("The log controller outlived its form"));
    return ZTOutlet::require<ZTLogSwitchButton>(*m_form, QStringLiteral("_timePeriodControl"));
}

int ZTLogController::selectedSegment() const
{
    return timePeriodControl()->selectedSegment();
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
        m_secondsMovedBack = 0;
        setNeedsReload();
        return;
    }

    const auto entry = std::dynamic_pointer_cast<ZTTimeLogEntry>(m_currentLogEntry);
    // Closed already: a run is added to its project once.
    if (!entry || entry->stopDate())
        return;
    entry->setStopDate(ZTClock::now());
    // What the timer counted, kept beside the dates: those are stored in whole
    // seconds, and a time set by hand during the run moves no date.
    const quint64 counted = heartBeat.runSeconds();
    entry->setCountedSeconds(counted > m_secondsMovedBack ? counted - m_secondsMovedBack : 0);
    entry->setText(currentTaskNameField()->text());
    if (const auto project = center.currentProject()) {
        // Appended under the project's own lock; the time is set after it is
        // released, since setting it may save the account.
        project->addLogEntry(entry);
        project->setTime(heartBeat.currentTime());
    }
    setNeedsReload();
}

std::shared_ptr<ZTTimeLogEntry> ZTLogController::runningEntry() const
{
    auto entry = std::dynamic_pointer_cast<ZTTimeLogEntry>(m_currentLogEntry);
    if (!entry || entry->stopDate() || !ZTHeartBeat::sharedHeartBeat().isBeating())
        return nullptr;
    return entry;
}

void ZTLogController::currentProjectChanged()
{
    // The receipt and the export show the same project's runs.
    setNeedsReload();
    fillCurrentTaskNameField();
}

void ZTLogController::fillCurrentTaskNameField()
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

void ZTLogController::timerWasMovedBack(quint64 seconds)
{
    const auto entry = std::dynamic_pointer_cast<ZTTimeLogEntry>(m_currentLogEntry);
    if (!entry || seconds == 0)
        return;
    const QDateTime end = entry->stopDate().value_or(ZTClock::now());
    const QDateTime start =
        entry->startDate().addSecs(qint64(qMin<quint64>(seconds, quint64(INT64_MAX))));
    entry->setStartDate(qMin(start, end));
    // The seconds counted lose the same: those of a closed run at once, those of
    // the run under way when it stops.
    if (const auto counted = entry->countedSeconds())
        entry->setCountedSeconds(*counted > seconds ? *counted - seconds : 0);
    else if (!entry->stopDate())
        m_secondsMovedBack += seconds;
    setNeedsReload();
}

void ZTLogController::setNeedsReload()
{
    if (m_reloadScheduled)
        return;
    m_reloadScheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (m_reloadScheduled)
            reloadLog();
    });
}

void ZTLogController::reloadLog()
{
    m_reloadScheduled = false;
    if (!m_form)
        return;
    logTextView()->setPlainText(logText(ZTIntegrationCenter::shared().currentProject(),
        selectedSegment(), m_currentLogEntry, ZTClock::now()));
}

void ZTLogController::timePeriodChanged()
{
    reloadLog();
}

bool ZTLogController::isInTimePeriod(const QDateTime &date, int segment, const QDateTime &now)
{
    return PeriodWindow(segment, now).contains(date);
}

QList<std::shared_ptr<ZTLogEntry>> ZTLogController::logsInTimePeriodFromProject(
    const std::shared_ptr<ZTIntegrationProject> &project, int segment, const QDateTime &now)
{
    PeriodWindow window(segment, now);
    return entriesInWindow(project, window);
}

QString ZTLogController::logText(const std::shared_ptr<ZTIntegrationProject> &project, int segment,
    const std::shared_ptr<ZTLogEntry> &openEntry, const QDateTime &now, const QLocale &locale)
{
    QString date = locale.toString(now.date(), QLocale::ShortFormat);
    date.replace(QLatin1Char('/'), QLatin1Char('-'));
    date.replace(QLatin1Char('.'), QLatin1Char('-'));

    QString text = ZTLocalized(QStringLiteral("TODAY: %@"), {date});
    text += QLatin1Char('\n') + QString(43, QLatin1Char('-')) + QLatin1Char('\n');

    const auto entries = logsInTimePeriodFromProject(project, segment, now);
    ZTLocalTimeCache localTimes;
    double total = 0;
    for (const auto &entry : entries) {
        text += lineOf(*entry) + QLatin1Char('\n');
        if (const auto *run = dynamic_cast<const ZTTimeLogEntry *>(entry.get()))
            total += closedRunSeconds(*run, localTimes);
    }
    if (openEntry) {
        const auto *run = dynamic_cast<const ZTTimeLogEntry *>(openEntry.get());
        const bool closed = run && run->stopDate();
        if (!closed && !openEntry->text().isEmpty())
            text += lineOf(*openEntry) + QLatin1Char('\n');
    }
    if (entries.isEmpty())
        text += ZTLocalized(QStringLiteral("NO ENTRIES YET")) + QLatin1Char('\n');

    const QString totalLine =
        ZTLocalized(QStringLiteral("TOTAL: %@"), {timeStringForTimeInterval(total)});
    text += QString(totalLine.size(), QLatin1Char('-')) + QLatin1Char('\n') + totalLine;
    return text;
}

QString ZTLogController::timeStringForTimeInterval(double seconds)
{
    // Checked before the conversion: NaN and values below zero are 0.
    quint64 t = 0;
    if (seconds >= 1.0)
        t = seconds >= 18446744073709551615.0 ? std::numeric_limits<quint64>::max()
                                              : quint64(seconds);
    const quint64 hours = t / 3600;
    const quint64 minutes = (t % 3600) / 60;
    const quint64 secs = t % 60;
    if (hours >= 1)
        return ZTLocalized(QStringLiteral("%i HOURS %i MINUTES"),
            {QString::number(hours), QString::number(minutes)});
    if (minutes >= 1)
        return ZTLocalized(QStringLiteral("%i MINUTES %i SECONDS"),
            {QString::number(minutes), QString::number(secs)});
    return ZTLocalized(QStringLiteral("%i SECONDS"), {QString::number(secs)});
}

ZTCSVDocument ZTLogController::csvDocument(const QList<std::shared_ptr<ZTLogEntry>> &entries)
{
    ZTCSVDocument document;
    document.setColumnNames({QStringLiteral("Start"), QStringLiteral("Stop"),
        QStringLiteral("Comment"), QStringLiteral("Project Path"), QStringLiteral("Project Name")});
    // Made while the file is written, a row at a time: a long log is never held
    // whole as text.
    document.setRowProducer([entries](const ZTCSVDocument::RowSink &addRow) {
        // A log's runs mostly share a few projects: their texts are made once,
        // and the row's values are set in place.
        const ZTIntegrationProject *lastProject = nullptr;
        QVariant row[5];
        for (const auto &entry : entries) {
            const auto *run = dynamic_cast<const ZTTimeLogEntry *>(entry.get());
            if (!run)
                continue;
            const auto project = run->project();
            if (project.get() != lastProject) {
                lastProject = project.get();
                row[3] =
                    project ? QVariant(spreadsheetSafe(project->fullProjectPath())) : QVariant();
                row[4] = project ? QVariant(spreadsheetSafe(project->name())) : QVariant();
            }
            const QDateTime start = run->startDate();
            row[0].setValue(start);
            // The stop the drawer shows: the seconds the timer counted give the
            // run's length and the total, and may differ from its dates by one.
            if (const auto stop = run->stopDate())
                row[1].setValue(*stop);
            else
                row[1] = QVariant();
            row[2].setValue(spreadsheetSafe(run->text()));
            addRow(row);
        }
    });
    return document;
}

void ZTLogController::setSavePanelForTesting(SavePanel panel)
{
    savePanel() = std::move(panel);
}

void ZTLogController::exportToCSV()
{
    const auto entries = logsInTimePeriodFromProject(
        ZTIntegrationCenter::shared().currentProject(), selectedSegment(), ZTClock::now());
    const ZTCSVDocument document = csvDocument(entries);

    // In the user's documents, not wherever the program happened to be started from.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QString proposedPath = QDir(folder).filePath(QStringLiteral("Vek Log.csv"));
    std::optional<QString> path;
    if (savePanel()) {
        path = savePanel()(proposedPath);
    } else {
        const QString chosen = QFileDialog::getSaveFileName(
            m_form, QString(), proposedPath, ZTLocalized(QStringLiteral("CSV files (*.csv)")));
        if (!chosen.isEmpty())
            path = chosen;
    }
    if (!path)
        return;
    if (const auto written = document.write(*path); !written) {
        ZTAlert alert;
        alert.setMessageText(ZTLocalized(QStringLiteral("The log could not be exported.")));
        alert.setInformativeText(written.errorString);
        alert.addOKButton();
        alert.runModal();
    }
}

qsizetype ZTLogController::clearEntriesInTimePeriodFromProject(
    const std::shared_ptr<ZTIntegrationProject> &project, int segment, const QDateTime &now)
{
    if (!project)
        return 0;
    qsizetype removed = project->removeLogEntriesIf(
        [&](const ZTLogEntry &entry) { return isInTimePeriod(entry.date(), segment, now); });
    for (const auto &subproject : project->subprojects())
        removed += clearEntriesInTimePeriodFromProject(subproject, segment, now);
    return removed;
}

void ZTLogController::clear()
{
    const int segment = selectedSegment();
    ZTAlert alert;
    alert.setMessageText(ZTLocalized(QStringLiteral("Clear the log?")));
    const QString period = segment == lastMonth ? ZTLocalized(QStringLiteral("of the last 30 days"))
        : segment == lastWeek                   ? ZTLocalized(QStringLiteral("of the last 7 days"))
                                                : ZTLocalized(QStringLiteral("of today"));
    alert.setInformativeText(ZTLocalized(
        QStringLiteral("The log entries %@ will be removed from every project of every account. "
                       "The tracked time stays as it is."),
        {period}));
    alert.addButton(ZTLocalized(QStringLiteral("Cancel")));
    const int remove = alert.addButton(ZTLocalized(QStringLiteral("Remove")));
    if (alert.runModal() != remove)
        return;

    QList<ZTIntegrationPtr> integrations;
    if (const auto local = ZTIntegrationCenter::localIntegration())
        integrations.append(local);
    for (const auto &integration : ZTIntegrationCenter::shared().integrations()) {
        if (!integrations.contains(integration))
            integrations.append(integration);
    }
    const QDateTime now = ZTClock::now();
    for (const auto &integration : integrations) {
        qsizetype removed = 0;
        for (const auto &project : integration->availableProjects())
            removed += clearEntriesInTimePeriodFromProject(project, segment, now);
        // Saved at once, so cleared entries do not come back after a restart.
        if (removed > 0)
            integration->save();
    }
    reloadLog();
}
