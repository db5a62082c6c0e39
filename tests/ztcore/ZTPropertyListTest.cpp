/*
 * Checks a property-list reader and writer on round trips, dates, damaged input, limits and very
 * long texts. Most tests follow one path: a QVariant tree goes through toXml() or write(), comes
 * back through fromData() or read(), and is compared by value and often by type. Others start from
 * handwritten XML or assembled binary data and expect a given tree or the status corrupt with an
 * invalid value and an error text. libplist and QXmlStreamReader serve as independent judges of
 * the XML written. Some tests change the process itself, its time zone, its locale or its right to
 * start threads, and do so within a scope object or a child process.
 */
#include "ztcore/ZTPropertyList.h"

#include "ztcore/ZTNestingLimit.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTHostileFiles.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestHome.h"
#include "support/ZTTestTimeZone.h"

#include <QDir>
#include <QFile>
#include <QPoint>
#include <QSize>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <plist/plist.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <system_error>
#include <thread>

namespace {
namespace ZTPropertyListTestFile {

namespace {

// Gives a time in UTC with whole seconds, the form in which dates come back. Qt's calendar has no
// year 0, so year -1 is 1 BC.
QDateTime utc(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

} // namespace

// Every kind of value comes back with the same type and value after a trip
// through an XML file.
TEST(ZTPropertyList, ValuesSurviveAnXmlFileWithTheirTypes)
{
    ZTTestHome home;
    struct Case {
        const char *name;
        QVariant value;
    };
    const Case cases[] = {
        {"string", QStringLiteral("Zoë <&> \"quoted\" \u00e9\u6f22")},
        {"empty string", QString()},
        {"integer", QVariant::fromValue(qint64(42))},
        {"negative integer", QVariant::fromValue(qint64(-5))},
        {"smallest integer", QVariant::fromValue(std::numeric_limits<qint64>::min())},
        {"largest integer", QVariant::fromValue(std::numeric_limits<qint64>::max())},
        {"largest unsigned", QVariant::fromValue(std::numeric_limits<quint64>::max())},
        {"real", 0.1},
        {"large real", 1e300},
        {"negative real", -2.5},
        {"true", true},
        {"false", false},
        {"date", utc(2024, 5, 1, 9, 30, 0)},
        {"date before 2001", utc(1990, 5, 1, 9, 30, 15)},
        {"date before 1970", utc(1950, 6, 1, 23, 59, 59)},
        {"data", QByteArray("\0\1\xff<>", 5)},
        {"empty array", QVariantList()},
        {"empty dictionary", QVariantMap()},
        {"nested",
            QVariantMap {{QStringLiteral("list"),
                QVariantList {QStringLiteral("a"), QVariant::fromValue(qint64(1)),
                    QVariantMap {{QStringLiteral("deep"), true}}}}}},
    };
    // All values travel as entries of one dictionary, keyed by the name of their row, so a single
    // file covers them and a missing one shows up as an invalid value.
    QVariantMap tree;
    for (const Case &c : cases)
        tree.insert(QString::fromLatin1(c.name), c.value);
    const QString path = home.filePath(QStringLiteral("tree.plist"));
    ASSERT_TRUE(ZTPropertyList::write(path, tree));
    EXPECT_TRUE(ZTReadTestFile(path).startsWith("<?xml"));

    const ZTPropertyList::ReadResult result = ZTPropertyList::read(path);
    ASSERT_EQ(result.status, ZTPropertyList::Status::ok) << result.errorString.toStdString();
    const QVariantMap back = result.value.toMap();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariant value = back.value(QString::fromLatin1(c.name));
        // Compared apart from the value, because QVariant may call two numbers of different types
        // equal: the integer 42 would pass for the real 42.0.
        EXPECT_EQ(value.typeId(), c.value.typeId());
        EXPECT_EQ(value, c.value);
    }
}

TEST(ZTPropertyList, ReadsABinaryPropertyList)
{
    // The file is not written by a test, since the writer produces XML; binary lists can just be
    // read.
    const ZTPropertyList::ReadResult result =
        ZTPropertyList::read(QStringLiteral(VEK_FIXTURES_DIR "/PropertyList/sample.bplist"));
    ASSERT_TRUE(result.isOk()) << result.errorString.toStdString();
    const QVariantMap tree = result.value.toMap();
    EXPECT_EQ(tree.value(QStringLiteral("name")), QStringLiteral("Vek été"));
    EXPECT_EQ(tree.value(QStringLiteral("count")), QVariant::fromValue(qint64(-42)));
    EXPECT_EQ(tree.value(QStringLiteral("ratio")), 1.25);
    EXPECT_EQ(tree.value(QStringLiteral("on")), true);
    EXPECT_EQ(tree.value(QStringLiteral("when")).toDateTime(), utc(2024, 5, 1, 9, 30, 0));
    // The length is given because the bytes begin with a NUL, at which a plain C string would end.
    EXPECT_EQ(tree.value(QStringLiteral("bytes")), QByteArray("\0\1\xff", 3));
    EXPECT_EQ(tree.value(QStringLiteral("list")),
        (QVariantList {QStringLiteral("a"), QVariant::fromValue(qint64(7))}));
}

// Dates are points in time: the local time zone changes neither what is read
// nor what is written.
TEST(ZTPropertyList, DatesAreTheSameInstantInAnyTimeZone)
{
    // A zone away from UTC makes a conversion by local time visible: the instant would then be off
    // by some hours.
    ZTTestTimeZone zone("America/New_York");
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">"
                           "<date>2024-05-01T09:30:00Z</date></plist>";
    const ZTPropertyList::ReadResult result = ZTPropertyList::fromData(xml);
    ASSERT_TRUE(result.isOk());
    EXPECT_EQ(result.value.toDateTime().toMSecsSinceEpoch(),
        utc(2024, 5, 1, 9, 30, 0).toMSecsSinceEpoch());

    // 11:30 at two hours east of UTC is 09:30Z. The offset has to be taken into account on
    // writing, not just dropped.
    const QDateTime berlinMorning(QDate(2024, 5, 1), QTime(11, 30, 0), Qt::OffsetFromUTC, 2 * 3600);
    const std::optional<QByteArray> written = ZTPropertyList::toXml(berlinMorning);
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->contains("<date>2024-05-01T09:30:00Z</date>")) << written->constData();
}

// A property list keeps whole seconds; what a write stores is what a read gives.
TEST(ZTPropertyList, NormalizedGivesWhatAReadGivesBack)
{
    // The fraction is dropped, not rounded: 750 milliseconds past 09:30:00 still give 09:30:00.
    const QDateTime withMilliseconds = utc(2024, 5, 1, 9, 30, 0).addMSecs(750);
    // Counted from 2001, the format's zero point, this is -1.5 seconds. Cutting towards zero would
    // give -1 and the second 59; the expected 58 needs rounding down.
    const QDateTime beforeEpoch = utc(2000, 12, 31, 23, 59, 58).addMSecs(500);
    struct Case {
        const char *name;
        QVariant value;
        QVariant expected;
    };
    // Types with no form of their own take the nearest one a read returns: int and unsigned become
    // qint64, float becomes double, a string list becomes a variant list and a hash becomes a map.
    const Case cases[] = {
        {"int", 7, QVariant::fromValue(qint64(7))},
        {"unsigned int", 7u, QVariant::fromValue(qint64(7))},
        {"float", 1.5f, 1.5},
        {"string list", QStringList {QStringLiteral("a")}, QVariantList {QStringLiteral("a")}},
        {"hash", QVariantHash {{QStringLiteral("k"), true}},
            QVariantMap {{QStringLiteral("k"), true}}},
        {"date with milliseconds", withMilliseconds, utc(2024, 5, 1, 9, 30, 0)},
        {"date before 2001", beforeEpoch, utc(2000, 12, 31, 23, 59, 58)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QVariant> normalized = ZTPropertyList::normalized(c.value);
        ASSERT_TRUE(normalized);
        EXPECT_EQ(normalized->typeId(), c.expected.typeId());
        EXPECT_EQ(*normalized, c.expected);
        // Takes the long way through XML for the same value, so normalized() and an actual write
        // and read are held to one result. A refused write leaves empty data, which does not read
        // as the expected value.
        const ZTPropertyList::ReadResult reread =
            ZTPropertyList::fromData(ZTPropertyList::toXml(c.value).value_or(QByteArray()));
        EXPECT_EQ(reread.value, c.expected);
    }
}

// A date of any year from 1 to 9999 comes back to the second, from a file this
// program wrote and from one written by hand, and is written back the same.
TEST(ZTPropertyList, DatesOfAnyYearSurviveAReadAndAWrite)
{
    struct Case {
        const char *text;
        QDateTime date;
    };
    // The first row writes the year without leading zeros and has to read like the padded one
    // below it. Others lie on both sides of 2001 and beyond 2038, where seconds counted from 1970
    // no longer fit 32 signed bits.
    const Case cases[] = {
        {"1-01-01T00:00:00Z", utc(1, 1, 1, 0, 0, 0)},
        {"0001-01-01T00:00:00Z", utc(1, 1, 1, 0, 0, 0)},
        {"1900-01-01T12:00:01Z", utc(1900, 1, 1, 12, 0, 1)},
        {"1931-12-31T23:59:59Z", utc(1931, 12, 31, 23, 59, 59)},
        {"1932-12-13T20:45:52Z", utc(1932, 12, 13, 20, 45, 52)},
        {"2001-01-01T00:00:00Z", utc(2001, 1, 1, 0, 0, 0)},
        {"2038-01-19T03:14:08Z", utc(2038, 1, 19, 3, 14, 8)},
        {"2069-12-31T23:59:59Z", utc(2069, 12, 31, 23, 59, 59)},
        {"2100-01-01T00:00:00Z", utc(2100, 1, 1, 0, 0, 0)},
        {"9999-12-31T23:59:59Z", utc(9999, 12, 31, 23, 59, 59)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QByteArray handWritten =
            QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>d</key><date>")
            + c.text + "</date></dict></plist>";
        // First direction: the text of the row, as someone might type it, has to give the date.
        const ZTPropertyList::ReadResult read = ZTPropertyList::fromData(handWritten);
        ASSERT_TRUE(read.isOk());
        EXPECT_EQ(read.value.toMap().value(QStringLiteral("d")).toDateTime(), c.date);

        const QVariantMap tree {{QStringLiteral("d"), c.date}};
        // Second direction: the date is written by the program and read again. The whole tree is
        // compared, so a date that was left out would be noticed as well.
        const std::optional<QByteArray> written = ZTPropertyList::toXml(tree);
        ASSERT_TRUE(written);
        const ZTPropertyList::ReadResult back = ZTPropertyList::fromData(*written);
        ASSERT_TRUE(back.isOk()) << written->constData();
        EXPECT_EQ(back.value, QVariant(tree)) << written->constData();
        EXPECT_EQ(ZTPropertyList::normalized(tree), QVariant(tree));
    }
}

// A date no property list holds costs that one value, never the whole file:
// one outside the years 1 to 9999 is stored at the nearest end, an invalid one
// is left out of its dictionary, and every other value is written.
TEST(ZTPropertyList, AnUnstorableDateIsClampedOrLeftOutAndTheRestIsWritten)
{
    const QDateTime now = utc(2026, 3, 2, 9, 0, 0);
    // The first entry lies 2^62 milliseconds back, about 4.6 * 10^15 seconds or 146 million years.
    // The next two lie one second before year 1 and one second after year 9999, so they meet the
    // clamp right at its edges.
    const QVariantMap tree {
        {QStringLiteral("ages ago"), now.addSecs(-(qint64(1) << 62) / 1000)},
        {QStringLiteral("year 1 BC"), utc(-1, 12, 31, 23, 59, 59)},
        {QStringLiteral("year 10000"), utc(10000, 1, 1, 0, 0, 0)},
        {QStringLiteral("invalid"), QDateTime()},
        {QStringLiteral("kept"), QStringLiteral("text")},
        {QStringLiteral("now"), now},
    };
    // The far date has to be valid for Qt, or the test would take the path of the invalid one and
    // show nothing about clamping.
    ASSERT_TRUE(tree.value(QStringLiteral("ages ago")).toDateTime().isValid());
    const std::optional<QByteArray> written = ZTPropertyList::toXml(tree);
    ASSERT_TRUE(written);
    const QVariantMap back = ZTPropertyList::fromData(*written).value.toMap();
    EXPECT_EQ(back.value(QStringLiteral("ages ago")).toDateTime(), utc(1, 1, 1, 0, 0, 0));
    EXPECT_EQ(back.value(QStringLiteral("year 1 BC")).toDateTime(), utc(1, 1, 1, 0, 0, 0));
    EXPECT_EQ(back.value(QStringLiteral("year 10000")).toDateTime(), utc(9999, 12, 31, 23, 59, 59));
    // Checked by the key, since a dictionary that kept it with an empty value would also return an
    // invalid date.
    EXPECT_FALSE(back.contains(QStringLiteral("invalid")));
    EXPECT_EQ(back.value(QStringLiteral("kept")), QStringLiteral("text"));
    EXPECT_EQ(back.value(QStringLiteral("now")).toDateTime(), now);
}

TEST(ZTPropertyList, ValuesWithoutAPropertyListFormAreRefused)
{
    // An invalid date at the top has nothing it could be left out of, so it is refused, unlike one
    // in a dictionary. An empty or foreign value inside a list or a dictionary makes the whole
    // tree fail.
    const QVariant cases[] = {
        QVariant(),
        QVariant::fromValue(QPoint(1, 2)),
        QDateTime(),
        QVariantList {QStringLiteral("fine"), QVariant()},
        QVariantMap {{QStringLiteral("k"), QVariant::fromValue(QSize(1, 1))}},
    };
    for (const QVariant &value : cases) {
        // typeName() gives a null pointer for an invalid QVariant, which must not be passed on as
        // a text.
        SCOPED_TRACE(value.typeName() ? value.typeName() : "invalid");
        EXPECT_FALSE(ZTPropertyList::normalized(value));
        EXPECT_FALSE(ZTPropertyList::toXml(value));
    }
}

TEST(ZTPropertyList, AFailedWriteLeavesThePreviousFile)
{
    ZTTestHome home;
    const QString path = home.filePath(QStringLiteral("kept.plist"));
    ASSERT_TRUE(ZTPropertyList::write(path, QVariantMap {{QStringLiteral("a"), true}}));
    const QByteArray before = ZTReadTestFile(path);

    // The empty value cannot be stored, so the write fails. Comparing the bytes afterwards shows
    // that the existing file was neither emptied nor partly replaced.
    const ZTFileWriteResult refused =
        ZTPropertyList::write(path, QVariantMap {{QStringLiteral("a"), QVariant()}});
    EXPECT_FALSE(refused);
    EXPECT_FALSE(refused.errorString.isEmpty());
    EXPECT_EQ(ZTReadTestFile(path), before);
}

TEST(ZTPropertyList, ReadTellsMissingUnreadableAndCorruptApart)
{
    ZTTestHome home;
    using Status = ZTPropertyList::Status;
    QDir(home.path()).mkdir(QStringLiteral("folder"));
    // The first text is both the name of the file and the key by which the table below finds it.
    // The last file has 3 MiB of text and no closing tag.
    const std::pair<const char *, QByteArray> files[] = {
        {"empty", QByteArray()},
        {"text", "hello, not a plist"},
        {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"},
        {"truncated binary", ZTFixture(QStringLiteral("PropertyList/sample.bplist")).left(60)},
        // Large files are read in place rather than copied.
        {"large truncated",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>"
                + QByteArray(3 << 20, 'x')},
    };
    for (const auto &[name, bytes] : files)
        ASSERT_TRUE(ZTWriteTestFile(home.filePath(QString::fromLatin1(name)), bytes));
    struct Case {
        const char *file;
        Status status;
    };
    // "absent" was not created and "folder" is a directory: one is missing, the other exists but
    // cannot be read as a file. An empty file counts as corrupt, so it is not mistaken for a
    // missing one.
    const Case cases[] = {
        {"absent", Status::missing},
        {"folder", Status::unreadable},
        {"empty", Status::corrupt},
        {"text", Status::corrupt},
        {"truncated", Status::corrupt},
        {"truncated binary", Status::corrupt},
        {"large truncated", Status::corrupt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const ZTPropertyList::ReadResult result =
            ZTPropertyList::read(home.filePath(QString::fromLatin1(c.file)));
        EXPECT_EQ(result.status, c.status);
        // A failed read gives no partial tree, and its error text says why; callers can depend on
        // both whatever the status.
        EXPECT_FALSE(result.value.isValid());
        EXPECT_FALSE(result.errorString.isEmpty());
    }
}

// A file large enough to be read in place gives what its bytes give, in
// either format.
TEST(ZTPropertyList, ALargeFileReadsLikeItsBytes)
{
    ZTTestHome home;
    QVariantList rows;
    // Short rows with a non-ASCII letter and a growing number, so that a shift or a lost piece in
    // a large file changes some row.
    for (int i = 0; i < 40000; ++i)
        rows.append(QVariantMap {{QStringLiteral("name"), QStringLiteral("Issue %1 \u00e9").arg(i)},
            {QStringLiteral("time"), qint64(i) * 60}});
    const QString path = home.filePath(QStringLiteral("large.plist"));
    ASSERT_TRUE(ZTPropertyList::write(path, rows));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Makes sure that the file is past 1 MiB; if the rows became shorter the test would stop here
    // instead of quietly checking a small file.
    ASSERT_GT(file.size(), 1 << 20);
    const ZTPropertyList::ReadResult read = ZTPropertyList::read(path);
    ASSERT_TRUE(read.isOk()) << qPrintable(read.errorString);
    EXPECT_EQ(read.value, rows);
    // The same bytes given from memory have to produce the same tree as the file read by its path.
    EXPECT_EQ(read.value, ZTPropertyList::fromData(file.readAll()).value);
}

// Hostile or damaged data is refused as a corrupt file, never followed into a
// crash, a cycle or an exponential tree.
TEST(ZTPropertyList, HostileDataIsCorruptNotACrash)
{
    // Object 0 is an array whose single element refers to object 0 again, so following it would
    // not end.
    const QByteArray selfReference =
        ZTBinaryPropertyList({QByteArray("\xa1", 1) + ZTBinaryReference(0)});
    // Both elements refer to the same array. One such step is harmless, but a chain of them
    // doubles at every level: 40 levels would unfold into 2^40 branches.
    const QByteArray sharedBranch =
        ZTBinaryPropertyList({QByteArray("\xa2", 1) + ZTBinaryReference(1) + ZTBinaryReference(1),
            QByteArray("\xa0", 1)});
    // The dictionary uses object 1 as its key and its value, and object 1 is no string.
    const QByteArray keyNotAString =
        ZTBinaryPropertyList({QByteArray("\xd1", 1) + ZTBinaryReference(1) + ZTBinaryReference(1),
            QByteArray("\x09", 1)});
    // The file holds one object, number 0, so a reference to 7 leads outside the table.
    const QByteArray referenceOutside =
        ZTBinaryPropertyList({QByteArray("\xa1", 1) + ZTBinaryReference(7)});
    const QByteArray stringPastEnd =
        ZTBinaryPropertyList({QByteArray("\x5f\x13\x7f\xff\xff\xff", 6)});
    QByteArray offsetPastTable = ZTBinaryPropertyList({QByteArray("\x09", 1)});
    // The trailer takes the last 32 bytes, so the byte before it is the end of the offset table.
    // Changing it sends the offset of the single object far past the data.
    offsetPastTable[offsetPastTable.size() - 32 - 1] = char(0x7f);
    // The array claims far more elements than the file has bytes. The count has to be checked
    // against the size before memory is reserved for it.
    const QByteArray hugeCount =
        ZTBinaryPropertyList({QByteArray("\xaf\x13\x7f\xff\xff\xff\xff\xff\xff\xff", 10)});
    const QByteArray nanDate = ZTBinaryPropertyList({QByteArray("\x33\x7f\xf8\0\0\0\0\0\0", 9)});
    // The depths come in two sizes: a little past the limit, which tests the check itself, and
    // 100,000, which would exhaust the stack of a reader that recursed before checking.
    const std::pair<const char *, QByteArray> cases[] = {
        {"XML nested 100,000 deep", ZTDeepXmlPropertyList(100000)},
        {"XML nested past the limit", ZTDeepXmlPropertyList(kZTMaximumNestingDepth + 2)},
        {"binary nested 100,000 deep", ZTDeepBinaryPropertyList(100000)},
        {"binary nested past the limit", ZTDeepBinaryPropertyList(kZTMaximumNestingDepth + 2)},
        {"binary key with a NUL", ZTBinaryPropertyListWithNulKey()},
        {"binary array holding itself", selfReference},
        {"binary array sharing a branch", sharedBranch},
        {"binary key that is no string", keyNotAString},
        {"binary reference outside", referenceOutside},
        {"binary string past the end", stringPastEnd},
        {"binary offset past the table", offsetPastTable},
        {"binary count larger than the file", hugeCount},
        {"binary date not a number", nanDate},
        {"binary of another version", QByteArray("bplist15").append(40, '\0')},
        {"binary trailer only", QByteArray("bplist00").append(32, '\0')},
    };
    for (const auto &[name, data] : cases) {
        SCOPED_TRACE(name);
        const ZTPropertyList::ReadResult result = ZTPropertyList::fromData(data);
        EXPECT_EQ(result.status, ZTPropertyList::Status::corrupt);
        EXPECT_FALSE(result.value.isValid());
        EXPECT_FALSE(result.errorString.isEmpty());
    }
}

// What the readers refuse starts only past the limit; shared strings (as other
// writers store repeated keys) are fine.
TEST(ZTPropertyList, NestingUpToTheLimitAndSharedValuesRead)
{
    // Counts how many lists lie inside one another by following the first element. The innermost
    // empty list counts too, so [[]] gives 2.
    const auto depthOf = [](QVariant value) {
        int depth = 0;
        while (value.typeId() == QMetaType::QVariantList) {
            ++depth;
            const QVariantList list = value.toList();
            if (list.isEmpty())
                break;
            value = list.first();
        }
        return depth;
    };
    // Goes close to the limit from below, so that a check that refuses too early fails here while
    // the test of hostile data finds one that refuses too late.
    const ZTPropertyList::ReadResult xml =
        ZTPropertyList::fromData(ZTDeepXmlPropertyList(kZTMaximumNestingDepth - 2));
    ASSERT_TRUE(xml.isOk()) << xml.errorString.toStdString();
    EXPECT_EQ(depthOf(xml.value), kZTMaximumNestingDepth - 2);
    const ZTPropertyList::ReadResult binary =
        ZTPropertyList::fromData(ZTDeepBinaryPropertyList(kZTMaximumNestingDepth));
    ASSERT_TRUE(binary.isOk()) << binary.errorString.toStdString();
    EXPECT_EQ(depthOf(binary.value), kZTMaximumNestingDepth);

    // Object 0 is an array of objects 1 and 2, two dictionaries that both use object 3 as their
    // key and object 4 as their value. Sharing such plain values is allowed, since they have no
    // children that could multiply.
    const QByteArray sharedKey =
        ZTBinaryPropertyList({QByteArray("\xa2", 1) + ZTBinaryReference(1) + ZTBinaryReference(2),
            QByteArray("\xd1", 1) + ZTBinaryReference(3) + ZTBinaryReference(4),
            QByteArray("\xd1", 1) + ZTBinaryReference(3) + ZTBinaryReference(4),
            QByteArray("\x54name", 5), QByteArray("\x10\x07", 2)});
    const ZTPropertyList::ReadResult shared = ZTPropertyList::fromData(sharedKey);
    ASSERT_TRUE(shared.isOk()) << shared.errorString.toStdString();
    const QVariantMap entry {{QStringLiteral("name"), QVariant::fromValue(qint64(7))}};
    EXPECT_EQ(shared.value, (QVariantList {entry, entry}));
}

// QCoreApplication takes the C library's locale from the environment, and
// libplist reads reals with strtod: "1.25" must not read as 1 in German.
TEST(ZTPropertyList, RealsIgnoreTheUsersLocale)
{
    // libplist parses with strtod.
    const ZTGermanLocaleScope german;
    // Without the German locale the test would pass whatever the reader does, so it must not go on
    // if the locale could not be set.
    ASSERT_TRUE(german.isSet());
    const QByteArray xml =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><real>1.25</real></plist>";
    EXPECT_EQ(ZTPropertyList::fromData(xml).value, 1.25);
    // The other direction has the same hazard: printing by the C locale would give "0,5", which no
    // reader takes as a real.
    const std::optional<QByteArray> written = ZTPropertyList::toXml(0.5);
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->contains("<real>0.5</real>")) << written->constData();
}

// The writer prints what libplist prints for the same tree: libplist reads the
// file back and prints it again byte for byte.
TEST(ZTPropertyList, WritesTheFileLibplistWrites)
{
    // Bytes 0 to 199 include NUL and bytes above 127. They make 268 characters of Base64, enough
    // for the breaking of lines to be compared too.
    QByteArray everyByte;
    for (int i = 0; i < 200; ++i)
        everyByte.append(char(i));
    // Data appears at the top, in a list and ten lists deep, because its lines are indented by
    // depth. The reals hold values whose printed form is easily got wrong: negative zero, the
    // smallest denormal, 1e16 beside 1e17, and the values that are no finite number.
    const std::pair<const char *, QVariant> cases[] = {
        {"text to escape", QStringLiteral("a&b<c>d\"e'f\ttab\nline\u0001 \u00e9\u6f22 ]]>")},
        {"empty string", QString()},
        {"integers",
            QVariantList {QVariant::fromValue(qint64(-5)), 0, 7u,
                QVariant::fromValue(std::numeric_limits<qint64>::min()),
                QVariant::fromValue(std::numeric_limits<quint64>::max())}},
        {"reals",
            QVariantList {1.5, 0.1, 3.0, -0.0, 0.0, 1e300, 1e-300, 1.0 / 3, 2.5e-5, 1e16, 1e17,
                5e-324, std::numeric_limits<double>::quiet_NaN(),
                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}},
        {"booleans", QVariantList {true, false}},
        {"dates",
            QVariantList {utc(2000, 12, 31, 23, 58, 20), utc(2001, 1, 1, 0, 1, 40),
                utc(5, 1, 1, 0, 0, 0), utc(1900, 2, 28, 12, 0, 1), utc(2100, 1, 1, 0, 0, 0),
                utc(9999, 12, 31, 23, 59, 59)}},
        {"data", QVariantList {QByteArray(), QByteArray("abc"), everyByte}},
        {"data at the top", everyByte},
        {"data ten levels deep",
            QVariantList {QVariantList {QVariantList {QVariantList {QVariantList {QVariantList {
                QVariantList {QVariantList {QVariantList {QVariantList {everyByte}}}}}}}}}}},
        {"empty containers", QVariantList {QVariantList(), QVariantMap()}},
        {"nested",
            QVariantMap {{QStringLiteral("a k&y<"),
                QVariantList {QVariantMap {{QStringLiteral("deep"),
                    QVariantList {QStringLiteral("x"), QVariantList {everyByte}}}}}}}},
    };
    for (const auto &[name, tree] : cases) {
        SCOPED_TRACE(name);
        const std::optional<QByteArray> ours = ZTPropertyList::toXml(tree);
        ASSERT_TRUE(ours);
        // Stays null if libplist cannot parse the text, which the assertion after the call turns
        // into a failure that prints our XML.
        plist_t node = nullptr;
        plist_from_xml(ours->constData(), uint32_t(ours->size()), &node);
        ASSERT_TRUE(node) << ours->constData();
        char *xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(node, &xml, &length);
        // Built from the length libplist reports. This is an EXPECT and not an ASSERT so that a
        // difference still lets the two calls below free the text and the tree, which belong to
        // the caller.
        EXPECT_EQ(std::string(xml, length), ours->toStdString());
        plist_to_xml_free(xml);
        plist_free(node);
    }
}

// Property lists from other writers: what XML allows around the values reads,
// and what no property list holds is refused as damaged.
TEST(ZTPropertyList, ReadsTheXmlOtherWritersWriteAndRefusesTheRest)
{
    // Puts a body into the header, document type and plist element that other writers put around
    // their values, so a row shows just what it tests.
    const auto wrapped = [](const QByteArray &body) -> QByteArray {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD "
               "PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">"
            + body + "</plist>\n";
    };
    // The expected tree of several rows: one with comments between the elements, one with a
    // repeated key and one without a plist element around the dictionary.
    const QVariantMap keyed {{QStringLiteral("a"), QVariant::fromValue(qint64(1))},
        {QStringLiteral("b"), QStringLiteral("x")}};
    // For a repeated key the last value counts, so 9 followed by 1 gives 1. Spaces around an
    // integer are skipped but those in a string are kept; 0x1F is 31; the fraction of a date is
    // dropped; and line breaks inside Base64 do not matter, so the two pieces join to "abcdef".
    const std::pair<QByteArray, QVariant> readable[] = {
        {wrapped("<string>a &amp; b &lt;&gt; &quot;&apos; &#233;&#x6F22;</string>"),
            QStringLiteral("a & b <> \"' \u00e9\u6f22")},
        {wrapped("<string><![CDATA[<raw & text>]]> and &amp;</string>"),
            QStringLiteral("<raw & text> and &")},
        {wrapped("<string>  spaces\n kept </string>"), QStringLiteral("  spaces\n kept ")},
        {wrapped("<string/>"), QString()},
        {wrapped("<!-- note --><dict><!-- x --><key>b</key><string>x</string>"
                 "<key>a</key> <integer> 1 </integer></dict>"),
            keyed},
        {wrapped("<dict><key>a</key><integer>9</integer><key>a</key><integer>1</integer>"
                 "<key>b</key><string>x</string></dict>"),
            keyed},
        {wrapped("<dict/>"), QVariantMap()},
        {wrapped("<array/>"), QVariantList()},
        {wrapped("<array><true/><false></false></array>"), QVariantList {true, false}},
        {wrapped("<integer>0x1F</integer>"), QVariant::fromValue(qint64(31))},
        {wrapped("<integer>+5</integer>"), QVariant::fromValue(qint64(5))},
        {wrapped("<integer>-9223372036854775808</integer>"),
            QVariant::fromValue(std::numeric_limits<qint64>::min())},
        {wrapped("<real>-1.5e3</real>"), -1500.0},
        {wrapped("<real>+infinity</real>"), std::numeric_limits<double>::infinity()},
        {wrapped("<date>2024-05-01T09:30:00.250Z</date>"), utc(2024, 5, 1, 9, 30, 0)},
        {wrapped("<data>\n\tYWJj\n\tZGVm\n</data>"), QByteArray("abcdef")},
        {"\xef\xbb\xbf<?xml version=\"1.0\"?><!DOCTYPE plist [<!ELEMENT plist ANY>]>"
         "<plist version='1.0'><string>bom</string></plist>",
            QStringLiteral("bom")},
        {"<dict><key>a</key><integer>1</integer><key>b</key><string>x</string></dict>", keyed},
    };
    for (const auto &[xml, expected] : readable) {
        SCOPED_TRACE(xml.toStdString());
        const ZTPropertyList::ReadResult result = ZTPropertyList::fromData(xml);
        ASSERT_TRUE(result.isOk()) << result.errorString.toStdString();
        // Keeps a number that was read as a real, or an empty list that came back as an empty
        // dictionary, from passing by a loose comparison.
        EXPECT_EQ(result.value.typeId(), expected.typeId());
        EXPECT_EQ(result.value, expected);
    }
    // The two long integers lie one below the smallest signed and one above the largest unsigned
    // value, so they catch a reader that wraps around. Near misses of valid input stand beside
    // them: a reference with a capital X, one without digits, an entity without its semicolon, and
    // a fraction point with no digits after it.
    const QByteArray damaged[] = {
        wrapped("<strin>x</strin>"),
        wrapped("<string>x</integer>"),
        wrapped("<string>a &nbsp; b</string>"),
        wrapped("<string>a &#0; b</string>"),
        wrapped("<string>a &#xD800; b</string>"),
        wrapped("<string>a &#X41; b</string>"),
        wrapped("<string>a &#x; b</string>"),
        wrapped("<string>a &amp b</string>"),
        wrapped("<string><b>bold</b></string>"),
        wrapped("<dict><string>no key</string></dict>"),
        wrapped("<dict><key>a</key></dict>"),
        wrapped("<array><string>open</string>"),
        wrapped("<integer>12abc</integer>"),
        wrapped("<integer></integer>"),
        wrapped("<integer>-9223372036854775809</integer>"),
        wrapped("<integer>18446744073709551616</integer>"),
        wrapped("<real>1,5</real>"),
        wrapped("<date>2024-13-01T09:30:00Z</date>"),
        wrapped("<date>2024-05-01 09:30:00</date>"),
        wrapped("<date>2024-05-01T09:30:00.Z</date>"),
        wrapped("<string>one</string><string>two</string>"),
        wrapped(""),
        wrapped("<string>x</string>") + "<string>after</string>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"/>",
        "<?xml version=\"1.0\"?><!-- never closed",
        "<plist version=\"1.0\"><string>unterminated",
        "<plist version=\"1.0\"><string attr=\"unterminated",
    };
    for (const QByteArray &xml : damaged) {
        SCOPED_TRACE(xml.toStdString());
        const ZTPropertyList::ReadResult result = ZTPropertyList::fromData(xml);
        // The status has to be corrupt whether the text is broken XML or sound XML that holds no
        // property list.
        EXPECT_EQ(result.status, ZTPropertyList::Status::corrupt);
        EXPECT_FALSE(result.value.isValid());
        EXPECT_FALSE(result.errorString.isEmpty());
    }
}

// Names come from services and hold whatever their users typed. XML has no
// room for most control characters, even as references: they are left out, so
// that every property-list reader takes the file; tab, line feed and carriage
// return come back as they were.
TEST(ZTPropertyList, TextsWithControlCharactersGiveAFileEveryXmlReaderAccepts)
{
    struct Case {
        QString text;
        QString readBack;
    };
    // The vertical tab in "Sprint 12" style names vanishes without a space in its place. U+FFFE
    // and U+FFFF are no control characters but XML excludes them as well, while U+007F is allowed
    // and stays.
    const Case cases[] = {
        {QStringLiteral("Sprint\u000b12"), QStringLiteral("Sprint12")},
        {QStringLiteral("a\u0000b\u0001c\u001fd\u007f"), QStringLiteral("abcd\u007f")},
        {QStringLiteral("tab\tline\nreturn\r\nend\r"),
            QStringLiteral("tab\tline\nreturn\r\nend\r")},
        {QStringLiteral("\u00e9t\u00e9\u000c\ufffe\uffff\u6f22"),
            QStringLiteral("\u00e9t\u00e9\u6f22")},
        {QStringLiteral("<&>"), QStringLiteral("<&>")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The text serves as a key and as a value, as both have to be filtered and escaped.
        const QVariantMap tree {{c.text, QVariantList {c.text}}};
        const std::optional<QByteArray> xml = ZTPropertyList::toXml(tree);
        ASSERT_TRUE(xml);
        // A general XML parser judges the file, since our own reader could accept a mistake of our
        // own writer. It reports errors as it goes, so it has to be run to the end before it is
        // asked.
        QXmlStreamReader reader(*xml);
        while (!reader.atEnd())
            reader.readNext();
        EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
        EXPECT_EQ(ZTPropertyList::fromData(*xml).value,
            QVariant(QVariantMap {{c.readBack, QVariantList {c.readBack}}}));
    }
}

// Only the first bytes of a file can be a byte-order mark. U+FEFF anywhere else,
// written or as a reference, at the start of a value or a key too, is text, and
// a name that holds it is written and read back whole.
TEST(ZTPropertyList, AByteOrderMarkIsOneOnlyAtTheStartOfTheFile)
{
    // U+FEFF as a single character; in UTF-8 it is the three bytes EF BB BF that appear in the
    // rows below.
    const QString mark(QChar(0xfeff));
    const auto string = [](const QByteArray &written) -> QByteArray {
        return "<plist version=\"1.0\"><string>" + written + "</string></plist>";
    };
    const auto keyed = [](const QByteArray &key) -> QByteArray {
        return "<plist version=\"1.0\"><dict><key>" + key
            + "</key><string>v</string></dict></plist>";
    };
    // 6 bytes repeated 204,800 times, about 1.2 million, so that long texts take part too and not
    // just short ones.
    const QByteArray megabyte = QByteArray("words ").repeated(200 * 1024);
    // Some literals are split because a hexadecimal escape takes in every hex digit that follows:
    // "\xbfa" would be one escape, not a byte and the letter a. In the row with a mark before the
    // plist element, that mark is dropped and the one in the text stays.
    const std::pair<QByteArray, QVariant> cases[] = {
        {string("&#xFEFF;a"), QString(mark + QStringLiteral("a"))},
        {string("a&#xFEFF;"), QString(QStringLiteral("a") + mark)},
        {string("&#65279;&#xFEFF;"), QString(mark + mark)},
        {string("\xef\xbb\xbf"
                "a"),
            QString(mark + QStringLiteral("a"))},
        {string("\xef\xbb\xbf\xef\xbb\xbf"), QString(mark + mark)},
        {string("&#xFEFF;&amp;"), QString(mark + QStringLiteral("&"))},
        {string("&#xFEFF;" + megabyte), QString(mark + QString::fromLatin1(megabyte))},
        {string("\xef\xbb\xbf" + megabyte), QString(mark + QString::fromLatin1(megabyte))},
        {"\xef\xbb\xbf" + string("&#xFEFF;x"), QString(mark + QStringLiteral("x"))},
        {keyed("&#xFEFF;k"),
            QVariantMap {{QString(mark + QStringLiteral("k")), QStringLiteral("v")}}},
        {keyed("\xef\xbb\xbf"
               "k"),
            QVariantMap {{QString(mark + QStringLiteral("k")), QStringLiteral("v")}}},
    };
    for (const auto &[xml, expected] : cases) {
        // Shortened so that a failure in a row with a long text does not print a megabyte.
        SCOPED_TRACE(xml.left(80).toStdString());
        const ZTPropertyList::ReadResult result = ZTPropertyList::fromData(xml);
        ASSERT_TRUE(result.isOk()) << result.errorString.toStdString();
        EXPECT_EQ(result.value, expected);
    }
    // The writer's side: one mark at the start of a key and two as a whole value have to come back
    // uncounted as marks of the file.
    const QVariantMap tree {
        {QString(mark + QStringLiteral("name")), QVariantList {QString(mark + mark)}}};
    const std::optional<QByteArray> xml = ZTPropertyList::toXml(tree);
    ASSERT_TRUE(xml);
    EXPECT_EQ(ZTPropertyList::fromData(*xml).value, QVariant(tree));
}

// A long text holding entities, or of megabytes, is decoded a piece at a
// time: it must come out as its resolved bytes decoded whole would, whatever
// falls at a cut (broken and whole characters, byte-order marks, text without
// a single ASCII byte), and CDATA may make it longer than its first run.
TEST(ZTPropertyList, ALongTextWithEntitiesReadsAsItsBytesDecodedWhole)
{
    // The first member is what stands in the XML, the second the UTF-8 bytes it resolves to;
    // joined in the same order, they give the input and the expected text.
    struct Piece {
        QByteArray written;
        QByteArray bytes;
    };
    // The order matters. The first nine pieces hold no markup and are chosen alone for the plain
    // texts, and the CDATA section has to stay last because one loop below leaves out the last
    // piece. Four pieces are broken UTF-8, whose replacement depends on the bytes that come next.
    const Piece pieces[] = {
        {"plain words ", "plain words "},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"\xe6\xbc\xa2", "\xe6\xbc\xa2"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"\xef\xbb\xbf", "\xef\xbb\xbf"},
        {"\xff", "\xff"},
        {"\xe2\x82", "\xe2\x82"},
        {"\xc3", "\xc3"},
        {"\x80", "\x80"},
        {"&amp;", "&"},
        {"&lt;", "<"},
        {"&#x6F22;", "\xe6\xbc\xa2"},
        {"&#233;", "\xc3\xa9"},
        {"<![CDATA[<&>]]>", "<&>"},
    };
    // Wraps the text as one string and returns its value; a refused list gives an invalid
    // QVariant, which equals none of the expected texts.
    const auto read = [](const QByteArray &written) {
        return ZTPropertyList::fromData(
            "<plist version=\"1.0\"><string>" + written + "</string></plist>")
            .value;
    };
    // A mark at the start is text too (only the file's own first bytes are one).
    const auto decodedWhole = [](const QByteArray &bytes) {
        // By default the decoder would swallow a mark at the start; the flag makes it keep the
        // mark as a character, as a string inside a file has to.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return QVariant(QString(utf8.decode(bytes)));
    };
    // The pieces before the first entity are plain text.
    const size_t plainPieces = 9;
    // The sizes reach from 300 KiB to 3 MiB, and the last two texts have no markup at all, so
    // length alone makes them long.
    const struct {
        unsigned seed;
        qsizetype size;
        bool markup;
    } texts[] = {{1, 300 * 1024, true}, {2, 300 * 1024, true}, {3, 300 * 1024, true},
        {4, 300 * 1024, true}, {5, 3 * 1024 * 1024, true}, {6, 3 * 1024 * 1024, false},
        {7, 1024 * 1024, false}};
    for (const auto &text : texts) {
        SCOPED_TRACE(text.seed);
        // A fixed seed gives the same text in every run, so a failure can be repeated from the
        // seed in the trace.
        std::mt19937 random(text.seed);
        QByteArray written;
        QByteArray bytes;
        // Measured by the resolved bytes, which entities make shorter than the XML; the text ends
        // at most one piece past the size.
        while (bytes.size() < text.size) {
            // Pieces land at changing distances from one another, so over hundreds of kilobytes a
            // cut can fall beside or within many combinations.
            const Piece &piece = pieces[random() % (text.markup ? std::size(pieces) : plainPieces)];
            written += piece.written;
            bytes += piece.bytes;
        }
        EXPECT_EQ(read(written), decodedWhole(bytes));
    }
    // A short run, then a section of megabytes.
    const QByteArray section = QByteArray("caf\xc3\xa9 ").repeated(400000);
    EXPECT_EQ(read("ab<![CDATA[" + section + "]]>cd"),
        QVariant(QString::fromUtf8("ab" + section + "cd")));
    // Megabytes with entities up to the first markup, then CDATA of another
    // kind of text outgrowing the buffer, and the first text again.
    {
        QByteArray written;
        QByteArray bytes;
        std::mt19937 random(8);
        // Runs until the XML has 4.5 MiB. The words with an entity in each round make sure that
        // resolving is needed all through the text.
        while (written.size() < 9 * 512 * 1024) {
            written += "words &amp; ";
            bytes += "words & ";
            // Leaves out the last piece, the CDATA section, so that the section added after the
            // loop is the first markup in the string.
            const Piece &piece = pieces[random() % (std::size(pieces) - 1)];
            written += piece.written;
            bytes += piece.bytes;
        }
        // Three bytes repeated 2,097,152 times are 6 MiB, more than the 4.5 MiB of XML before it,
        // and a text without a single ASCII byte.
        const QByteArray section = QByteArray("\xe6\xbc\xa2").repeated(2 * 1024 * 1024);
        EXPECT_EQ(read(written + "<![CDATA[" + section + "]]>" + written),
            decodedWhole(bytes + section + bytes));
    }
    // No ASCII byte at all to cut before, then some.
    const QByteArray han = QByteArray("&#x6F22;").repeated(40000);
    EXPECT_EQ(read(han + "&amp;" + han),
        QVariant(QString(40000, QChar(0x6f22)) + QLatin1Char('&') + QString(40000, QChar(0x6f22))));
}

#if defined(__x86_64__)
// Makes every later attempt of this process to start a thread fail, as a
// process limit reached would; false where the kernel refuses the filter.
bool refuseNewThreads()
{
    // The low 16 bits of a seccomp result carry the errno. EAGAIN is what thread creation reports
    // at a process limit, so the C++ library throws the same std::system_error.
    constexpr auto refuse = SECCOMP_RET_ERRNO | (EAGAIN & SECCOMP_RET_DATA);
    // The last two numbers of a jump say how many instructions to skip if it matches and if it
    // does not. Another architecture is allowed at once, since its call numbers differ. For clone
    // a mismatch skips three, to the final allow; a match loads the flags and is refused if
    // CLONE_THREAD is set, so new processes can still start.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        // clone3 passes its flags in memory the filter cannot read: all refused.
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, refuse),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, refuse),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // Points to the local array, which is enough because the kernel copies the program during the
    // call.
    const sock_fprog program {static_cast<unsigned short>(std::size(filter)), filter};
    // The order is required: without special rights the kernel accepts a filter just from a
    // process that has first given up gaining new ones. Neither step can be undone, so this
    // belongs in a child process.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Reading a name of megabytes needs no thread: where none can start (a
// process limit reached), the accounts file still reads, plain or with
// entities.
TEST(ZTPropertyListDeathTest, AHugeNameReadsWhereNoThreadCanStart)
{
    // About 7.6 million bytes; the escaped text beside it is of similar size and takes the path
    // that resolves entities.
    const QByteArray plain = QByteArray("Huge caf\xc3\xa9 project ").repeated(400000);
    const QByteArray escaped = QByteArray("Huge caf\xc3\xa9 &amp; project ").repeated(300000);
    // The resolved form of the escaped text, kept apart because it is what the reader has to
    // return.
    const QByteArray unescaped = QByteArray("Huge caf\xc3\xa9 & project ").repeated(300000);
    // The statement runs in a child process, so the filter ends with it and later tests can start
    // threads. The exit code tells the outcomes apart: 0 for a whole text, 1 for a wrong one, 2
    // for a refused filter and 3 for a thread that did start.
    EXPECT_EXIT(
        {
            if (!refuseNewThreads()) {
                // Messages go to stderr because the expected text is looked for there, and _Exit()
                // leaves at once without running the cleanup of the copied test program.
                std::fputs("the thread filter was refused\n", stderr);
                std::_Exit(2);
            }
            // A thread that starts now would show the filter does nothing.
            try {
                // The exception is the outcome wanted, which is why its handler is empty and the
                // reading follows. If the thread does start it is joined first, as destroying a
                // running std::thread would end the process.
                std::thread([] {}).join();
                std::fputs("a thread started\n", stderr);
                std::_Exit(3);
            } catch (const std::system_error &) {
            }
            const QVariant read = ZTPropertyList::fromData("<plist version=\"1.0\"><array><string>"
                + plain + "</string><string>" + escaped + "</string></array></plist>")
                                      .value;
            const bool same = read
                == QVariant(QVariantList {QString::fromUtf8(plain), QString::fromUtf8(unescaped)});
            std::fputs(same ? "read whole\n" : "read wrong\n", stderr);
            std::_Exit(same ? 0 : 1);
        },
        testing::ExitedWithCode(0), "read whole");
}
#endif

// A text of megabytes is written a piece at a time; a character made of two
// units at a piece's edge and the characters XML refuses fare as in a short one.
TEST(ZTPropertyList, ALongTextIsWrittenWhole)
{
    // 65,535 single units put the two halves of the emoji at indexes 65,535 and 65,536, on either
    // side of a 64 Ki boundary.
    QString text = QString(64 * 1024 - 1, QChar(0xe9)) + QStringLiteral("\U0001F600");
    // Each round adds seven units, 280,000 in all, with characters to escape beside ones of one
    // and of two units. As seven does not divide a power of two, the pieces' edges fall at
    // changing places.
    for (int i = 0; i < 40000; ++i)
        text += QStringLiteral("\u6f22<&>\U0001F600 ");
    // The noncharacter at the very end has to be left out, so the text without it is what should
    // come back.
    const QString refused = text + QChar(0xfffe);
    const std::optional<QByteArray> xml = ZTPropertyList::toXml(QVariantList {refused});
    ASSERT_TRUE(xml);
    EXPECT_EQ(ZTPropertyList::fromData(*xml).value, QVariant(QVariantList {text}));
}

} // namespace ZTPropertyListTestFile
} // namespace
