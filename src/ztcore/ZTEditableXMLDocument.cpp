/*
 * Parses a server's XML into a pugixml tree, lets elements be appended to it and writes it back in
 * the encoding it came in. The encoding and byte order mark are noted at parsing because the tree
 * does not hold them, and xmlData() needs both.
 */
#include "ZTEditableXMLDocument.h"

#include "ZTXMLElement.h"

#include <pugixml.hpp>

#include <sstream>

ZTEditableXMLDocument::ZTEditableXMLDocument(
    std::shared_ptr<pugi::xml_document> document, int encoding, bool bom)
    : m_document(std::move(document))
    , m_encoding(encoding)
    , m_byteOrderMark(bom)
{
}

std::optional<ZTEditableXMLDocument> ZTEditableXMLDocument::fromData(const QByteArray &data)
{
    auto document = std::make_shared<pugi::xml_document>();
    // Everything a server wrote is kept, whitespace and line ends included.
    constexpr unsigned int options =
        (pugi::parse_full | pugi::parse_ws_pcdata | pugi::parse_fragment) & ~pugi::parse_eol;
    // parse_fragment also accepts input without a root element, so success alone is not enough and
    // the root is checked separately. load_buffer copies the bytes; data need not outlive the
    // call.
    const pugi::xml_parse_result result =
        document->load_buffer(data.constData(), size_t(data.size()), options);
    if (!result || !ZTXMLDocument::hasSingleRoot(*document))
        return std::nullopt;
    const bool bom = data.startsWith("\xEF\xBB\xBF") || data.startsWith("\xFF\xFE")
        || data.startsWith("\xFE\xFF");
    return ZTEditableXMLDocument(std::move(document), result.encoding, bom);
}

ZTXMLDocument ZTEditableXMLDocument::document() const
{
    // Shares the tree rather than copying it, so later appends show in documents handed out
    // earlier.
    return ZTXMLDocument(m_document, m_document->internal_object());
}

bool ZTEditableXMLDocument::appendElement(const QString &xpath, const ZTXMLElement &element)
{
    const auto target = document().firstNodeOnXPath(xpath);
    if (!target || !target->isElement())
        return false;
    // The element is written out and parsed into a scratch document first, so a failure here
    // leaves the target untouched. append_copy then copies deeply, and the scratch tree can go.
    pugi::xml_document written;
    const QByteArray data = element.xmlData();
    if (!written.load_buffer(data.constData(), size_t(data.size())))
        return false;
    return bool(pugi::xml_node(target->m_node).append_copy(written.document_element()));
}

QByteArray ZTEditableXMLDocument::xmlData() const
{
    std::ostringstream stream;
    // Raw format adds no indentation. format_no_declaration only stops pugixml from adding a
    // default declaration; one that was parsed is a node and is still written.
    unsigned int flags = pugi::format_raw | pugi::format_no_declaration;
    if (m_byteOrderMark)
        flags |= pugi::format_write_bom;
    m_document->save(stream, "", flags, pugi::xml_encoding(m_encoding));
    const std::string text = stream.str();
    return QByteArray(text.data(), qsizetype(text.size()));
}
