#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ZTMenuItem;

// An ordered list of menu items, the model from which the UI builds a menu.
//
// A lazy menu builds its items when they are first asked for, so a tree of
// thousands of projects costs only the levels the user opens. Its revision says
// what the level shows; when it moved, refresh() builds the items again. A kind
// of level made by the thousand (a project's subprojects) subclasses it and
// holds what it needs in one allocation, instead of two closures.
class ZTMenu {
public:
    using ItemBuilder = std::function<QList<std::shared_ptr<ZTMenuItem>>()>;
    using RevisionReader = std::function<quint64()>;

    explicit ZTMenu(QString title = {});
    virtual ~ZTMenu();
    ZTMenu(const ZTMenu &) = delete;
    ZTMenu &operator=(const ZTMenu &) = delete;
    // A menu whose items come from the builder on first use. The source is what
    // the level stands for (an account, a project): a UI keeps what it built for
    // an unchanged level of the same source.
    static std::shared_ptr<ZTMenu> lazy(QString title, ItemBuilder builder,
        RevisionReader revision = {}, std::weak_ptr<const void> source = {});

    const QString &title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }

    const QList<std::shared_ptr<ZTMenuItem>> &items() const;
    int numberOfItems() const { return int(items().size()); }
    std::shared_ptr<ZTMenuItem> itemAtIndex(int index) const;
    int indexOfItem(const std::shared_ptr<ZTMenuItem> &item) const;

    void addItem(std::shared_ptr<ZTMenuItem> item);
    void addItems(const QList<std::shared_ptr<ZTMenuItem>> &items);
    void removeAllItems();

    // Whether the items exist: always for a plain menu, after first use for a lazy one.
    bool isBuilt() const { return !m_lazy || m_built; }
    // Whether the built items still show what the level shows now.
    bool isCurrent() const;
    // Builds the items again when the level changed since; true when it did.
    bool refresh();
    std::shared_ptr<const void> source() const { return m_source.lock(); }
    // Whether these built items show what a fresh model of the same level would
    // build now, so a UI may keep what it built from them.
    bool showsTheSameAs(const ZTMenu &fresh) const;

    // The first item with the tag or title, or nothing.
    std::shared_ptr<ZTMenuItem> itemWithTag(int tag) const;
    std::shared_ptr<ZTMenuItem> itemWithTitle(const QString &title) const;
    // The item reached through submenus by their titles ({"JIRA", "Website", "Login"}).
    std::shared_ptr<ZTMenuItem> itemAtPath(const QStringList &titles) const;
    // Whether the item is anywhere in this menu or its built submenus.
    bool containsItem(const std::shared_ptr<ZTMenuItem> &item) const;

    // On (the default), an item is enabled only when choosing it does something,
    // as the platform's menus validate their items.
    bool autoenablesItems() const { return m_autoenablesItems; }
    void setAutoenablesItems(bool autoenables) { m_autoenablesItems = autoenables; }
    bool isItemEnabled(const ZTMenuItem &item) const;

protected:
    // A lazy level: its items come from buildItems() when first asked for; with
    // a revision, levelRevision() says what the level shows now.
    ZTMenu(QString title, std::weak_ptr<const void> source, bool hasRevision);
    virtual QList<std::shared_ptr<ZTMenuItem>> buildItems() const { return {}; }
    virtual quint64 levelRevision() const { return 0; }

private:
    void build() const;
    bool hasRevision() const { return m_lazy && m_hasRevision; }

    QString m_title;
    mutable QList<std::shared_ptr<ZTMenuItem>> m_items;
    std::weak_ptr<const void> m_source;
    mutable quint64 m_builtRevision = 0;
    bool m_lazy = false;
    bool m_hasRevision = false;
    mutable bool m_built = false;
    bool m_autoenablesItems = true;
};
