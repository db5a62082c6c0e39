#pragma once

#include "ZTXMLElement.h"
#include "ZTXMLNode.h"

#include <QString>

#include <optional>

class ZTURLRequest;
class ZTXMLDocument;

// SOAP 1.1 requests and replies: the envelope around an operation element, the
// request that carries it, and the operation's reply read whatever prefixes the
// server gives the envelope.
class ZTSOAPEnvelope {
public:
    static inline const QString envelopeNamespace =
        QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
    static inline const QString schemaInstanceNamespace =
        QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
    static inline const QString schemaNamespace =
        QStringLiteral("http://www.w3.org/2001/XMLSchema");

    // "soap:Envelope", declaring xsi, xsd and soap in that order, around "soap:Body"
    // holding the operation.
    static ZTXMLElement envelope(ZTXMLElement operation);

    // A POST of the enveloped operation as "text/xml; charset=utf-8", with the action
    // quoted in the SOAPAction header as SOAP 1.1 wants it.
    static void prepareRequest(
        ZTURLRequest &request, const ZTXMLElement &operation, const QString &action);

    // The first element inside the reply's Body (the operation's response or a
    // Fault); nothing when the reply is no SOAP 1.1 envelope. Its names and those below
    // it are resolved: the envelope's own ("soap:Fault") under the prefix "soap", all
    // others by their local names, whatever prefixes the server wrote.
    static std::optional<ZTXMLNode> bodyElement(const ZTXMLDocument &reply);
};
