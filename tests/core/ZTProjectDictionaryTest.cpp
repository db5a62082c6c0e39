/*
 * Checks how a tree of ZTIntegrationProject nodes is built from a stored dictionary and written
 * back. A test makes a dictionary, passes it to projectWithDictionary with the fixture's
 * integration, looks at the node and then at its dictionaryRepresentation. A damaged value costs
 * no more than itself, and list elements that cannot be read are written back. The current project
 * is shared state in ZTIntegrationCenter, so the selected flag of a written node depends on the
 * centre. One test also compares a whole account's stored entry with its nodes' dictionaries.
 */
#include "ZTTestIntegrations.h"

#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "core/log_entries/ZTTimeLogEntry.h"

#include "ztcore/ZTPropertyList.h"

#include <QUuid>

#include <functional>
#include <limits>

#include <gtest/gtest.h>

namespace {
namespace ZTProjectDictionaryTestFile {

namespace {

const QString kName = QStringLiteral("QVIntegrationProjectName");
const QString kID = QStringLiteral("QVIntegrationProjectID");
const QString kSubID = QStringLiteral("QVIntegrationSubprojectID");
const QString kAdditionalID = QStringLiteral("QVIntegrationAdditionalID");
const QString kTime = QStringLiteral("QVIntegrationProjectTime");
const QString kSelected = QStringLiteral("QVIntegrationProjectIsSelected");
const QString kLog = QStringLiteral("QVIntegrationProjectLog");
const QString kSubprojects = QStringLiteral("QVIntegrationProjectSubprojects");

// The name serves as the ID too, so nodes with different names have different IDs. The selected
// flag is put in only when true, because a written node that is not current has no such key
// either.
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
    // With no stored ID the node makes its own, a UUID in upper case. The parse proves that it is
    // a UUID, the comparison with toUpper that it holds no lower-case digit.
    EXPECT_FALSE(QUuid::fromString(project->projectID()).isNull());
    EXPECT_EQ(project->projectID(), project->projectID().toUpper());
    EXPECT_EQ(project->time(), 0u);
    const QVariantMap written = project->dictionaryRepresentation();
    // QVariantMap keeps its keys sorted, so the expected list is in alphabetical order. The log is
    // written even when empty; the subproject ID, the additional ID and the selected flag are left
    // out when there is nothing to store.
    EXPECT_EQ(written.keys(), (QStringList {kID, kLog, kName, kSubprojects, kTime}));
    EXPECT_EQ(written.value(kLog).toList(), QVariantList());
}

TEST_F(ZTProjectDictionaryTest, ValuesOfTheWrongTypeReadAsAbsent)
{
    // A number is not turned into a name or an ID, nor the text "600" into a time of 600. The
    // correct subproject ID between them is still read.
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
    // The two large values lie past the signed 64-bit range, so reading them through qint64 would
    // make them negative. A negative time reads as 0 and does not wrap to a huge one, a fraction
    // is cut (12.9 gives 12), and a bool counts as no number, so true gives 0 and not 1.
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
    // Equal dictionaries cover IDs, times and texts at once, but the links between objects are not
    // in them. Parent, integration and the entry's project are therefore checked on the rebuilt
    // objects below.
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
    // Of these three elements one can be read: 42 is no dictionary, and the last names a class
    // that is not known.
    dictionary.insert(kLog, QVariantList {goodEntry, 42, unknownEntry});

    auto project = ZTIntegrationProject::projectWithDictionary(dictionary, integration);
    EXPECT_EQ(project->subprojects().size(), 2);
    ASSERT_EQ(project->logEntries().size(), 1);
    EXPECT_EQ(project->logEntries().first()->text(), QStringLiteral("kept"));

    const QVariantMap written = project->dictionaryRepresentation();
    // The unreadable elements do not appear in subprojects() or logEntries(), yet the node keeps
    // and writes them, so loading and saving does not delete data it could not interpret.
    EXPECT_TRUE(written.value(kSubprojects).toList().contains(QStringLiteral("junk")));
    EXPECT_TRUE(written.value(kLog).toList().contains(42));
    EXPECT_TRUE(written.value(kLog).toList().contains(unknownEntry));
}

TEST_F(ZTProjectDictionaryTest, FirstFlaggedNodeBecomesCurrentParentBeforeChild)
{
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    // Parent and child both carry the flag. The parent is taken first, and a flag met later, in
    // the child or in the separate "Other" tree, does not replace it.
    auto first = ZTIntegrationProject::projectWithDictionary(
        node(QStringLiteral("Parent"), {node(QStringLiteral("Child"), {}, true)}, true),
        integration);
    ZTIntegrationProject::projectWithDictionary(
        node(QStringLiteral("Other"), {}, true), integration);
    EXPECT_EQ(center.currentProject(), first);
    // The written flag follows the centre's current project and not what was stored: the child was
    // read with the flag but is written without it.
    EXPECT_EQ(first->dictionaryRepresentation().value(kSelected), true);
    EXPECT_FALSE(first->subprojects().first()->dictionaryRepresentation().contains(kSelected));
}

// A saved account's projects are written straight from the nodes: the file
// and the list the entry reads as are what the nodes' own dictionaries give,
// and two entries are equal exactly when nothing stored changed in between.
TEST_F(ZTProjectDictionaryTest, AnAccountsEntryStoresWhatItsNodesDictionariesHold)
{
    const QVariantMap unknownEntry {
        {QStringLiteral("QVLogEntryClass"), QStringLiteral("Vek.ZTFutureEntry")}};
    // The leaf holds the awkward values: a name with a non-ASCII letter and characters that XML
    // must escape, the largest quint64 as its time, and two log elements that cannot be read.
    QVariantMap leaf = node(QStringLiteral("Zoë & <Co>"));
    leaf.insert(kSubID, QStringLiteral("s"));
    leaf.insert(kAdditionalID, QStringLiteral("a"));
    leaf.insert(QStringLiteral("QVIntegrationFourthID"), QStringLiteral("f"));
    leaf.insert(kTime, QVariant::fromValue(std::numeric_limits<quint64>::max()));
    leaf.insert(kLog, QVariantList {42, unknownEntry});
    const QVariantMap middle =
        node(QStringLiteral("Middle"), {leaf, QStringLiteral("junk"), node(QStringLiteral("B"))});
    const QVariantMap entry {
        {ZTIntegrationClassDefaultsKey, ZTNoAuthTestIntegration::staticStoredClassName()},
        {ZTIntegrationUIDDefaultsKey, QStringLiteral("ACCOUNT")},
        {ZTIntegrationCachedProjectsDefaultsKey,
            QVariantList {
                node(QStringLiteral("Top"), {middle}), 7, node(QStringLiteral("Empty"))}}};
    const auto account = ZTIntegration::integrationWithDictionary(entry);
    ASSERT_TRUE(account);
    const auto top = account->availableProjects().first();
    // Goes from Top through Middle to the leaf. Making the leaf current puts the selected flag
    // deep in the tree, where the search for its key in the file expects it.
    const auto deep = top->subprojects().first()->subprojects().first();
    ZTIntegrationCenter::shared().setCurrentProject(deep);
    auto run = std::make_shared<ZTTimeLogEntry>(deep);
    run->setText(QStringLiteral("Form"));
    run->setStartDate(QDateTime(QDate(2024, 3, 4), QTime(8, 0), Qt::UTC));
    run->setStopDate(QDateTime(QDate(2024, 3, 4), QTime(9, 0), Qt::UTC));
    deep->addLogEntry(run);

    // The same entry made the plain way, node by node.
    const auto plainEntry = [&] {
        QVariantMap plain = account->dictionaryRepresentation();
        QVariantList projects;
        for (const auto &project : account->availableProjects())
            projects.append(project->dictionaryRepresentation());
        // availableProjects() holds the two nodes that could be read, so the stored 7 has to be
        // added by hand. It goes last, although it was stored between "Top" and "Empty": at
        // account level the unreadable element is written after the nodes.
        projects.append(7);
        plain.insert(ZTIntegrationCachedProjectsDefaultsKey, projects);
        return plain;
    };
    const auto stored = [&] {
        return account->lock().perform([&] { return account->storedEntry(); });
    };
    const QVariantMap saved = stored();
    const QVariantMap plain = plainEntry();
    const std::optional<QByteArray> file = ZTPropertyList::toXml(saved);
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, ZTPropertyList::toXml(plain));
    EXPECT_TRUE(file->contains("<key>QVIntegrationProjectIsSelected</key>"));
    EXPECT_TRUE(file->contains("Zoë &amp; &lt;Co&gt;"));
    EXPECT_EQ(saved.value(ZTIntegrationCachedProjectsDefaultsKey).toList(),
        plain.value(ZTIntegrationCachedProjectsDefaultsKey).toList());

