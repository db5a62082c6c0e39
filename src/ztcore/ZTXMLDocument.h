#pragma once

#include "ZTXMLNode.h"

#include <QByteArray>
#include <QMap>

// A parsed XML document. Parsing reads no DTD and resolves no external entity.
class ZTXMLDocument : public ZTXMLNode {
public:
    enum class Option {
        none = 0,
        // Keep what parsed before a syntax error instead of giving nothing, as long as
        // it holds an element (error pages that are almost XML).
        tidyXML = 1,
    };

    // Nothing when the bytes are not a well-formed document with a root element.
    static std::optional<ZTXMLDocument> fromData(
        const QByteArray &data, Option options = Option::none);
    static std::optional<ZTXMLDocument> fromString(
        const QString &string, Option options = Option::none);

    std::optional<ZTXMLNode> rootElement() const;

    // A copy whose element and attribute names carry the given prefixes (prefix to
    // namespace URI) for the namespaces they are in, and no prefix otherwise. So a
    // reply reads by local names, or by the caller's own prefixes, whatever prefixes
    // the server chose. Namespace declarations stay as they were.
    ZTXMLDocument withNamespacePrefixes(const QMap<QString, QString> &prefixes = {}) const;

private:
    friend class ZTEditableXMLDocument;
    using ZTXMLNode::ZTXMLNode;

    // One root element, with nothing but markup and whitespace around it.
    static bool hasSingleRoot(const pugi::xml_document &document);
};
