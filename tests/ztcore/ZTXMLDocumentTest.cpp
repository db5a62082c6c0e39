/*
 * Checks ZTXMLDocument as a parser and as an XPath reader. Bytes or text go in through fromData()
 * or fromString(), which return an empty optional for input that is not well formed, and queries
 * on the document or on one of its nodes then yield nodes or string values. Throughout, an absent
 * node or attribute gives an empty optional and an empty one gives an empty string. Nodes can be
 * queried relative to themselves and remain usable after the document object is gone. Several
 * tests share one fixture of three projects, whose irregular ids and absent parts supply the edge
 * cases.
 */
#include "ztcore/ZTXMLDocument.h"

#include "ztcore/ZTNestingLimit.h"

#include "support/ZTHostileFiles.h"

#include <gtest/gtest.h>

namespace {
namespace ZTXMLDocumentTestFile {

namespace {

// The expected values below depend on these details: the second id is padded with blanks and the
// third is not a number, the notes mix CDATA with plain text, the second project has empty notes
// and no tasks, and the third has neither notes nor tasks.
const QByteArray kProjects = R"(<?xml version="1.0" encoding="UTF-8"?>
<projects type="array">
  <project id="7" active="true">
    <name>Website &amp; Shop</name>
    <notes><![CDATA[<b>bold</b> plan]]> and more</notes>
    <tasks>
      <task id="71"><name>Design</name></task>
      <task id="72"><name>Build</name><empty/></task>
    </tasks>
  </project>
  <project id=" 8 " active="false">
    <name>Intranet</name>
    <notes></notes>
  </project>
  <project id="x9">
    <name>Ünïcode</name>
  </project>
</projects>
)";

ZTXMLDocument projects()
{
    auto document = ZTXMLDocument::fromData(kProjects);
    // EXPECT and not ASSERT, since gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(document.has_value());
    return *document;
}

// Collects the string values of the nodes, not their element names, in the order of the list.
QStringList names(const QList<ZTXMLNode> &nodes)
{
    QStringList names;
    for (const ZTXMLNode &node : nodes)
        names.append(node.stringValue());
    return names;
}

} // namespace

TEST(ZTXMLDocument, XPathSelectsInDocumentOrder)
{
    const ZTXMLDocument document = projects();
    struct Case {
        const char *xpath;
        QStringList values;
    };
    // The union lists the task ids first, yet 7 comes before 71 because results follow the
    // document and not the expression. A malformed path and count(), which yields a number instead
    // of nodes, both give an empty list, so a caller cannot tell them from a path without matches.
    const Case cases[] = {
        {"projects/project/name", {"Website & Shop", "Intranet", "Ünïcode"}},
        {"//task/name", {"Design", "Build"}},
        {"//task/@id | projects/project/@id", {"7", "71", "72", " 8 ", "x9"}},
        {"projects/project[@active='false']/name", {"Intranet"}},
        {"projects/project/missing", {}},
        {"projects/project[", {}},
        {"count(//task)", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xpath);
        EXPECT_EQ(names(document.nodesForXPath(c.xpath)), c.values);
    }
}

TEST(ZTXMLDocument, StringValuesAreXPathStringValuesAndAbsentIsNotEmpty)
{
    const ZTXMLDocument document = projects();
    struct Case {
        const char *xpath;
        std::optional<QString> first;
        std::optional<QString> last;
    };
    // The CDATA markup stays literal text and joins with the text behind it. The last notes
    // element is the empty one of the second project, hence an empty string, while a path without
    // matches gives no value at all. Task 72 reads "Build" because its empty child adds nothing.
    const Case cases[] = {
        {"projects/project/name", QString("Website & Shop"), QString("Ünïcode")},
        {"projects/project/notes", QString("<b>bold</b> plan and more"), QString("")},
        {"//task[@id='72']", QString("Build"), QString("Build")},
        {"//empty", QString(""), QString("")},
        {"//task/@id", QString("71"), QString("72")},
        {"projects/project/tasks/task/name/text()", QString("Design"), QString("Build")},
        {"projects/nothing", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xpath);
        EXPECT_EQ(document.stringValueOfFirstNodeOnXPath(c.xpath), c.first);
        // The "On" and "At" spellings have to give the same answer.
        EXPECT_EQ(document.stringValueOfFirstNodeAtXPath(c.xpath), c.first);
        EXPECT_EQ(document.stringValueOfLastNodeOnXPath(c.xpath), c.last);
    }
    // An element's string value holds every descendant text, whitespace included.
    EXPECT_EQ(document.stringValueOfFirstNodeOnXPath("//tasks"),
        QString("\n      Design\n      Build\n    "));
}

TEST(ZTXMLDocument, RelativePathsAndAttributesOfANode)
{
    const ZTXMLDocument document = projects();
    const QList<ZTXMLNode> nodes = document.nodesForXPath("projects/project");
    ASSERT_EQ(nodes.size(), 3);
    EXPECT_EQ(nodes[0].name(), "project");
    EXPECT_TRUE(nodes[0].isElement());
    EXPECT_EQ(nodes[0].stringValueOfFirstNodeOnXPath("name"), "Website & Shop");
    EXPECT_EQ(names(nodes[0].nodesForXPath("tasks/task/name")), QStringList({"Design", "Build"}));
    EXPECT_TRUE(nodes[1].nodesForXPath("tasks/task").isEmpty());
    // A relative path may leave the node it starts from. XPath counts from 1, so project[1] is
    // nodes[0].
    EXPECT_EQ(nodes[1].stringValueOfFirstNodeOnXPath("../project[1]/name"), "Website & Shop");

    const auto task = nodes[0].firstNodeOnXPath("tasks/task[2]");
    ASSERT_TRUE(task.has_value());
    EXPECT_EQ(task->stringValueOfAttributeNamed("id"), "72");
    // The task does have a name, but as a child element, and children are not looked up as
    // attributes.
    EXPECT_FALSE(task->stringValueOfAttributeNamed("name").has_value());
    EXPECT_FALSE(nodes[0].firstNodeOnXPath("nothing").has_value());

    const auto attribute = nodes[0].firstNodeOnXPath("@id");
    ASSERT_TRUE(attribute.has_value());
    EXPECT_EQ(attribute->name(), "id");
    EXPECT_FALSE(attribute->isElement());
    // In XPath the parent of an attribute is the element that carries it, so ".." leads back to
    // the project.
    EXPECT_EQ(attribute->stringValueOfFirstNodeOnXPath(".."), nodes[0].stringValue());
}

TEST(ZTXMLDocument, IntegerAttributesAreWholeDecimalNumbersOrNothing)
{
    const auto document = ZTXMLDocument::fromString(
        R"(<a plain="42" negative="-7" padded=" 8 " big="9223372036854775807"
            over="9223372036854775808" word="x9" fraction="1.5" empty="" plus="+3"/>)");
    ASSERT_TRUE(document.has_value());
    const auto element = document->rootElement();
    ASSERT_TRUE(element.has_value());
    // Surrounding blanks are dropped and a minus sign is accepted, but a plus sign is not.
    // 9223372036854775807 is 2^63 - 1, the largest qint64; one more gives no value instead of
    // wrapping round or being clamped. An absent attribute and an unusable one look the same to
    // the caller.
    const std::pair<const char *, std::optional<qint64>> cases[] = {
        {"plain", 42},
        {"negative", -7},
        {"padded", 8},
        {"big", std::numeric_limits<qint64>::max()},
        {"over", std::nullopt},
        {"word", std::nullopt},
        {"fraction", std::nullopt},
        {"empty", std::nullopt},
        {"plus", std::nullopt},
        {"missing", std::nullopt},
    };
    for (const auto &[name, value] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(element->integerValueOfAttributeNamed(name), value);
    }
}

TEST(ZTXMLDocument, OnlyWellFormedDocumentsParse)
{
    struct Case {
        const char *name;
        QByteArray data;
        bool plain;
        bool tidy;
    };
    // Tidying accepts whatever plain parsing accepts in these rows and also repairs bad nesting,
    // extra roots and stray text, but it does not invent a root where there is no element. The
    // UTF-16 row passes its length, 2 bytes of mark and 4 characters of 2 bytes, because the
    // literal contains NULs.
    const Case cases[] = {
        {"document", "<a><b>1</b></a>", true, true},
        {"declaration and comment only", "<?xml version=\"1.0\"?><!-- nothing -->", false, false},
        {"empty", "", false, false},
        {"whitespace", "  \n", false, false},
        {"JSON", R"({"a":1})", false, false},
        {"unclosed element", "<error>Bad time<br></error>", false, true},
        {"mismatched end", "<a><b></a>", false, true},
        {"two roots", "<a/><b/>", false, true},
        {"text before the root", "oops<a/>", false, true},
        {"whitespace around the root", "\n <a/>\n", true, true},
        {"UTF-16 with byte order mark", QByteArray("\xFF\xFE<\0a\0/\0>\0", 10), true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZTXMLDocument::fromData(c.data).has_value(), c.plain);
        EXPECT_EQ(
            ZTXMLDocument::fromData(c.data, ZTXMLDocument::Option::tidyXML).has_value(), c.tidy);
    }
    const auto tidied =
        ZTXMLDocument::fromString("<error>Bad time<br></error>", ZTXMLDocument::Option::tidyXML);
    ASSERT_TRUE(tidied.has_value());
    // The repaired br element adds no text to the message.
    EXPECT_EQ(tidied->stringValueOfFirstNodeOnXPath("error"), "Bad time");
}

TEST(ZTXMLDocument, TextsAreDecodedOnce)
{
    // A declaration naming another encoding does not apply to text that is already decoded.
    const auto fromText =
        ZTXMLDocument::fromString(R"(<?xml version="1.0" encoding="ISO-8859-1"?><a>Größe</a>)");
    ASSERT_TRUE(fromText.has_value());
    EXPECT_EQ(fromText->stringValueOfFirstNodeOnXPath("a"), "Größe");

    // F6 and DF are ö and ß in ISO-8859-1, so here the declaration must be obeyed. The literal is
    // split before the "e", which would otherwise be read as another digit of the hexadecimal
    // escape.
    const auto fromBytes = ZTXMLDocument::fromData(
        QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>Gr\xF6\xDF"
                   "e</a>"));
    ASSERT_TRUE(fromBytes.has_value());
    EXPECT_EQ(fromBytes->stringValueOfFirstNodeOnXPath("a"), "Größe");
}

