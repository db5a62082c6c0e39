/*
 * Turns a parsed JSON or XML listing into items of identifier, name and source element, and such
 * items into integration projects. The item readers drop an incomplete element and go on, while
 * jsonObjects gives up the whole list at the first element that is not an object. Items from
 * either reader feed projects(), where a caller's callback may fill in or turn away each project.
 */
#include "ZTListReader.h"

#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"

namespace {

bool isText(const std::optional<QVariant> &value)
{
    return value && value->typeId() == QMetaType::QString;
}

} // namespace

QList<ZTListReader::JSONItem> ZTListReader::jsonItems(const QVariant &list,
    const QString &identifierKeyPath, const QString &nameKeyPath, Identifier identifierKind)
{
    QList<JSONItem> items;
    // A null or a map converts to an empty list here, so it gives no items and logs nothing.
    for (const QVariant &element : list.toList()) {
        const bool isObject = element.typeId() == QMetaType::QVariantMap;
        const auto identifier =
            isObject ? ZTDictionary::stringForKeyPath(element, identifierKeyPath) : std::nullopt;
        const auto name =
            isObject ? ZTDictionary::valueForKeyPath(element, nameKeyPath) : std::nullopt;
        // The identifier above is already text, so the raw value's type decides: a numeric 42
        // passes as textOrNumber but is skipped as text.
        const bool identifierFits = identifierKind == Identifier::textOrNumber
            || isText(ZTDictionary::valueForKeyPath(element, identifierKeyPath));
        if (!identifier || !identifierFits || !isText(name)) {
            ZT_LOG(QLatin1String("Missing name or ID in ") + ZTDictionary::description(element));
            continue;
        }
        items.append(JSONItem {*identifier, name->toString(), element.toMap()});
    }
    return items;
}

std::optional<QList<QVariantMap>> ZTListReader::jsonObjects(const QVariant &list)
{
    // Checked before toList(), which would make a null look like an empty listing.
    if (list.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<QVariantMap> objects;
    for (const QVariant &element : list.toList()) {
        if (element.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        objects.append(element.toMap());
    }
    return objects;
}

QList<ZTListReader::XMLItem> ZTListReader::xmlItems(
    const QList<ZTXMLNode> &nodes, const QString &identifierXPath, const QString &nameXPath)
{
    QList<XMLItem> items;
    for (const ZTXMLNode &node : nodes) {
        const auto identifier = node.stringValueOfFirstNodeOnXPath(identifierXPath);
        const auto name = node.stringValueOfFirstNodeOnXPath(nameXPath);
        if (!identifier || !name) {
            ZT_LOG(QLatin1String("Missing name or ID in ") + node.xmlString());
            continue;
        }
        items.append(XMLItem {*identifier, *name, node});
    }
    return items;
}

// The callback's type is left out of deduction: Item comes from the items alone, so a lambda or {}
// can be passed.
template<typename Item>
QList<ZTIntegrationProjectPtr> ZTListReader::projects(const QList<Item> &items,
    const std::shared_ptr<ZTIntegration> &integration,
    const std::type_identity_t<Adoption<Item>> &adopt)
{
    QList<ZTIntegrationProjectPtr> projects;
    for (const Item &item : items) {
        auto project = ZTIntegrationProject::create(item.name, item.identifier);
        // Set before the callback runs, so that it gets a project already tied to its integration.
        project->setIntegration(integration);
        if (!adopt || adopt(item, project))
            projects.append(project);
    }
    return projects;
}

// The template's body is in this source file, so another item type needs its own instantiation
// here to link elsewhere.
template QList<ZTIntegrationProjectPtr> ZTListReader::projects<ZTListReader::JSONItem>(
    const QList<JSONItem> &, const std::shared_ptr<ZTIntegration> &,
    const std::type_identity_t<Adoption<JSONItem>> &);
template QList<ZTIntegrationProjectPtr> ZTListReader::projects<ZTListReader::XMLItem>(
    const QList<XMLItem> &, const std::shared_ptr<ZTIntegration> &,
    const std::type_identity_t<Adoption<XMLItem>> &);
