/*
 * Pins down the exact bytes of CSV documents: quoting, values free of the locale, local dates with
 * their offsets, column order and writing to a file. A document takes its columns and then rows by
 * name, by position or from a producer, and data() returns the header and the rows as UTF-8 with
 * CRLF line ends. Several tests aim at shortcuts in the writing, such as cached offsets and copied
 * fields, and compare with Qt's own conversion or with literal text. Tests that depend on local
 * time set the time zone first.
 */
#include "ztcore/ZTCSVDocument.h"

#include "support/ZTTestFiles.h"
#include "support/ZTTestHome.h"
#include "support/ZTTestTimeZone.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {
namespace ZTCSVDocumentTestFile {

namespace {

using Rows = QList<QVariantMap>;

const QString kValue = QStringLiteral("Value");

// The one data line of a document with the single column "Value".
QByteArray line(const QVariant &value)
{
    ZTCSVDocument document(Rows {{{kValue, value}}});
    document.setColumnNames({kValue});
    const QByteArray csv = document.data();
    // The header "Value" holds no line break, so the first CRLF is its end, even when the field
    // itself contains one. The CRLF after the data line stays in the result.
    return csv.mid(csv.indexOf("\r\n") + 2);
}

} // namespace

TEST(ZTCSVDocument, QuotesFieldsThatNeedIt)
{
    struct Case {
        const char *text;
        const char *field;
    };
    // A comma, a quote, a carriage return or a line feed puts the field in quotes, and quotes
    // inside are doubled, so a lone quote becomes four. Spaces, semicolons and non-ASCII letters
    // need none. In the long fields the special character moves around the edges of a block: the
    // line feed is the 8th character, the comma the 9th, the carriage return the 16th. Ā is
    // U+0100, whose low byte is zero, which a test on single bytes could mistake.
    const Case cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"with space", "with space"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"carriage\rreturn", "\"carriage\rreturn\""},
        {"windows\r\nline", "\"windows\r\nline\""},
        {"semi;colon", "semi;colon"},
        {"Zoë → ü", "Zoë → ü"},
        {"Zoë, \"hi\" → ü", "\"Zoë, \"\"hi\"\" → ü\""},
        {"ü\n", "\"ü\n\""},
        // Long fields, with what needs quotes at every place of a block of eight.
        {"a plain field longer than sixteen", "a plain field longer than sixteen"},
        {"12345678,", "\"12345678,\""},
        {"1234567\n9", "\"1234567\n9\""},
        {"123456789012345\r", "\"123456789012345\r\""},
        {"1234567\"\"0123456\"", "\"1234567\"\"\"\"0123456\"\"\""},
        {"12345678901234ü, \"x\"", "\"12345678901234ü, \"\"x\"\"\""},
        {"12345678 Zoë", "12345678 Zoë"},
        {"Kaffee ☕ trinken", "Kaffee ☕ trinken"},
        {"ĀĀĀĀĀĀĀĀ, x", "\"ĀĀĀĀĀĀĀĀ, x\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(line(QString::fromUtf8(c.text)), QByteArray(c.field) + "\r\n");
    }
}

// Numbers, booleans and dates never take the user's locale; dates are ISO 8601
// in local time with their offset.
TEST(ZTCSVDocument, WritesValuesWithoutTheUsersLocale)
{
    ZTTestTimeZone zone("Europe/Berlin");
    // Under German rules 1.5 would read 1,5, and its comma would even call for quotes.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Case {
        const char *name;
        QVariant value;
        QByteArray field;
    };
    // Berlin is two hours ahead of UTC in summer and one in winter: 07:30:05 UTC becomes
    // 09:30:05+02:00, and 23:00 UTC on 15 January becomes midnight of the 16th. The local dates
    // name the same instants and must give the same text. An invalid date and an invalid variant
    // both leave the field empty.
    const Case cases[] = {
        {"integer", QVariant::fromValue(qint64(-1234567)), "-1234567"},
        {"real", 1.5, "1.5"},
        {"small real", 0.1, "0.1"},
        {"true", true, "true"},
        {"summer date", QDateTime(QDate(2024, 5, 1), QTime(7, 30, 5), Qt::UTC),
            "2024-05-01T09:30:05+02:00"},
        {"winter date", QDateTime(QDate(2024, 1, 15), QTime(23, 0), Qt::UTC),
            "2024-01-16T00:00:00+01:00"},
        {"local summer date", QDateTime(QDate(2024, 5, 1), QTime(9, 30, 5)),
            "2024-05-01T09:30:05+02:00"},
        {"local winter date", QDateTime(QDate(2024, 1, 16), QTime(0, 0)),
            "2024-01-16T00:00:00+01:00"},
        {"invalid date", QDateTime(), ""},
        {"nothing", QVariant(), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line(c.value), c.field + "\r\n");
    }
    // The default locale belongs to the whole process and would otherwise reach later tests.
    QLocale::setDefault(QLocale::c());
}

