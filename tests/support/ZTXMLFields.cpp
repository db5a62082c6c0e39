/*
 * Both readers parse the bytes anew on each call. The first accepts only a single flat element and
 * gives nothing for other shapes; the second turns its failures into bracketed words that a
 * comparison will show.
 */
#include "ZTXMLFields.h"

#include "ztcore/ZTXMLDocument.h"

std::optional<QStringList> ZTXMLFieldNames(const QByteArray &xml, const QString &xpath)
{
    const auto document = ZTXMLDocument::fromData(xml);
    if (!document)
        return std::nullopt;
    const QList<ZTXMLNode> elements = document->nodesForXPath(xpath);
    if (elements.size() != 1)
        return std::nullopt;
    QStringList names;
    for (const ZTXMLNode &child : elements.first().nodesForXPath(QStringLiteral("*"))) {
        // A child with elements of its own makes the whole answer empty, not just that name.
        if (!child.nodesForXPath(QStringLiteral("*")).isEmpty())
            return std::nullopt;
        names.append(child.name());
    }
    return names;
}

QString ZTXMLField(const QByteArray &xml, const QString &xpath)
{
    const auto document = ZTXMLDocument::fromData(xml);
    if (!document)
        return QStringLiteral("(no document)");
    return document->stringValueOfFirstNodeOnXPath(xpath).value_or(QStringLiteral("(absent)"));
}
