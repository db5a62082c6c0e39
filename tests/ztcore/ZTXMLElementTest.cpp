#include "ztcore/ZTXMLElement.h"
#include "ztcore/ZTXMLDocument.h"

#include "support/ZTTestPrinters.h"

#include <gtest/gtest.h>

TEST(ZTXMLElement, WritesNestedElementsWithEscapedText)
{
    ZTXMLElement entry(QStringLiteral("time-entry"));
    entry.addChild(QStringLiteral("note"), QStringLiteral("Fix <b> & \"quotes\" \u00fc"))
        .addChild(QStringLiteral("empty"), QString());
    ZTXMLElement request(QStringLiteral("request"));
    request.addChild(entry).addChild(QStringLiteral("minutes"), QStringLiteral("90"));

    EXPECT_EQ(request.xmlString().trimmed(),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><request><time-entry>"
                       "<note>Fix &lt;b&gt; &amp; &quot;quotes&quot; \u00fc</note><empty/></time-entry>"
                       "<minutes>90</minutes></request>"));
}

TEST(ZTXMLElement, TextXMLCannotCarryIsLeftOutSoTheDocumentStaysWellFormed)
{
    struct Case {
        QString text;
        QString kept;
    };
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
