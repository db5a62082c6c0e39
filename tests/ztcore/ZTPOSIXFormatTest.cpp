/*
 * Pins down the exact text that ZTPOSIXFormat writes and reads for numbers and dates. Tables drive
 * most of the tests: each number goes through four writers, each parse text through both number
 * parsers, and the date table serves first for formatting and later for parsing and formatting
 * again. Tests that depend on the locale or the local time zone set it through a scope object
 * before their first call, since calls without a zone argument use the local one.
 */
#include "ztcore/ZTPOSIXFormat.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTTestPrinters.h"
#include "support/ZTTestTimeZone.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <limits>

namespace {
namespace ZTPOSIXFormatTestFile {

namespace {

struct NumberCase {
    double value;
    // Rounding works on the stored double: 18 / 3600 gives 0.01 because the double nearest 0.005
    // lies slightly above it, while 17 / 3600 (0.0047) gives 0.00.
    const char *fixed2;
    // Fifteen significant digits in the style of %g, with trailing zeros dropped. The exponent
    // form starts at 1e15 and below 0.0001, so 123456789012345 stays plain but 0.00001 becomes
    // 1e-05.
    const char *general15;
    // Same digits as general15, but a whole number without an exponent gains ".0": 2 becomes 2.0,
    // while 1e+15 and inf stay as they are.
    const char *description;
    // Just enough digits to read back the same double, so 60 / 3600 needs 0.016666666666666666
    // where fifteen digits would lose the value. The switch to exponents differs from general15:
    // 1e15 and 1e-7 are written out, 1e21 and 1e-8 are not.
    const char *shortest;
};

// Hours of tracked seconds as the services send them.
const NumberCase kNumbers[] = {
    {0.0, "0.00", "0", "0.0", "0"},
    {1.0 / 3600.0, "0.00", "0.000277777777777778", "0.000277777777777778", "0.0002777777777777778"},
    {60.0 / 3600.0, "0.02", "0.0166666666666667", "0.0166666666666667", "0.016666666666666666"},
    {17.0 / 3600.0, "0.00", "0.00472222222222222", "0.00472222222222222", "0.004722222222222222"},
    {18.0 / 3600.0, "0.01", "0.005", "0.005", "0.005"},
    {90.0 / 3600.0, "0.03", "0.025", "0.025", "0.025"},
    {1000.0 / 3600.0, "0.28", "0.277777777777778", "0.277777777777778", "0.2777777777777778"},
    {1200.0 / 3600.0, "0.33", "0.333333333333333", "0.333333333333333", "0.3333333333333333"},
    {3600.0 / 3600.0, "1.00", "1", "1.0", "1"},
    {5400.0 / 3600.0, "1.50", "1.5", "1.5", "1.5"},
    {7200.0 / 3600.0, "2.00", "2", "2.0", "2"},
    {-2.5, "-2.50", "-2.5", "-2.5", "-2.5"},
    {0.125, "0.12", "0.125", "0.125", "0.125"}, // exact binary half: to even, as printf
    {0.375, "0.38", "0.375", "0.375", "0.375"},
    {1e15, "1000000000000000.00", "1e+15", "1e+15", "1000000000000000"},
    {1e21, "1000000000000000000000.00", "1e+21", "1e+21", "1e+21"},
    {1e-7, "0.00", "1e-07", "1e-07", "0.0000001"},
    {1e-8, "0.00", "1e-08", "1e-08", "1e-08"},
    {123456789012345.0, "123456789012345.00", "123456789012345", "123456789012345.0",
        "123456789012345"},
    {0.0001, "0.00", "0.0001", "0.0001", "0.0001"},
    {0.00001, "0.00", "1e-05", "1e-05", "0.00001"},
    {std::numeric_limits<double>::infinity(), "inf", "inf", "inf", "inf"},
};

TEST(ZTPOSIXFormat, NumbersAsPrintfWritesThemInTheCLocale)
{
    for (const NumberCase &number : kNumbers) {
        SCOPED_TRACE(number.general15);
        EXPECT_EQ(ZTPOSIXFormat::fixed(number.value, 2), QLatin1String(number.fixed2));
        EXPECT_EQ(ZTPOSIXFormat::general(number.value), QLatin1String(number.general15));
        EXPECT_EQ(
            ZTPOSIXFormat::doubleDescription(number.value), QLatin1String(number.description));
        EXPECT_EQ(ZTPOSIXFormat::shortest(number.value), QLatin1String(number.shortest));
    }
}

TEST(ZTPOSIXFormat, OtherPrecisionsAndIntegers)
{
    EXPECT_EQ(ZTPOSIXFormat::fixed(5400.0 / 3600.0, 1), u"1.5");
    EXPECT_EQ(ZTPOSIXFormat::fixed(1800.0 / 3600.0, 7), u"0.5000000");
    // An exact half goes to the even neighbour, so 2.5 gives 2 and not 3.
    EXPECT_EQ(ZTPOSIXFormat::fixed(2.5, 0), u"2");
    EXPECT_EQ(ZTPOSIXFormat::fixed(1.5, -3), u"2"); // a negative count means none
    // 1e300 has 301 digits before the point; the point and two decimals make 304. A short fixed
    // buffer would cut this off.
    EXPECT_EQ(ZTPOSIXFormat::fixed(1e300, 2).size(), 304);
    // The exponent 3 is not below the precision 3, which is where %g leaves plain notation.
    EXPECT_EQ(ZTPOSIXFormat::general(1234.5678, 3), u"1.23e+03");
    // The smallest qint64 has no positive counterpart, so code that negates first would overflow.
    EXPECT_EQ(ZTPOSIXFormat::integer(std::numeric_limits<qint64>::min()), u"-9223372036854775808");
    // This value is beyond the qint64 range; passing through a signed type would turn it into -1.
    EXPECT_EQ(ZTPOSIXFormat::unsignedInteger(std::numeric_limits<quint64>::max()),
        u"18446744073709551615");
}

// The user's locale must never reach a wire value.
TEST(ZTPOSIXFormat, GermanLocaleDoesNotChangeNumbers)
{
    const ZTGermanLocaleScope german;
    // If the German locale could not be set, the checks below would pass without proving anything.
    ASSERT_TRUE(german.isSet());

    EXPECT_EQ(ZTPOSIXFormat::fixed(5400.0 / 3600.0, 2), u"1.50");
    EXPECT_EQ(ZTPOSIXFormat::doubleDescription(1234.5), u"1234.5");
    EXPECT_EQ(ZTPOSIXFormat::parseDouble(u"1.5"), 1.5);
    // The comma is refused outright, neither read as a decimal point nor cut off to give 1.
    EXPECT_EQ(ZTPOSIXFormat::parseDouble(u"1,5"), std::nullopt);
    // Weekday and month names must stay English as well.
    EXPECT_EQ(ZTPOSIXFormat::formatDate(QDateTime(QDate(2017, 3, 3), QTime(14, 5, 9), Qt::UTC),
                  QStringLiteral("EEE, dd MMM yyyy"), QTimeZone::utc()),
        u"Fri, 03 Mar 2017");
}

struct ParseCase {
    const char16_t *text;
    // An empty optional in either column means that parser must refuse the text.
    std::optional<double> real;
    std::optional<qint64> integer;
};

// The integer column takes an optional sign and digits only, so 1e3 is refused there although its
// value is whole. The last two rows sit on either side of the qint64 limit: both round to the same
// double, 2^63, but only the first fits an integer.
const ParseCase kParses[] = {
    {u"42", 42.0, 42},
    {u"+42", 42.0, 42},
    {u"-42", -42.0, -42},
    {u"1.5", 1.5, std::nullopt},
    {u".5", 0.5, std::nullopt},
    {u"1e3", 1000.0, std::nullopt},
    {u"", std::nullopt, std::nullopt},
    {u"-", std::nullopt, std::nullopt},
    {u"+-1", std::nullopt, std::nullopt},
    {u" 1", std::nullopt, std::nullopt},
    {u"1 ", std::nullopt, std::nullopt},
    {u"1,5", std::nullopt, std::nullopt},
    {u"0x10", std::nullopt, std::nullopt},
    {u"inf", std::nullopt, std::nullopt},
    {u"nan", std::nullopt, std::nullopt},
    {u"1e999", std::nullopt, std::nullopt},
    {u"\u0661", std::nullopt, std::nullopt}, // Arabic-Indic one
    {u"9223372036854775807", 9223372036854775807.0, std::numeric_limits<qint64>::max()},
    {u"9223372036854775808", 9223372036854775808.0, std::nullopt},
};

TEST(ZTPOSIXFormat, ParsesOnlyWholePlainNumbers)
{
    for (const ParseCase &parse : kParses) {
        SCOPED_TRACE(QString::fromUtf16(parse.text).toStdString());
        // Comparing optionals tells a refusal from a parsed zero.
        EXPECT_EQ(ZTPOSIXFormat::parseDouble(parse.text), parse.real);
        EXPECT_EQ(ZTPOSIXFormat::parseInteger(parse.text), parse.integer);
    }
}

// A winter moment: 13:05:09 UTC is 14:05:09 in Berlin, at +0100.
const QDateTime kPosting(QDate(2017, 3, 3), QTime(13, 5, 9), Qt::UTC);

struct DateCase {
    const char *pattern;
    const char *berlin;
    const char *utc;
};

// The quoted T and the .000 are literal text in the pattern, not fields.
const DateCase kDates[] = {
    {"yyyy-MM-dd'T'HH:mm:ssZ", "2017-03-03T14:05:09+0100", "2017-03-03T13:05:09+0000"},
    {"yyyy-MM-dd'T'HH:mm:ss.000Z", "2017-03-03T14:05:09.000+0100", "2017-03-03T13:05:09.000+0000"},
    {"yyyy-MM-dd", "2017-03-03", "2017-03-03"},
    {"yyyy-MM-dd HH:mm:ss", "2017-03-03 14:05:09", "2017-03-03 13:05:09"},
    {"yyyyMMdd", "20170303", "20170303"},
    {"HH:mm", "14:05", "13:05"},
    {"MM/dd/yyyy", "03/03/2017", "03/03/2017"},
};

TEST(ZTPOSIXFormat, DatesInTheLocalAndAGivenZone)
{
    ZTTestTimeZone berlin("Europe/Berlin");
    for (const DateCase &date : kDates) {
        const QString pattern = QString::fromLatin1(date.pattern);
        SCOPED_TRACE(date.pattern);
        EXPECT_EQ(ZTPOSIXFormat::formatDate(kPosting, pattern), QLatin1String(date.berlin));
        EXPECT_EQ(ZTPOSIXFormat::formatDate(kPosting, pattern, QTimeZone::utc()),
            QLatin1String(date.utc));
    }
    // Summer time moves the offset with the date, not with the moment of formatting.
    const QDateTime summer(QDate(2017, 7, 1), QTime(10, 0), Qt::UTC);
    // Berlin is two hours ahead in July, so 10:00 UTC reads 12:00, whereas kPosting in March is
    // only one hour off.
    EXPECT_EQ(ZTPOSIXFormat::formatDate(summer, QStringLiteral("HH:mmZ")), u"12:00+0200");
    EXPECT_EQ(ZTPOSIXFormat::formatDate(summer, QStringLiteral("HH:mmZ"),
                  QTimeZone(QByteArrayLiteral("America/New_York"))),
        u"06:00-0400");
    // A zone ICU has no name for is still right at that moment.
    EXPECT_EQ(
        ZTPOSIXFormat::formatDate(summer, QStringLiteral("HH:mmZ"), QTimeZone(5 * 3600 + 1800)),
        u"15:30+0530");
    // An invalid date gives empty text.
    EXPECT_EQ(ZTPOSIXFormat::formatDate(QDateTime(), QStringLiteral("yyyy")), QString());
}

TEST(ZTPOSIXFormat, ParsesDatesStrictly)
{
    ZTTestTimeZone berlin("Europe/Berlin");
    const QString stamp = QStringLiteral("yyyy-MM-dd'T'HH:mm:ssZ");
    // An offset in the text decides the moment, whatever the local zone: this stamp and the next
    // name the same instant.
    EXPECT_EQ(
        ZTPOSIXFormat::parseDate(QStringLiteral("2017-03-03T14:05:09+0100"), stamp), kPosting);
    EXPECT_EQ(
        ZTPOSIXFormat::parseDate(QStringLiteral("2017-03-03T13:05:09+0000"), stamp), kPosting);
    // Without an offset the text is read as local time, here Berlin.
    EXPECT_EQ(ZTPOSIXFormat::parseDate(
                  QStringLiteral("2017-03-03 14:05:09"), QStringLiteral("yyyy-MM-dd HH:mm:ss")),
        kPosting);

    const std::optional<QDateTime> day =
        ZTPOSIXFormat::parseDate(QStringLiteral("2017-07-01"), QStringLiteral("yyyy-MM-dd"));
    ASSERT_TRUE(day);
    // Midnight on 1 July in Berlin is 22:00 UTC the day before, because of the +2 hours of summer
    // time.
    EXPECT_EQ(*day, QDateTime(QDate(2017, 6, 30), QTime(22, 0), Qt::UTC));
    // QDateTime equality compares instants only, so the time spec needs its own check.
    EXPECT_EQ(day->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(ZTPOSIXFormat::parseDate(
                  QStringLiteral("2017-07-01"), QStringLiteral("yyyy-MM-dd"), QTimeZone::utc()),
        QDateTime(QDate(2017, 7, 1), QTime(0, 0), Qt::UTC));

    // Days and months that do not exist must not roll over into the next one, and text left after
    // a complete match, such as the x or the time, makes the whole parse fail.
    const char16_t *const invalid[] = {
        u"2017-02-30", u"2017-13-01", u"2017-03-03x", u"17-3", u"", u"2017-03-03T14:05:09"};
    for (const char16_t *text : invalid) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        EXPECT_EQ(ZTPOSIXFormat::parseDate(QString::fromUtf16(text), QStringLiteral("yyyy-MM-dd")),
            std::nullopt);
    }
    // The texts are compared, not the instants, because most patterns drop part of the moment:
    // HH:mm loses the day and yyyy-MM-dd the time, so kPosting itself could not come back.
    for (const DateCase &date : kDates) {
        const QString pattern = QString::fromLatin1(date.pattern);
        const std::optional<QDateTime> parsed =
            ZTPOSIXFormat::parseDate(QLatin1String(date.berlin), pattern);
        ASSERT_TRUE(parsed) << date.pattern;
        EXPECT_EQ(ZTPOSIXFormat::formatDate(*parsed, pattern), QLatin1String(date.berlin));
    }
}

} // namespace

} // namespace ZTPOSIXFormatTestFile
} // namespace
