#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace pugi {
class xml_document;
struct xml_node_struct;
struct xml_attribute_struct;
} // namespace pugi

// A node of a parsed XML document: an element, an attribute, a text, or the
// document itself. A node keeps its document alive, so nodes may outlive the
// ZTXMLDocument they came from. XPath expressions are XPath 1.0, relative to
// this node. String values are XPath string-values: all descendant text of an
// element, CDATA included; an absent node gives nothing, never an empty text.
class ZTXMLNode {
public:
    // The nodes the expression selects, in document order; empty when none (or when the
    // expression is malformed or selects no nodes).
    QList<ZTXMLNode> nodesForXPath(const QString &xpath) const;
    std::optional<ZTXMLNode> firstNodeOnXPath(const QString &xpath) const;

    std::optional<QString> stringValueOfFirstNodeOnXPath(const QString &xpath) const;
    std::optional<QString> stringValueOfFirstNodeAtXPath(const QString &xpath) const
    {
        return stringValueOfFirstNodeOnXPath(xpath);
    }
    std::optional<QString> stringValueOfLastNodeOnXPath(const QString &xpath) const;

    // Attributes of an element; nothing when the element has no such attribute.
    std::optional<QString> stringValueOfAttributeNamed(const QString &name) const;
    // Nothing as well when the value is not a whole decimal number.
    std::optional<qint64> integerValueOfAttributeNamed(const QString &name) const;

    QString stringValue() const;
    // Element or attribute name as written, with its prefix; empty for texts and the document.
    QString name() const;
    // The name without its prefix.
    QString localName() const;
    // The namespace the name's prefix (or, for an element, the default namespace)
    // is declared for where the node stands; nothing when it has none.
    std::optional<QString> namespaceURI() const;
    bool isElement() const;
    // The node as XML text, for logs.
    QString xmlString() const;

protected:
    friend class ZTEditableXMLDocument;

    ZTXMLNode(std::shared_ptr<const pugi::xml_document> document, pugi::xml_node_struct *node,
        pugi::xml_attribute_struct *attribute = nullptr);

    std::shared_ptr<const pugi::xml_document> m_document;
    pugi::xml_node_struct *m_node = nullptr;
    // Set when this node is an attribute of m_node.
    pugi::xml_attribute_struct *m_attribute = nullptr;
};
