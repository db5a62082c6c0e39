#pragma once

#include "ztcore/ZTAlert.h"
#include "ztcore/ZTMenuItemTarget.h"

#include <memory>

class ZTAlertPopUp;
class ZTIntegrationProject;
class ZTMenu;

// A modal alert in which the user picks one project of any account from a
// pull-down accessory. The caller sets the texts and buttons; the first button
// confirms. Choosing only records the choice: the current project stays.
class ZTProjectSelectionAlert : public ZTAlert, public ZTMenuItemTarget {
public:
    ZTProjectSelectionAlert();
    ~ZTProjectSelectionAlert() override;

    // The project chosen so far; a caller may preset it.
    std::shared_ptr<ZTIntegrationProject> selectedProject() const { return m_selectedProject; }
    void setSelectedProject(std::shared_ptr<ZTIntegrationProject> project)
    {
        m_selectedProject = std::move(project);
    }

    // Runs the alert; the chosen project when the first button confirms it,
    // else none.
    std::shared_ptr<ZTIntegrationProject> selectProject();

    // The pull-down's menu: a title item naming the chosen (or the current)
    // project, then the local projects and every account's tree.
    std::shared_ptr<ZTMenu> recreatedMenu();

    // ZTMenuItemTarget: the project items send "selectProject:".
    bool respondsToAction(const QString &action) const override;
    void performAction(const QString &action, ZTMenuItem &sender) override;

private:
    std::shared_ptr<ZTIntegrationProject> m_selectedProject;
    std::shared_ptr<ZTAlertPopUp> m_popUp;
    // Menu items hold this handle weakly; it never owns the alert.
    std::shared_ptr<ZTMenuItemTarget> m_menuTarget;
};
