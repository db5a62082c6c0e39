#pragma once

#include "core/integrations/helper/ZTIntegrationProject.h"

#include "ztcore/ZTXMLNode.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class ZTIntegration;

// The one way a service reads a listing (projects, tasks, issues, activities):
// every item needs its id and its name; an item without either is logged and
// skipped, so one bad item never costs the others.
class ZTListReader {
public:
    struct JSONItem {
        QString identifier;
        QString name;
        QVariantMap element;
    };
    struct XMLItem {
        QString identifier;
        QString name;
        ZTXMLNode node;
    };

    // Whether a JSON id may be a number (written as text) or must be text (a key).
    enum class Identifier { textOrNumber, text };
    // The objects of a JSON list whose id and name (text) are at the key paths
    // ("[id]", "[fields][summary]"). Anything but an object is skipped too.
    static QList<JSONItem> jsonItems(const QVariant &list, const QString &identifierKeyPath,
        const QString &nameKeyPath, Identifier identifierKind = Identifier::textOrNumber);
    // The elements of a JSON list when every one is an object (an empty list too);
    // nothing for anything else, which is then no listing at all.
    static std::optional<QList<QVariantMap>> jsonObjects(const QVariant &list);
    // The elements whose id and name are on the XPaths ("id", "name", "@name").
    static QList<XMLItem> xmlItems(
        const QList<ZTXMLNode> &nodes, const QString &identifierXPath, const QString &nameXPath);

    // What a service does with the project made of an item before it is listed: it
    // fills it in (tasks, issues) and says whether it stays.
    template<typename Item>
    using Adoption = std::function<bool(const Item &item, const ZTIntegrationProjectPtr &project)>;
    // An account's top-level projects, one for each item (JSON or XML), named and
    // identified by it and belonging to the integration. Without an adoption every
    // one stays.
    template<typename Item>
    static QList<ZTIntegrationProjectPtr> projects(const QList<Item> &items,
        const std::shared_ptr<ZTIntegration> &integration,
        const std::type_identity_t<Adoption<Item>> &adopt = {});
};
