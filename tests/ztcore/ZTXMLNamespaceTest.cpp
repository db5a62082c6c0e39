/*
 * Exercises namespace handling in parsed XML documents, from prefix mapping to the names and URIs
 * that single nodes report. Each test parses a literal or generated document, then queries it by
 * XPath, either as the server wrote it or through the result of withNamespacePrefixes. That call
 * takes a map from the caller's prefix to a namespace URI, and its result answers paths written
 * with those prefixes. Names in unmapped namespaces are reached by their bare local name.
 */
#include "ztcore/ZTNestingLimit.h"
#include "ztcore/ZTXMLDocument.h"

#include "support/ZTTestPrinters.h"

#include <gtest/gtest.h>

namespace {
namespace ZTXMLNamespaceTestFile {

namespace {

// Must stay identical to the URI spelled out in every reply below, because the mappings and the
// root element check compare against it.
const QString kEnvelopeURI = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");

// One reply as three servers prefix it: the names differ, the namespaces do not.
const char *const kReplies[] = {
    R"(<?xml version="1.0" encoding="utf-8"?>
<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>
<GetCustomersResponse xmlns="KashFlow"><GetCustomersResult><Customer id="1"><Name>Ann</Name></Customer></GetCustomersResult>
<Status>OK</Status></GetCustomersResponse></soap:Body></soap:Envelope>)",
    R"(<S:Envelope xmlns:S="http://schemas.xmlsoap.org/soap/envelope/" xmlns:ns1="KashFlow"><S:Body>
<ns1:GetCustomersResponse><ns1:GetCustomersResult><ns1:Customer id="1"><ns1:Name>Ann</ns1:Name></ns1:Customer></ns1:GetCustomersResult>
<ns1:Status>OK</ns1:Status></ns1:GetCustomersResponse></S:Body></S:Envelope>)",
    R"(<Envelope xmlns="http://schemas.xmlsoap.org/soap/envelope/"><Body>
<k:GetCustomersResponse xmlns:k="KashFlow"><k:GetCustomersResult><k:Customer id="1"><k:Name>Ann</k:Name></k:Customer></k:GetCustomersResult>
<k:Status>OK</k:Status></k:GetCustomersResponse></Body></Envelope>)",
};

} // namespace

TEST(ZTXMLNamespaces, RepliesReadTheSameWhateverPrefixesTheServerChose)
{
    // An empty value means the path must find nothing, which differs from finding an empty string.
    struct Case {
        const char *name;
        QMap<QString, QString> prefixes;
        QString xpath;
        std::optional<QString> value;
    };
    // With an empty map every prefix falls away, so Status, k:Status and ns1:Status all answer to
    // the step "Status". Mapping k to the payload namespace makes the same elements answer to k:,
    // even where the server wrote ns1: or used a default namespace.
    const Case cases[] = {
        {"local names", {}, u"Envelope/Body/GetCustomersResponse/Status"_qs, u"OK"_qs},
        {"local names, attribute", {}, u"//Customer/@id"_qs, u"1"_qs},
        {"our prefixes", {{u"s"_qs, kEnvelopeURI}, {u"k"_qs, u"KashFlow"_qs}},
            u"s:Envelope/s:Body/k:GetCustomersResponse/k:GetCustomersResult/k:Customer/k:Name"_qs,
            u"Ann"_qs},
        {"our prefix for one namespace, local names for the rest", {{u"soap"_qs, kEnvelopeURI}},
            u"soap:Envelope/soap:Body/GetCustomersResponse/Status"_qs, u"OK"_qs},
        // A mapped namespace is not reachable by its bare local name.
        {"mapped names need their prefix", {{u"soap"_qs, kEnvelopeURI}}, u"Envelope"_qs,
            std::nullopt},
        {"a prefix bound to another namespace", {{u"soap"_qs, u"urn:other"_qs}},
            u"soap:Envelope"_qs, std::nullopt},
    };
    for (const char *const reply : kReplies) {
        const auto document = ZTXMLDocument::fromData(reply);
        ASSERT_TRUE(document) << reply;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in " + reply);
            // Each case resolves afresh from the parsed document, so one case's prefixes cannot
            // leak into the next.
            const ZTXMLDocument resolved = document->withNamespacePrefixes(c.prefixes);
            EXPECT_EQ(resolved.stringValueOfFirstNodeOnXPath(c.xpath), c.value);
        }
        // The document itself keeps the server's names.
        EXPECT_EQ(document->rootElement()->localName(), u"Envelope"_qs);
        EXPECT_EQ(document->rootElement()->namespaceURI(), kEnvelopeURI);
    }
}