TEST(ZTCSVDocument, LocalDatesOfOneDocumentKeepTheirOwnOffsetAcrossAClockChange)
{
    ZTTestTimeZone zone("Europe/Berlin");
    ZTCSVDocument document;
    document.setColumnNames({QStringLiteral("Start")});
    // On this day Berlin's clocks jump from 02:00 to 03:00, so 01:59 has +01:00 and 03:00 has
    // +02:00. The last row goes back before the change, where an offset kept from the row above
    // would be wrong.
    for (const QTime &time : {QTime(1, 59), QTime(3, 0), QTime(3, 14), QTime(1, 0)})
        document.addContentItem({{QStringLiteral("Start"), QDateTime(QDate(2024, 3, 31), time)}});
    EXPECT_EQ(document.data(),
        QByteArray("Start\r\n2024-03-31T01:59:00+01:00\r\n2024-03-31T03:00:00+02:00\r\n"
                   "2024-03-31T03:14:00+02:00\r\n2024-03-31T01:00:00+01:00\r\n"));
}

// Dates are formatted by hand from cached offsets; each must read exactly as
// Qt's own conversion to local time gives it, next to changes of offset, in
// zones off the whole hour and in years the cache leaves to Qt.
TEST(ZTCSVDocument, DatesReadAsQtsOwnLocalTimeInEveryZone)
{
    struct Span {
        const char *zone;
        QDateTime fromUtc;
        int hours;
    };
    // The spans surround clock changes or lie in zones with odd offsets: Kolkata is at +05:30,
    // Kathmandu at +05:45, and Lord Howe shifts by only half an hour. An offset cached per hour or
    // rounded to whole hours would show up here.
    const Span spans[] = {
        {"UTC", QDateTime(QDate(2024, 3, 4), QTime(0, 0), Qt::UTC), 30},
        {"Europe/Berlin", QDateTime(QDate(2024, 3, 30), QTime(12, 0), Qt::UTC), 30},
        {"Europe/Berlin", QDateTime(QDate(2024, 10, 26), QTime(12, 0), Qt::UTC), 30},
        {"Asia/Kolkata", QDateTime(QDate(2024, 6, 1), QTime(0, 0), Qt::UTC), 30},
        {"Australia/Lord_Howe", QDateTime(QDate(2024, 4, 6), QTime(0, 0), Qt::UTC), 30},
        {"Australia/Lord_Howe", QDateTime(QDate(2024, 10, 5), QTime(0, 0), Qt::UTC), 30},
        {"America/St_Johns", QDateTime(QDate(2024, 11, 2), QTime(12, 0), Qt::UTC), 30},
        {"Asia/Kathmandu", QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC), 30},
        // A day skipped when the zone crossed the date line.
        {"Pacific/Apia", QDateTime(QDate(2011, 12, 29), QTime(0, 0), Qt::UTC), 48},
        // Before 1970, after 2038 and beyond four-digit years: left to Qt.
        {"Europe/Berlin", QDateTime(QDate(1893, 3, 31), QTime(12, 0), Qt::UTC), 30},
        {"Europe/Berlin", QDateTime(QDate(1969, 12, 31), QTime(0, 0), Qt::UTC), 30},
        {"Europe/Berlin", QDateTime(QDate(2100, 3, 27), QTime(12, 0), Qt::UTC), 30},
        {"Europe/Berlin", QDateTime(QDate(-44, 3, 15), QTime(12, 0), Qt::UTC), 2},
        {"America/New_York", QDateTime(QDate(12024, 7, 1), QTime(0, 0), Qt::UTC), 2},
    };
    const QStringList columns {QStringLiteral("Instant"), QStringLiteral("Local"),
        QStringLiteral("Wall clock"), QStringLiteral("Fixed offset")};
    for (const Span &span : spans) {
        SCOPED_TRACE(span.zone);
        SCOPED_TRACE(span.fromUtc.toString(Qt::ISODate).toStdString());
        ZTTestTimeZone zone(span.zone);
        // The reference text. Qt's ISO format leaves out the offset of a local time, so the same
        // date and time are put into a value with a fixed offset, which does print it. A date that
        // is already local is not converted again, so Qt's choice for a skipped or repeated hour
        // stands.
        const auto qtField = [](const QDateTime &date) {
            const QDateTime local = date.timeSpec() == Qt::LocalTime ? date : date.toLocalTime();
            return QDateTime(local.date(), local.time(), Qt::OffsetFromUTC, local.offsetFromUtc())
                .toString(Qt::ISODate)
                .toUtf8();
        };
        ZTCSVDocument document;
        document.setColumnNames(columns);
        // None of the column names needs quotes, so joining them with commas gives the header
        // line.
        QByteArrayList expected {columns.join(QLatin1Char(',')).toUtf8()};
        // Every seven minutes and a few seconds, so rows fall on every part
        // of a quarter hour.
        for (qint64 seconds = 0; seconds < span.hours * 3600; seconds += 7 * 60 + 13) {
            // The step is 433 seconds, so a span of 30 hours (108000 seconds) gives 250 rows.
            const QDateTime instant = span.fromUtc.addSecs(seconds);
            const QDateTime local = instant.toLocalTime();
            // A wall-clock time may fall into a skipped or a repeated hour.
            const QDateTime wallClock(local.date(), local.time());
            // Carries an offset of its own, -05:30, which must not reach the output: this column
            // has to show local time as well.
            const QDateTime fixed = instant.toOffsetFromUtc(-(5 * 3600 + 30 * 60));
            const QVariant row[] = {instant, local, wallClock, fixed};
            document.addContentRow(row);
            expected.append(qtField(instant) + ',' + qtField(local) + ',' + qtField(wallClock) + ','
                + qtField(fixed));
        }
        // Without its last CRLF the text splits into exactly the header and the rows, with no
        // empty piece at the end. Splitting at the line feed leaves the carriage return on each
        // line but the last, which the comparison below adds to the expected text.
        const QByteArrayList lines = document.data().chopped(2).split('\n');
        // Has to stop the test on a mismatch, as the loop below uses one index for both lists.
        ASSERT_EQ(lines.size(), expected.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            ASSERT_EQ(lines.at(i).toStdString(),
                expected.at(i).toStdString() + (i + 1 < lines.size() ? "\r" : ""));
    }
}

