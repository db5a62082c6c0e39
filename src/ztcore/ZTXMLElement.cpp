/*
 * Builds a tree of elements in memory and turns it into XML bytes. The setters return the element
 * itself, so calls chain; children are held by value. xmlData() hands the finished tree to
 * write(), which goes through it depth first.
 */
#include "ZTXMLElement.h"

#include "ZTXMLText.h"

#include <QXmlStreamWriter>

namespace {

void write(QXmlStreamWriter &writer, const ZTXMLElement &element)
{
    writer.writeStartElement(element.name());
    // Declarations go out as ordinary attributes, because element names already carry their
    // prefixes. An empty prefix gives "xmlns", the prefix "soap" gives "xmlns:soap".
    for (const auto &[prefix, uri] : element.namespaces()) {
        writer.writeAttribute(prefix.isEmpty() ? QStringLiteral("xmlns") : u"xmlns:" + prefix,
            ZTXMLText::xmlCharacters(uri));
    }
    for (const auto &[name, value] : element.attributes())
        writer.writeAttribute(name, ZTXMLText::xmlCharacters(value));
    if (!element.text().isEmpty())
        writer.writeCharacters(ZTXMLText::xmlCharacters(element.text()));
    // Recurses one call per level, so nesting is bounded by the stack.
    for (const ZTXMLElement &child : element.children())
        write(writer, child);
    writer.writeEndElement();
}

} // namespace

ZTXMLElement::ZTXMLElement(QString name, QString text)
    : m_name(std::move(name))
    , m_text(std::move(text))
{
}

ZTXMLElement &ZTXMLElement::addChild(ZTXMLElement child)
{
    m_children.append(std::move(child));
    return *this;
}

ZTXMLElement &ZTXMLElement::addChild(const QString &name, const QString &text)
{
    return addChild(ZTXMLElement(name, text));
}

ZTXMLElement &ZTXMLElement::setAttribute(const QString &name, const QString &value)
{
    // A linear search keeps the first position of a name; only its value changes.
    for (auto &attribute : m_attributes) {
        if (attribute.first == name) {
            attribute.second = value;
            return *this;
        }
    }
    m_attributes.append({name, value});
    return *this;
}

ZTXMLElement &ZTXMLElement::declareNamespace(const QString &prefix, const QString &uri)
{
    m_namespaces.append({prefix, uri});
    return *this;
}

QByteArray ZTXMLElement::xmlData() const
{
    QByteArray data;
    QXmlStreamWriter writer(&data);
    writer.writeStartDocument();
    write(writer, *this);
    writer.writeEndDocument();
    return data;
}