TEST(ZTXMLNamespaces, NodesTellTheirLocalNameAndNamespace)
{
    // The prefix b is left undeclared on purpose, so the parser has to accept it for this test to
    // run. The default namespace covers child but is switched off again for inner.
    const auto document = ZTXMLDocument::fromData(R"(<a:root xmlns:a="urn:a" xmlns="urn:default">
<child a:type="x" plain="y"><inner xmlns=""/><a:deep xml:lang="en"/></child><b:odd/></a:root>)");
    ASSERT_TRUE(document);
    struct Case {
        QString xpath;
        QString localName;
        std::optional<QString> uri;
    };
    const Case cases[] = {
        {u"*"_qs, u"root"_qs, u"urn:a"_qs},
        {u"*/child"_qs, u"child"_qs, u"urn:default"_qs},
        {u"*/child/@a:type"_qs, u"type"_qs, u"urn:a"_qs},
        // Unprefixed attributes are in no namespace.
        {u"*/child/@plain"_qs, u"plain"_qs, std::nullopt},
        {u"*/child/inner"_qs, u"inner"_qs, std::nullopt},
        {u"*/child/a:deep/@xml:lang"_qs, u"lang"_qs, u"http://www.w3.org/XML/1998/namespace"_qs},
        // An undeclared prefix names no namespace.
        {u"*/b:odd"_qs, u"odd"_qs, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xpath.toStdString());
        const auto node = document->firstNodeOnXPath(c.xpath);
        // The node is dereferenced below, so a missing one ends the whole test, including the
        // checks after the loop.
        ASSERT_TRUE(node);
        EXPECT_EQ(node->localName(), c.localName);
        EXPECT_EQ(node->namespaceURI(), c.uri);
    }

    // Undeclaring the default puts "inner" in no namespace when prefixes resolve.
    const ZTXMLDocument resolved =
        document->withNamespacePrefixes({{u"d"_qs, u"urn:default"_qs}, {u"a"_qs, u"urn:a"_qs}});
    EXPECT_EQ(resolved.nodesForXPath(u"a:root/d:child/inner"_qs).size(), 1);
    EXPECT_EQ(resolved.nodesForXPath(u"a:root/d:child/a:deep"_qs).size(), 1);
    EXPECT_EQ(resolved.stringValueOfFirstNodeOnXPath(u"a:root/d:child/@a:type"_qs), u"x"_qs);
    // b:odd loses its undeclared prefix and does not fall back to the default namespace, or it
    // would answer to d:odd.
    EXPECT_EQ(resolved.nodesForXPath(u"a:root/odd"_qs).size(), 1);
}

TEST(ZTXMLNamespaces, TheDeepestDocumentReadersAcceptResolvesToItsInnermostElement)
{
    // Each level declares its namespace again, so every level changes the scope.
    constexpr int depth = kZTMaximumNestingDepth - 1;
    // The wrappers number one less than the limit, and the inner element supplies the last level:
    // a limit of 4 would give 3 wrappers plus 1.
    QByteArray xml;
    for (int level = 0; level < depth; ++level)
        xml += "<n:e xmlns:n=\"urn:n\">";
    // Rebinds n, the prefix the wrappers use, so only the innermost scope leads to urn:inner.
    xml += "<n:inner xmlns:n=\"urn:inner\">x</n:inner>";
    for (int level = 0; level < depth; ++level)
        xml += "</n:e>";
    const auto document = ZTXMLDocument::fromData(xml);
    ASSERT_TRUE(document);
    const ZTXMLDocument resolved = document->withNamespacePrefixes({{u"i"_qs, u"urn:inner"_qs}});
    // urn:n is not in the map, so the root's n: is dropped.
    EXPECT_EQ(resolved.rootElement()->name(), u"e"_qs);
    EXPECT_EQ(resolved.stringValueOfFirstNodeOnXPath(u"//i:inner"_qs), u"x"_qs);
}

} // namespace ZTXMLNamespaceTestFile
} // namespace
