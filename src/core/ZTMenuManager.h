#pragma once

#include <QList>

#include <memory>

class ZTMenu;
class ZTMenuItem;
class ZTMenuItemTarget;

// Builds the program's menus of timer and project commands, afresh from the
// state of the moment at every request; the caller owns what it gets. Items act
// on what was current when the menu was built. Main thread only.
class ZTMenuManager {
public:
    // Which groups of the application menu a caller wants.
    struct ApplicationMenuVisibility {
        bool showTimerActions = false;
        bool showRecentProjects = false;
        bool showAllProjects = false;
        bool showQuitItem = false;
    };

    static ZTMenuManager &shared();

    // The timer commands for the current project.
    std::shared_ptr<ZTMenu> actionMenu() const;
    std::shared_ptr<ZTMenu> applicationMenu(const ApplicationMenuVisibility &visibility) const;
    // One item per recent project, most recent first, or "No Recent Projects".
    QList<std::shared_ptr<ZTMenuItem>> recentProjectsMenuItems() const;

    // Answers the project items of every project menu ("selectProject:",
    // "_editAccount:", "manageVekProjects:"): the timer window's project pop-up.
    // Held weakly: with none, those items show disabled.
    void setProjectMenuTarget(const std::weak_ptr<ZTMenuItemTarget> &target);
    std::weak_ptr<ZTMenuItemTarget> projectMenuTarget() const { return m_projectMenuTarget; }

private:
    ZTMenuManager() = default;

    std::weak_ptr<ZTMenuItemTarget> m_projectMenuTarget;
};
