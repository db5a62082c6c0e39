/*
 * Checks how a project's log entries are built from stored dictionaries, written back, described
 * as text and announced when they change. The fixture freezes the shared clock at kNow and makes a
 * project called 'Site', so default dates and computed texts can be compared exactly. Single
 * entries go through ZTLogEntry::logEntryWithDictionary, which picks the class from the stored
 * name, and back through dictionaryRepresentation. The tests of posted runs and of announcements
 * work on the project's whole log instead, where the order of the entries or of the changes
 * matters.
 */
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "core/log_entries/ZTResetLogEntry.h"
#include "core/log_entries/ZTTimeLogEntry.h"
#include "core/log_entries/ZTTimeSetLogEntry.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTNotificationCenter.h"

#include <functional>

#include <gtest/gtest.h>

namespace {
namespace ZTLogEntryTestFile {

namespace {

// Mid-afternoon, so an hour earlier is still the same day; TimeEntryDescription relies on that to
// get lines without a date.
const QDateTime kNow(QDate(2026, 5, 6), QTime(14, 30), Qt::LocalTime);

class ZTLogEntryTest : public ::testing::Test {
protected:
    // The project member is built with the fixture, before this runs; entries made in a test body
    // already see the fixed time.
    void SetUp() override { ZTClock::setFixedTime(kNow); }
    // The fixed time is global, so without the reset it would carry over into other tests of the
    // same process.
    void TearDown() override { ZTClock::reset(); }