TEST(ZTCSVDocument, ColumnsKeepTheirOrderAndMissingValuesStayEmpty)
{
    ZTCSVDocument document;
    document.setColumnNames({QStringLiteral("Start"), QStringLiteral("Stop"),
        QStringLiteral("Comment"), QStringLiteral("Project Path"), QStringLiteral("Project Name")});
    // The keys come in another order than the columns, and "Unlisted" has no column, so its value
    // is left out.
    document.addContentItem({{QStringLiteral("Project Name"), QStringLiteral("Site")},
        {QStringLiteral("Comment"), QStringLiteral("Login, again")},
        {QStringLiteral("Start"), QStringLiteral("s")},
        {QStringLiteral("Unlisted"), QStringLiteral("ignored")}});
    // Only the second of five columns has a value, which gives ",t,,," with all four commas in
    // place.
    document.addContentItem({{QStringLiteral("Stop"), QStringLiteral("t")}});
    EXPECT_EQ(document.data(),
        QByteArray("Start,Stop,Comment,Project Path,Project Name\r\n"
                   "s,,\"Login, again\",,Site\r\n"
                   ",t,,,\r\n"));
    EXPECT_EQ(document.contentItems().size(), 2);
}

// Large exports give their rows by position; they read exactly as rows given
// by name, and follow them.
TEST(ZTCSVDocument, RowsByPositionAreWrittenLikeRowsByName)
{
    ZTTestTimeZone zone("Europe/Berlin");
    const QStringList columns {QStringLiteral("Start"), QStringLiteral("Stop"),
        QStringLiteral("Comment"), QStringLiteral("Count")};
    const QList<QVariantList> rows {
        {QDateTime(QDate(2024, 3, 31), QTime(1, 59)), QDateTime(QDate(2024, 3, 31), QTime(3, 1)),
            QStringLiteral("Say \"hi\", \"bye\""), 3},
        {QDateTime(QDate(2024, 1, 5), QTime(9, 0), Qt::UTC), QVariant(),
            QStringLiteral("Zoë\r\nnext"), QVariant()},
        {QDateTime(QDate(2024, 6, 1), QTime(12, 0)), QDateTime(), QString(), 1.5},
    };
    ZTCSVDocument byName;
    ZTCSVDocument byPosition;
    byName.setColumnNames(columns);
    byPosition.setColumnNames(columns);
    for (const QVariantList &row : rows) {
        QVariantMap named;
        for (qsizetype i = 0; i < row.size(); ++i) {
            // An invalid variant is left out of the map, so a missing key and an empty position
            // must both give an empty field. The invalid QDateTime is a valid variant and does go
            // in by name.
            if (row.at(i).isValid())
                named.insert(columns.at(i), row.at(i));
        }
        byName.addContentItem(named);
        byPosition.addContentRow(row);
    }
    EXPECT_EQ(byPosition.data(), byName.data());
    // Equal output could still be wrong in the same way on both sides, so the text is checked too.
    // 09:00 UTC in January becomes 10:00+01:00, and the first row crosses the clock change between
    // its two dates.
    EXPECT_EQ(byPosition.data(),
        QByteArray("Start,Stop,Comment,Count\r\n"
                   "2024-03-31T01:59:00+01:00,2024-03-31T03:01:00+02:00,"
                   "\"Say \"\"hi\"\", \"\"bye\"\"\",3\r\n"
                   "2024-01-05T10:00:00+01:00,,\"Zo\xc3\xab\r\nnext\",\r\n"
                   "2024-06-01T12:00:00+02:00,,,1.5\r\n"));

    ZTCSVDocument mixed;
    mixed.setColumnNames({QStringLiteral("Comment")});
    const QVariant second[] = {QStringLiteral("second")};
    // Added before the named item, yet written after it.
    mixed.addContentRow(second);
    mixed.addContentItem({{QStringLiteral("Comment"), QStringLiteral("first")}});
    EXPECT_EQ(mixed.data(), QByteArray("Comment\r\nfirst\r\nsecond\r\n"));
}

