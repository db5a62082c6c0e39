#pragma once

#include "ZTXMLDocument.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class ZTXMLElement;

// A document fetched from a server to be changed and sent back whole. What is not
// changed goes back as it came: declaration, document type, comments, processing
// instructions, whitespace, line ends and CDATA, in the document's own encoding;
// only entity references, attribute quotes and empty elements come back in their
// plain form ("&apos;" as "'", '1' as "1", "<a></a>" as "<a/>").
class ZTEditableXMLDocument {
public:
    // Nothing when the bytes are not a well-formed document with one root element.
    static std::optional<ZTEditableXMLDocument> fromData(const QByteArray &data);

    // The document as it stands, for reading with XPaths.
    ZTXMLDocument document() const;

    // Appends the element as the last child of the first node the XPath selects;
    // false, changing nothing, when that is no element.
    bool appendElement(const QString &xpath, const ZTXMLElement &element);

    QByteArray xmlData() const;

private:
    ZTEditableXMLDocument(std::shared_ptr<pugi::xml_document> document, int encoding, bool bom);

    std::shared_ptr<pugi::xml_document> m_document;
    // A pugi::xml_encoding.
    int m_encoding;
    bool m_byteOrderMark;
};
