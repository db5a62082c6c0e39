#pragma once

#include <QString>

#include <functional>
#include <memory>

class ZTMenu;
class ZTMenuItem;

// The pop-up button an alert shows as its accessory. A pop-up offers its items
// and keeps the chosen one selected; a pull-down shows its title and opens its
// menu, whose first item is the title item and no choice. Choosing an item runs
// its action; the action may change the title, the menu or the selection while
// the alert is up, and the alert follows.
class ZTAlertPopUp {
public:
    explicit ZTAlertPopUp(bool pullsDown = false);

    bool pullsDown() const { return m_pullsDown; }

    const QString &title() const { return m_title; }
    void setTitle(const QString &title);

    const std::shared_ptr<ZTMenu> &menu() const { return m_menu; }
    void setMenu(std::shared_ptr<ZTMenu> menu);

    // -1 when nothing, or an item inside a submenu, is selected.
    int indexOfSelectedItem() const;
    void selectItemAtIndex(int index);
    void selectItem(const std::shared_ptr<ZTMenuItem> &item);
    std::shared_ptr<ZTMenuItem> selectedItem() const { return m_selectedItem; }

    // The user chose the item: select it and run its action.
    void chooseItem(const std::shared_ptr<ZTMenuItem> &item);

    // Told after every change, so that a dialog on screen shows it.
    void setChangeHandler(std::function<void()> handler) { m_changeHandler = std::move(handler); }

private:
    void changed();

    bool m_pullsDown;
    QString m_title;
    std::shared_ptr<ZTMenu> m_menu;
    std::shared_ptr<ZTMenuItem> m_selectedItem;
    std::function<void()> m_changeHandler;
};
