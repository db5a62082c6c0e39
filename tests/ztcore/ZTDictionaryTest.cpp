/*
 * Checks how values are read out of parsed JSON and how fields are written as URL-encoded text.
 * The first cases walk one sample reply by bracketed key paths, first as text and then as typed
 * values. A table then fixes how a single value reads as boolean, integer and double. The
 * remaining cases cover query strings in key order, readable descriptions of a value, and forms
 * that keep the order of their fields, which are also sent through a request body and decoded
 * again.
 */
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTURLRequest.h"

#include "support/ZTTestPrinters.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <limits>

namespace {
namespace ZTDictionaryTestFile {

namespace {

// A parse error is reported with the text, but the case goes on with an empty value, so a typing
// mistake in a sample shows up here first.
QVariant json(const char *text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.toVariant();
}

// The user id is 2^53 + 1, the first whole number a double cannot hold: read through a double it
// would end in 992. The member named 0 shows that a number in a path is an index only inside an
// array.
const char kReply[] = R"({
    "result": {"items": [{"id": 7, "apiKey": ""}, {"id": "8"}], "count": 2},
    "user": {"id": 9007199254740993, "url": "https://api.example.com/v2/users/1",
             "ratio": 0.1, "whole": 2.0, "big": 1e21, "admin": true, "none": null,
             "level": "3", "tags": ["a", "b"], "0": "member named zero"},
    "list": [[1, 2], [3, {"deep": "yes"}]],
    "mixed": [{"id": 1}, "text"],
    "empty": []
})";

TEST(ZTDictionary, KeyPathsWalkObjectsAndArrays)
{
    const QVariant reply = json(kReply);
    struct Case {
        const char *path;
        // Set to nullopt where the path gives no text: nothing there, a null, or an object or
        // array.
        std::optional<QString> string;
    };
    // Indexes count from zero, so [2] lies beyond the two items, and neither a negative index nor
    // a name finds anything in an array. A malformed path is no error, it just finds nothing, even
    // where its first part would match.
    const Case cases[] = {
        {"[result][items][0][id]", u"7"_qs},
        {"[result][items][1][id]", u"8"_qs},
        {"[result][items][0][apiKey]", u""_qs}, // empty counts as present
        {"[result][items][2][id]", std::nullopt},
        {"[result][items][-1][id]", std::nullopt},
        {"[result][items][x][id]", std::nullopt},
        {"[result][count]", u"2"_qs},
        {"[user][url]", u"https://api.example.com/v2/users/1"_qs},
        {"[user][id]", u"9007199254740993"_qs}, // exact, never through double
        {"[user][ratio]", u"0.1"_qs},
        {"[user][whole]", u"2"_qs},
        {"[user][big]", u"1e+21"_qs},
        {"[user][admin]", u"true"_qs},
        {"[user][none]", std::nullopt},
        {"[user][tags]", std::nullopt},
        {"[user][tags][1]", u"b"_qs},
        {"[user][0]", u"member named zero"_qs},
        {"[user]", std::nullopt},
        {"[user][url][0]", std::nullopt}, // no step into text
        {"[user][missing]", std::nullopt},
        {"[list][1][1][deep]", u"yes"_qs},
        {"[list][0][1]", u"2"_qs},
        // Malformed paths.
        {"", std::nullopt},
        {"user", std::nullopt},
        {"[user", std::nullopt},
        {"[user]url", std::nullopt},
        {"[user] [url]", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ZTDictionary::stringForKeyPath(reply, QString::fromLatin1(c.path)), c.string);
    }
    // The plain read keeps the type: the id stays a number here, while the text read above gives
    // "7".
    EXPECT_EQ(ZTDictionary::valueForKeyPath(reply, QStringLiteral("[result][items][0][id]")),
        QVariant(qlonglong(7)));
    // A null in the reply counts as missing.
    EXPECT_EQ(ZTDictionary::valueForKeyPath(reply, QStringLiteral("[user][none]")), std::nullopt);
    EXPECT_EQ(ZTDictionary::valueForKeyPath(reply, QStringLiteral("[user][tags]")),
        QVariant(QVariantList {u"a"_qs, u"b"_qs}));
}

TEST(ZTDictionary, TypedKeyPathReads)
{
    const QVariant reply = json(kReply);
    const auto path = [](const char *text) { return QString::fromLatin1(text); };

    EXPECT_EQ(ZTDictionary::integerForKeyPath(reply, path("[user][level]")), 3);
    EXPECT_EQ(ZTDictionary::integerForKeyPath(reply, path("[user][id]")), 9007199254740993);
    EXPECT_EQ(ZTDictionary::integerForKeyPath(reply, path("[user][whole]")), 2);
    // True reads as 1, and text that isn't a number, like the URL on the next line, reads as 0. A
    // missing value, a null or an array gives nullopt instead, so a caller can tell a zero from
    // nothing.
    EXPECT_EQ(ZTDictionary::integerForKeyPath(reply, path("[user][admin]")), 1);
    EXPECT_EQ(ZTDictionary::integerForKeyPath(reply, path("[user][url]")), 0);
    EXPECT_EQ(ZTDictionary::integerForKeyPath(reply, path("[user][missing]")), std::nullopt);
    EXPECT_EQ(ZTDictionary::integerForKeyPath(reply, path("[user][none]")), std::nullopt);
    EXPECT_EQ(ZTDictionary::integerForKeyPath(reply, path("[user][tags]")), std::nullopt);

    const std::optional<QVariantMap> user =
        ZTDictionary::dictionaryForKeyPath(reply, path("[user]"));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->value(u"url"_qs), u"https://api.example.com/v2/users/1"_qs);
    // An array is not turned into a dictionary.
    EXPECT_EQ(ZTDictionary::dictionaryForKeyPath(reply, path("[user][tags]")), std::nullopt);
    EXPECT_EQ(ZTDictionary::dictionaryForKeyPath(reply, path("[list][1][1]"))->value(u"deep"_qs),
        u"yes"_qs);

