/*
 * Keeps an alert pop-up's menu and selection in step and reports changes through a single handler.
 * The selection is held as an item, not an index, so it survives a new menu that still contains
 * that item.
 */
#include "ZTAlertPopUp.h"

#include "ZTMenu.h"
#include "ZTMenuItem.h"

ZTAlertPopUp::ZTAlertPopUp(bool pullsDown)
    : m_pullsDown(pullsDown)
    , m_menu(std::make_shared<ZTMenu>())
{
}

void ZTAlertPopUp::setTitle(const QString &title)
{
    m_title = title;
    changed();
}

void ZTAlertPopUp::setMenu(std::shared_ptr<ZTMenu> menu)
{
    // A null menu becomes an empty one, so the other methods use m_menu unchecked.
    m_menu = menu ? std::move(menu) : std::make_shared<ZTMenu>();
    if (m_selectedItem && !m_menu->containsItem(m_selectedItem))
        m_selectedItem.reset();
    changed();
}

int ZTAlertPopUp::indexOfSelectedItem() const
{
    return m_selectedItem ? m_menu->indexOfItem(m_selectedItem) : -1;
}

void ZTAlertPopUp::selectItemAtIndex(int index)
{
    m_selectedItem = m_menu->itemAtIndex(index);
    changed();
}

void ZTAlertPopUp::selectItem(const std::shared_ptr<ZTMenuItem> &item)
{
    m_selectedItem = item && m_menu->containsItem(item) ? item : nullptr;
    changed();
}

void ZTAlertPopUp::chooseItem(const std::shared_ptr<ZTMenuItem> &item)
{
    if (!item || !m_menu->containsItem(item))
        return;
    // Selected before the action runs, so a selection the action makes itself is the one that
    // stays.
    if (!m_pullsDown)
        selectItem(item);
    // Keeps the item alive while its action replaces the menu that holds it.
    const std::shared_ptr<ZTMenuItem> chosen = item;
    chosen->perform();
}

void ZTAlertPopUp::changed()
{
    if (m_changeHandler)
        m_changeHandler();
}
