#include "ZTXMLDocument.h"

#include "ZTNestingLimit.h"

#include <QByteArray>

#include <pugixml.hpp>

namespace {

// pugixml accepts several root elements and text beside them; XML allows one root, with
// nothing but markup and whitespace around it.
bool hasSingleRoot(const pugi::xml_document &document)
{
    int elements = 0;
    for (const pugi::xml_node &child : document.children()) {
        if (child.type() == pugi::node_element)
            ++elements;
        else if (child.type() == pugi::node_cdata
            || (child.type() == pugi::node_pcdata
                && !QByteArray(child.value()).trimmed().isEmpty()))
            return false;
    }
    return elements == 1;
}

// Whether elements nest no deeper than the readers accept; walked without recursion.
bool nestsWithinLimit(const pugi::xml_document &document)
{
    int depth = 0;
    pugi::xml_node node = document.first_child();
    while (node) {
        if (node.first_child()) {
            if (++depth > kZTMaximumNestingDepth)
                return false;
            node = node.first_child();
            continue;
        }
        while (node && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (!node || node == document)
            break;
        node = node.next_sibling();
    }
    return true;
}

std::optional<std::shared_ptr<pugi::xml_document>> parse(
    const char *data, size_t size, pugi::xml_encoding encoding, ZTXMLDocument::Option options)
{
    auto document = std::make_shared<pugi::xml_document>();
    // Keep whitespace-only text: string-values hold every descendant text, as XPath defines.
    // Parsing as a fragment keeps text outside the root, which makes the document malformed.
    const pugi::xml_parse_result result = document->load_buffer(
        data, size, pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_fragment, encoding);
    if (!document->document_element() || !nestsWithinLimit(*document))
        return std::nullopt;
    if ((!result || !hasSingleRoot(*document)) && options != ZTXMLDocument::Option::tidyXML)
        return std::nullopt;
    return document;
}

} // namespace

std::optional<ZTXMLDocument> ZTXMLDocument::fromData(const QByteArray &data, Option options)
{
    const auto document =
        parse(data.constData(), size_t(data.size()), pugi::encoding_auto, options);
    if (!document)
        return std::nullopt;
    return ZTXMLDocument(*document, (*document)->internal_object());
}

std::optional<ZTXMLDocument> ZTXMLDocument::fromString(const QString &string, Option options)
{
    const QByteArray utf8 = string.toUtf8();
    // The text is already decoded: an encoding named in its declaration no longer applies.
    const auto document =
        parse(utf8.constData(), size_t(utf8.size()), pugi::encoding_utf8, options);
    if (!document)
        return std::nullopt;
    return ZTXMLDocument(*document, (*document)->internal_object());
}

std::optional<ZTXMLNode> ZTXMLDocument::rootElement() const
{
    return firstNodeOnXPath(QStringLiteral("*"));
}
