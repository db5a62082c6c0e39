#include "ZTSOAPEnvelope.h"

#include "ZTURLRequest.h"
#include "ZTXMLDocument.h"

ZTXMLElement ZTSOAPEnvelope::envelope(ZTXMLElement operation)
{
    ZTXMLElement body(QStringLiteral("soap:Body"));
    body.addChild(std::move(operation));
    ZTXMLElement envelope(QStringLiteral("soap:Envelope"));
    envelope.declareNamespace(QStringLiteral("xsi"), schemaInstanceNamespace)
        .declareNamespace(QStringLiteral("xsd"), schemaNamespace)
        .declareNamespace(QStringLiteral("soap"), envelopeNamespace)
        .addChild(std::move(body));
    return envelope;
}

void ZTSOAPEnvelope::prepareRequest(
    ZTURLRequest &request, const ZTXMLElement &operation, const QString &action)
{
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setHTTPBody(envelope(operation).xmlData());
    request.setContentType(QStringLiteral("text/xml; charset=utf-8"));
    request.setHeader(QStringLiteral("SOAPAction"), u'"' + action + u'"');
}

std::optional<ZTXMLNode> ZTSOAPEnvelope::bodyElement(const ZTXMLDocument &reply)
{
    const ZTXMLDocument resolved =
        reply.withNamespacePrefixes({{QStringLiteral("soap"), envelopeNamespace}});
    return resolved.firstNodeOnXPath(QStringLiteral("soap:Envelope/soap:Body/*"));
}
