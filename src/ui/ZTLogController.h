#pragma once

#include "ztcore/ZTNotificationCenter.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QLineEdit;
class QWidget;
class ZTLogEntry;

// Turns every run of the timer into a time log entry on the project that was
// current while it ran, with the text of the current-task field, and refills
// that field from a project's last timed run when the project becomes current.
//
// The heart beat reports a stop before it stores the time into the project and
// posts it automatically, so the entry is in the project's log when posting
// reads it.
class ZTLogController : public QObject {
    Q_OBJECT

public:
    // Takes its controls from the form: the current-task field "_currentTaskNameField".
    explicit ZTLogController(QWidget *form, QObject *parent = nullptr);
    ~ZTLogController() override;

    QLineEdit *currentTaskNameField() const;
    // The entry of the run most recently started; after a stop, the closed entry.
    std::shared_ptr<ZTLogEntry> currentLogEntry() const { return m_currentLogEntry; }
    void setCurrentLogEntry(std::shared_ptr<ZTLogEntry> entry)
    {
        m_currentLogEntry = std::move(entry);
    }

private:
    void heartBeatStateChanged();
    void currentProjectChanged();

    QPointer<QWidget> m_form;
    std::shared_ptr<ZTLogEntry> m_currentLogEntry;
    std::vector<ZTNotificationObserver> m_observers;
};