    // GoogleTest builds a new fixture for each test, so a rename or an added entry in one test
    // does not reach the next.
    ZTIntegrationProjectPtr project =
        ZTIntegrationProject::create(QStringLiteral("Site"), QStringLiteral("1"));
};

QString className(const std::shared_ptr<ZTLogEntry> &entry)
{
    return entry ? entry->storedClassName() : QStringLiteral("(none)");
}

} // namespace

TEST_F(ZTLogEntryTest, FactoryChoosesTheClassByStoredName)
{
    // A missing name, or one that is not a string, falls back to a time entry: 42 is not turned
    // into the unknown name "42". A string must name a concrete entry class, so an unknown name, a
    // class that is no log entry and the base class itself give null. The QV names are accepted on
    // reading, but the entry reports its Vek name.
    const std::pair<QVariant, const char *> cases[] = {
        {QVariant(), "Vek.ZTTimeLogEntry"},
        {QVariant(42), "Vek.ZTTimeLogEntry"},
        {QStringLiteral("Vek.ZTTimeLogEntry"), "Vek.ZTTimeLogEntry"},
        {QStringLiteral("QVResetLogEntry"), "Vek.ZTResetLogEntry"},
        {QStringLiteral("Vek.ZTResetLogEntry"), "Vek.ZTResetLogEntry"},
        {QStringLiteral("QVTimeSetLogEntry"), "Vek.ZTTimeSetLogEntry"},
        {QStringLiteral("QVNoSuchEntry"), "(none)"},
        {QStringLiteral("Vek.ZTIntegrationProject"), "(none)"},
        {QStringLiteral("Vek.ZTLogEntry"), "(none)"},
    };
    for (const auto &[stored, expected] : cases) {
        QVariantMap dictionary;
        // An invalid variant stands for a dictionary without the key, not for a key with an empty
        // value.
        if (stored.isValid())
            dictionary.insert(ZTLogEntryClassKey, stored);
        EXPECT_EQ(className(ZTLogEntry::logEntryWithDictionary(dictionary)),
            QString::fromLatin1(expected))
            << stored.toString().toStdString();
    }
}

TEST_F(ZTLogEntryTest, EveryKindRoundTripsThroughItsDictionary)
{
    auto time = std::make_shared<ZTTimeLogEntry>(project);
    time->setText(QStringLiteral("Design"));
    time->setStopDate(kNow.addSecs(600));
    auto reset = std::make_shared<ZTResetLogEntry>(project);
    auto set = std::make_shared<ZTTimeSetLogEntry>(project);
    // One more than the largest qint64, so a detour through a signed number would show.
    set->setNewTime(quint64(1) << 63);
    set->setOriginalTime(30);

    for (const std::shared_ptr<ZTLogEntry> &entry : {std::shared_ptr<ZTLogEntry>(time),
             std::shared_ptr<ZTLogEntry>(reset), std::shared_ptr<ZTLogEntry>(set)}) {
        auto copy = ZTLogEntry::logEntryWithDictionary(entry->dictionaryRepresentation());
        ASSERT_TRUE(copy);
        // The dictionary does not bring the project along, and the reset and time-set texts
        // contain its name; without this the text comparison would fail.
        copy->setProject(project);
        EXPECT_EQ(copy->storedClassName(), entry->storedClassName());
        EXPECT_EQ(copy->date(), entry->date());
        EXPECT_EQ(copy->text(), entry->text());
        // Also covers what the base class getters above do not reach, such as a run's stop date.
        EXPECT_EQ(copy->dictionaryRepresentation(), entry->dictionaryRepresentation());
    }
    auto setCopy = std::dynamic_pointer_cast<ZTTimeSetLogEntry>(
        ZTLogEntry::logEntryWithDictionary(set->dictionaryRepresentation()));
    EXPECT_EQ(setCopy->newTime(), quint64(1) << 63);
    EXPECT_EQ(setCopy->originalTime(), 30u);
}

TEST_F(ZTLogEntryTest, MissingValuesFallBack)
{
    // The text is stored as the number 7, which is dropped rather than read as "7". The missing
    // start becomes the clock's time, while the missing stop stays empty.
    auto time = std::dynamic_pointer_cast<ZTTimeLogEntry>(ZTLogEntry::logEntryWithDictionary(
        {{ZTLogEntryClassKey, QStringLiteral("Vek.ZTTimeLogEntry")}, {ZTLogEntryTextKey, 7}}));
    ASSERT_TRUE(time);
    EXPECT_EQ(time->text(), QString());
    EXPECT_EQ(time->startDate(), kNow);
    EXPECT_FALSE(time->stopDate());
    EXPECT_FALSE(time->dictionaryRepresentation().contains(ZTLogEntryStopDateKey));
    EXPECT_EQ(time->dictionaryRepresentation().value(ZTLogEntryTextKey), QString());

    // Neither value is forced into a number of seconds: the string "60" is not parsed, and -5 does
    // not wrap round to a huge unsigned value. Both become 0.
    auto set = std::dynamic_pointer_cast<ZTTimeSetLogEntry>(ZTLogEntry::logEntryWithDictionary(
        {{ZTLogEntryClassKey, QStringLiteral("Vek.ZTTimeSetLogEntry")},
            {ZTTimeSetLogEntryNewTimeKey, QStringLiteral("60")},
            {ZTTimeSetLogEntryOriginalTimeKey, -5}}));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->newTime(), 0u);
    EXPECT_EQ(set->originalTime(), 0u);
    EXPECT_EQ(set->date(), kNow);
}

// A run keeps the seconds the timer counted beside its dates; one stored without
// them, or with something else under their key, is measured by its dates.
TEST_F(ZTLogEntryTest, ARunsCountedSecondsAreStoredBesideItsDates)
{
    // Without a class name this reads as a time entry. The dates lie 600 s apart, so a length of
    // 600 shows that the dates were used and 599 that the count was.
    QVariantMap stored {{ZTLogEntryStartDateKey, kNow}, {ZTLogEntryStopDateKey, kNow.addSecs(600)}};
    // Signed and unsigned integers count, and 0 is a real count, not a missing one. A string or a
    // bool is refused, although true could convert to 1.
    const std::pair<QVariant, quint64> cases[] = {
        {QVariant(), 600},
        {QVariant::fromValue<quint64>(599), 599},
        {QVariant(qint64(599)), 599},
        {QVariant(0), 0},
        {QStringLiteral("599"), 600},
        {QVariant(true), 600},
    };
    for (const auto &[seconds, length] : cases) {
        SCOPED_TRACE(seconds.toString().toStdString());
        // The dictionary is shared by the rows and the key is never removed, so the row without a
        // count has to come first.
        if (seconds.isValid())
            stored.insert(ZTLogEntryCountedSecondsKey, seconds);
        const auto run =
            std::dynamic_pointer_cast<ZTTimeLogEntry>(ZTLogEntry::logEntryWithDictionary(stored));
        ASSERT_TRUE(run);
        EXPECT_EQ(run->lengthInSeconds(), length);
        const QVariantMap written = run->dictionaryRepresentation();
        EXPECT_EQ(written.contains(ZTLogEntryCountedSecondsKey), run->countedSeconds().has_value());
        const auto copy =
            std::dynamic_pointer_cast<ZTTimeLogEntry>(ZTLogEntry::logEntryWithDictionary(written));
        // Compares optionals, so a missing count and a count of 0 stay different.
        EXPECT_EQ(copy->countedSeconds(), run->countedSeconds());
    }
}

// A log written before runs were marked as posted: its runs that ended by the
// project's last post were part of the time that post sent.
TEST_F(ZTLogEntryTest, RunsOfAnOlderLogThatEndedByTheLastPostCountAsPosted)
{
    // The stop is an offset in seconds from kNow. The run lasts 60 s by its dates, the same as its
    // count, so the count changes no length here.
    const auto runAt = [](qint64 stop, bool counted, bool posted) {
        auto run = std::make_shared<ZTTimeLogEntry>(nullptr);
        run->setStartDate(kNow.addSecs(stop - 60));
        run->setStopDate(kNow.addSecs(stop));
        if (counted)
            run->setCountedSeconds(60);
        run->setTextPosted(posted);
        return run;
    };
    // With a post at kNow, the runs ending at -600 and exactly at 0 become posted. The one at -300
    // has a count and keeps its unset mark, the one at 60 ended too late, and the one at 120 keeps
    // the mark it was given.
    project->addLogEntry(runAt(-600, false, false));
    project->addLogEntry(runAt(0, false, false));
    project->addLogEntry(runAt(-300, true, false));
    project->addLogEntry(runAt(60, false, false));
    project->addLogEntry(runAt(120, false, true));
    // The marks are worked out while reading into a new project. The original runs keep theirs, so
    // the same log can be read again with another post.
    const auto runsRead = [&](std::optional<ZTIntegrationProject::LastPost> post) {
        project->setLastPost(post);
        QList<bool> posted;
        const auto read = ZTIntegrationProject::projectWithDictionary(
            project->dictionaryRepresentation(), nullptr);
        for (const auto &entry : read->logEntries())
            posted.append(std::dynamic_pointer_cast<ZTTimeLogEntry>(entry)->isTextPosted());
        return posted;
    };
    // A run the timer counted was written with the marks: its own mark holds.
    EXPECT_EQ(runsRead(ZTIntegrationProject::LastPost {600, kNow, true}),
        (QList<bool> {true, true, false, false, true}));
    // With no post there is no time to compare with, so the stored marks stand.
    EXPECT_EQ(runsRead(std::nullopt), (QList<bool> {false, false, false, false, true}));
}

TEST_F(ZTLogEntryTest, ComputedTextsFollowTheProjectAndIgnoreAssignments)
{
    auto reset = std::make_shared<ZTResetLogEntry>(project);
    auto set = std::make_shared<ZTTimeSetLogEntry>(project);
    // 3725 s is 3600 + 2 * 60 + 5, hence 01:02:05.
    set->setNewTime(3725);
    reset->setText(QStringLiteral("ignored"));
    set->setText(QStringLiteral("ignored"));
    EXPECT_EQ(reset->text(), QStringLiteral("Reset time for 'Site'"));
    EXPECT_EQ(set->text(), QStringLiteral("Changing time to 01:02:05 for 'Site'"));
    // The text is made from the current name when asked for, so a rename also changes what is
    // written to the dictionary.
    project->setName(QStringLiteral("Web"));
    EXPECT_EQ(reset->text(), QStringLiteral("Reset time for 'Web'"));
    EXPECT_EQ(set->dictionaryRepresentation().value(ZTLogEntryTextKey),
        QStringLiteral("Changing time to 01:02:05 for 'Web'"));
    EXPECT_EQ(reset->entryDescription(true), reset->text());
}

TEST_F(ZTLogEntryTest, TimeEntryDescription)
{
    auto entry = std::make_shared<ZTTimeLogEntry>(project);
    entry->setStartDate(kNow.addSecs(-3600));
    EXPECT_FALSE(entry->entryDescription(false).contains(QLatin1Char('\n')));
    entry->setText(QStringLiteral("Design"));
    entry->setStopDate(kNow);
    QStringList lines = entry->entryDescription(false).split(QLatin1Char('\n'));
    // Stops the test here on a wrong count, before the lines are indexed.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("Design"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("STARTED: ")));
    EXPECT_FALSE(lines[1].contains(QLatin1Char('\t')));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("STOPPED: ")));
    // Passing true leaves out the text line and keeps the two date lines.
    EXPECT_EQ(entry->entryDescription(true).split(QLatin1Char('\n')).size(), 2);

    // A run that started yesterday shows its date; the next day both lines do.
    entry->setStartDate(kNow.addDays(-1));
    lines = entry->entryDescription(true).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("\t\t")));
    EXPECT_FALSE(lines[1].contains(QStringLiteral("\t\t")));
    // The entry is unchanged; a line gets its date by comparison with the clock's day, not with
    // the run's other end.
    ZTClock::setFixedTime(kNow.addDays(1));
    lines = entry->entryDescription(true).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("\t\t")));
}

