/*
 * Checks which stored cookies a URL gets, and how cookies are added, replaced and forgotten.
 * Cookies go in as lines of the Netscape cookie file format, which a helper builds from a cookie's
 * fields, and come back as objects that are compared by sorted name. The fixture refills the
 * shared store before each of its cases, while the last case makes jars of its own to see when
 * they open.
 */
#include "ztcore/ZTCookieStore.h"
#include "ztcore/ZTCookieJar.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
namespace ZTCookieStoreTestFile {

namespace {

// An expiry of 0 leaves the date unset, which makes a session cookie. The value is derived from
// the name, so a cookie called session holds v-session.
QByteArray line(const char *domain, bool subdomains, const char *path, const char *name,
    qint64 expiry = 0, bool secure = false)
{
    ZTHTTPCookie cookie;
    cookie.domain = domain;
    cookie.includesSubdomains = subdomains;
    cookie.path = path;
    cookie.name = name;
    cookie.value = QStringLiteral("v-") + name;
    cookie.isSecure = secure;
    if (expiry != 0)
        cookie.expiresDate = QDateTime::fromSecsSinceEpoch(expiry, Qt::UTC);
    return cookie.netscapeLine();
}

// Sorted, so that the checks don't depend on the order in which the store hands cookies out.
QStringList names(const QList<ZTHTTPCookie> &cookies)
{
    QStringList names;
    for (const ZTHTTPCookie &cookie : cookies)
        names.append(cookie.name);
    names.sort();
    return names;
}

class ZTCookieStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store outlives a case, so what an earlier one left behind has to go first.
        ZTCookieStore::removeAllCookies();
        const qint64 future = QDateTime::currentSecsSinceEpoch() + 3600;
        // Six cookies that differ in domain, path, scheme and lifetime. The stale one expired one
        // second after the epoch, so the store lists only the other five.
        ZTCookieStore::addCookies({
            line("tracker.example.com", false, "/", "session"),
            line("example.com", true, "/", "everywhere", future),
            line("tracker.example.com", false, "/rest", "rest"),
            line("tracker.example.com", false, "/", "secure", 0, true),
            line("other.example.org", false, "/", "other"),
            line("tracker.example.com", false, "/", "stale", 1),
        });
    }
};

} // namespace

TEST_F(ZTCookieStoreTest, CookiesForAURLFollowDomainPathSchemeAndExpiry)
{
    EXPECT_EQ(names(ZTCookieStore::allCookies()),
        QStringList({"everywhere", "other", "rest", "secure", "session"}));
    // Over http the secure cookie is held back, and at the root path the one for /rest is too. The
    // host api.example.com gets just the cookie whose domain includes subdomains.
    const std::pair<const char *, QStringList> cases[] = {
        {"https://tracker.example.com/rest/issue", {"everywhere", "rest", "secure", "session"}},
        {"http://tracker.example.com/", {"everywhere", "session"}},
        {"https://api.example.com/", {"everywhere"}},
        {"https://other.example.org/x", {"other"}},
        {"https://unknown.net/", {}},
    };
    for (const auto &[url, expected] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(names(ZTCookieStore::cookies(QUrl(url))), expected);
    }
    const auto session = ZTCookieStore::cookieNamed("session", QUrl("http://tracker.example.com/"));
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->value, "v-session");
    EXPECT_FALSE(session->expiresDate.has_value());
    // Looking up by name follows the same rules: one cookie has expired and the other belongs to a
    // deeper path.
    EXPECT_FALSE(ZTCookieStore::cookieNamed("stale", QUrl("http://tracker.example.com/")));
    EXPECT_FALSE(ZTCookieStore::cookieNamed("rest", QUrl("http://tracker.example.com/")));
}

TEST_F(ZTCookieStoreTest, ForgettingAURLLeavesOtherCookiesAlone)
{
    // Removes exactly what this URL would be sent, including the cookie of the parent domain. The
    // secure one stays because the URL is http, and the other host's cookie doesn't match.
    ZTCookieStore::removeCookies(QUrl("http://tracker.example.com/rest"));
    EXPECT_EQ(names(ZTCookieStore::allCookies()), QStringList({"other", "secure"}));

    ZTCookieStore::removeAllCookies();
    EXPECT_TRUE(ZTCookieStore::allCookies().isEmpty());
}

TEST_F(ZTCookieStoreTest, ACookieOfTheSameNameDomainAndPathReplacesTheStoredOne)
{
    // The tab-separated fields are domain, subdomain flag, path, secure flag, expiry, name and
    // value. Only the value differs from the stored cookie, so it takes that cookie's place and
    // the count stays the same.
    ZTCookieStore::addCookies({"tracker.example.com\tFALSE\t/\tFALSE\t0\tsession\tnew"});
    const QList<ZTHTTPCookie> cookies = ZTCookieStore::cookies(QUrl("http://tracker.example.com/"));
    EXPECT_EQ(names(cookies), QStringList({"everywhere", "session"}));
    EXPECT_EQ(
        ZTCookieStore::cookieNamed("session", QUrl("http://tracker.example.com/"))->value, "new");
}

TEST_F(ZTCookieStoreTest, ThreadsShareTheStoreSafely)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                // Thread and step number make each name unique, so no cookie replaces another and
                // 4 x 50 = 200 must remain.
                const QByteArray name = "t" + QByteArray::number(t) + "-" + QByteArray::number(i);
                ZTCookieStore::addCookies(
                    {line("threads.example.org", false, "/", name.constData())});
                ZTCookieStore::cookies(QUrl("https://threads.example.org/"));
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(ZTCookieStore::cookies(QUrl("https://threads.example.org/")).size(), 200);
}

// A jar opens its libcurl handles at its first use, not when its account is
// made: until then it holds nothing, and clearing it opens nothing.
TEST(ZTCookieJar, AJarNothingWentThroughIsEmptyAndOpensAtItsFirstCookie)
{
    ZTCookieJar jar;
    EXPECT_TRUE(jar.allCookies().isEmpty());
    jar.removeAllCookies();
    jar.removeCookies(QUrl("https://tracker.example.com/"));
    // Adding an empty list is not a first cookie; the jar still lists nothing afterwards.
    jar.addCookies({});
    EXPECT_TRUE(jar.allCookies().isEmpty());
    EXPECT_FALSE(ZTCookieStore::cookieNamed("session", QUrl("https://tracker.example.com/")));

    jar.addCookies({line("tracker.example.com", false, "/", "session")});
    EXPECT_EQ(names(jar.allCookies()), QStringList {"session"});
    EXPECT_NE(jar.shareHandle(), nullptr);
    bool listed = false;
    // Compared by address, since other jars may be visited as well.
    ZTCookieJar::forEachJar([&](ZTCookieJar &each) { listed = listed || &each == &jar; });
    EXPECT_TRUE(listed);

    // Asking for the share handle is enough to open a jar, and an opened jar can still be empty.
    ZTCookieJar unopened;
    EXPECT_NE(unopened.shareHandle(), nullptr) << "a request opens it";
    EXPECT_TRUE(unopened.allCookies().isEmpty());
}

} // namespace ZTCookieStoreTestFile
} // namespace