    const auto items = ZTDictionary::arrayOfDictionariesForKeyPath(reply, path("[result][items]"));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2);
    EXPECT_EQ(items->at(1).value(u"id"_qs), u"8"_qs);
    // An empty array is a valid answer and gives an empty list, not nullopt.
    EXPECT_EQ(
        ZTDictionary::arrayOfDictionariesForKeyPath(reply, path("[empty]")), QList<QVariantMap>());
    // One element that isn't an object is enough to refuse the whole array; the objects beside it
    // are not returned.
    EXPECT_EQ(ZTDictionary::arrayOfDictionariesForKeyPath(reply, path("[mixed]")), std::nullopt);
    EXPECT_EQ(ZTDictionary::arrayOfDictionariesForKeyPath(reply, path("[user]")), std::nullopt);
    EXPECT_EQ(ZTDictionary::arrayOfDictionariesForKeyPath(reply, path("[list]")), std::nullopt);

    // A top-level array is a root like any other.
    EXPECT_EQ(ZTDictionary::stringForKeyPath(json(R"([{"key": "ABC-1"}])"), path("[0][key]")),
        u"ABC-1"_qs);

    // Paths are tried in order. The null and the missing member are passed over, and level is
    // taken before the URL is looked at, still as the text "3".
    EXPECT_EQ(ZTDictionary::firstNonNilValue(reply,
                  {path("[user][none]"), path("[user][missing]"), path("[user][level]"),
                      path("[user][url]")}),
        QVariant(u"3"_qs));
    EXPECT_EQ(ZTDictionary::firstNonNilValue(reply, {path("[nothing]")}), std::nullopt);
    EXPECT_EQ(ZTDictionary::firstNonNilValue(reply, {}), std::nullopt);
}

// One value and what it should give when read in three ways. The readings are independent: the
// number 0.4 is true although its integer is 0, while the text 0.5 is false although its double is
// 0.5.
struct ScalarCase {
    const char *name;
    QVariant value;
    // Any finite number other than zero is true. Text is true if it says yes or true, in any case
    // and with spaces around it, or if it starts with a whole number other than zero: 12abc and
    // 2.5 are true, 0.5 is not.
    bool boolean;
    // Fractions are cut towards zero, so -1.9 gives -1. Numbers too large for the type give its
    // maximum, and infinity does too, while NaN gives 0.
    qint64 integer;
    // NaN and infinity both read as 0.0, so no caller gets a value that spoils its sums.
    double real;
};

