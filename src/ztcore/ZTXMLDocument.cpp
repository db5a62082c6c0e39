#include "ZTXMLDocument.h"

#include "ZTNestingLimit.h"
#include "ZTQuittableDecode.h"

#include <QByteArray>
#include <QHash>

#include <pugixml.hpp>

#include <vector>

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
    // The copy keeps the bytes for a parse a quit may leave running.
    const auto parsed = ZTQuittableDecode::run<std::optional<std::shared_ptr<pugi::xml_document>>>(
        data.size(), [data, options] {
            return parse(data.constData(), size_t(data.size()), pugi::encoding_auto, options);
        });
    if (!parsed || !*parsed)
        return std::nullopt;
    const auto &document = *parsed;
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

bool ZTXMLDocument::hasSingleRoot(const pugi::xml_document &document)
{
    return ::hasSingleRoot(document);
}

std::optional<ZTXMLNode> ZTXMLDocument::rootElement() const
{
    return firstNodeOnXPath(QStringLiteral("*"));
}

ZTXMLDocument ZTXMLDocument::withNamespacePrefixes(const QMap<QString, QString> &prefixes) const
{
    QHash<QString, QString> prefixForURI;
    for (auto prefix = prefixes.constBegin(); prefix != prefixes.constEnd(); ++prefix)
        prefixForURI.insert(prefix.value(), prefix.key());
    const auto renamed = [&](const QString &uri, const QString &localName) {
        const auto prefix = prefixForURI.constFind(uri);
        if (uri.isEmpty() || prefix == prefixForURI.constEnd() || prefix->isEmpty())
            return localName.toUtf8();
        return (*prefix + u':' + localName).toUtf8();
    };

    auto copy = std::make_shared<pugi::xml_document>();
    copy->reset(*m_document);
    // Declarations in scope (prefix to URI; the default under the empty prefix) travel
    // with each element; walked without recursion, however deep the document.
    struct Visit {
        pugi::xml_node element;
        QHash<QString, QString> scope;
    };
    std::vector<Visit> visits;
    for (pugi::xml_node child = copy->first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element)
            visits.push_back({child, {}});
    }
    while (!visits.empty()) {
        Visit visit = std::move(visits.back());
        visits.pop_back();
        for (const pugi::xml_attribute &attribute : visit.element.attributes()) {
            const QString name = QString::fromUtf8(attribute.name());
            if (name == QLatin1String("xmlns"))
                visit.scope.insert(QString(), QString::fromUtf8(attribute.value()));
            else if (name.startsWith(QLatin1String("xmlns:")))
                visit.scope.insert(name.mid(6), QString::fromUtf8(attribute.value()));
        }
        const auto uriOf = [&](const QString &prefix) {
            if (prefix == QLatin1String("xml"))
                return QStringLiteral("http://www.w3.org/XML/1998/namespace");
            return visit.scope.value(prefix);
        };

        const QString name = QString::fromUtf8(visit.element.name());
        const qsizetype colon = name.indexOf(u':');
        visit.element.set_name(
            renamed(uriOf(colon < 0 ? QString() : name.left(colon)), name.mid(colon + 1))
                .constData());
        for (pugi::xml_attribute attribute : visit.element.attributes()) {
            const QString attributeName = QString::fromUtf8(attribute.name());
            const qsizetype attributeColon = attributeName.indexOf(u':');
            // Unprefixed attributes are in no namespace; declarations stay as written.
            if (attributeColon < 0 || attributeName.startsWith(QLatin1String("xmlns:")))
                continue;
            attribute.set_name(renamed(
                uriOf(attributeName.left(attributeColon)), attributeName.mid(attributeColon + 1))
                                   .constData());
        }
        for (pugi::xml_node child = visit.element.first_child(); child;
             child = child.next_sibling()) {
            if (child.type() == pugi::node_element)
                visits.push_back({child, visit.scope});
        }
    }
    return ZTXMLDocument(copy, copy->internal_object());
}
