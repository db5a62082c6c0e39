#pragma once

#include "ZTXMLNode.h"

#include <QString>

#include <optional>

class ZTXMLDocument;

// SOAP 1.1 replies: the operation's reply read whatever prefixes the server gives
// the envelope.
class ZTSOAPEnvelope {
public:
    static inline const QString envelopeNamespace =
        QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");

    // The first element inside the reply's Body (the operation's response or a
    // Fault); nothing when the reply is no SOAP 1.1 envelope. Its names and those below
    // it are resolved: the envelope's own ("soap:Fault") under the prefix "soap", all
    // others by their local names, whatever prefixes the server wrote.
    static std::optional<ZTXMLNode> bodyElement(const ZTXMLDocument &reply);
};
