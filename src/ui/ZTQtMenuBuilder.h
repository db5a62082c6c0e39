#pragma once

#include <QKeySequence>
#include <QString>
#include <Qt>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QWidget;
class ZTMenu;
class ZTMenuItem;

// Builds Qt menus from menu models. A built menu keeps its model alive; choosing
// an action performs its item. Alternate items stand in for the item before them
// while their modifier keys are held (Alt for the platform's Option).
class ZTQtMenuBuilder {
public:
    // A name from a service or the user as a menu or button title: each "&" is
    // doubled, so Qt shows it instead of taking it for a mnemonic marker.
    static QString escapedTitle(const QString &text);
    // The property of a built action that holds its item's tag, when it has one.
    static constexpr char tagProperty[] = "ztTag";
    // The first action of the menu whose item had the tag, or null.
    static QAction *actionWithTag(const QMenu *menu, int tag);
    // A new menu showing the model. A submenu is made when its item is first
    // hovered (its arrow shows before), filled when it is first about to show,
    // and filled again before showing only when its level changed. Filled
    // submenus of a previous menu whose levels are unchanged move over instead
    // of being built again. A menu the desktop draws gets its submenus at once.
    static QMenu *buildMenu(
        const std::shared_ptr<ZTMenu> &menu, QWidget *parent = nullptr, QMenu *previous = nullptr);
    // Replaces the actions of an existing menu (a tray menu rebuilt before it
    // opens), keeping the filled submenus of unchanged levels (of `previous`
    // when given, else of the target's own earlier build).
    static void populate(
        QMenu *target, const std::shared_ptr<ZTMenu> &menu, QMenu *previous = nullptr);
    // The submenu the action opens, made now if hovering has not made it yet;
    // null when it opens none.
    static QMenu *submenu(QAction *action);
    // Fills a built submenu now, as its showing would; nothing when it is filled
    // and its level unchanged.
    static void fillSubmenu(QMenu *menu);
    // How the held modifier keys are asked for, once per opening of a menu and
    // its submenus (a round trip to the display server); tests count the asks.
    // The keys that choose the item, as its menu shows them; empty without a
    // key equivalent.
    static QKeySequence keySequence(const ZTMenuItem &item);
    static void setHeldKeysReader(std::function<Qt::KeyboardModifiers()> reader);
};
