/*
 * Answers queries on a parsed pugixml tree through small handles: a shared document with raw
 * pointers into it. XPath queries all go through nodesForXPath(), and the first and last variants
 * pick from its list, so they rely on its document order and evaluate the whole expression even
 * for one match. Each match shares the document, which keeps its raw pointers valid. An
 * attribute's handle also holds its owner element, so methods that read the node check m_attribute
 * first.
 */
#include "ZTXMLNode.h"

#include "ZTLog.h"

#include <pugixml.hpp>

#include <charconv>
#include <sstream>

namespace {

QString fromPugi(const pugi::char_t *text)
{
    return QString::fromUtf8(text);
}

// Iterative: a reply can nest its elements deeper than the stack could follow.
void appendDescendantText(const pugi::xml_node &root, std::string &text)
{
    pugi::xml_node node = root.first_child();
    while (node) {
        // Comments and processing instructions add nothing. For an element a holding "x", a child
        // b with "y", then "z", the result is "xyz".
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
            text += node.value();
        if (node.type() == pugi::node_element && node.first_child()) {
            node = node.first_child();
            continue;
        }
        // Climbs out of finished elements to the nearest one with a sibling left. Stopping at root
        // keeps the walk from running on into the text of root's own siblings.
        while (node && node != root && !node.next_sibling())
            node = node.parent();
        if (!node || node == root)
            break;
        node = node.next_sibling();
    }
}

} // namespace

ZTXMLNode::ZTXMLNode(std::shared_ptr<const pugi::xml_document> document,
    pugi::xml_node_struct *node, pugi::xml_attribute_struct *attribute)
    : m_document(std::move(document))
    , m_node(node)
    , m_attribute(attribute)
{
}

QList<ZTXMLNode> ZTXMLNode::nodesForXPath(const QString &xpath) const
{
    QList<ZTXMLNode> nodes;
    const pugi::xml_node node(m_node);
    // pugixml needs the owner element beside an attribute, as the attribute alone does not know
    // its parent.
    const pugi::xpath_node context = m_attribute
        ? pugi::xpath_node(pugi::xml_attribute(m_attribute), node)
        : pugi::xpath_node(node);
    try {
        const pugi::xpath_query query(xpath.toUtf8().constData());
        pugi::xpath_node_set selected = query.evaluate_node_set(context);
        // An evaluated set may come in any order; callers that take the first or last match need
        // document order.
        selected.sort();
        nodes.reserve(qsizetype(selected.size()));
        for (const pugi::xpath_node &match : selected) {
            // For an attribute match node() is null, so the owner element comes from parent().
            nodes.append(ZTXMLNode(m_document,
                match.attribute() ? match.parent().internal_object()
                                  : match.node().internal_object(),
                match.attribute().internal_object()));
        }
    } catch (const std::exception &error) {
        ZT_LOG(QStringLiteral("XPath %1 failed: %2").arg(xpath, QString::fromUtf8(error.what())));
    }
    return nodes;
}

std::optional<ZTXMLNode> ZTXMLNode::firstNodeOnXPath(const QString &xpath) const
{
    const QList<ZTXMLNode> nodes = nodesForXPath(xpath);
    if (nodes.isEmpty())
        return std::nullopt;
    return nodes.first();
}

std::optional<QString> ZTXMLNode::stringValueOfFirstNodeOnXPath(const QString &xpath) const
{
    if (const auto node = firstNodeOnXPath(xpath))
        return node->stringValue();
    return std::nullopt;
}

std::optional<QString> ZTXMLNode::stringValueOfLastNodeOnXPath(const QString &xpath) const
{
    const QList<ZTXMLNode> nodes = nodesForXPath(xpath);
    if (nodes.isEmpty())
        return std::nullopt;
    return nodes.last().stringValue();
}

std::optional<QString> ZTXMLNode::stringValueOfAttributeNamed(const QString &name) const
{
    // An attribute's m_node is its owner, so without this check the lookup would read the owner's
    // other attributes.
    if (m_attribute)
        return std::nullopt;
    const pugi::xml_attribute attribute =
        pugi::xml_node(m_node).attribute(name.toUtf8().constData());
    // A missing attribute gives nothing, while one written with an empty value gives an empty
    // string.
    if (!attribute)
        return std::nullopt;
    return fromPugi(attribute.value());
}

std::optional<qint64> ZTXMLNode::integerValueOfAttributeNamed(const QString &name) const
{
    const auto text = stringValueOfAttributeNamed(name);
    if (!text)
        return std::nullopt;
    const QByteArray digits = text->trimmed().toLatin1();
    qint64 value = 0;
    const char *end = digits.constData() + digits.size();
    const auto result = std::from_chars(digits.constData(), end, value);
    // The whole text must be consumed: " 42 " gives 42 after trimming, but "12px" stops at the p
    // and gives nothing. So do "+5", as from_chars takes no plus sign, and numbers beyond 64 bits.
    if (digits.isEmpty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

QString ZTXMLNode::stringValue() const
{
    if (m_attribute)
        return fromPugi(pugi::xml_attribute(m_attribute).value());
    const pugi::xml_node node(m_node);
    switch (node.type()) {
    case pugi::node_element:
    case pugi::node_document: {
        std::string text;
        appendDescendantText(node, text);
        return QString::fromStdString(text);
    }
    default:
        return fromPugi(node.value());
    }
}

QString ZTXMLNode::name() const
{
    if (m_attribute)
        return fromPugi(pugi::xml_attribute(m_attribute).name());
    return fromPugi(pugi::xml_node(m_node).name());
}

bool ZTXMLNode::isElement() const
{
    return !m_attribute && pugi::xml_node(m_node).type() == pugi::node_element;
}

QString ZTXMLNode::xmlString() const
{
    if (m_attribute) {
        const pugi::xml_attribute attribute(m_attribute);
        return fromPugi(attribute.name()) + QStringLiteral("=\"") + fromPugi(attribute.value())
            + u'"';
    }
    std::ostringstream stream;
    // Raw format adds no indentation or line breaks of its own.
    pugi::xml_node(m_node).print(stream, "", pugi::format_raw);
    return QString::fromStdString(stream.str());
}
