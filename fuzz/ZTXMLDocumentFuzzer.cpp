// The XML document reader and the walks the services make over a reply.
#include "ztcore/ZTXMLDocument.h"

#include <cstddef>
#include <cstdint>

// What the readers return is dropped; a run fails only by crashing or by a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // Input that one option refuses may still give a tree with the other, so a failed parse moves
    // on instead of ending the run.
    for (const auto option : {ZTXMLDocument::Option::none, ZTXMLDocument::Option::tidyXML}) {
        const auto document = ZTXMLDocument::fromData(bytes, option);
        if (!document)
            continue;
        (void)document->stringValue();
        // Selects only elements that carry an id, so the integer reader has an attribute to parse,
        // whatever its text.
        for (const ZTXMLNode &node : document->nodesForXPath(QStringLiteral("//*[@id]"))) {
            (void)node.integerValueOfAttributeNamed(QStringLiteral("id"));
            (void)node.xmlString();
        }
        (void)document->stringValueOfLastNodeOnXPath(QStringLiteral("//name"));
    }
    return 0;
}
