#include "ZTTestIntegrations.h"

#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "core/log_entries/ZTTimeLogEntry.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace {

const QString kName = QStringLiteral("QVIntegrationProjectName");
const QString kID = QStringLiteral("QVIntegrationProjectID");
const QString kSubID = QStringLiteral("QVIntegrationSubprojectID");
const QString kAdditionalID = QStringLiteral("QVIntegrationAdditionalID");
const QString kTime = QStringLiteral("QVIntegrationProjectTime");
const QString kSelected = QStringLiteral("QVIntegrationProjectIsSelected");
const QString kLog = QStringLiteral("QVIntegrationProjectLog");
const QString kSubprojects = QStringLiteral("QVIntegrationProjectSubprojects");

QVariantMap node(const QString &name, QVariantList children = {}, bool selected = false)
{
    QVariantMap dictionary {{kName, name}, {kID, name}, {kSubprojects, children}};
    if (selected)
        dictionary.insert(kSelected, true);
    return dictionary;
}

class ZTProjectDictionaryTest : public ::testing::Test {
protected:
    std::shared_ptr<ZTNoAuthTestIntegration> integration =
        ZTIntegration::create<ZTNoAuthTestIntegration>();
};

} // namespace

TEST_F(ZTProjectDictionaryTest, EmptyDictionaryGivesAFreshNode)
{
    auto project = ZTIntegrationProject::projectWithDictionary({}, integration);
    EXPECT_EQ(project->name(), QString());
    EXPECT_FALSE(QUuid::fromString(project->projectID()).isNull());
    EXPECT_EQ(project->projectID(), project->projectID().toUpper());
    EXPECT_EQ(project->time(), 0u);
    const QVariantMap written = project->dictionaryRepresentation();
    EXPECT_EQ(written.keys(), (QStringList {kID, kLog, kName, kSubprojects, kTime}));
    EXPECT_EQ(written.value(kLog).toList(), QVariantList());
}

TEST_F(ZTProjectDictionaryTest, ValuesOfTheWrongTypeReadAsAbsent)
{
    auto project = ZTIntegrationProject::projectWithDictionary(
        {{kName, 5}, {kID, QStringLiteral("7")}, {kSubID, QStringLiteral("s")}, {kAdditionalID, 3},
            {kTime, QStringLiteral("600")}},
        integration);
    EXPECT_EQ(project->name(), QString());
    EXPECT_EQ(project->subprojectID(), QStringLiteral("s"));
    EXPECT_FALSE(project->additionalID());
    EXPECT_EQ(project->time(), 0u);
    const QVariantMap written = project->dictionaryRepresentation();
    EXPECT_TRUE(written.contains(kSubID));
    EXPECT_FALSE(written.contains(kAdditionalID));
}

TEST_F(ZTProjectDictionaryTest, TimesAreUnsignedSixtyFourBit)
{
    const std::pair<QVariant, quint64> cases[] = {
        {QVariant(qint64(90)), 90},
        {QVariant::fromValue<quint64>(quint64(1) << 63), quint64(1) << 63},
        {QVariant::fromValue<quint64>(~quint64(0)), ~quint64(0)},
        {QVariant(qint64(-5)), 0},
        {QVariant(12.9), 12},
        {QVariant(true), 0},
    };
    for (const auto &[stored, expected] : cases) {
        auto project = ZTIntegrationProject::projectWithDictionary({{kTime, stored}}, integration);
        EXPECT_EQ(project->time(), expected) << stored.toString().toStdString();
    }
}

TEST_F(ZTProjectDictionaryTest, TreeAndLogRoundTrip)
{
    auto root = ZTIntegrationProject::create(
        QStringLiteral("Site"), QStringLiteral("1"), QStringLiteral("s1"));
    root->setAdditionalID(QStringLiteral("a1"));
    root->setFourthID(QStringLiteral("f1"));
    auto child = ZTIntegrationProject::create(QStringLiteral("Login"), QStringLiteral("2"));
    child->setTime(3600);
    root->addSubproject(child);
    auto entry = std::make_shared<ZTTimeLogEntry>(child);
    entry->setText(QStringLiteral("Form"));
    child->addLogEntry(entry);

    const QVariantMap written = root->dictionaryRepresentation();
    auto rebuilt = ZTIntegrationProject::projectWithDictionary(written, integration);
    EXPECT_EQ(rebuilt->dictionaryRepresentation(), written);
    ASSERT_EQ(rebuilt->subprojects().size(), 1);
    const auto rebuiltChild = rebuilt->subprojects().first();
    EXPECT_EQ(rebuiltChild->parentProject(), rebuilt);
    EXPECT_EQ(rebuiltChild->integration(), integration);
    EXPECT_EQ(rebuiltChild->logEntries().first()->project(), rebuiltChild);
}

TEST_F(ZTProjectDictionaryTest, OneBadElementCostsNothingElseAndIsKept)
{
    const QVariantMap goodEntry {
        {QStringLiteral("QVLogEntryClass"), QStringLiteral("Vek.ZTTimeLogEntry")},
        {QStringLiteral("QVLogEntryText"), QStringLiteral("kept")}};
    const QVariantMap unknownEntry {
        {QStringLiteral("QVLogEntryClass"), QStringLiteral("Vek.ZTFutureEntry")}};
    QVariantMap dictionary = node(QStringLiteral("Root"),
        {node(QStringLiteral("A")), QStringLiteral("junk"), node(QStringLiteral("B"))});
    dictionary.insert(kLog, QVariantList {goodEntry, 42, unknownEntry});

    auto project = ZTIntegrationProject::projectWithDictionary(dictionary, integration);
    EXPECT_EQ(project->subprojects().size(), 2);
    ASSERT_EQ(project->logEntries().size(), 1);
    EXPECT_EQ(project->logEntries().first()->text(), QStringLiteral("kept"));

    const QVariantMap written = project->dictionaryRepresentation();
    EXPECT_TRUE(written.value(kSubprojects).toList().contains(QStringLiteral("junk")));
    EXPECT_TRUE(written.value(kLog).toList().contains(42));
    EXPECT_TRUE(written.value(kLog).toList().contains(unknownEntry));
}

TEST_F(ZTProjectDictionaryTest, FirstFlaggedNodeBecomesCurrentParentBeforeChild)
{
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    auto first = ZTIntegrationProject::projectWithDictionary(
        node(QStringLiteral("Parent"), {node(QStringLiteral("Child"), {}, true)}, true),
        integration);
    ZTIntegrationProject::projectWithDictionary(
        node(QStringLiteral("Other"), {}, true), integration);
    EXPECT_EQ(center.currentProject(), first);
    EXPECT_EQ(first->dictionaryRepresentation().value(kSelected), true);
    EXPECT_FALSE(first->subprojects().first()->dictionaryRepresentation().contains(kSelected));
}
