/*
 * Checks cookies from both ends: parsed out of a Set-Cookie field together with the URL that sent
 * it, and written to or read from a tab-separated line. The parser yields an optional, empty when
 * the field gives no usable cookie, while a bad attribute inside a good field is dropped and the
 * cookie kept. Matching is tested on cookies built by hand, so a parser failure can't hide there.
 * Tables of cases drive the tests, with the input put in the trace of a failure.
 */
#include "ztcore/ZTHTTPCookie.h"

#include <gtest/gtest.h>

namespace {
namespace ZTHTTPCookieTestFile {

namespace {

// The path is part of the fixture: without a usable Path attribute a cookie gets the folder of
// this URL, so "/app/login" gives "/app".
const QUrl kURL("https://www.example.com/app/login");

} // namespace

TEST(ZTHTTPCookie, SetCookieFieldsBecomeCookiesForTheirURL)
{
    // An empty domain means that the field must give no cookie at all; the other two expectations
    // are then not looked at.
    struct Case {
        const char *field;
        std::optional<QString> domain;
        bool subdomains;
        QString path;
    };
    const Case cases[] = {
        {"a=1", QString("www.example.com"), false, "/app"},
        {"a=1; Path=/", QString("www.example.com"), false, "/"},
        {"a=1; path=relative", QString("www.example.com"), false, "/app"},
        {"a=1; Domain=example.com", QString("example.com"), true, "/app"},
        {"a=1; Domain=.EXAMPLE.com", QString("example.com"), true, "/app"},
        {"a=1; Domain=www.example.com", QString("www.example.com"), true, "/app"},
        {"a=1; Domain=", QString("www.example.com"), false, "/app"},
        {"a=1; Domain=other.com", std::nullopt, false, {}},
        {"a=1; Domain=com", std::nullopt, false, {}},
        {"a=1; Domain=ample.com", std::nullopt, false, {}},
        {"novalue", std::nullopt, false, {}},
        {"=1", std::nullopt, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        const auto cookie = ZTHTTPCookie::fromSetCookieHeader(c.field, kURL);
        // This has to stop the test on a mismatch, since the lines below dereference both
        // optionals.
        ASSERT_EQ(cookie.has_value(), c.domain.has_value());
        if (!cookie)
            continue;
        EXPECT_EQ(cookie->domain, *c.domain);
        EXPECT_EQ(cookie->includesSubdomains, c.subdomains);
        EXPECT_EQ(cookie->path, c.path);
    }
}

TEST(ZTHTTPCookie, ValuesAndFlags)
{
    // The name ends at the first "=", so the later ones stay in the value, and the blanks around
    // both are trimmed.
    const auto cookie = ZTHTTPCookie::fromSetCookieHeader(
        " session = a=b=c ; Secure; HttpOnly; SameSite=Lax", kURL);
    ASSERT_TRUE(cookie.has_value());
    EXPECT_EQ(cookie->name, "session");
    EXPECT_EQ(cookie->value, "a=b=c");
    EXPECT_TRUE(cookie->isSecure);
    EXPECT_TRUE(cookie->isHTTPOnly);
    EXPECT_FALSE(cookie->expiresDate.has_value());
}

TEST(ZTHTTPCookie, ExpiryDatesInTheFormsServersSend)
{
    const QDateTime expected(QDate(2031, 10, 21), QTime(7, 28, 0), Qt::UTC);
    struct Case {
        const char *field;
        std::optional<QDateTime> expires;
    };
    // Two-digit years fall on both sides of 2000: 31 is 2031 and 94 is 1994. The form without a
    // zone is read as UTC.
    const Case cases[] = {
        {"a=1; Expires=Tue, 21 Oct 2031 07:28:00 GMT", expected},
        {"a=1; expires=Tuesday, 21-Oct-31 07:28:00 GMT", expected},
        {"a=1; Expires=Tue, 21-Oct-2031 07:28:00 GMT", expected},
        {"a=1; Expires=Tue Oct 21 07:28:00 2031", expected},
        {"a=1; Expires=Sun, 06-Nov-94 08:49:37 GMT",
            QDateTime(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC)},
        {"a=1; Expires=soon", std::nullopt},
        {"a=1; Expires=Tue, 31 Feb 2031 07:28:00 GMT", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        // Dereferenced unchecked because even "soon" or 31 February must leave a cookie, just one
        // without an expiry date.
        EXPECT_EQ(ZTHTTPCookie::fromSetCookieHeader(c.field, kURL)->expiresDate, c.expires);
    }
}

TEST(ZTHTTPCookie, MaxAgeWinsOverExpires)
{
    // Taken before parsing, so the expiry can't be earlier than an hour from here; 3590 leaves ten
    // seconds of slack.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto later = ZTHTTPCookie::fromSetCookieHeader(
        "a=1; Expires=Thu, 01 Jan 1970 00:00:01 GMT; Max-Age=3600", kURL);
    ASSERT_TRUE(later->expiresDate.has_value());
    EXPECT_GE(*later->expiresDate, now.addSecs(3590));
    EXPECT_FALSE(later->isExpired());

    for (const char *field :
        {"a=1; Max-Age=0", "a=1; Max-Age=-5", "a=1; Expires=Thu, 01 Jan 1970 00:00:01 GMT"}) {
        SCOPED_TRACE(field);
        EXPECT_TRUE(ZTHTTPCookie::fromSetCookieHeader(field, kURL)->isExpired());
    }
    // A number with trailing letters is ignored as a whole, not read as 12 seconds.
    EXPECT_FALSE(ZTHTTPCookie::fromSetCookieHeader("a=1; Max-Age=12x", kURL)->expiresDate);
}

TEST(ZTHTTPCookie, MatchingURLs)
{
    ZTHTTPCookie hostOnly;
    hostOnly.domain = "example.com";
    hostOnly.path = "/app";
    ZTHTTPCookie domain = hostOnly;
    domain.includesSubdomains = true;
    ZTHTTPCookie secure = hostOnly;
    secure.isSecure = true;
    // Differs from hostOnly in its date alone, so a URL that hostOnly accepts shows that expiry by
    // itself prevents the match.
    ZTHTTPCookie expired = hostOnly;
    expired.expiresDate = QDateTime::currentDateTimeUtc().addSecs(-1);

    struct Case {
        const char *url;
        bool hostOnly;
        bool domain;
        bool secure;
    };
    // Both host and path match at whole parts: "badexample.com" ends in "example.com" without a
    // dot before it, and "/application" begins with "/app" without a slash after it.
    const Case cases[] = {
        {"https://example.com/app", true, true, true},
        {"http://example.com/app/x", true, true, false},
        {"https://EXAMPLE.com/app/", true, true, true},
        {"https://api.example.com/app", false, true, false},
        {"https://badexample.com/app", false, false, false},
        {"https://example.com/application", false, false, false},
        {"https://example.com/", false, false, false},
        {"ftp://example.com/app", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(hostOnly.matches(QUrl(c.url)), c.hostOnly);
        EXPECT_EQ(domain.matches(QUrl(c.url)), c.domain);
        EXPECT_EQ(secure.matches(QUrl(c.url)), c.secure);
        EXPECT_FALSE(expired.matches(QUrl(c.url)));
    }
}

TEST(ZTHTTPCookie, NetscapeLinesRoundTrip)
{
    // The tab in the value is deliberate: the value is the last field, so further tabs belong to
    // it and must not be taken for separators.
    ZTHTTPCookie cookie;
    cookie.name = "PRINCIPAL";
    cookie.value = "a b\tc";
    cookie.domain = "example.com";
    cookie.includesSubdomains = true;
    cookie.path = "/rest";
    cookie.isSecure = true;
    cookie.isHTTPOnly = true;
    cookie.expiresDate = QDateTime::fromSecsSinceEpoch(2000000000, Qt::UTC);
    EXPECT_EQ(cookie.netscapeLine(),
        "#HttpOnly_.example.com\tTRUE\t/rest\tTRUE\t2000000000\tPRINCIPAL\ta b\tc");
    const auto back = ZTHTTPCookie::fromNetscapeLine(QString::fromUtf8(cookie.netscapeLine()));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->netscapeLine(), cookie.netscapeLine());

    // An expiry of 0 stands for a session cookie, not for 1970, and the closing tab supplies the
    // seventh field, an empty value.
    const auto session =
        ZTHTTPCookie::fromNetscapeLine("host.example.com\tFALSE\t/\tFALSE\t0\tid\t");
    ASSERT_TRUE(session.has_value());
    EXPECT_FALSE(session->expiresDate.has_value());
    EXPECT_FALSE(session->includesSubdomains);
    EXPECT_EQ(session->value, "");

    // Comment lines are refused although "#HttpOnly_" lines, which also begin with "#", are
    // cookies.
    for (const char *line :
        {"# a comment", "too\tfew\tfields", "", "d\tFALSE\t/\tFALSE\tsoon\tn\tv"})
        EXPECT_FALSE(ZTHTTPCookie::fromNetscapeLine(line).has_value()) << line;
}

} // namespace ZTHTTPCookieTestFile
} // namespace
