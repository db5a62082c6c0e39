#include "ztcore/ZTXMLText.h"
#include "ztcore/ZTXMLDocument.h"

#include "support/ZTTestPrinters.h"

#include <gtest/gtest.h>

namespace {
namespace ZTXMLTextTestFile {

// Only what breaks the markup is escaped, and a reader gets back what was typed.
TEST(ZTXMLText, AnElementKeepsItsTextWellFormedAndAsTyped)
{
    const QString typed = QStringLiteral("a & <b> ]]> &amp; \"q\" 'x' \u00fc");
    const QString written = ZTXMLText::declaration + ZTXMLText::element(u"notes"_qs, typed);
    EXPECT_EQ(written,
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><notes>a &amp; &lt;b&gt; ]]&gt; "
                       "&amp;amp; \"q\" 'x' \u00fc</notes>"));
    const auto document = ZTXMLDocument::fromString(written);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->stringValueOfFirstNodeOnXPath(u"notes"_qs), typed);
}

} // namespace ZTXMLTextTestFile
} // namespace
