#pragma once

#include "ZTXMLNode.h"

#include <QByteArray>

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

private:
    using ZTXMLNode::ZTXMLNode;
};
