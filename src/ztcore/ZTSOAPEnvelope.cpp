/*
 * Binds the envelope's namespace to one fixed prefix, so that a single XPath finds the Body's
 * first element.
 */
#include "ZTSOAPEnvelope.h"

#include "ZTXMLDocument.h"

std::optional<ZTXMLNode> ZTSOAPEnvelope::bodyElement(const ZTXMLDocument &reply)
{
    const ZTXMLDocument resolved =
        reply.withNamespacePrefixes({{QStringLiteral("soap"), envelopeNamespace}});
    return resolved.firstNodeOnXPath(QStringLiteral("soap:Envelope/soap:Body/*"));
}
