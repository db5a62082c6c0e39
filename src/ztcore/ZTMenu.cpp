#include "ZTMenu.h"

#include "ZTMenuItem.h"

ZTMenu::ZTMenu(QString title)
    : m_title(std::move(title))
{
}

std::shared_ptr<ZTMenuItem> ZTMenu::itemAtIndex(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

int ZTMenu::indexOfItem(const std::shared_ptr<ZTMenuItem> &item) const
{
    return int(m_items.indexOf(item));
}

void ZTMenu::addItem(std::shared_ptr<ZTMenuItem> item)
{
    if (item)
        m_items.append(std::move(item));
}

void ZTMenu::addItems(const QList<std::shared_ptr<ZTMenuItem>> &items)
{
    for (const auto &item : items)
        addItem(item);
}

std::shared_ptr<ZTMenuItem> ZTMenu::itemWithTag(int tag) const
{
    for (const auto &item : m_items) {
        if (item->tag() == tag)
            return item;
    }
    return nullptr;
}

std::shared_ptr<ZTMenuItem> ZTMenu::itemWithTitle(const QString &title) const
{
    for (const auto &item : m_items) {
        if (!item->isSeparatorItem() && item->title() == title)
            return item;
    }
    return nullptr;
}

std::shared_ptr<ZTMenuItem> ZTMenu::itemAtPath(const QStringList &titles) const
{
    const ZTMenu *menu = this;
    std::shared_ptr<ZTMenuItem> item;
    for (const QString &title : titles) {
        if (!menu)
            return nullptr;
        item = menu->itemWithTitle(title);
        if (!item)
            return nullptr;
        menu = item->submenu().get();
    }
    return item;
}

bool ZTMenu::containsItem(const std::shared_ptr<ZTMenuItem> &item) const
{
    for (const auto &candidate : m_items) {
        if (candidate == item || (candidate->submenu() && candidate->submenu()->containsItem(item)))
            return true;
    }
    return false;
}

bool ZTMenu::isItemEnabled(const ZTMenuItem &item) const
{
    if (!item.isEnabled() || item.isSeparatorItem())
        return false;
    return !m_autoenablesItems || item.isActionable();
}