    struct Change {
        const char *what;
        std::function<void()> make;
    };
    // The rows run in order and their effects add up: after the first, the leaf's time stays 5 for
    // the later ones. The changes are made on the nodes directly, with no call that tells the
    // account about them.
    const Change changes[] = {
        {"a deep node's time", [&] { deep->setTime(5); }},
        {"a log entry's text", [&] { run->setText(QStringLiteral("Form, again")); }},
        {"a top node's name", [&] { top->setName(QStringLiteral("Renamed")); }},
        {"the current project", [&] { ZTIntegrationCenter::shared().setCurrentProject(top); }},
        {"a deep node's last post",
            [&] {
                deep->setLastPost(ZTIntegrationProject::LastPost {
                    5, QDateTime(QDate(2024, 3, 4), QTime(10, 0), Qt::UTC), true});
            }},
        {"a deep node's accepted posting step",
            [&] {
                // begin(5) opens a post for the time the first row gave the node. perform() then
                // runs the closure for "day 1" and keeps its result, "t9", as a new stored value.
                deep->postingSteps().begin(5);
                deep->postingSteps().perform(
                    QStringLiteral("day 1"), [] { return QStringLiteral("t9"); });
            }},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        const QVariantMap before = account->dictionaryRepresentation();
        // Two entries taken with nothing done in between must be equal; without this, the
        // inequality after the change would prove nothing.
        EXPECT_EQ(account->dictionaryRepresentation(), before);
        change.make();
        const QVariantMap after = account->dictionaryRepresentation();
        EXPECT_NE(after, before);
        // The new entry must also match what the nodes' own dictionaries give now, so an outdated
        // form of a changed node would show up here.
        EXPECT_EQ(ZTPropertyList::toXml(stored()), ZTPropertyList::toXml(plainEntry()));
    }
}

// A log element that cannot be read, an entry of an unknown kind or one whose
// date is no date, is neither reshaped nor moved: it stays out of the entries
// and is written back as it was, in its place.
TEST_F(ZTProjectDictionaryTest, UnreadLogElementsKeepTheirFormAndPlace)
{
    // A readable run of half an hour, starting on the full hour in UTC. Two of the damaged
    // elements are made from it by replacing a single date, so that date alone keeps them from
    // being read.
    const auto run = [](const QString &text, int hour) {
        return QVariantMap {
            {QStringLiteral("QVLogEntryClass"), QStringLiteral("Vek.ZTTimeLogEntry")},
            {QStringLiteral("QVLogEntryText"), text},
            {QStringLiteral("QVLogEntryStartDate"),
                QDateTime(QDate(2024, 3, 4), QTime(hour, 0), Qt::UTC)},
            {QStringLiteral("QVLogEntryStopDate"),
                QDateTime(QDate(2024, 3, 4), QTime(hour, 30), Qt::UTC)}};
    };
    QVariantMap textForStart = run(QStringLiteral("text for a start"), 10);
    textForStart.insert(QStringLiteral("QVLogEntryStartDate"), QStringLiteral("yesterday"));
    QVariantMap textForStop = run(QStringLiteral("text for a stop"), 11);
    textForStop.insert(QStringLiteral("QVLogEntryStopDate"), 5);
    const QVariantMap resetWithText {
        {QStringLiteral("QVLogEntryClass"), QStringLiteral("Vek.ZTResetLogEntry")},
        {QStringLiteral("QVLogEntryDate"), QStringLiteral("today")}};
    const QVariantMap unknownEntry {
        {QStringLiteral("QVLogEntryClass"), QStringLiteral("Vek.ZTFutureEntry")}};
    // The readable runs stand at positions 1, 3 and 7. The unread elements at 0, at 2 and in the
    // group from 4 to 6 show that a place is kept at the head, between two runs and for several in
    // a row.
    const QVariantList log {unknownEntry, run(QStringLiteral("one"), 8), textForStart,
        run(QStringLiteral("two"), 9), 42, textForStop, resetWithText,
        run(QStringLiteral("three"), 12)};
    QVariantMap dictionary = node(QStringLiteral("Root"));
    dictionary.insert(kLog, log);

    auto project = ZTIntegrationProject::projectWithDictionary(dictionary, integration);
    QStringList texts;
    for (const auto &entry : project->logEntries())
        texts.append(entry->text());
    EXPECT_EQ(texts,
        (QStringList {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    // Equality of the whole list checks order and form together: the text "yesterday" and the
    // number 5 come back as they were, neither turned into dates nor dropped.
    EXPECT_EQ(project->dictionaryRepresentation().value(kLog).toList(), log);

    // A new run goes after everything that was there.
    auto added = std::make_shared<ZTTimeLogEntry>(project);
    added->setText(QStringLiteral("four"));
    added->setStartDate(QDateTime(QDate(2024, 3, 5), QTime(8, 0), Qt::UTC));
    added->setStopDate(QDateTime(QDate(2024, 3, 5), QTime(9, 0), Qt::UTC));
    project->addLogEntry(added);
    const QVariantList written = project->dictionaryRepresentation().value(kLog).toList();
    ASSERT_EQ(written.size(), log.size() + 1);
    EXPECT_EQ(written.mid(0, log.size()), log);
    EXPECT_EQ(
        written.last().toMap().value(QStringLiteral("QVLogEntryText")), QStringLiteral("four"));
}

// A list stored as a text is no list: reading it gives nothing, never its
// characters, which no property list could store again.
TEST_F(ZTProjectDictionaryTest, ATextWhereAListBelongsReadsAsEmpty)
{
    QVariantMap dictionary = node(QStringLiteral("Root"));
    dictionary.insert(kLog, QStringLiteral("abc"));
    dictionary.insert(kSubprojects, QStringLiteral("def"));
    auto project = ZTIntegrationProject::projectWithDictionary(dictionary, integration);
    EXPECT_TRUE(project->logEntries().isEmpty());
    EXPECT_TRUE(project->subprojects().isEmpty());
    EXPECT_TRUE(ZTPropertyList::toXml(project->dictionaryRepresentation()).has_value());
}

// The last post is read back after a restart, so the same time is not sent again
// without a question; a damaged record is dropped, never a reason to lose the node.
TEST_F(ZTProjectDictionaryTest, TheLastPostOfANodeIsReadBackOrDroppedWhenDamaged)
{
    const QString kLastPost = QStringLiteral("QVIntegrationProjectLastPost");
    const QDateTime when(QDate(2026, 12, 1), QTime(17, 30), Qt::UTC);
    const QVariantMap whole {{QStringLiteral("Time"), QVariant::fromValue<quint64>(3600)},
        {QStringLiteral("Date"), when}, {QStringLiteral("Taken"), true}};
    QVariantMap noDate = whole;
    noDate.remove(QStringLiteral("Date"));
    QVariantMap textDate = whole;
    textDate.insert(QStringLiteral("Date"), QStringLiteral("yesterday"));
    QVariantMap uncertain = whole;
    // Here the outcome alone is missing. Such a record is kept with taken false, since the time
    // may have been taken; a record whose date is missing or wrong is dropped.
    uncertain.remove(QStringLiteral("Taken"));

    struct Case {
        const char *what;
        QVariant stored;
        bool kept;
        bool taken;
    };
    const Case cases[] = {
        {"taken", whole, true, true},
        {"without its outcome: may have been taken", uncertain, true, false},
        {"without a date", noDate, false, false},
        {"a date that is text", textDate, false, false},
        {"a text", QStringLiteral("posted"), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QVariantMap stored = node(QStringLiteral("Site"));
        stored.insert(kTime, QVariant::fromValue<quint64>(3600));
        stored.insert(kLastPost, c.stored);
        const auto project = ZTIntegrationProject::projectWithDictionary(stored, integration);
        // The time is checked in the damaged rows too: a bad record does not disturb the values
        // beside it.
        EXPECT_EQ(project->time(), 3600u);
        const auto last = project->lastPost();
        ASSERT_EQ(last.has_value(), c.kept);
        if (!c.kept) {
            // Unlike an unread log element, a damaged record is not written back; its key is then
            // missing altogether.
            EXPECT_FALSE(project->dictionaryRepresentation().contains(kLastPost));
            continue;
        }
        EXPECT_EQ(last->time, 3600u);
        EXPECT_EQ(last->date, when);
        EXPECT_EQ(last->taken, c.taken);
        // Written as it was read, through the file's own writer too.
        const QVariant again = project->dictionaryRepresentation().value(kLastPost);
        EXPECT_EQ(again.toMap().value(QStringLiteral("Date")).toDateTime(), when);
        const std::optional<QByteArray> file =
            ZTPropertyList::toXml(project->dictionaryRepresentation());
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->contains("<key>QVIntegrationProjectLastPost</key>"));
    }
}

// The steps of a post the service accepted are read back after a restart, so a
// post of the same time resumes after them; a damaged record is dropped.
TEST_F(ZTProjectDictionaryTest, AcceptedPostingStepsAreReadBackOrDroppedWhenDamaged)
{
    const QString kSteps = QStringLiteral("QVIntegrationProjectPostingSteps");
    const QVariantMap whole {{QStringLiteral("Time"), QVariant::fromValue<quint64>(3600)},
        {QStringLiteral("Steps"), QVariantMap {{QStringLiteral("day 1"), QStringLiteral("t9")}}}};
    QVariantMap noTime = whole;
    noTime.remove(QStringLiteral("Time"));
    QVariantMap listedSteps = whole;
    // Steps maps the name of a step to the result kept for it. A list of names has no results, so
    // it counts as damaged.
    listedSteps.insert(QStringLiteral("Steps"), QVariantList {QStringLiteral("day 1")});

    struct Case {
        const char *what;
        QVariant stored;
        quint64 time;
        bool resumes;
    };
    const Case cases[] = {
        {"for this time", whole, 3600, true},
        // Accepted is accepted, whatever was tracked since.
        {"for another time", whole, 1800, true},
        {"without a time", noTime, 3600, false},
        {"steps as a list", listedSteps, 3600, false},
        {"a text", QStringLiteral("day 1"), 3600, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QVariantMap stored = node(QStringLiteral("Site"));
        // The whole record says 3600. In the row with 1800 the node's time differs from it, and
        // the accepted step still counts.
        stored.insert(kTime, QVariant::fromValue<quint64>(c.time));
        stored.insert(kSteps, c.stored);
        const auto project = ZTIntegrationProject::projectWithDictionary(stored, integration);
        project->postingSteps().begin(project->time());
        bool sent = false;
        // For a step on record perform() returns the kept result without running the closure, so
        // sent stays false and the result is "t9". Otherwise the closure runs and its "new" is
        // returned.
        const QString result = project->postingSteps().perform(QStringLiteral("day 1"), [&] {
            sent = true;
            return QStringLiteral("new");
        });
        EXPECT_EQ(sent, !c.resumes);
        EXPECT_EQ(result, c.resumes ? QStringLiteral("t9") : QStringLiteral("new"));
        const std::optional<QByteArray> file =
            ZTPropertyList::toXml(project->dictionaryRepresentation());
        ASSERT_TRUE(file);
        // The key is expected in the damaged rows too: the old record is gone, but the step just
        // performed has made a new one.
        EXPECT_TRUE(file->contains("<key>QVIntegrationProjectPostingSteps</key>"));
    }
}

} // namespace ZTProjectDictionaryTestFile
} // namespace
