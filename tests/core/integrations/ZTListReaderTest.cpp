/*
 * Parses the same small listing from JSON and from XML and checks that both end as the same
 * projects. Each text is reduced to items by key path or XPath, the items go through
 * ZTListReader::projects, and the result is flattened to strings, so one comparison covers name,
 * id, order, subprojects and owner. A second test pins which JSON values count as a list of
 * objects, keeping an empty list apart from an unusable value.
 */
#include "core/integrations/ZTListReader.h"

#include "core/ZTTestIntegrations.h"
#include "ztcore/ZTDownloadCenter.h"
#include "ztcore/ZTXMLDocument.h"

#include <gtest/gtest.h>

namespace {
namespace ZTListReaderTestFile {

namespace {

QVariant json(const char *text)
{
    // When parseJSON gives no value, an invalid QVariant takes its place, so a mistyped text shows
    // up in the caller's checks and not here.
    return ZTDownloadCenter::parseJSON(QByteArray(text)).value_or(QVariant());
}

// "name id [subprojects]" of each project, and whether each belongs to the account.
QStringList described(
    const QList<ZTIntegrationProjectPtr> &projects, const ZTIntegrationPtr &integration)
{
    QStringList lines;
    for (const auto &project : projects) {
        QString line = project->name() + QLatin1Char(' ') + project->projectID();
        for (const auto &child : project->subprojects())
            line += QLatin1Char(' ') + child->name();
        // Written only on a mismatch: expected lines need not mention the account, yet a project
        // tied to another one fails the string comparison.
        if (project->integration() != integration)
            line += QStringLiteral(" (not the account's)");
        lines.append(line);
    }
    return lines;
}

} // namespace

TEST(ZTListReader, ProjectsAreTheItemsTheAdoptionKeeps)
{
    const auto integration = ZTIntegration::create<ZTTokenTestIntegration>();
    // A numeric id must come out as text, so 1 is expected as "1" beside the textual "b", and the
    // item without an id must be dropped.
    const QVariant list = json(R"([{"id": 1, "name": "One"}, {"id": "b", "name": "Bee"},
        {"name": "No id"}, {"id": 3, "name": "Three"}, {"id": 4, "name": "Four"}])");
    const auto xml = ZTXMLDocument::fromString(
        QStringLiteral("<p><i><id>1</id><name>One</name></i><i><id>b</id><name>Bee</name></i>"
                       "<i><name>No id</name></i><i><id>3</id><name>Three</name></i>"
                       "<i><id>4</id><name>Four</name></i></p>"));
    ASSERT_TRUE(xml);
    const auto jsonItems =
        ZTListReader::jsonItems(list, QStringLiteral("[id]"), QStringLiteral("[name]"));
    const auto xmlItems = ZTListReader::xmlItems(
        xml->nodesForXPath(QStringLiteral("p/i")), QStringLiteral("id"), QStringLiteral("name"));

    // Every item with an id and a name, in the listing's order.
    const QStringList all {QStringLiteral("One 1"), QStringLiteral("Bee b"),
        QStringLiteral("Three 3"), QStringLiteral("Four 4")};
    EXPECT_EQ(described(ZTListReader::projects(jsonItems, integration), integration), all);
    EXPECT_EQ(described(ZTListReader::projects(xmlItems, integration), integration), all);

    // The adoption sees each item with its project, fills it in and may leave it out.
    QStringList seen;
    const auto adopt = [&](const auto &item, const ZTIntegrationProjectPtr &project) {
        seen.append(item.identifier);
        if (item.identifier == QLatin1String("b"))
            return false;
        // A subproject added during the adoption has to survive into the result, which is why
        // "Three 3 Task" is expected below.
        if (item.identifier == QLatin1String("3"))
            project->addSubproject(ZTIntegrationProject::create(
                QStringLiteral("Task"), item.identifier, QStringLiteral("t")));
        // Holds only if the project already carries its item's id when the adoption is called;
        // otherwise "One" and "Four" would go missing.
        return project->projectID() == item.identifier;
    };
    const QStringList kept {
        QStringLiteral("One 1"), QStringLiteral("Three 3 Task"), QStringLiteral("Four 4")};
    EXPECT_EQ(described(ZTListReader::projects(jsonItems, integration, adopt), integration), kept);
    EXPECT_EQ(described(ZTListReader::projects(xmlItems, integration, adopt), integration), kept);
    const QStringList identifiers {
        QStringLiteral("1"), QStringLiteral("b"), QStringLiteral("3"), QStringLiteral("4")};
    // Both calls append to the same list, hence the doubled ids. "b" is in it although it was
    // turned down, while the item without an id never got this far.
    EXPECT_EQ(seen, identifiers + identifiers);
}

TEST(ZTListReader, JSONObjectsAreAListOfObjectsOnly)
{
    struct Case {
        const char *json;
        // No value means the JSON is not accepted as a list; 0 means an accepted, empty list.
        std::optional<qsizetype> objects;
    };
    const Case cases[] = {
        {R"([{"id": 1}, {}])", 2},
        {"[]", 0},
        // One element that is no object makes the whole list unusable.
        {R"([{"id": 1}, 2])", std::nullopt},
        {R"([[{"id": 1}]])", std::nullopt},
        {R"({"id": 1})", std::nullopt},
        {"null", std::nullopt},
        {"\"[]\"", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto objects = ZTListReader::jsonObjects(json(c.json));
        EXPECT_EQ(objects ? std::optional(objects->size()) : std::nullopt, c.objects) << c.json;
    }
}

} // namespace ZTListReaderTestFile
} // namespace
