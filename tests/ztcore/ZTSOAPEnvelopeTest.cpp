/*
 * Feeds raw XML replies to ZTXMLDocument and checks the name of the element
 * ZTSOAPEnvelope::bodyElement finds in the parsed document. The expected name is optional:
 * std::nullopt marks well-formed replies that yield no body element, whether the body is blank,
 * the envelope has a different namespace, or the root is no envelope.
 */
#include "ztcore/ZTSOAPEnvelope.h"
#include "ztcore/ZTXMLDocument.h"

#include "support/ZTTestPrinters.h"

#include <gtest/gtest.h>

namespace {
namespace ZTSOAPEnvelopeTestFile {

// Prefixes are chosen by the sender, so the lookup has to go by namespace. Payload elements are
// named without their prefix (ns1 vanishes), while a fault written as s:Fault is reported as
// soap:Fault.
TEST(ZTSOAPEnvelope, BodyElementOfRepliesWhateverTheirPrefixes)
{
    struct Case {
        const char *name;
        const char *reply;
        std::optional<QString> element;
    };
    const Case cases[] = {
        {"soap prefix",
            R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>
  <!-- generated --><GetCustomersResponse xmlns="KashFlow"><Status>OK</Status></GetCustomersResponse></soap:Body></soap:Envelope>)",
            u"GetCustomersResponse"_qs},
        {"other prefixes",
            R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" xmlns:ns1="KashFlow"><SOAP-ENV:Header/><SOAP-ENV:Body><ns1:InsertInvoiceLineResponse/></SOAP-ENV:Body></SOAP-ENV:Envelope>)",
            u"InsertInvoiceLineResponse"_qs},
        {"fault",
            R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><s:Fault><faultstring>Bad</faultstring></s:Fault></s:Body></s:Envelope>)",
            u"soap:Fault"_qs},
        {"empty body",
            R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body> </soap:Body></soap:Envelope>)",
            std::nullopt},
        // SOAP 1.2 is another namespace.
        {"another envelope namespace",
            R"(<soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope"><soap:Body><R/></soap:Body></soap:Envelope>)",
            std::nullopt},
        {"no envelope",
            "<soap:Body xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><R/></soap:Body>",
            std::nullopt},
        {"an HTML page", "<html><body><p>Service unavailable</p></body></html>", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto document = ZTXMLDocument::fromData(c.reply);
        // The HTML row gets past this point as well, being well-formed XML. The next line
        // dereferences the document, so a failed parse must stop here.
        ASSERT_TRUE(document);
        const auto element = ZTSOAPEnvelope::bodyElement(*document);
        // Comparing optionals lets a missing element match std::nullopt without being
        // dereferenced.
        EXPECT_EQ(element ? std::optional(element->name()) : std::nullopt, c.element);
    }
}

} // namespace ZTSOAPEnvelopeTestFile
} // namespace
