/*
 * Builds the items of a menu level when they are first needed and keeps them until the level's
 * revision moves. Readers go through items(), which has build() fill an unbuilt lazy level by way
 * of buildItems(). build() also stores the revision, and refresh() compares it with
 * levelRevision() to decide on a rebuild. Building happens inside const methods, so the items,
 * revision and built flag are mutable state that no lock guards.
 */
#include "ZTMenu.h"

#include "ZTMenuItem.h"

namespace {

// A lazy level built by closures.
class ZTClosureMenu : public ZTMenu {
public:
    // The base is initialized first, so bool(revision) is read before the closure is moved into
    // m_revision.
    ZTClosureMenu(QString title, ItemBuilder builder, RevisionReader revision,
        std::weak_ptr<const void> source)
        : ZTMenu(std::move(title), std::move(source), bool(revision))
        , m_builder(std::move(builder))
        , m_revision(std::move(revision))
    {
    }

protected:
    QList<std::shared_ptr<ZTMenuItem>> buildItems() const override
    {
        return m_builder ? m_builder() : QList<std::shared_ptr<ZTMenuItem>>();
    }
    // An empty std::function would throw here. The base calls this only when hasRevision() holds,
    // which needs a revision closure.
    quint64 levelRevision() const override { return m_revision(); }

private:
    ItemBuilder m_builder;
    RevisionReader m_revision;
};

} // namespace

ZTMenu::ZTMenu(QString title)
    : m_title(std::move(title))
{
}

ZTMenu::ZTMenu(QString title, std::weak_ptr<const void> source, bool hasRevision)
    : m_title(std::move(title))
    , m_source(std::move(source))
    , m_lazy(true)
    , m_hasRevision(hasRevision)
{
}

ZTMenu::~ZTMenu() = default;

std::shared_ptr<ZTMenu> ZTMenu::lazy(
    QString title, ItemBuilder builder, RevisionReader revision, std::weak_ptr<const void> source)
{
    // Without a builder the result is a plain menu, and the revision and source are dropped.
    if (!builder)
        return std::make_shared<ZTMenu>(std::move(title));
    return std::make_shared<ZTClosureMenu>(
        std::move(title), std::move(builder), std::move(revision), std::move(source));
}

void ZTMenu::build() const
{
    // The revision is read first: a change while building shows as a later one.
    m_builtRevision = hasRevision() ? levelRevision() : 0;
    // Set before buildItems() runs, so a builder that asks this menu for its items gets the empty
    // list instead of starting another build.
    m_built = true;
    m_items.clear();
    m_items = buildItems();
    // Null items are dropped here and in addItem(), because the searches dereference items
    // unchecked.
    m_items.removeIf([](const std::shared_ptr<ZTMenuItem> &item) { return !item; });
}

const QList<std::shared_ptr<ZTMenuItem>> &ZTMenu::items() const
{
    if (!isBuilt())
        build();
    return m_items;
}

bool ZTMenu::isCurrent() const
{
    // An unbuilt level counts as current, since its first use reads the present state. Without a
    // revision nothing can show a change, so such a level is not rebuilt.
    return !m_built || !hasRevision() || levelRevision() == m_builtRevision;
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
    // Two missing sources would compare equal, so a live one is required. Built at revision 7,
    // with the fresh model at 7 but this level now at 8, the answer is false.
    return m_built && hasRevision() && fresh.hasRevision() && source() && source() == fresh.source()
        && fresh.levelRevision() == m_builtRevision && isCurrent();
}

void ZTMenu::removeAllItems()
{
    m_items.clear();
    // What the level was built from no longer counts: it is a plain menu now.
    m_lazy = false;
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
    // Called for its effect: a lazy level must be built first, or the later build would clear the
    // added item. A rebuild by refresh() still drops it.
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
        // A null submenu ends the walk only if another title follows, so the last item may be a
        // leaf. Each step may build a lazy level, and an empty path gives null.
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
