#pragma once

#include <QDialog>

#include <memory>
#include <optional>

class QLineEdit;
class ZTIntegrationProject;

// A small modal window in which the user types a project's time as hours,
// minutes and seconds. Setting it moves the running timer at once, records a
// time-set entry in the project's log, stores the time and announces it.
class ZTTimeEditorWindowController : public QDialog {
    Q_OBJECT

public:
    explicit ZTTimeEditorWindowController(
        std::shared_ptr<ZTIntegrationProject> project, QWidget *parent = nullptr);
    ~ZTTimeEditorWindowController() override;

    // Fills the fields from the running time and runs the window modally.
    void editTime();
    // Fills the fields from the running time (editTime() does this first).
    void fillFields();

    QLineEdit *hoursField() const { return m_hours; }
    QLineEdit *minutesField() const { return m_minutes; }
    QLineEdit *secondsField() const { return m_seconds; }

    // The time the fields hold: each truncated to a whole number, text that is
    // no number as 0. None for a negative field or a total beyond the range.
    static std::optional<quint64> timeFromFields(
        const QString &hours, const QString &minutes, const QString &seconds);

    // The confirming button: false (with a beep) when the fields hold no time.
    bool timeEditingDone();

protected:
    // Up and down step the focused field (never below 0); left and right move
    // between the fields without wrapping around.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::shared_ptr<ZTIntegrationProject> m_project;
    QLineEdit *m_hours = nullptr;
    QLineEdit *m_minutes = nullptr;
    QLineEdit *m_seconds = nullptr;
};
