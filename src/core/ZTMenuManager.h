#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ZTIntegrationProject;
class ZTMenu;
class ZTMenuItem;
class ZTMenuItemTarget;

// Moving or copying time between the current project and another.
enum class ZTTimeAction { move = 0, copy = 1 };
enum class ZTTimeActionDirection { fromCurrentProject = 0, toCurrentProject = 1 };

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

    // What the menus need of the windows and the application, filled in by the
    // UI. An item whose hook is missing does nothing when chosen.
    struct Hooks {
        // The text in the timer window's task field, which a post of the current
        // project offers; none without the window.
        std::function<std::optional<QString>()> typedTimeEntryText;
        // Runs the time editor for the project, modally.
        std::function<void(const std::shared_ptr<ZTIntegrationProject> &)> editTime;
        // Runs the window that moves or copies time, modally; it takes the
        // current project itself.
        std::function<void(ZTTimeAction, ZTTimeActionDirection)> changeTime;
        std::function<void()> addIntegration;
        std::function<void()> showTimerWindow;
        std::function<void()> showAbout;
        std::function<void()> showHelp;
        std::function<void()> showPreferences;
        // The program's quit path, with its questions.
        std::function<void()> terminate;
        // The debug submenu, made anew for every menu.
        std::function<std::shared_ptr<ZTMenu>()> debugMenu;
        // Whether Brixa takes time entries; none means it does not.
        std::function<bool()> isBrixaIntegrable;
    };

    // Tags of application-menu items a menu may show through items of its own
    // that keep themselves current (the tray's start/stop and post-time items).
    enum ItemTag {
        startStopItemTag = 2131,
        currentProjectItemTag = 2132,
        postCurrentProjectTimeItemTag = 2133,
    };

    static ZTMenuManager &shared();

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    const Hooks &hooks() const { return m_hooks; }

    // The timer commands for the current project.
    std::shared_ptr<ZTMenu> actionMenu() const;
    // The menu of the tray item (all groups), the timer window's gear button
    // (only the quit item) and anything in between.
    std::shared_ptr<ZTMenu> applicationMenu(const ApplicationMenuVisibility &visibility) const;
    // The application menu with every group: the program's keys are those of
    // its items.
    std::shared_ptr<ZTMenu> mainMenu() const;
    // One item per recent project, most recent first, or "No Recent Projects".
    QList<std::shared_ptr<ZTMenuItem>> recentProjectsMenuItems() const;
    // The items of a menu that chooses one project for a window: "Projects" with
    // the local projects, a separator, then every account's tree, or a disabled
    // "No Accounts". Only project items, no account commands; they send
    // "selectProject:" to the target, and the selected project is marked.
    QList<std::shared_ptr<ZTMenuItem>> projectChoiceMenuItems(
        const std::shared_ptr<ZTMenuItemTarget> &target,
        const std::shared_ptr<ZTIntegrationProject> &selectedProject) const;

    // Answers the project items of every project menu ("selectProject:",
    // "_editAccount:", "manageVekProjects:"): the timer window's project pop-up.
    // Held weakly: with none, those items show disabled.
    void setProjectMenuTarget(const std::weak_ptr<ZTMenuItemTarget> &target);
    std::weak_ptr<ZTMenuItemTarget> projectMenuTarget() const { return m_projectMenuTarget; }

private:
    ZTMenuManager() = default;

    std::shared_ptr<ZTMenuItem> hookItem(
        const QString &key, std::function<void()> Hooks::*hook) const;
    std::shared_ptr<ZTMenuItem> editTimeItem(
        const std::shared_ptr<ZTIntegrationProject> &project) const;
    std::shared_ptr<ZTMenuItem> postTimeItem(
        const QString &key, const std::shared_ptr<ZTIntegrationProject> &project) const;

    std::weak_ptr<ZTMenuItemTarget> m_projectMenuTarget;
    Hooks m_hooks;
};
