#pragma once

#include "core/ZTMenuManager.h"

#include "ztcore/ZTMenuItemTarget.h"
#include "ztcore/ZTNotificationCenter.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QPushButton;
class QToolButton;
class ZTIntegrationProject;
class ZTMenu;
class ZTTimeTransfer;

// A modal window that moves or copies time between the current project and one
// picked from a menu listing every project. Moving takes the amount off the
// source and adds it to the target; copying only adds it.
// A transfer between a project and itself, or of more time than the source
// holds, is refused with an alert.
class ZTTimeMoverWindowController : public QDialog, public ZTMenuItemTarget {
    Q_OBJECT

public:
    explicit ZTTimeMoverWindowController(QWidget *parent = nullptr);
    ~ZTTimeMoverWindowController() override;

    // Runs the whole dialogue and performs the transfer: the menus' hook.
    static void run(ZTTimeAction action, ZTTimeActionDirection direction);
    // Runs the window modally, then performs the transfer when confirmed.
    void changeTime(ZTTimeAction action, ZTTimeActionDirection direction);

    ZTTimeAction action() const { return m_action; }
    void setAction(ZTTimeAction action) { m_action = action; }
    ZTTimeActionDirection direction() const { return m_direction; }
    void setDirection(ZTTimeActionDirection direction) { m_direction = direction; }
    std::shared_ptr<ZTIntegrationProject> selectedProject() const { return m_selectedProject; }
    void setSelectedProject(std::shared_ptr<ZTIntegrationProject> project);

    QComboBox *hoursPopUpButton() const { return m_hours; }
    QComboBox *minutesPopUpButton() const { return m_minutes; }
    QComboBox *secondsPopUpButton() const { return m_seconds; }
    QToolButton *projectsPopUpButton() const { return m_projects; }
    QPushButton *confirmButton() const { return m_confirm; }

    // The projects menu: the local projects, a separator, every account.
    std::shared_ptr<ZTMenu> recreatedMenu();
    // Selects the source's whole time (at most 99:59:59).
    void selectAllTime();
    // The amount the pop-ups hold, in seconds.
    quint64 amount() const;
    // Moves or copies the amount between the current and the chosen project,
    // after checking both again; gives whether anything changed.
    bool transfer();

    // ZTMenuItemTarget: the project items send "selectProject:".
    bool respondsToAction(const QString &action) const override;
    void performAction(const QString &action, ZTMenuItem &sender) override;

private:
    void updateProjectsButton();
    // Says where the posted part of the time went before; true to go on.
    bool confirmPostedPart(const ZTTimeTransfer &transfer);

    QComboBox *m_hours = nullptr;
    QComboBox *m_minutes = nullptr;
    QComboBox *m_seconds = nullptr;
    QToolButton *m_projects = nullptr;
    QPushButton *m_confirm = nullptr;
    ZTTimeAction m_action = ZTTimeAction::move;
    ZTTimeActionDirection m_direction = ZTTimeActionDirection::fromCurrentProject;
    std::shared_ptr<ZTIntegrationProject> m_selectedProject;
    // Menu items hold this handle weakly; it never owns the window.
    std::shared_ptr<ZTMenuItemTarget> m_menuTarget;
    ZTNotificationObserver m_currentProjectObserver;
};
