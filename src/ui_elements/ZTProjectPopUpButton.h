#pragma once

#include "ZTPopUpButton.h"

#include "ztcore/ZTMenuItemTarget.h"
#include "ztcore/ZTNotificationCenter.h"

#include <memory>

class ZTIntegrationProject;

// The current-project pop-up of the timer window. It shows the current project's
// name and offers every project the user can time: the local projects, one
// submenu per account, "Add Account...". It is also the target of the project
// items of every project menu, so choosing a project anywhere ends up here.
//
// Its menu is built from the model before every opening and whenever an
// account's projects change; its title and tool tip come from the integration
// center whenever they are shown.
class ZTProjectPopUpButton : public ZTPopUpButton, public ZTMenuItemTarget {
    Q_OBJECT

public:
    explicit ZTProjectPopUpButton(QWidget *parent = nullptr);
    ~ZTProjectPopUpButton() override;

    QString title() const;
    QString toolTipText() const;

    // The handle menu items keep of this button; it expires with the button, so
    // an item outliving the window does nothing.
    std::weak_ptr<ZTMenuItemTarget> menuTarget() const { return m_menuTarget; }

    // A fresh menu model of all projects.
    std::shared_ptr<ZTMenu> recreatedMenu();
    void refillProjectMenu();

    // Actions of the project menus. Adding and editing accounts and managing the
    // local projects go to the application's popovers.
    void selectProject(ZTMenuItem &item);
    void postTimeForProject(ZTMenuItem &item);
    void removeProject(ZTMenuItem &item);
    void editAccount(ZTMenuItem &item);
    void removeAccount(ZTMenuItem &item);

    // ZTMenuItemTarget
    bool respondsToAction(const QString &action) const override;
    void performAction(const QString &action, ZTMenuItem &sender) override;

    // Whether the project is still a node of a tree the program shows: a sync may
    // have dropped it, or its account may be gone, while a menu held its item.
    static bool isInProjectTree(const std::shared_ptr<ZTIntegrationProject> &project);

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The menu of all projects as it stands when a menu is built from it.
    std::shared_ptr<ZTMenu> projectMenu();

    std::shared_ptr<ZTMenuItemTarget> m_menuTarget;
    ZTNotificationObserver m_projectsObserver;
    ZTNotificationObserver m_currentProjectObserver;
};
