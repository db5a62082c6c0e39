#include "ztcore/ZTPropertyList.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestHome.h"
#include "support/ZTTestTimeZone.h"

#include <QDir>
#include <QFile>
#include <QPoint>
#include <QSize>

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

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
        EXPECT_EQ(value.typeId(), c.value.typeId());
        EXPECT_EQ(value, c.value);
    }
}

TEST(ZTPropertyList, ReadsABinaryPropertyList)
{
    const ZTPropertyList::ReadResult result =
        ZTPropertyList::read(QStringLiteral(VEK_FIXTURES_DIR "/PropertyList/sample.bplist"));
    ASSERT_TRUE(result.isOk()) << result.errorString.toStdString();
    const QVariantMap tree = result.value.toMap();
    EXPECT_EQ(tree.value(QStringLiteral("name")), QStringLiteral("Vek été"));
    EXPECT_EQ(tree.value(QStringLiteral("count")), QVariant::fromValue(qint64(-42)));
    EXPECT_EQ(tree.value(QStringLiteral("ratio")), 1.25);
    EXPECT_EQ(tree.value(QStringLiteral("on")), true);
    EXPECT_EQ(tree.value(QStringLiteral("when")).toDateTime(), utc(2024, 5, 1, 9, 30, 0));
    EXPECT_EQ(tree.value(QStringLiteral("bytes")), QByteArray("\0\1\xff", 3));
    EXPECT_EQ(tree.value(QStringLiteral("list")),
        (QVariantList {QStringLiteral("a"), QVariant::fromValue(qint64(7))}));
}

// Dates are points in time: the local time zone changes neither what is read
// nor what is written.
TEST(ZTPropertyList, DatesAreTheSameInstantInAnyTimeZone)
{
    ZTTestTimeZone zone("America/New_York");
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">"
                           "<date>2024-05-01T09:30:00Z</date></plist>";
    const ZTPropertyList::ReadResult result = ZTPropertyList::fromData(xml);
    ASSERT_TRUE(result.isOk());
    EXPECT_EQ(result.value.toDateTime().toMSecsSinceEpoch(),
        utc(2024, 5, 1, 9, 30, 0).toMSecsSinceEpoch());

    const QDateTime berlinMorning(QDate(2024, 5, 1), QTime(11, 30, 0), Qt::OffsetFromUTC, 2 * 3600);
    const std::optional<QByteArray> written = ZTPropertyList::toXml(berlinMorning);
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->contains("<date>2024-05-01T09:30:00Z</date>")) << written->constData();
}

// A property list keeps whole seconds; what a write stores is what a read gives.
TEST(ZTPropertyList, NormalizedGivesWhatAReadGivesBack)
{
    const QDateTime withMilliseconds = utc(2024, 5, 1, 9, 30, 0).addMSecs(750);
    const QDateTime beforeEpoch = utc(2000, 12, 31, 23, 59, 58).addMSecs(500);
    struct Case {
        const char *name;
        QVariant value;
        QVariant expected;
    };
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
        const ZTPropertyList::ReadResult reread =
            ZTPropertyList::fromData(ZTPropertyList::toXml(c.value).value_or(QByteArray()));
        EXPECT_EQ(reread.value, c.expected);
    }
}

TEST(ZTPropertyList, ValuesWithoutAPropertyListFormAreRefused)
{
    const QVariant cases[] = {
        QVariant(), QVariant::fromValue(QPoint(1, 2)), QDateTime(),
        QVariantList {QStringLiteral("fine"), QVariant()},
        QVariantMap {{QStringLiteral("k"), QVariant::fromValue(QSize(1, 1))}},
        utc(2100, 1, 1, 0, 0, 0), // past the range of libplist's dates
    };
    for (const QVariant &value : cases) {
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
    const std::pair<const char *, QByteArray> files[] = {
        {"empty", QByteArray()},
        {"text", "hello, not a plist"},
        {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"},
        {"truncated binary", ZTFixture(QStringLiteral("PropertyList/sample.bplist")).left(60)},
    };
    for (const auto &[name, bytes] : files)
        ASSERT_TRUE(ZTWriteTestFile(home.filePath(QString::fromLatin1(name)), bytes));
    struct Case {
        const char *file;
        Status status;
    };
    const Case cases[] = {
        {"absent", Status::missing},
        {"folder", Status::unreadable},
        {"empty", Status::corrupt},
        {"text", Status::corrupt},
        {"truncated", Status::corrupt},
        {"truncated binary", Status::corrupt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const ZTPropertyList::ReadResult result =
            ZTPropertyList::read(home.filePath(QString::fromLatin1(c.file)));
        EXPECT_EQ(result.status, c.status);
        EXPECT_FALSE(result.value.isValid());
        EXPECT_FALSE(result.errorString.isEmpty());
    }
}

// QCoreApplication takes the C library's locale from the environment, and
// libplist reads reals with strtod: "1.25" must not read as 1 in German.
TEST(ZTPropertyList, RealsIgnoreTheUsersLocale)
{
    // libplist parses with strtod.
    const ZTGermanLocaleScope german;
    ASSERT_TRUE(german.isSet());
    const QByteArray xml =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><real>1.25</real></plist>";
    EXPECT_EQ(ZTPropertyList::fromData(xml).value, 1.25);
    const std::optional<QByteArray> written = ZTPropertyList::toXml(0.5);
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->contains("<real>0.5</real>")) << written->constData();
}
