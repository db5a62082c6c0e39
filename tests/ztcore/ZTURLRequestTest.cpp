/*
 * Exercises ZTURLRequest as a value that is filled in through setters and then read back, without
 * sending anything. Header fields go in through setHeader() or through helpers that write the same
 * fields, and come out through header(), headers() and typed getters such as contentType(). An
 * empty optional stands for an absent field, which differs from a field holding an empty string.
 * The setters take malformed input without complaint; validationFailure() reports it afterwards,
 * so a caller has to ask before using the request.
 */
#include "ztcore/ZTURLRequest.h"

#include <gtest/gtest.h>

namespace {
namespace ZTURLRequestTestFile {

TEST(ZTURLRequest, ANewRequestIsAPlainGETWithTheProgramsUserAgent)
{
    const ZTURLRequest request(QUrl("https://example.com/a"));
    EXPECT_EQ(request.url(), QUrl("https://example.com/a"));
    EXPECT_EQ(request.httpMethod(), "GET");
    EXPECT_TRUE(request.httpBody().isEmpty());
    // VEK_VERSION has to be a macro for a string literal, because the compiler joins it with its
    // two neighbours into one literal.
    EXPECT_EQ(request.userAgent(), QString("Vek/" VEK_VERSION " (Linux)"));
    EXPECT_EQ(request.userAgent(), ZTURLRequest::defaultUserAgent());
    EXPECT_FALSE(request.contentType().has_value());
    EXPECT_FALSE(request.acceptType().has_value());
    EXPECT_TRUE(request.sendsStoredCookies());
    EXPECT_FALSE(request.validationFailure().has_value());
}

TEST(ZTURLRequest, MediaTypes)
{
    const std::pair<ZTURLRequest::ContentType, const char *> cases[] = {
        {ZTURLRequest::ContentType::json, "application/json"},
        {ZTURLRequest::ContentType::xml, "application/xml"},
        {ZTURLRequest::ContentType::wwwForm, "application/x-www-form-urlencoded"},
    };
    for (const auto &[type, text] : cases)
        EXPECT_EQ(ZTURLRequest::mediaType(type), text);

    // Pointers to member functions let one loop run the five helpers, each paired with the field
    // and value it has to leave behind.
    const std::pair<void (ZTURLRequest::*)(), std::pair<const char *, const char *>> helpers[] = {
        {&ZTURLRequest::addJSONAcceptToHeader, {"Accept", "application/json"}},
        {&ZTURLRequest::addJSONContentToHeader, {"Content-Type", "application/json"}},
        {&ZTURLRequest::addXMLAcceptToHeader, {"Accept", "application/xml"}},
        {&ZTURLRequest::addXMLContentToHeader, {"Content-Type", "application/xml"}},
        {&ZTURLRequest::addWWWFormContentToHeader,
            {"Content-Type", "application/x-www-form-urlencoded"}},
    };
    for (const auto &[helper, field] : helpers) {
        // A new request per helper, so the value found can come from that helper alone.
        ZTURLRequest request;
        (request.*helper)();
        EXPECT_EQ(request.header(field.first), field.second);
    }
}

TEST(ZTURLRequest, TheHeaderSubscriptIgnoresCaseAndRemovesOnNothing)
{
    ZTURLRequest request;
    request.setHeader("X-Api-Key", "one");
    // The second spelling replaces the first entry instead of adding one, and the name stays as
    // last written: headers() lists x-api-key below.
    request.setHeader("x-api-key", "two");
    EXPECT_EQ(request.header("X-API-KEY"), "two");
    request.setHeader("X-Empty", "");
    EXPECT_EQ(request.header("X-Empty"), "");
    request.setContentType(ZTURLRequest::ContentType::json);
    EXPECT_EQ(request.header("content-type"), "application/json");
    // std::nullopt removes the field, and the typed getter follows the header, so contentType()
    // turns empty as well.
    request.setHeader("Content-Type", std::nullopt);
    EXPECT_FALSE(request.contentType().has_value());
    request.setUserAgent(std::nullopt);
    EXPECT_FALSE(request.header("User-Agent").has_value());
    // Removing a field that was not set leaves no entry behind.
    request.setHeader("X-Missing", std::nullopt);

    QStringList names;
    for (const auto &[name, value] : request.headers())
        names.append(name);
    EXPECT_EQ(names, QStringList({"x-api-key", "X-Empty"}));
}

TEST(ZTURLRequest, SettingTheCookieFieldInAnyWayDropsStoredCookies)
{
    // Removal, an empty value and a real value all count as taking over the field.
    // sendsStoredCookies() starts out true, so even removing a cookie field that was not there
    // switches it off.
    for (const std::optional<QString> &value :
        {std::optional<QString>(), std::optional<QString>(""), std::optional<QString>("a=1")}) {
        ZTURLRequest request;
        request.setHeader("cookie", value);
        EXPECT_FALSE(request.sendsStoredCookies());
        EXPECT_EQ(request.header("Cookie"), value);
    }
}

TEST(ZTURLRequest, BasicAuthorizationEncodesUTF8)
{
    ZTURLRequest request;
    request.setUsername("jürgen", "pä:ss");
    // The name and password are joined by a colon, taken as UTF-8 bytes and encoded as Base64. The
    // password's own colon needs no escape, since the first colon is the separator.
    EXPECT_EQ(request.header("Authorization"),
        "Basic " + QString::fromLatin1(QByteArray("jürgen:pä:ss").toBase64()));
}

TEST(ZTURLRequest, JSONBodies)
{
    struct Case {
        const char *name;
        QVariant value;
        std::optional<QByteArray> body;
    };
    // Map keys come out sorted because QVariantMap is ordered, so "a" precedes "b" although it is
    // given second. 9007199254740993 is 2^53 + 1, which a double cannot hold; a detour through
    // double would print a number ending in 992. A row without a body is a value that
    // setJSONBody() refuses.
    const Case cases[] = {
        {"object", QVariantMap {{"b", QVariantList {1, "x"}}, {"a", QVariant()}},
            QByteArray(R"({"a":null,"b":[1,"x"]})")},
        {"array", QVariantList {QVariantMap {{"id", qlonglong(9007199254740993LL)}}},
            QByteArray(R"([{"id":9007199254740993}])")},
        {"unsigned seconds", QVariantMap {{"t", QVariant::fromValue(quint64(7322))}},
            QByteArray(R"({"t":7322})")},
        {"decimal", QVariantMap {{"hours", 1.5}}, QByteArray(R"({"hours":1.5})")},
        {"text", QString("a\"b\n"), QByteArray(R"("a\"b\n")")},
        {"number", 42, QByteArray("42")},
        {"boolean", true, QByteArray("true")},
        {"nothing", QVariant(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZTURLRequest request;
        // An earlier body shows that a refused value returns false and leaves the body as it was.
        request.setHTTPBody("old");
        EXPECT_EQ(request.setJSONBody(c.value), c.body.has_value());
        EXPECT_EQ(request.httpBody(), c.body.value_or("old"));
        // Setting the body does not declare its type; that takes addJSONContentToHeader() or
        // setContentType().
        EXPECT_FALSE(request.contentType().has_value());
    }
}

TEST(ZTURLRequest, RequestsThatCouldSmuggleAnotherAreRefused)
{
    struct Case {
        const char *name;
        std::function<void(ZTURLRequest &)> modify;
        bool refused;
    };
    // The NUL row passes a length of 3, as the text would otherwise end at the NUL. The line break
    // in the password is accepted because Base64 turns it into ordinary characters before it
    // reaches the header.
    const Case cases[] = {
        {"line feed in a value", [](ZTURLRequest &r) { r.setHeader("X-A", "a\nb"); }, true},
        {"carriage return in a value", [](ZTURLRequest &r) { r.setHeader("X-A", "a\rb"); }, true},
        {"NUL in a value",
            [](ZTURLRequest &r) { r.setHeader("X-A", QString::fromUtf8("a\0b", 3)); }, true},
        {"space in a name", [](ZTURLRequest &r) { r.setHeader("X A", "b"); }, true},
        {"colon in a name", [](ZTURLRequest &r) { r.setHeader("X:A", "b"); }, true},
        {"empty name", [](ZTURLRequest &r) { r.setHeader("", "b"); }, true},
        {"space in the method", [](ZTURLRequest &r) { r.setHTTPMethod("GET /x"); }, true},
        {"tab and unicode in a value", [](ZTURLRequest &r) { r.setHeader("X-Note", "a\tb ü"); },
            false},
        {"line break in the password",
            [](ZTURLRequest &r) { r.setUsername("user", "pass\r\nX: y"); }, false},
        {"custom method", [](ZTURLRequest &r) { r.setHTTPMethod("PROPFIND"); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZTURLRequest request(QUrl("https://example.com"));
        c.modify(request);
        EXPECT_EQ(request.validationFailure().has_value(), c.refused);
    }
}

} // namespace ZTURLRequestTestFile
} // namespace