// The truth rules documented in the header, for JSON and property-list values.
const ScalarCase kScalars[] = {
    {"absent", QVariant(), false, 0, 0.0},
    {"null", QVariant::fromValue(nullptr), false, 0, 0.0},
    {"true", true, true, 1, 1.0},
    {"false", false, false, 0, 0.0},
    {"int", 42, true, 42, 42.0},
    {"zero", qlonglong(0), false, 0, 0.0},
    {"negative", qlonglong(-3), true, -3, -3.0},
    {"unsigned beyond", std::numeric_limits<quint64>::max(), true,
        std::numeric_limits<qint64>::max(), 18446744073709551615.0},
    {"fraction", 1.9, true, 1, 1.9},
    {"negative fraction", -1.9, true, -1, -1.9},
    {"small fraction", 0.4, true, 0, 0.4},
    {"whole double", 1.0, true, 1, 1.0},
    {"huge double", 1e300, true, std::numeric_limits<qint64>::max(), 1e300},
    {"nan", std::numeric_limits<double>::quiet_NaN(), false, 0, 0.0},
    {"infinity", std::numeric_limits<double>::infinity(), false, std::numeric_limits<qint64>::max(),
        0.0},
    {"text yes", u"YES"_qs, true, 0, 0.0},
    {"text true", u" True "_qs, true, 0, 0.0},
    {"text no", u"no"_qs, false, 0, 0.0},
    {"text one", u"1"_qs, true, 1, 1.0},
    {"text zero", u"0"_qs, false, 0, 0.0},
    {"text 12abc", u"12abc"_qs, true, 12, 12.0},
    {"text 2.5", u"2.5"_qs, true, 2, 2.5},
    {"text 0.5", u"0.5"_qs, false, 0, 0.5},
    {"empty text", u""_qs, false, 0, 0.0},
    {"object", QVariantMap {{u"a"_qs, 1}}, false, 0, 0.0},
    {"array", QVariantList {1}, false, 0, 0.0},
    {"date", QDateTime(QDate(2020, 1, 1), QTime(0, 0)), false, 0, 0.0},
};

TEST(ZTDictionary, MembersReadAsBooleanIntegerAndDouble)
{
    for (const ScalarCase &scalar : kScalars) {
        SCOPED_TRACE(scalar.name);
        // The absent row stores an invalid value under the key. A key that really isn't there is
        // checked after the loop with an empty dictionary.
        const QVariantMap dictionary {{u"key"_qs, scalar.value}};
        EXPECT_EQ(ZTDictionary::booleanForKey(dictionary, u"key"_qs), scalar.boolean);
        EXPECT_DOUBLE_EQ(ZTDictionary::doubleForKey(dictionary, u"key"_qs), scalar.real);
        EXPECT_EQ(ZTDictionary::integerForKey(dictionary, u"key"_qs), scalar.integer);
    }
    const QVariantMap empty;
    EXPECT_FALSE(ZTDictionary::booleanForKey(empty, u"key"_qs));
    EXPECT_EQ(ZTDictionary::integerForKey(empty, u"key"_qs), 0);
    EXPECT_EQ(ZTDictionary::doubleForKey(empty, u"key"_qs), 0.0);
}

TEST(ZTDictionary, UrlQueryStringEscapesKeysAndValuesInKeyOrder)
{
    // The map sorts by key, so "a key" comes out first and time last, whatever the order here.
    // 5400 / 3600 is written as 1.5 and 0.0 as plain 0; a space becomes %20 and not a plus sign.
    const QVariantMap fields {
        {u"time"_qs, 5400.0 / 3600.0},
        {u"price"_qs, 0.0},
        {u"note"_qs, u"Design & build: 50% done"_qs},
        {u"task_id"_qs, qlonglong(9007199254740993)},
        {u"billable"_qs, true},
        {u"a key"_qs, u"ü"_qs},
        {u"empty"_qs, u""_qs},
    };
    EXPECT_EQ(ZTDictionary::urlQueryString(fields),
        u"a%20key=%C3%BC&billable=true&empty=&note=Design%20%26%20build%3A%2050%25%20done"
        u"&price=0&task_id=9007199254740993&time=1.5"_qs);
    EXPECT_EQ(ZTDictionary::urlQueryString({}), QString());
    // One second as a part of an hour: the number keeps its 16 significant digits instead of being
    // rounded to a few.
    EXPECT_EQ(ZTDictionary::urlQueryString({{u"hours"_qs, 1.0 / 3600.0}}),
        u"hours=0.0002777777777777778"_qs);
}

