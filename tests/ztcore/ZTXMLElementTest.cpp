/*
 * Checks the XML that ZTXMLElement writes, either against the exact text or by reading it back
 * with ZTXMLDocument. An element is built up by chained calls that add children, attributes and
 * namespace declarations, and xmlData() or xmlString() then writes it as a whole document with a
 * declaration in front. Escaping and the removal of characters that XML forbids happen on this way
 * out, so callers pass plain text.
 */
#include "ztcore/ZTXMLElement.h"
#include "ztcore/ZTXMLDocument.h"

#include "support/ZTTestPrinters.h"

#include <gtest/gtest.h>

namespace {
namespace ZTXMLElementTestFile {

TEST(ZTXMLElement, WritesNestedElementsWithEscapedText)
{
    ZTXMLElement entry(QStringLiteral("time-entry"));
    // A child with empty text is written as a self-closing tag and not left out. Quotes are
    // escaped in element text too, while ü stays as it is.
    entry.addChild(QStringLiteral("note"), QStringLiteral("Fix <b> & \"quotes\" \u00fc"))
        .addChild(QStringLiteral("empty"), QString());
    ZTXMLElement request(QStringLiteral("request"));
    request.addChild(entry).addChild(QStringLiteral("minutes"), QStringLiteral("90"));

    // Trimmed, so that white space at the end of the output does not matter.
    EXPECT_EQ(request.xmlString().trimmed(),
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><request><time-entry>"
            "<note>Fix &lt;b&gt; &amp; &quot;quotes&quot; \u00fc</note><empty/></time-entry>"
            "<minutes>90</minutes></request>"));
}

TEST(ZTXMLElement, TextXMLCannotCarryIsLeftOutSoTheDocumentStaysWellFormed)
{
    struct Case {
        QString text;
        QString kept;
    };
    // Control characters and the noncharacters U+FFFE and U+FFFF are dropped, but tab and line
    // feed are allowed in XML and stay. The emoji is a valid surrogate pair and survives; half a
    // pair becomes U+FFFD instead. That half is built from a QChar because a literal cannot
    // contain it.
    const Case cases[] = {
        {QStringLiteral("a\u0001b\u001fc"), QStringLiteral("abc")},
        {QStringLiteral("tab\tnew\nline"), QStringLiteral("tab\tnew\nline")},
        {QStringLiteral("\U0001F600 ok"), QStringLiteral("\U0001F600 ok")},
        {QString(QChar(0xD800)) + QStringLiteral("lone"), QStringLiteral("\uFFFDlone")},
        {QStringLiteral("\uFFFE\uFFFF"), QString()},
    };
    for (const Case &c : cases) {
        const QByteArray data = ZTXMLElement(QStringLiteral("notes"), c.text).xmlData();
        const auto document = ZTXMLDocument::fromData(data);
        ASSERT_TRUE(document) << data.toStdString();
        EXPECT_EQ(document->stringValueOfFirstNodeOnXPath(QStringLiteral("notes")), c.kept);
    }
}

TEST(ZTXMLElement, WritesAttributesAndNamespaceDeclarationsInOrder)
{
    struct Case {
        const char *name;
        ZTXMLElement element;
        QString xml;
    };
    ZTXMLElement request(QStringLiteral("request"));
    request.setAttribute(QStringLiteral("method"), QStringLiteral("project.list"))
        .addChild(QStringLiteral("page"), QStringLiteral("2"));
    ZTXMLElement hours(QStringLiteral("hours"), QStringLiteral("1.50"));
    hours.setAttribute(QStringLiteral("type"), QStringLiteral("float"));
    // Setting again replaces in place: the order stays that of the first setting.
    ZTXMLElement replaced(QStringLiteral("a"));
    replaced.setAttribute(QStringLiteral("x"), QStringLiteral("1"))
        .setAttribute(QStringLiteral("y"), QStringLiteral("2"))
        .setAttribute(QStringLiteral("x"), QStringLiteral("3"));
    ZTXMLElement operation(QStringLiteral("GetCustomers"));
    // An empty prefix declares the default namespace, written as plain xmlns. The child inherits
    // it and does not repeat it.
    operation.declareNamespace(QString(), QStringLiteral("KashFlow"))
        .addChild(QStringLiteral("UserName"), QStringLiteral("me"));
    ZTXMLElement prefixed(QStringLiteral("p:item"));
    // The attribute is set before its prefix is declared, yet the declaration is written first, so
    // callers need not keep an order.
    prefixed.setAttribute(QStringLiteral("p:id"), QStringLiteral("7"))
        .declareNamespace(QStringLiteral("p"), QStringLiteral("urn:p"));

    const Case cases[] = {
        {"method attribute", request,
            u"<request method=\"project.list\"><page>2</page></request>"_qs},
        {"typed value", hours, u"<hours type=\"float\">1.50</hours>"_qs},
        {"replaced in place", replaced, u"<a x=\"3\" y=\"2\"/>"_qs},
        {"default namespace", operation,
            u"<GetCustomers xmlns=\"KashFlow\"><UserName>me</UserName></GetCustomers>"_qs},
        {"declarations before attributes", prefixed, u"<p:item xmlns:p=\"urn:p\" p:id=\"7\"/>"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.element.xmlData().trimmed(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + c.xml.toUtf8());
    }
}

TEST(ZTXMLElement, AttributeValuesComeBackAsTheyWereSet)
{
    struct Case {
        QString value;
        QString read;
    };
    // For line feed, tab and carriage return to come back unchanged they have to be written as
    // character references. The bell has no valid form in XML and is dropped.
    const Case cases[] = {
        {QStringLiteral("a \"quoted\" & <tagged> 'one'"),
            QStringLiteral("a \"quoted\" & <tagged> 'one'")},
        // Parsers turn a raw line break or tab in an attribute into a blank.
        {QStringLiteral("line\nbreak\ttab\rreturn"), QStringLiteral("line\nbreak\ttab\rreturn")},
        {QStringLiteral("bell\u0007gone \u00e9\U0001F600"),
            QStringLiteral("bellgone \u00e9\U0001F600")},
        {QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        ZTXMLElement element(QStringLiteral("line"));
        element.setAttribute(QStringLiteral("note"), c.value);
        const auto document = ZTXMLDocument::fromData(element.xmlData());
        ASSERT_TRUE(document) << element.xmlData().toStdString();
        // An absent attribute would give an empty optional, which does not equal an empty string,
        // so the last row also proves that an empty value is written.
        EXPECT_EQ(
            document->rootElement()->stringValueOfAttributeNamed(QStringLiteral("note")), c.read);
    }
}

} // namespace ZTXMLElementTestFile
} // namespace
