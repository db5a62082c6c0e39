#include "ztcore/ZTXMLText.h"
#include "ztcore/ZTXMLDocument.h"

#include "support/ZTTestPrinters.h"

#include <gtest/gtest.h>

namespace {
namespace ZTXMLTextTestFile {

// Only what breaks the markup is escaped, and a reader gets back what was typed.
TEST(ZTXMLText, AnElementKeepsItsTextWellFormedAndAsTyped)
{
    const QString typed = QStringLiteral("a & <b> ]]> &amp; \"q\" 'x' \u00fc\t\n");
    const QString written = ZTXMLText::declaration + ZTXMLText::element(u"notes"_qs, typed);
    EXPECT_EQ(written,
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><notes>a &amp; &lt;b&gt; ]]&gt; "
                       "&amp;amp; \"q\" 'x' \u00fc\t\n</notes>"));
    const auto document = ZTXMLDocument::fromString(written);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->stringValueOfFirstNodeOnXPath(u"notes"_qs), typed);

    // A control character pasted into a note would spoil the whole document.
    EXPECT_EQ(ZTXMLText::element(u"notes"_qs, u"a\u0001b\u000bc"_qs), u"<notes>abc</notes>"_qs);
}

} // namespace ZTXMLTextTestFile
} // namespace