TEST(ZTDictionary, DescriptionWithDefaultValue)
{
    const QVariant reply = json(kReply);
    struct Case {
        std::optional<QVariant> value;
        const char *text;
    };
    // No value and an invalid one take the default text, but a JSON null is written as null.
    // Arrays and objects become compact JSON with sorted keys, so apiKey comes before id although
    // the reply has them the other way round.
    const Case cases[] = {
        {std::nullopt, "nil"},
        {QVariant(), "nil"},
        {QVariant::fromValue(nullptr), "null"},
        {QVariant(qlonglong(42)), "42"},
        {QVariant(u"42"_qs), "42"},
        {QVariant(0.5), "0.5"},
        {QVariant(false), "false"},
        {ZTDictionary::valueForKeyPath(reply, u"[user][tags]"_qs), R"(["a","b"])"},
        {ZTDictionary::valueForKeyPath(reply, u"[result][items][0]"_qs), R"({"apiKey":"","id":7})"},
        {ZTDictionary::valueForKeyPath(reply, u"[result][items][0][project_id]"_qs), "nil"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ZTDictionary::descriptionWithDefaultValue(c.value), QString::fromUtf8(c.text));
    }
    // The default text can be chosen by the caller.
    EXPECT_EQ(ZTDictionary::descriptionWithDefaultValue(std::nullopt, u"(none)"_qs), u"(none)"_qs);
    // The number 7 and the text "7" read the same, so ids compare as text.
    EXPECT_EQ(ZTDictionary::descriptionWithDefaultValue(QVariant(qlonglong(7))),
        ZTDictionary::descriptionWithDefaultValue(QVariant(u"7"_qs)));
}

} // namespace

// Each row is checked twice: once as the encoded text, and once by decoding the body of a request
// made from the same fields.
TEST(ZTDictionary, OrderedFormKeepsTheFieldOrderAndEscapesEveryKeyAndValue)
{
    struct Case {
        const char *name;
        // A list of pairs rather than a map, which would sort the fields and merge the repeated
        // id.
        QList<std::pair<QString, QString>> fields;
        QString text;
    };
    // A plus sign has to be escaped as %2B because form decoders commonly read a bare one as a
    // space. Brackets in keys are escaped as well, and other characters go out as their UTF-8
    // bytes, so the euro sign becomes %E2%82%AC.
    const Case cases[] = {
        {"order as given, not by key", {{u"z"_qs, u"1"_qs}, {u"a"_qs, u"2"_qs}, {u"m"_qs, u"3"_qs}},
            u"z=1&a=2&m=3"_qs},
        {"a repeated key stays twice", {{u"id"_qs, u"1"_qs}, {u"id"_qs, u"2"_qs}}, u"id=1&id=2"_qs},
        {"separators and plus inside values",
            {{u"note"_qs, u"a&b=c+d e%"_qs}, {u"token"_qs, u"x/y?z#"_qs}},
            u"note=a%26b%3Dc%2Bd%20e%25&token=x%2Fy%3Fz%23"_qs},
        {"brackets and non-ASCII in keys", {{u"entry[note]"_qs, u"\u00e9\u20ac"_qs}},
            u"entry%5Bnote%5D=%C3%A9%E2%82%AC"_qs},
        {"empty value", {{u"empty"_qs, QString()}}, u"empty="_qs},
        {"no fields", {}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZTDictionary::orderedURLQueryString(c.fields), c.text);

        // What a server decodes is what was given.
        ZTURLRequest request;
        request.setFormBody(c.fields);
        // Setting the form body also sets the content type, with no further call.
        EXPECT_EQ(
            request.contentType(), ZTURLRequest::mediaType(ZTURLRequest::ContentType::wwwForm));
        // An independent decoder from Qt, so a mistake in the escaping can't cancel itself out.
        const QUrlQuery decoded(QString::fromUtf8(request.httpBody()));
        QList<std::pair<QString, QString>> fields;
        for (const auto &[key, value] : decoded.queryItems(QUrl::FullyDecoded))
            fields.append({key, value});
        // Compares order and repeated keys too. A null and an empty QString are equal, so the row
        // with the empty value holds.
        EXPECT_EQ(fields, c.fields);
    }
}

} // namespace ZTDictionaryTestFile
} // namespace
