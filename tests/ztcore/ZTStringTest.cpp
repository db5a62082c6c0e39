/*
 * Pins down the text helpers of ZTString with tables of inputs and expected results: trimming an
 * affix, reading leading numbers, searching without regard to case, percent-encoding, packing four
 * characters into an integer and shortening names. Much of each table is edge cases, such as empty
 * text, overflow and characters outside ASCII, since callers get a plain value back and no error.
 */
#include "ztcore/ZTString.h"

#include "support/ZTTestPrinters.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
namespace ZTStringTestFile {

namespace {

// Both functions run on the same text and affix, so a row also shows that the affix at one end
// leaves the other end alone. An affix that is absent, empty or longer than the text returns the
// text unchanged.
TEST(ZTString, DeletingPrefixAndSuffix)
{
    struct Case {
        const char16_t *text;
        const char16_t *affix;
        const char16_t *withoutPrefix;
        const char16_t *withoutSuffix;
    };
    const Case cases[] = {
        {u"QVJIRAIntegration", u"QV", u"JIRAIntegration", u"QVJIRAIntegration"},
        {u"example.com/", u"/", u"example.com/", u"example.com"},
        {u"//a//", u"/", u"/a//", u"//a/"}, // one occurrence only
        {u"Abc", u"a", u"Abc", u"Abc"}, // case-sensitive
        {u"abc", u"", u"abc", u"abc"},
        {u"ab", u"abc", u"ab", u"ab"},
        {u"", u"a", u"", u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(ZTString::deletingPrefix(QString::fromUtf16(c.text), c.affix),
            QString::fromUtf16(c.withoutPrefix));
        EXPECT_EQ(ZTString::deletingSuffix(QString::fromUtf16(c.text), c.affix),
            QString::fromUtf16(c.withoutSuffix));
    }
}

// Reading skips leading white space, takes a sign and stops at the first character that does not
// fit; with no number there, the result is 0. The integer stops at a point or exponent, so 1e3 is
// 1 as an integer and 1000 as a double. Integers out of range are clamped to the limits of qint64,
// whereas a double that overflows, 1e999, becomes 0 and not infinity.
TEST(ZTString, NumbersAtTheStartOfTheText)
{
    struct Case {
        const char16_t *text;
        qint64 integer;
        double real;
    };
    const Case cases[] = {
        {u"42", 42, 42.0},
        {u"  -7", -7, -7.0},
        {u"\t+5", 5, 5.0},
        {u"12abc", 12, 12.0},
        {u"2.9", 2, 2.9},
        {u"10", 10, 10.0},
        {u"1.5abc", 1, 1.5},
        {u"1,5", 1, 1.0},
        {u".5", 0, 0.5},
        {u"5.", 5, 5.0},
        {u"1e3", 1, 1000.0},
        {u"1e", 1, 1.0},
        {u"2E-2x", 2, 0.02},
        {u"007", 7, 7.0},
        {u"abc", 0, 0.0},
        {u"", 0, 0.0},
        {u"-", 0, 0.0},
        {u".", 0, 0.0},
        {u"- 1", 0, 0.0},
        {u"inf", 0, 0.0},
        {u"nan", 0, 0.0},
        {u"1e999", 1, 0.0},
        {u"\u0661\u0662", 0, 0.0}, // digits of other scripts are not read
        {u"9223372036854775807", std::numeric_limits<qint64>::max(), 9223372036854775807.0},
        {u"9223372036854775808", std::numeric_limits<qint64>::max(), 9223372036854775808.0},
        {u"99999999999999999999999", std::numeric_limits<qint64>::max(), 1e23},
        {u"-9223372036854775808", std::numeric_limits<qint64>::min(), -9223372036854775808.0},
        {u"-99999999999999999999999", std::numeric_limits<qint64>::min(), -1e23},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(ZTString::integerValue(c.text), c.integer);
        // Compares within a few units in the last place, which leaves room for rounding in values
        // such as 0.02.
        EXPECT_DOUBLE_EQ(ZTString::doubleValue(c.text), c.real);
    }
}

// An empty search text counts as not contained, even in an empty text, unlike QString::contains.
// Case is matched character by character, so ß does not match SS.
TEST(ZTString, ContainsCaseInsensitive)
{
    struct Case {
        const char16_t *text;
        const char16_t *other;
        bool contains;
    };
    const Case cases[] = {
        {u"Vek ➔ Website ➔ Design", u"website ➔ DESIGN", true},
        {u"Straße", u"STRASSE", false}, // no full case folding
        {u"Ärger", u"äRGER", true},
        {u"abc", u"abcd", false},
        {u"abc", u"", false},
        {u"", u"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.other).toStdString());
        EXPECT_EQ(ZTString::containsCaseInsensitive(
                      QString::fromUtf16(c.text), QString::fromUtf16(c.other)),
            c.contains);
    }
}

// Bytes of the UTF-8 form are escaped one by one with upper-case hex digits: ü is C3 BC and
// becomes %C3%BC. A space becomes %20 and not a plus sign, and a plus sign becomes %2B, so the two
// stay distinct.
TEST(ZTString, EncodingIllegalURLCharactersKeepsOnlyUnreserved)
{
    struct Case {
        const char16_t *text;
        const char *encoded;
    };
    const Case cases[] = {
        {u"AZaz09-._~", "AZaz09-._~"},
        {u"a b", "a%20b"},
        {u"a+b&c=d?e#f/g%h", "a%2Bb%26c%3Dd%3Fe%23f%2Fg%25h"},
        {u"!*'();:@$,[]", "%21%2A%27%28%29%3B%3A%40%24%2C%5B%5D"},
        {u"Worked 01:30:00\n", "Worked%2001%3A30%3A00%0A"},
        {u"Grüße ➔", "Gr%C3%BC%C3%9Fe%20%E2%9E%94"},
        {u"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(ZTString::encodingIllegalURLCharacters(QString::fromUtf16(c.text)),
            QLatin1String(c.encoded));
    }
    EXPECT_EQ(ZTString::utf8Data(QStringLiteral("ü")), QByteArray("\xc3\xbc"));
}

// The first character lands in the highest byte: a, b, c, d are 61, 62, 63, 64 in hex and give
// 0x61626364. A character must fit in one byte, so U+00FF is accepted and U+2794 makes the result
// 0, as does a length other than four.
TEST(ZTString, FourCharCodeValue)
{
    EXPECT_EQ(ZTString::fourCharCodeValue(u"abcd"), 0x61626364u);
    EXPECT_EQ(ZTString::fourCharCodeValue(u"ZTk1"), 0x5A546B31u);
    EXPECT_EQ(ZTString::fourCharCodeValue(u"\u00ff\u00ff\u00ff\u00ff"), 0xffffffffu);
    EXPECT_EQ(ZTString::fourCharCodeValue(u"abc"), 0u);
    EXPECT_EQ(ZTString::fourCharCodeValue(u"abcde"), 0u);
    EXPECT_EQ(ZTString::fourCharCodeValue(u"ab\u2794c"), 0u);
}

// A name of any length is shown in the room of a long one: its start, then an
// ellipsis, never half a character.
TEST(ZTString, ElidedNamesFitTheShownLength)
{
    // Lengths are counted in UTF-16 units and the rows are built from this limit, so they still
    // meet the cut if the limit changes.
    const qsizetype most = ZTString::maximumShownLength;
    // Takes two UTF-16 units, a surrogate pair that must not be split.
    const QString emoji = QStringLiteral("\U0001F600");
    const struct {
        const char *what;
        QString name;
        QString shown;
    } cases[] = {
        {"short", QStringLiteral("Website"), QStringLiteral("Website")},
        {"empty", QString(), QString()},
        {"exactly the most", QString(most, u'a'), QString(most, u'a')},
        {"one more", QString(most + 1, u'a'), QString(most - 1, u'a') + u'\u2026'},
        {"megabytes", QString(8 * 1024 * 1024, u'b'), QString(most - 1, u'b') + u'\u2026'},
        {"a pair across the cut", QString(most - 2, u'c') + emoji + QStringLiteral("tail"),
            QString(most - 2, u'c') + u'\u2026'},
        {"a pair before the cut", QString(most - 3, u'd') + emoji + QStringLiteral("tail"),
            QString(most - 3, u'd') + emoji + u'\u2026'},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A cut keeps most - 1 units and adds the ellipsis. With most - 2 letters before the
        // emoji, that would keep half the pair, so the half is dropped too and the result is one
        // unit short of the limit. With most - 3 letters the pair just fits.
        const QString shown = ZTString::elided(c.name);
        EXPECT_EQ(shown, c.shown);
        EXPECT_LE(shown.size(), most);
    }
}

} // namespace

} // namespace ZTStringTestFile
} // namespace
