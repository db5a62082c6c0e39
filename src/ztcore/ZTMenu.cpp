#include "ZTMenu.h"

#include "ZTMenuItem.h"

ZTMenu::ZTMenu(QString title)
    : m_title(std::move(title))
{
}

std::shared_ptr<ZTMenu> ZTMenu::lazy(
    QString title, ItemBuilder builder, RevisionReader revision, std::weak_ptr<const void> source)
{
    auto menu = std::make_shared<ZTMenu>(std::move(title));
    menu->m_builder = std::move(builder);
    menu->m_revision = std::move(revision);
    menu->m_source = std::move(source);
    return menu;
}

void ZTMenu::build() const
{
    // The revision is read first: a change while building shows as a later one.
    m_builtRevision = m_revision ? m_revision() : 0;
    m_built = true;
    m_items.clear();
    for (auto &item : m_builder()) {
        if (item)
            m_items.append(std::move(item));
    }
}

const QList<std::shared_ptr<ZTMenuItem>> &ZTMenu::items() const
{
    if (!isBuilt())
        build();
    return m_items;
}

bool ZTMenu::isCurrent() const
{
    return !m_built || !m_revision || m_revision() == m_builtRevision;
}

bool ZTMenu::refresh()
{
    if (isCurrent())
        return false;
    build();
    return true;
}

bool ZTMenu::showsTheSameAs(const ZTMenu &fresh) const
{
    return m_built && m_revision && fresh.m_revision && source() && source() == fresh.source()
        && fresh.m_revision() == m_builtRevision && isCurrent();
}

void ZTMenu::removeAllItems()
{
    m_items.clear();
    m_builder = nullptr;
    m_revision = nullptr;
}

std::shared_ptr<ZTMenuItem> ZTMenu::itemAtIndex(int index) const
{
    const auto &all = items();
    return index >= 0 && index < all.size() ? all.at(index) : nullptr;
}

int ZTMenu::indexOfItem(const std::shared_ptr<ZTMenuItem> &item) const
{
    return int(items().indexOf(item));
}

void ZTMenu::addItem(std::shared_ptr<ZTMenuItem> item)
{
    items();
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
    for (const auto &item : items()) {
        if (item->tag() == tag)
            return item;
    }
    return nullptr;
}

std::shared_ptr<ZTMenuItem> ZTMenu::itemWithTitle(const QString &title) const
{
    for (const auto &item : items()) {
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
    // Items are made as their level is built: one never built holds none.
    if (!isBuilt())
        return false;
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
