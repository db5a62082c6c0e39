#pragma once

#include "ztcore/ZTCSVDocument.h"
#include "ztcore/ZTNotificationCenter.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QWidget;
class ZTIntegrationProject;
class ZTLogEntry;
class ZTLogSwitchButton;
class ZTTimeLogEntry;

// The log panel. Turns every run of the timer into a time log entry on the
// project that was current while it ran, with the text of the current-task
// field, and refills that field from a project's last timed run when the
// project becomes current. Shows the entries of the current project in the
// chosen period as a receipt with its total, clears them and exports them as
// CSV.
//
// The heart beat reports a stop before it stores the time into the project and
// posts it automatically, so the entry is in the project's log when posting
// reads it.
class ZTLogController : public QObject {
    Q_OBJECT

public:
    // The periods of the period control, by segment.
    enum Period { lastMonth = 0, lastWeek = 1, today = 2 };

    // Takes its controls from the form: the current-task field
    // "_currentTaskNameField", the text view "_logTextView" and the period
    // control "_timePeriodControl".
    explicit ZTLogController(QWidget *form, QObject *parent = nullptr);
    ~ZTLogController() override;

    QLineEdit *currentTaskNameField() const;
    QPlainTextEdit *logTextView() const;
    ZTLogSwitchButton *timePeriodControl() const;

    // The entry of the run most recently started; after a stop, the closed entry.
    std::shared_ptr<ZTLogEntry> currentLogEntry() const { return m_currentLogEntry; }
    void setCurrentLogEntry(std::shared_ptr<ZTLogEntry> entry)
    {
        m_currentLogEntry = std::move(entry);
    }
    // The entry of the run in progress, which joins its project's log at the
    // stop; none between runs.
    std::shared_ptr<ZTTimeLogEntry> runningEntry() const;

    // The timer was moved back by the seconds (idle time taken off): the run in
    // progress, or the one just closed, starts that much later, never after its end.
    void timerWasMovedBack(quint64 seconds);

    // Actions of the panel's controls.
    void clear();
    void exportToCSV();
    void timePeriodChanged();
    // Rebuilds the log text at once; notifications ask for it through
    // setNeedsReload(), which rebuilds once per turn of the event loop.
    void reloadLog();
    void setNeedsReload();

    // Whether an entry dated at the date lies in the period of the segment,
    // seen at now: its distance from now, either way, is below the seconds since
    // the start of today plus 29 days (segment 0), 6 days (segment 1) or nothing.
    static bool isInTimePeriod(const QDateTime &date, int segment, const QDateTime &now);
    // The project's entries in the period, then those of its subprojects, depth first.
    static QList<std::shared_ptr<ZTLogEntry>> logsInTimePeriodFromProject(
        const std::shared_ptr<ZTIntegrationProject> &project, int segment, const QDateTime &now);
    // The receipt: the date line, the entries' lines, the total of the closed runs.
    static QString logText(const std::shared_ptr<ZTIntegrationProject> &project, int segment,
        const std::shared_ptr<ZTLogEntry> &openEntry, const QDateTime &now,
        const QLocale &locale = QLocale());
    // "%i HOURS %i MINUTES", "%i MINUTES %i SECONDS" or "%i SECONDS"; below zero is 0.
    static QString timeStringForTimeInterval(double seconds);
    // The closed and open runs among the entries as CSV rows.
    static ZTCSVDocument csvDocument(const QList<std::shared_ptr<ZTLogEntry>> &entries);
    // Removes the period's entries from the project and its subprojects; gives
    // how many went.
    static qsizetype clearEntriesInTimePeriodFromProject(
        const std::shared_ptr<ZTIntegrationProject> &project, int segment, const QDateTime &now);

    // The file the export writes to; none when the user cancels. Tests replace
    // the save panel.
    using SavePanel = std::function<std::optional<QString>(const QString &proposedPath)>;
    static void setSavePanelForTesting(SavePanel panel);

private:
    void heartBeatStateChanged();
    void currentProjectChanged();
    void fillCurrentTaskNameField();
    int selectedSegment() const;

    QPointer<QWidget> m_form;
    std::shared_ptr<ZTLogEntry> m_currentLogEntry;
    std::vector<ZTNotificationObserver> m_observers;
    bool m_reloadScheduled = false;
    // Seconds the timer was moved back during the run under way.
    quint64 m_secondsMovedBack = 0;
};
