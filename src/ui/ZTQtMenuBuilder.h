#pragma once

#include <memory>

class QAction;
class QMenu;
class QWidget;
class ZTMenu;

// Builds Qt menus from menu models. A built menu keeps its model alive; choosing
// an action performs its item. Alternate items stand in for the item before them
// while their modifier keys are held (Alt for the platform's Option).
class ZTQtMenuBuilder {
public:
    // A new menu showing the model.
    static QMenu *buildMenu(const std::shared_ptr<ZTMenu> &menu, QWidget *parent = nullptr);
    // Replaces the actions of an existing menu (a tray menu rebuilt before it opens).
    static void populate(QMenu *target, const std::shared_ptr<ZTMenu> &menu);
};