// A value repeated row after row is written once and copied after; each row
// must still show its own value, whether a text is shared, made anew at the
// address a freed one had, or raw data changed in place.
TEST(ZTCSVDocument, EveryRowShowsItsOwnValueWhenValuesRepeat)
{
    char16_t raw[] = u"a,b";
    const QString shared = QStringLiteral("Büro, \"Nord\"").repeated(2);
    ZTCSVDocument document;
    document.setColumnNames(
        {QStringLiteral("Shared"), QStringLiteral("Fresh"), QStringLiteral("Raw")});
    // The producer hands over its rows one at a time through addRow. It holds raw and shared by
    // reference, so both must live until data() has run it.
    document.setRowProducer([&](const ZTCSVDocument::RowSink &addRow) {
        for (int i = 0; i < 6; ++i) {
            // Overwrites the first letter in place, from "a,b" in the first row to "f,b" in the
            // sixth. The address and length of the text stay the same, so recognizing a repeat by
            // these alone would write "a,b" again.
            raw[0] = char16_t(u'a' + i);
            // The fifth row has no shared value: its field must be empty, and the sixth must show
            // the text again. The fresh numbers run 10, 21, 12, 23, 14, 25, all of two digits, so
            // a new string may well get the address and length of the one just freed.
            const QVariant row[] = {i == 4 ? QVariant() : QVariant(shared),
                QString::number(i % 2 == 0 ? 10 + i : 20 + i),
                QString::fromRawData(reinterpret_cast<const QChar *>(raw), 3)};
            addRow(row);
        }
    });
    const std::string field = "\"B\xc3\xbcro, \"\"Nord\"\"B\xc3\xbcro, \"\"Nord\"\"\"";
    const std::string expected = "Shared,Fresh,Raw\r\n" + field + ",10,\"a,b\"\r\n" + field
        + ",21,\"b,b\"\r\n" + field + ",12,\"c,b\"\r\n" + field + ",23,\"d,b\"\r\n,14,\"e,b\"\r\n"
        + field + ",25,\"f,b\"\r\n";
    EXPECT_EQ(document.data().toStdString(), expected);
}