// Whoever shows a project's log hears of every change to it, once, and of
// nothing that changes nothing.
TEST_F(ZTLogEntryTest, EveryChangeOfAProjectsLogIsAnnounced)
{
    int announced = 0;
    const auto observer = ZTNotificationCenter::defaultCenter().addObserver(
        ZTIntegrationProjectLogDidChangeNotification, project,
        [&](const ZTNotification &) { ++announced; });
    const auto run = std::make_shared<ZTTimeLogEntry>(project);
    const auto set = std::make_shared<ZTTimeSetLogEntry>(project);
    // The rows run in order and build on each other: "the same text" changes nothing because the
    // row before set it. Once the run is removed the time set is still in the log, so clearing
    // everything has something to remove and is announced once.
    const struct {
        const char *change;
        std::function<void()> make;
        int announcements;
    } cases[] = {
        {"a run added", [&] { project->addLogEntry(run); }, 1},
        {"its text", [&] { run->setText(QStringLiteral("Design")); }, 1},
        {"the same text", [&] { run->setText(QStringLiteral("Design")); }, 0},
        {"its start", [&] { run->setStartDate(kNow.addSecs(-60)); }, 1},
        {"its stop", [&] { run->setStopDate(kNow); }, 1},
        {"the same stop", [&] { run->setStopDate(kNow); }, 0},
        {"a time set added", [&] { project->addLogEntry(set); }, 1},
        {"its new time", [&] { set->setNewTime(60); }, 1},
        {"a run removed",
            [&] {
                // Compares addresses, so it matches this very run and not one with equal contents.
                project->removeLogEntriesIf(
                    [&](const ZTLogEntry &entry) { return &entry == run.get(); });
            },
            1},
        {"nothing cleared",
            [&] { project->removeLogEntriesIf([](const ZTLogEntry &) { return false; }); }, 0},
        {"all cleared",
            [&] { project->removeLogEntriesIf([](const ZTLogEntry &) { return true; }); }, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        announced = 0;
        c.make();
        EXPECT_EQ(announced, c.announcements);
    }
}

} // namespace ZTLogEntryTestFile
} // namespace
