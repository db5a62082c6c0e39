#include "ztcore/ZTSOAPEnvelope.h"
#include "ztcore/ZTURLRequest.h"
#include "ztcore/ZTXMLDocument.h"

#include "support/ZTTestPrinters.h"

#include <gtest/gtest.h>

namespace {
namespace ZTSOAPEnvelopeTestFile {

TEST(ZTSOAPEnvelope, WrapsTheOperationInASOAP11Envelope)
{
    ZTXMLElement operation(QStringLiteral("GetInvoicesForCustomer"));
    operation.declareNamespace(QString(), QStringLiteral("KashFlow"))
        .addChild(QStringLiteral("UserName"), QStringLiteral("a&b<c>"))
        .addChild(QStringLiteral("CustID"), QStringLiteral("42"));

    ZTURLRequest request;
    ZTSOAPEnvelope::prepareRequest(
        request, operation, QStringLiteral("KashFlow/GetInvoicesForCustomer"));

    EXPECT_EQ(request.httpMethod(), u"POST"_qs);
    EXPECT_EQ(request.contentType(), u"text/xml; charset=utf-8"_qs);
    EXPECT_EQ(request.header(u"SOAPAction"_qs), u"\"KashFlow/GetInvoicesForCustomer\""_qs);
    EXPECT_EQ(request.validationFailure(), std::nullopt);
    EXPECT_EQ(request.httpBody().trimmed(),
        QByteArray(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
            "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
            "<GetInvoicesForCustomer xmlns=\"KashFlow\"><UserName>a&amp;b&lt;c&gt;</UserName>"
            "<CustID>42</CustID></GetInvoicesForCustomer></soap:Body></soap:Envelope>"));

    // What a server reads of it.
    const auto sent = ZTXMLDocument::fromData(request.httpBody());
    ASSERT_TRUE(sent);
    const auto operationRead = ZTSOAPEnvelope::bodyElement(*sent);
    ASSERT_TRUE(operationRead);
    EXPECT_EQ(operationRead->name(), u"GetInvoicesForCustomer"_qs);
    EXPECT_EQ(operationRead->stringValueOfFirstNodeOnXPath(u"UserName"_qs), u"a&b<c>"_qs);
}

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
        ASSERT_TRUE(document);
        const auto element = ZTSOAPEnvelope::bodyElement(*document);
        EXPECT_EQ(element ? std::optional(element->name()) : std::nullopt, c.element);
    }
}

} // namespace ZTSOAPEnvelopeTestFile
} // namespace