TEST(ZTCSVDocument, WithoutRowsOnlyTheHeaderIsWritten)
{
    ZTCSVDocument document(Rows {});
    // Header names follow the same quoting rules as values.
    document.setColumnNames({QStringLiteral("Start"), QStringLiteral("Say \"when\"")});
    EXPECT_EQ(document.data(), QByteArray("Start,\"Say \"\"when\"\"\"\r\n"));
}

TEST(ZTCSVDocument, WithoutColumnNamesTheRowsKeysAreTheColumns)
{
    // The columns are the keys of all rows in sorted order, although "b" comes first. The row
    // without "a" starts with an empty field and the one without "b" ends with one.
    ZTCSVDocument document(Rows {{{QStringLiteral("b"), 2}}, {{QStringLiteral("a"), 1}}});
    EXPECT_EQ(document.columnNames(), (QStringList {QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(document.data(), QByteArray("a,b\r\n,2\r\n1,\r\n"));
}

TEST(ZTCSVDocument, WriteReplacesTheFileWithTheDocument)
{
    ZTTestHome home;
    const QString path = home.filePath(QStringLiteral("Vek Log.csv"));
    // 41 bytes against the 15 of the new document, so remains of the old content would show at the
    // end.
    ASSERT_TRUE(ZTWriteTestFile(path, "older and longer content than the new one"));
    ZTCSVDocument document(Rows {{{QStringLiteral("Comment"), QStringLiteral("Zoë")}}});
    document.setColumnNames({QStringLiteral("Comment")});
    const ZTFileWriteResult result = document.write(path);
    EXPECT_TRUE(result) << result.errorString.toStdString();
    EXPECT_EQ(ZTReadTestFile(path), QByteArray("Comment\r\nZo\xc3\xab\r\n"));
}

// The caller shows the error as it stands: it names the file and the reason.
TEST(ZTCSVDocument, WriteIntoAnUnwritableFolderFailsCleanly)
{
    ZTTestHome home;
    // A file where the folder should be: not even root can write below it.
    const QString blocker = home.filePath(QStringLiteral("Exports"));
    ASSERT_TRUE(ZTWriteTestFile(blocker, "a file"));
    const QString path = blocker + QLatin1String("/Vek Log.csv");

    ZTCSVDocument document(Rows {{{QStringLiteral("a"), 1}}});
    const ZTFileWriteResult result = document.write(path);
    EXPECT_FALSE(result);
    // The opening quote stands right before the file name, so the message has to name the file
    // without its folder.
    EXPECT_TRUE(result.errorString.contains(QStringLiteral("\"Vek Log.csv\"")))
        << result.errorString.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
    // The failed write must leave the file in the way as it was.
    EXPECT_EQ(ZTReadTestFile(blocker), QByteArray("a file"));
}

} // namespace ZTCSVDocumentTestFile
} // namespace
