/*
 * Checks that an XML document can take a new element while the rest of its bytes stay as they
 * were. Each test parses raw bytes with fromData, which yields an empty result for input that is
 * not well formed, then may call appendElement with an XPath and an element, and compares xmlData
 * with the expected bytes. Results are also read back through a fresh ZTXMLDocument, so that the
 * output is known to parse and not just to look right. Text is compared as bytes because encoding,
 * line ends and quoting are part of what must be kept.
 */
#include "ztcore/ZTEditableXMLDocument.h"
#include "ztcore/ZTXMLElement.h"

#include "support/ZTTestPrinters.h"

#include <gtest/gtest.h>

namespace {
namespace ZTEditableXMLDocumentTestFile {

namespace {

// Builds the element that the tests append: three children in a fixed order, of which only the
// name varies. The exact byte comparison further down depends on this order and on these values.
ZTXMLElement line(const QString &name)
{
    ZTXMLElement line(QStringLiteral("line"));
    line.addChild(QStringLiteral("name"), name)
        .addChild(QStringLiteral("quantity"), QStringLiteral("1.5"))
        .addChild(QStringLiteral("units"), QStringLiteral("Hours"));
    return line;
}

} // namespace

TEST(ZTEditableXMLDocument, UnchangedDocumentsGoBackAsTheyCame)
{
    // Each document holds something that a parse and re-serialise could lose: blank text between
    // tags, a DOCTYPE with CRLF line ends, a comment, a processing instruction, CDATA, a
    // self-closed tag, or escaped characters.
    const char *const documents[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<invoice xmlns=\"http://example.com/vnd\" "
        "uri=\"https://example.com/invoices/1\">\n  <number>0001</number>\n  <lines>\n"
        "    <line><name>A</name></line>\n  </lines>\n</invoice>\n",
        "<!DOCTYPE invoice>\r\n<!-- kept --><invoice><?app hint?><notes><![CDATA[a < b & c]]>"
        "</notes>\r\n\t<empty/></invoice>",
        "<invoice><total currency=\"EUR\">12.50</total><note>\u00e9t\u00e9 &amp; &lt;co&gt;"
        "</note></invoice>",
    };
    for (const char *const document : documents) {
        SCOPED_TRACE(document);
        const auto editable = ZTEditableXMLDocument::fromData(document);
        ASSERT_TRUE(editable);
        EXPECT_EQ(editable->xmlData(), QByteArray(document));
    }
}

TEST(ZTEditableXMLDocument, AppendsAnElementAndChangesNothingElse)
{
    const QByteArray original = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<invoice xmlns=\"http://example.com/vnd\">\n"
                                "  <number>0001</number>\n"
                                "  <lines>\n"
                                "    <line><name>A</name></line>\n"
                                "  </lines>\n"
                                "</invoice>\n";
    auto editable = ZTEditableXMLDocument::fromData(original);
    ASSERT_TRUE(editable);
    ASSERT_TRUE(editable->appendElement(
        QStringLiteral("invoice/lines"), line(QStringLiteral("Fix <b> & \"c\" \u00e9"))));
    // The element goes in directly before the closing tag of lines, with no white space of its
    // own. The two spaces that used to indent </lines> therefore stand before the new <line>, and
    // </lines> follows it without a break. In the text, < > and & are escaped, the double quotes
    // stay as they are, and é becomes the two bytes C3 A9 of UTF-8.
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<invoice xmlns=\"http://example.com/vnd\">\n"
                                "  <number>0001</number>\n"
                                "  <lines>\n"
                                "    <line><name>A</name></line>\n"
                                "  <line><name>Fix &lt;b&gt; &amp; \"c\" \xC3\xA9</name>"
                                "<quantity>1.5</quantity><units>Hours</units></line></lines>\n"
                                "</invoice>\n";
    EXPECT_EQ(editable->xmlData(), expected);

    // Read back, the new line is the last one and its text is as given.
    const auto written = ZTXMLDocument::fromData(editable->xmlData());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->stringValueOfLastNodeOnXPath(QStringLiteral("invoice/lines/line/name")),
        QStringLiteral("Fix <b> & \"c\" \u00e9"));
    // The same editable object also has to show the change in its parsed view: the one line from
    // the input and the appended one make 2.
    EXPECT_EQ(editable->document().nodesForXPath(QStringLiteral("invoice/lines/line")).size(), 2);
}

TEST(ZTEditableXMLDocument, RefusesWhatItCannotEdit)
{
    struct Case {
        const char *name;
        QByteArray data;
        QString xpath;
        // Where this is false the loop stops after fromData, so xpath and appended have no effect
        // in those rows.
        bool parses;
        bool appended;
    };
    // An append works only where the XPath selects an element. A missing node, an attribute, a
    // text node and a broken expression each give false, while <lines/> is accepted although it
    // has no closing tag to insert before.
    const Case cases[] = {
        {"no such element", "<invoice><number>1</number></invoice>", u"invoice/lines"_qs, true,
            false},
        {"an attribute", "<invoice uri=\"u\"><lines/></invoice>", u"invoice/@uri"_qs, true, false},
        {"a text", "<invoice><lines>t</lines></invoice>", u"invoice/lines/text()"_qs, true, false},
        {"a malformed XPath", "<invoice><lines/></invoice>", u"invoice/[["_qs, true, false},
        {"a self-closed element", "<invoice><lines/></invoice>", u"invoice/lines"_qs, true, true},
        {"malformed", "<invoice><lines></invoice>", {}, false, false},
        {"two roots", "<a/><b/>", {}, false, false},
        {"empty", "", {}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto editable = ZTEditableXMLDocument::fromData(c.data);
        ASSERT_EQ(editable.has_value(), c.parses);
        if (!editable)
            continue;
        EXPECT_EQ(editable->appendElement(c.xpath, line(QStringLiteral("x"))), c.appended);
        if (!c.appended) {
            // A refused append must leave the document byte for byte as it was, so a caller can go
            // on using it after a false.
            EXPECT_EQ(editable->xmlData(), c.data);
        }
    }
}

TEST(ZTEditableXMLDocument, KeepsTheDocumentsOwnEncoding)
{
    // "Café" in Latin-1, as the declaration says.
    const QByteArray original =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><invoice><client>Caf\xE9</client>"
        "<lines/></invoice>";
    auto editable = ZTEditableXMLDocument::fromData(original);
    ASSERT_TRUE(editable);
    EXPECT_EQ(
        editable->document().stringValueOfFirstNodeOnXPath(u"invoice/client"_qs), u"Caf\u00e9"_qs);
    ASSERT_TRUE(editable->appendElement(u"invoice/lines"_qs, line(u"\u00e9"_qs)));
    const QByteArray written = editable->xmlData();
    EXPECT_TRUE(written.startsWith(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><invoice><client>Caf\xE9</client>"));
    // The appended é must be written as the single byte E9 that the declaration calls for. The
    // UTF-8 pair C3 A9 would be read back as two Latin-1 characters, which the reread below would
    // show.
    EXPECT_TRUE(written.contains("<name>\xE9</name>"));
    const auto reread = ZTXMLDocument::fromData(written);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->stringValueOfFirstNodeOnXPath(u"invoice/lines/line/name"_qs), u"\u00e9"_qs);
}

} // namespace ZTEditableXMLDocumentTestFile
} // namespace
