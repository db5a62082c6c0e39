#pragma once

#include <QDialog>

#include <memory>
#include <optional>

class QComboBox;
class ZTIntegrationProject;

// A small modal window that rounds a project's time to a whole multiple of a
// chosen duration in a chosen direction, records the change as a time-set
// entry, stores the rounded time and announces it. The heart beat follows the
// announcement by itself.
class ZTTimeRoundingWindowController : public QDialog {
    Q_OBJECT

public:
    explicit ZTTimeRoundingWindowController(
        std::shared_ptr<ZTIntegrationProject> project, QWidget *parent = nullptr);
    ~ZTTimeRoundingWindowController() override;

    // Runs the window for the project, modally: the action centre's hook.
    static void runForProject(const std::shared_ptr<ZTIntegrationProject> &project);
    // Runs the window modally; returns when it is done or cancelled.
    void roundTime();

    QComboBox *directionPopUpButton() const { return m_direction; }
    QComboBox *durationPopUpButton() const { return m_duration; }

    // The base in seconds of the duration item; none for an index out of the list.
    static std::optional<double> roundingBase(int durationIndex);
    // The time rounded, or none when the result is no storable number of seconds.
    static std::optional<quint64> roundedTime(quint64 time, int directionIndex, double base);

    // The confirming button: false when nothing could be done, and the window
    // stays open (no duration) or says why (the project is gone).
    bool timeRoundingDone();

private:
    std::shared_ptr<ZTIntegrationProject> m_project;
    QComboBox *m_direction = nullptr;
    QComboBox *m_duration = nullptr;
};