TEST(ZTXMLDocument, EntitiesOfADocumentTypeAreNotExpanded)
{
    const auto document = ZTXMLDocument::fromString(
        R"(<!DOCTYPE a [<!ENTITY secret SYSTEM "file:///etc/passwd">]><a>&secret;</a>)");
    // Refusing the document and parsing it without the entity's content are both acceptable.
    // "root:" stands for the content of the named file, where a Linux system lists that account.
    if (document) {
        EXPECT_FALSE(document->stringValueOfFirstNodeOnXPath("a")->contains("root:"));
    }
}

TEST(ZTXMLDocument, NodesKeepTheirDocumentAlive)
{
    std::optional<ZTXMLNode> task;
    {
        const ZTXMLDocument document = projects();
        task = document.firstNodeOnXPath("//task[@id='71']");
    }
    ASSERT_TRUE(task.has_value());
    EXPECT_EQ(task->stringValueOfFirstNodeOnXPath("name"), "Design");
    // An absolute path from the kept node reaches another project, so the whole tree is still
    // there and not just the node's own branch.
    EXPECT_EQ(task->stringValueOfFirstNodeOnXPath("/projects/project[2]/name"), "Intranet");
    // A node is written without an XML declaration.
    EXPECT_EQ(task->xmlString(), R"(<task id="71"><name>Design</name></task>)");
}

// A reply nested deeper than the readers accept is malformed; up to the limit,
// string-values gather every descendant's text without recursing.
TEST(ZTXMLDocument, NestingPastTheLimitIsMalformed)
{
    EXPECT_FALSE(ZTXMLDocument::fromData(ZTDeepXml(100000)));
    EXPECT_FALSE(ZTXMLDocument::fromData(ZTDeepXml(kZTMaximumNestingDepth)));
    EXPECT_FALSE(ZTXMLDocument::fromString(
        QString::fromUtf8(ZTDeepXml(100000)), ZTXMLDocument::Option::tidyXML));

    // One root and limit - 2 nested elements, so limit - 1 levels, which must still parse. Each
    // "b" lies inside the element just opened, and each "d" follows an end tag and so belongs to
    // the parent.
    const QByteArray deepest = "<a>" + QByteArray("<x>b").repeated(kZTMaximumNestingDepth - 2) + "c"
        + QByteArray("</x>d").repeated(kZTMaximumNestingDepth - 2) + "</a>";
    const auto document = ZTXMLDocument::fromData(deepest);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->stringValueOfFirstNodeOnXPath(QStringLiteral("/a")),
        QString(QByteArray("b").repeated(kZTMaximumNestingDepth - 2) + "c"
            + QByteArray("d").repeated(kZTMaximumNestingDepth - 2)));
    // With a limit of 6 there are four x elements, and /a reads "bbbbcdddd". The second x loses
    // the "b" of the first, and the "d" texts after the first and second x lie outside it, which
    // leaves "bbbcdd": limit - 3 and limit - 4.
    EXPECT_EQ(document->stringValueOfFirstNodeOnXPath(QStringLiteral("/a/x/x")),
        QString(QByteArray("b").repeated(kZTMaximumNestingDepth - 3) + "c"
            + QByteArray("d").repeated(kZTMaximumNestingDepth - 4)));
}

} // namespace ZTXMLDocumentTestFile
} // namespace
