#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class ZTMenuItem;

// An ordered list of menu items, the model from which the UI builds a menu.
class ZTMenu {
public:
    explicit ZTMenu(QString title = {});

    const QString &title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }

    const QList<std::shared_ptr<ZTMenuItem>> &items() const { return m_items; }
    int numberOfItems() const { return int(m_items.size()); }
    std::shared_ptr<ZTMenuItem> itemAtIndex(int index) const;
    int indexOfItem(const std::shared_ptr<ZTMenuItem> &item) const;

    void addItem(std::shared_ptr<ZTMenuItem> item);
    void addItems(const QList<std::shared_ptr<ZTMenuItem>> &items);
    void removeAllItems() { m_items.clear(); }

    // The first item with the tag or title, or nothing.
    std::shared_ptr<ZTMenuItem> itemWithTag(int tag) const;
    std::shared_ptr<ZTMenuItem> itemWithTitle(const QString &title) const;
    // The item reached through submenus by their titles ({"JIRA", "Website", "Login"}).
    std::shared_ptr<ZTMenuItem> itemAtPath(const QStringList &titles) const;
    // Whether the item is anywhere in this menu or its submenus.
    bool containsItem(const std::shared_ptr<ZTMenuItem> &item) const;

    // On (the default), an item is enabled only when choosing it does something,
    // as the platform's menus validate their items.
    bool autoenablesItems() const { return m_autoenablesItems; }
    void setAutoenablesItems(bool autoenables) { m_autoenablesItems = autoenables; }
    bool isItemEnabled(const ZTMenuItem &item) const;

private:
    QString m_title;
    QList<std::shared_ptr<ZTMenuItem>> m_items;
    bool m_autoenablesItems = true;
};
