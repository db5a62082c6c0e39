#include "ztcore/ZTDownloadCenter.h"
#include "ztcore/ZTNestingLimit.h"

#include "ztcore/ZTCookieJar.h"
#include "ztcore/ZTCookieStore.h"
#include "ztcore/ZTDownloadCenterTesting.h"
#include "ztcore/ZTLog.h"

#include "support/ZTFakeServer.h"
#include "support/ZTHostileFiles.h"
#include "support/ZTTestCertificateAuthority.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
namespace ZTDownloadCenterTestFile {

using Kind = ZTDownloadCenterError::Kind;
using Scheme = ZTFakeServer::Scheme;

namespace {

std::optional<Kind> lastErrorKind(const ZTDownloadCenter &center)
{
    if (!center.lastError())
        return std::nullopt;
    return center.lastError()->kind();
}

QString schemeName(Scheme scheme)
{
    return scheme == Scheme::https ? QStringLiteral("https") : QStringLiteral("http");
}

class RecordingOwner : public ZTDownloadCenterOwner {
public:
    QString name() const override { return QStringLiteral("Recorder"); }
    void downloadCenterDidEncounterError(
        ZTDownloadCenter &, const ZTDownloadCenterError &error) override
    {
        kinds.append(error.kind());
    }
    QList<Kind> kinds;
};

// Every test runs against a fake over plain HTTP and over HTTPS.
class ZTDownloadCenterTest : public ::testing::TestWithParam<Scheme> {
protected:
    void SetUp() override { ZTCookieStore::removeAllCookies(); }

    // "<scheme>://<host><path>", with the host routed to the fake.
    QUrl routed(const QString &host, const QString &path)
    {
        server.route(host);
        return QUrl(schemeName(GetParam()) + QStringLiteral("://") + host + path);
    }

    ZTFakeServer server {GetParam()};
    ZTDownloadCenter center;
};

INSTANTIATE_TEST_SUITE_P(Schemes, ZTDownloadCenterTest,
    ::testing::Values(Scheme::http, Scheme::https),
    [](const auto &info) { return info.param == Scheme::https ? "HTTPS" : "HTTP"; });

} // namespace

// What each kind of download gives for one reply: the reply whatever its status, nothing
// when it does not parse as the kind asked for, the text whenever a reply came.
TEST_P(ZTDownloadCenterTest, RepliesGiveWhatParsesWhateverTheStatus)
{
    struct Case {
        const char *name;
        ZTFakeResponse reply;
        bool json;
        bool dictionary;
        bool xml;
    };
    const Case cases[] = {
        {"object", ZTFakeResponse::json(R"({"id":1,"name":"Ä"})"), true, true, false},
        {"array", ZTFakeResponse::json("[1,2]"), true, false, false},
        {"bare number", ZTFakeResponse::json("42"), true, false, false},
        {"null", ZTFakeResponse::json("null"), true, false, false},
        {"malformed JSON", ZTFakeResponse::json(R"({"id":1,)"), false, false, false},
        {"empty body", ZTFakeResponse::json(""), false, false, false},
        {"XML labelled JSON", ZTFakeResponse::json("<a><b>1</b></a>"), false, false, true},
        {"JSON labelled HTML", ZTFakeResponse::text(R"({"ok":true})", "text/html"), true, true,
            false},
        {"malformed XML", ZTFakeResponse::xml("<a><b></a>"), false, false, false},
        {"server error page", ZTFakeResponse::text("<html><p>Oops<br></html>", "text/html", 500),
            false, false, false},
        {"error object", ZTFakeResponse::json(R"({"error":"bad token"})", 401), true, true, false},
        {"created, empty", ZTFakeResponse::text("", "text/plain", 201), false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.on("GET", "/reply", c.reply);
        const QUrl url = server.url("/reply");

        const auto text = center.downloadText(url);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, QString::fromUtf8(c.reply.body));
        EXPECT_EQ(center.lastHTTPStatusCode(), c.reply.status);

        EXPECT_EQ(center.downloadJSON(url).has_value(), c.json);
        EXPECT_EQ(center.lastHTTPStatusCode(), c.reply.status);
        EXPECT_EQ(center.downloadJSONDictionary(url).has_value(), c.dictionary);
        EXPECT_EQ(center.downloadXMLDocument(url).has_value(), c.xml);
        EXPECT_EQ(center.lastHTTPStatusCode(), c.reply.status);
        ASSERT_TRUE(center.lastResponse().has_value());
        EXPECT_EQ(center.lastResponse()->body(), c.reply.body);
        EXPECT_EQ(
            lastErrorKind(center), c.xml ? std::nullopt : std::optional(Kind::unparsableReply));
    }
}

TEST_P(ZTDownloadCenterTest, JSONIntegersStayExact)
{
    server.on("GET", "/ids",
        ZTFakeResponse::json(
            R"({"big":9007199254740993,"max":9223372036854775807,)"
            R"("min":-9223372036854775808,"rate":1.5,"list":[12345678901234567]})"));
    const auto reply = center.downloadJSONDictionary(server.url("/ids"));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->value("big").typeId(), QMetaType::LongLong);
    EXPECT_EQ(reply->value("big").toLongLong(), 9007199254740993LL);
    EXPECT_EQ(reply->value("max").toLongLong(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(reply->value("min").toLongLong(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(reply->value("rate").toDouble(), 1.5);
    EXPECT_EQ(reply->value("list").toList().value(0).toLongLong(), 12345678901234567LL);
}

TEST_P(ZTDownloadCenterTest, XMLRepliesAreReadWithXPath)
{
    server.on("GET", "/projects.xml", ZTFakeResponse::fixture("DownloadCenter/projects.xml"));
    const auto document = center.downloadXMLDocument(server.url("/projects.xml?page=2&key=a%20b"),
        [](ZTURLRequest &r) { r.addXMLAcceptToHeader(); });
    ASSERT_TRUE(document.has_value());
    const QList<ZTXMLNode> projects = document->nodesForXPath("projects/project");
    ASSERT_EQ(projects.size(), 1);
    EXPECT_EQ(projects[0].stringValueOfFirstNodeOnXPath("id"), "4711");
    EXPECT_EQ(projects[0].stringValueOfLastNodeOnXPath("tasks/task/name"), "Build & ship");

    const ZTFakeRequest request = server.lastRequest();
    EXPECT_EQ(request.header("Accept"), "application/xml");
    EXPECT_EQ(request.path, "/projects.xml");
    EXPECT_EQ(request.queryValue("page"), "2");
    EXPECT_EQ(request.queryValue("key"), "a b");
}

TEST_P(ZTDownloadCenterTest, ARequestThatDidNotFormSendsNothing)
{
    server.on("GET", "/ok", ZTFakeResponse::json("{}", 201));
    ASSERT_TRUE(center.downloadJSON(server.url("/ok")).has_value());
    ASSERT_EQ(center.lastHTTPStatusCode(), 201);

    const std::optional<QUrl> urls[] = {
        std::nullopt, QUrl(), QUrl("relative/path"), QUrl("ftp://localhost/file"), QUrl("http://")};
    for (const auto &url : urls) {
        SCOPED_TRACE(url ? url->toString().toStdString() : "no URL");
        EXPECT_FALSE(center.downloadText(url).has_value());
        EXPECT_FALSE(center.sendHeadRequest(url).has_value());
        EXPECT_EQ(center.lastHTTPStatusCode(), 0);
        EXPECT_FALSE(center.lastResponse().has_value());
        EXPECT_EQ(lastErrorKind(center), Kind::invalidURL);
    }
    EXPECT_EQ(server.requestCount(), 1);
}

// How modifiers shape what reaches the server.
TEST_P(ZTDownloadCenterTest, ModifiersShapeTheRequest)
{
    struct Case {
        const char *name;
        ZTDownloadCenter::RequestModifier modifier;
        std::function<void(const ZTFakeRequest &)> check;
    };
    const Case cases[] = {
        {"plain GET", {},
            [](const ZTFakeRequest &r) {
                EXPECT_EQ(r.method, "GET");
                EXPECT_EQ(r.header("User-Agent"), QString("Vek/" VEK_VERSION " (Linux)"));
                EXPECT_FALSE(r.header("Content-Type"));
                EXPECT_FALSE(r.header("Cookie"));
                EXPECT_TRUE(r.body.isEmpty());
            }},
        {"POST with a JSON body",
            [](ZTURLRequest &r) {
                r.setHTTPMethod("POST");
                r.setContentType(ZTURLRequest::ContentType::json);
                r.addJSONAcceptToHeader();
                r.setJSONBody(QVariantMap {{"hours", 1.5}, {"id", qlonglong(9007199254740993LL)}});
            },
            [](const ZTFakeRequest &r) {
                EXPECT_EQ(r.method, "POST");
                EXPECT_EQ(r.header("Content-Type"), "application/json");
                EXPECT_EQ(r.header("Accept"), "application/json");
                EXPECT_EQ(r.body, R"({"hours":1.5,"id":9007199254740993})");
            }},
        {"POST without a content type is a form",
            [](ZTURLRequest &r) {
                r.setHTTPMethod("POST");
                r.setHTTPBody("a=1&b=%C3%A4");
            },
            [](const ZTFakeRequest &r) {
                EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
                EXPECT_EQ(r.formValue("b"), "ä");
            }},
        {"empty POST", [](ZTURLRequest &r) { r.setHTTPMethod("POST"); },
            [](const ZTFakeRequest &r) {
                EXPECT_EQ(r.method, "POST");
                EXPECT_EQ(r.header("Content-Length"), "0");
                EXPECT_TRUE(r.body.isEmpty());
            }},
        {"PUT without a content type gets none",
            [](ZTURLRequest &r) {
                r.setHTTPMethod("PUT");
                r.setHTTPBody("{}");
            },
            [](const ZTFakeRequest &r) {
                EXPECT_EQ(r.method, "PUT");
                EXPECT_FALSE(r.header("Content-Type"));
                EXPECT_EQ(r.body, "{}");
            }},
        {"DELETE", [](ZTURLRequest &r) { r.setHTTPMethod("DELETE"); },
            [](const ZTFakeRequest &r) {
                EXPECT_EQ(r.method, "DELETE");
                EXPECT_TRUE(r.body.isEmpty());
            }},
        {"a wrong Content-Length of the modifier is not sent",
            [](ZTURLRequest &r) {
                r.setHTTPMethod("POST");
                r.addXMLContentToHeader();
                r.setHTTPBody("<a>ü</a>");
                r.setHeader("Content-Length", "3");
                r.setHeader("Connection", "keep-alive");
            },
            [](const ZTFakeRequest &r) {
                EXPECT_EQ(r.header("Content-Type"), "application/xml");
                EXPECT_EQ(r.header("Content-Length"), "9");
                EXPECT_EQ(r.body, "<a>ü</a>");
            }},
        {"user agent cleared", [](ZTURLRequest &r) { r.setUserAgent(std::nullopt); },
            [](const ZTFakeRequest &r) { EXPECT_FALSE(r.header("User-Agent")); }},
        {"user agent set", [](ZTURLRequest &r) { r.setUserAgent("Vek"); },
            [](const ZTFakeRequest &r) { EXPECT_EQ(r.header("user-agent"), "Vek"); }},
        {"header set, replaced and removed",
            [](ZTURLRequest &r) {
                r.setHeader("X-Token", "one");
                r.setHeader("x-token", "two");
                r.setHeader("X-Gone", "soon");
                r.setHeader("X-GONE", std::nullopt);
                r.setAcceptType("*/*");
            },
            [](const ZTFakeRequest &r) {
                EXPECT_EQ(r.headerValues("X-Token"), QList<QString> {"two"});
                EXPECT_FALSE(r.header("X-Gone"));
                EXPECT_EQ(r.header("Accept"), "*/*");
            }},
        {"WWW form content type",
            [](ZTURLRequest &r) {
                r.setHTTPMethod("PATCH");
                r.addWWWFormContentToHeader();
                r.setHTTPBody("x=1");
            },
            [](const ZTFakeRequest &r) {
                EXPECT_EQ(r.method, "PATCH");
                EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
                EXPECT_EQ(r.formValue("x"), "1");
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("/shape");
        for (const char *method : {"GET", "POST", "PUT", "PATCH", "DELETE"})
            server.on(method, path, ZTFakeResponse::json(R"({"ok":true})"));
        const auto reply = center.downloadJSONDictionary(server.url(path), c.modifier);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->value("ok"), true);
        c.check(server.lastRequest());
    }
}

TEST_P(ZTDownloadCenterTest, BasicAuthorizationCarriesUTF8Credentials)
{
    const std::pair<QString, QString> cases[] = {
        {"jürgen", "pässwörd€"}, {"token", "X"}, {"", ""}, {"user@example.com", "a:b c"}};
    server.on("GET", "/me", ZTFakeResponse::json("{}"));
    for (const auto &[user, password] : cases) {
        SCOPED_TRACE(user.toStdString());
        ASSERT_TRUE(center.downloadJSON(
            server.url("/me"), [&](ZTURLRequest &r) { r.setUsername(user, password); }));
        EXPECT_EQ(server.lastRequest().basicCredentials(), std::pair(user, password));
    }
}

TEST_P(ZTDownloadCenterTest, MalformedHeadersAndMethodsAreRefusedAndNothingIsSent)
{
    const ZTDownloadCenter::RequestModifier cases[] = {
        [](ZTURLRequest &r) { r.setHeader("X-Note", "a\r\nX-Injected: 1"); },
        [](ZTURLRequest &r) { r.setHeader("X-Note", "a\nb"); },
        [](ZTURLRequest &r) { r.setHeader("X-Note", "a\rb"); },
        [](ZTURLRequest &r) { r.setHeader("X-Note", QString::fromUtf8("a\0b", 3)); },
        [](ZTURLRequest &r) { r.setUserAgent("Vek\n"); },
        [](ZTURLRequest &r) { r.setHeader("Bad Name", "x"); },
        [](ZTURLRequest &r) { r.setHeader("X:Y", "x"); },
        [](ZTURLRequest &r) { r.setHTTPMethod("GET /other HTTP/1.1\r\n"); },
        [](ZTURLRequest &r) { r.setHTTPMethod(""); },
    };
    server.on("GET", "/x", ZTFakeResponse::json("{}"));
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(center.downloadText(server.url("/x"), cases[i]).has_value());
        EXPECT_EQ(lastErrorKind(center), Kind::invalidRequest);
        EXPECT_EQ(center.lastHTTPStatusCode(), 0);
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_P(ZTDownloadCenterTest, RedirectsKeepMethodAndBody)
{
    server.on(
        "POST", "/new", [](const ZTFakeRequest &r) { return ZTFakeResponse::json(r.body, 201); });
    for (const int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        server.on("POST", "/old", ZTFakeResponse::redirect("/new", status));
        const auto reply = center.downloadJSONDictionary(server.url("/old"), [](ZTURLRequest &r) {
            r.setHTTPMethod("POST");
            r.addJSONContentToHeader();
            r.setUsername("user", "secret");
            r.setJSONBody(QVariantMap {{"n", 7}});
        });
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->value("n").toInt(), 7);
        EXPECT_EQ(center.lastHTTPStatusCode(), 201);
        EXPECT_EQ(center.lastResponse()->url(), server.url("/new"));
        const ZTFakeRequest last = server.lastRequest();
        EXPECT_EQ(last.method, "POST");
        EXPECT_EQ(last.header("Content-Type"), "application/json");
        EXPECT_EQ(last.basicCredentials(), std::pair(QString("user"), QString("secret")));
    }
}

TEST_P(ZTDownloadCenterTest, RedirectLoopsEndAndGiveNothing)
{
    ZTDownloadSession session;
    session.maximumRedirects = 3;
    ZTDownloadCenter bounded({}, session);
    server.on("GET", "/loop", ZTFakeResponse::redirect("/loop"));
    EXPECT_FALSE(bounded.downloadText(server.url("/loop")).has_value());
    EXPECT_EQ(lastErrorKind(bounded), Kind::tooManyRedirects);
    EXPECT_EQ(bounded.lastHTTPStatusCode(), 0);
    EXPECT_EQ(server.requestCount(), 4);
}

TEST_P(ZTDownloadCenterTest, RedirectsToAnotherHostAreRefused)
{
    const QUrl start = routed("api.example.com", "/start");
    const QUrl elsewhere = routed("other.example.com", "/next");
    server.on("GET", "/start", ZTFakeResponse::redirect(elsewhere.toString()));
    server.on("GET", "/next", ZTFakeResponse::json("{}"));

    EXPECT_FALSE(
        center.downloadJSON(start, [](ZTURLRequest &r) { r.setUsername("user", "secret"); })
            .has_value());
    EXPECT_EQ(lastErrorKind(center), Kind::redirectRefused);
    EXPECT_EQ(center.lastHTTPStatusCode(), 302);
    EXPECT_TRUE(server.requests("GET", "/next").isEmpty());
    EXPECT_EQ(server.lastRequest().header("Host"), "api.example.com");
}

TEST(ZTDownloadCenterRedirect, NeverFromHTTPSToHTTPButUpgradesAreFollowed)
{
    ZTFakeServer secure(Scheme::https);
    ZTFakeServer plain(Scheme::http);
    secure.on("GET", "/down", ZTFakeResponse::redirect(plain.url("/target").toString()));
    plain.on("GET", "/target", ZTFakeResponse::json("{}"));
    plain.on("GET", "/up", ZTFakeResponse::redirect(secure.url("/target").toString(), 301));
    secure.on("GET", "/target", ZTFakeResponse::json(R"({"secure":true})"));

    ZTDownloadCenter center;
    EXPECT_FALSE(center.downloadJSON(secure.url("/down")).has_value());
    EXPECT_EQ(lastErrorKind(center), Kind::redirectRefused);
    EXPECT_EQ(plain.requestCount(), 0);

    const auto upgraded = center.downloadJSONDictionary(plain.url("/up"));
    ASSERT_TRUE(upgraded.has_value());
    EXPECT_EQ(upgraded->value("secure"), true);
}

TEST_P(ZTDownloadCenterTest, AServerThatStopsAnsweringTimesOut)
{
    ZTDownloadSession session;
    session.stallTimeout = std::chrono::seconds(1);
    ZTDownloadCenter impatient({}, session);
    server.on("GET", "/silent", ZTFakeResponse::silence());

    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(impatient.downloadText(server.url("/silent")).has_value());
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(lastErrorKind(impatient), Kind::timedOut);
    EXPECT_EQ(impatient.lastHTTPStatusCode(), 0);
}

TEST_P(ZTDownloadCenterTest, AnUnansweredRequestIsToldFromOneThatNeverWentOut)
{
    ZTDownloadSession session;
    session.stallTimeout = std::chrono::seconds(1);
    ZTDownloadCenter impatient({}, session);
    server.on("POST", "/silent", ZTFakeResponse::silence());
    const auto post = [](ZTURLRequest &request) {
        request.setHTTPMethod(QStringLiteral("POST"));
        request.setHTTPBody(QByteArray(4096, 'x'));
    };

    // The server may have acted on it: a post must not be repeated blindly. The
    // stall is counted from the body's last byte, not from an average speed.
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(impatient.download(server.url("/silent"), post).has_value());
    EXPECT_LT(timer.elapsed(), 4000);
    ASSERT_TRUE(impatient.lastError().has_value());
    EXPECT_EQ(lastErrorKind(impatient), Kind::timedOut);
    EXPECT_TRUE(impatient.lastError()->requestWasSent());

    EXPECT_FALSE(impatient.download(QUrl(QStringLiteral("http://127.0.0.1:1/")), post));
    ASSERT_TRUE(impatient.lastError().has_value());
    EXPECT_FALSE(impatient.lastError()->requestWasSent());
}

// A server that reads a request whole and closes a kept-alive connection without a
// status line may have acted on it: a request that changes something reaches it once
// and fails as sent; one that only reads may go again on a new connection.
TEST_P(ZTDownloadCenterTest, ARequestThatChangesSomethingIsNeverSentTwiceByTheConnection)
{
    struct Case {
        const char *what;
        std::function<void(ZTURLRequest &)> modifier;
        int received;
    };
    const auto method = [](const char *name) {
        return [name](ZTURLRequest &request) {
            request.setHTTPMethod(QString::fromLatin1(name));
            request.setHTTPBody("hours=1.5");
        };
    };
    const Case cases[] = {
        {"a POST", method("POST"), 1},
        {"a PUT", method("PUT"), 1},
        {"a PATCH", method("PATCH"), 1},
        {"a DELETE", method("DELETE"), 1},
        {"a GET that makes an entry",
            [](ZTURLRequest &request) { request.setChangesSomething(); }, 1},
        {"a GET", {}, 2},
    };
    const QUrl kept = server.url(QStringLiteral("/kept"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A first exchange leaves the connection open for the next request.
        server.on("GET", "/kept", ZTFakeResponse::text("open"));
        ASSERT_TRUE(center.download(kept).has_value());
        int received = 0;
        const auto hangUpOnce = [&received](const ZTFakeRequest &) {
            return ++received == 1 ? ZTFakeResponse::hangUp() : ZTFakeResponse::text("made");
        };
        for (const char *name : {"GET", "POST", "PUT", "PATCH", "DELETE"})
            server.on(QString::fromLatin1(name), QStringLiteral("/entries"), hangUpOnce);

        const auto reply = center.download(server.url(QStringLiteral("/entries")), c.modifier);
        EXPECT_EQ(received, c.received);
        if (c.received == 1) {
            EXPECT_FALSE(reply.has_value());
            ASSERT_TRUE(center.lastError().has_value());
            EXPECT_TRUE(center.lastError()->requestWasSent());
        } else {
            ASSERT_TRUE(reply.has_value());
            EXPECT_EQ(reply->body(), "made");
        }
    }
}

TEST_P(ZTDownloadCenterTest, ASlowButSteadyReplyIsNotCut)
{
    ZTDownloadSession session;
    session.stallTimeout = std::chrono::seconds(1);
    ZTDownloadCenter impatient({}, session);
    // Eight pieces, 300 ms apart: longer in all than the stall time-out.
    const QByteArray body(8 * 64, 'x');
    server.on("GET", "/slow",
        ZTFakeResponse::text(body, "application/octet-stream")
            .inChunks(64, std::chrono::milliseconds(300)));
    const auto text = impatient.downloadText(server.url("/slow"));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->toLatin1(), body);
}

TEST_P(ZTDownloadCenterTest, RepliesOverTheCapAreRefused)
{
    ZTDownloadSession session;
    session.maximumReplySize = 1024;
    ZTDownloadCenter capped({}, session);
    struct Case {
        const char *name;
        ZTFakeResponse reply;
        bool accepted;
    };
    const Case cases[] = {
        {"announced length over the cap",
            ZTFakeResponse::text(QByteArray(4096, 'x'), "application/octet-stream"), false},
        {"chunked, compressed, over the cap once decoded",
            ZTFakeResponse::json('"' + QByteArray(4096, 'y') + '"').inChunks(1000, {}), false},
        {"exactly the cap", ZTFakeResponse::text(QByteArray(1024, 'z'), "application/octet-stream"),
            true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.on("GET", "/big", c.reply);
        EXPECT_EQ(capped.downloadText(server.url("/big")).has_value(), c.accepted);
        EXPECT_EQ(
            lastErrorKind(capped), c.accepted ? std::nullopt : std::optional(Kind::replyTooLarge));
    }
}

TEST_P(ZTDownloadCenterTest, CompressedRepliesAreDecodedEvenWithTheRequestsOwnAcceptEncoding)
{
    const QByteArray json = R"({"text":")" + QByteArray(2000, 'a') + R"("})";
    server.on("GET", "/packed", ZTFakeResponse::json(json));
    const auto reply = center.downloadJSONDictionary(
        server.url("/packed"), [](ZTURLRequest &r) { r.setHeader("Accept-Encoding", "gzip"); });
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->value("text").toString().size(), 2000);
    EXPECT_EQ(server.lastRequest().header("Accept-Encoding"), "gzip");
    EXPECT_EQ(center.lastResponse()->header("Content-Encoding"), "gzip");
}

TEST_P(ZTDownloadCenterTest, CookiesGoToLaterRequestsOfEveryDownloadCenterUntilForgotten)
{
    const QUrl login = routed("tracker.example.com", "/login");
    const QUrl data = routed("tracker.example.com", "/data");
    const QUrl otherHost = routed("other.example.com", "/data");
    server.on("POST", "/login",
        ZTFakeResponse::json("{}")
            .withHeader("Set-Cookie", "session=abc; Path=/; HttpOnly")
            .withHeader("Set-Cookie", "theme=dark"));
    server.on("GET", "/data", ZTFakeResponse::json("{}"));

    ASSERT_TRUE(center.downloadJSON(login, [](ZTURLRequest &r) { r.setHTTPMethod("POST"); }));
    ZTDownloadCenter another;
    ASSERT_TRUE(another.downloadJSON(data));
    EXPECT_EQ(server.lastRequest().header("Cookie"), "session=abc; theme=dark");
    ASSERT_TRUE(another.downloadJSON(otherHost));
    EXPECT_FALSE(server.lastRequest().header("Cookie"));

    const auto session = ZTCookieStore::cookieNamed("session", data);
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->value, "abc");
    EXPECT_FALSE(session->expiresDate.has_value());
    EXPECT_TRUE(session->isHTTPOnly);

    another.clearCookies(data);
    EXPECT_FALSE(ZTCookieStore::cookieNamed("session", data).has_value());
    ASSERT_TRUE(center.downloadJSON(data));
    EXPECT_FALSE(server.lastRequest().header("Cookie"));
}

TEST_P(ZTDownloadCenterTest, ARequestCanGoWithoutStoredCookiesAndStillReceiveSome)
{
    const QUrl login = routed("youtrack.example.com", "/rest/user/login");
    const QUrl issues = routed("youtrack.example.com", "/rest/issue");
    server.on("GET", "/rest/issue", ZTFakeResponse::json("{}"));
    server.on("POST", "/rest/user/login",
        ZTFakeResponse::text("<login>ok</login>", "application/xml")
            .withHeader("Set-Cookie", "PRINCIPAL=fresh; Path=/"));
    ZTCookieStore::addCookies({"youtrack.example.com\tFALSE\t/\tFALSE\t0\tPRINCIPAL\tstale"});

    struct Case {
        const char *name;
        std::optional<QString> cookieHeader;
        std::optional<QString> sent;
    };
    const Case cases[] = {
        {"removed", std::nullopt, std::nullopt},
        {"empty", QString(), std::nullopt},
        {"own value", QString("mine=1"), QString("mine=1")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto text = center.downloadText(login, [&](ZTURLRequest &r) {
            r.setHTTPMethod("POST");
            r.setHeader("Cookie", c.cookieHeader);
        });
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(server.lastRequest().header("Cookie"), c.sent);
        EXPECT_EQ(center.lastResponse()->cookies().value(0).name, "PRINCIPAL");
        // The reply's cookie replaced the stored one and goes out with the next request.
        ASSERT_TRUE(center.downloadJSON(issues));
        EXPECT_EQ(server.lastRequest().header("Cookie"), "PRINCIPAL=fresh");
        ZTCookieStore::addCookies({"youtrack.example.com\tFALSE\t/\tFALSE\t0\tPRINCIPAL\tstale"});
    }
}

TEST_P(ZTDownloadCenterTest, ExpiredCookiesRemoveStoredOnes)
{
    const QUrl url = routed("tracker.example.com", "/set");
    server.on("GET", "/set", ZTFakeResponse::json("{}").withHeader("Set-Cookie", "token=1"));
    ASSERT_TRUE(center.downloadJSON(url));
    ASSERT_TRUE(ZTCookieStore::cookieNamed("token", url).has_value());

    for (const char *expiry :
        {"token=; Max-Age=0", "token=gone; Expires=Thu, 01 Jan 1970 00:00:01 GMT"}) {
        SCOPED_TRACE(expiry);
        server.on("GET", "/set", ZTFakeResponse::json("{}").withHeader("Set-Cookie", "token=1"));
        ASSERT_TRUE(center.downloadJSON(url));
        server.on("GET", "/set", ZTFakeResponse::json("{}").withHeader("Set-Cookie", expiry));
        ASSERT_TRUE(center.downloadJSON(url));
        EXPECT_FALSE(ZTCookieStore::cookieNamed("token", url).has_value());
    }
    ZTCookieStore::removeAllCookies();
    EXPECT_TRUE(ZTCookieStore::allCookies().isEmpty());
}

TEST_P(ZTDownloadCenterTest, HeadRequestsGiveTheResponseOrNothing)
{
    server.on("GET", "/", ZTFakeResponse::text("<html></html>", "text/html"));
    const auto response = center.sendHeadRequest(server.url("/"));
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->statusCode(), 200);
    EXPECT_TRUE(response->body().isEmpty());
    EXPECT_EQ(server.lastRequest().method, "HEAD");

    // The length a HEAD reply announces is no reply over the cap.
    ZTDownloadSession session;
    session.maximumReplySize = 4;
    ZTDownloadCenter capped({}, session);
    const auto announced = capped.sendHeadRequest(server.url("/"));
    ASSERT_TRUE(announced.has_value());
    EXPECT_EQ(announced->statusCode(), 200);
    EXPECT_TRUE(announced->header("Content-Length").has_value());

    const auto missing = center.sendHeadRequest(server.url("/missing"));
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->statusCode(), 404);

    int closedPort = 0;
    {
        ZTFakeServer gone(GetParam());
        closedPort = gone.port();
    }
    const QUrl closed(schemeName(GetParam()) + "://localhost:" + QString::number(closedPort) + "/");
    EXPECT_FALSE(center.sendHeadRequest(closed).has_value());
    EXPECT_EQ(lastErrorKind(center), Kind::transport);
    EXPECT_EQ(center.lastHTTPStatusCode(), 0);
}

TEST_P(ZTDownloadCenterTest, EachThreadHasItsOwnDownloadCenter)
{
    server.on("GET", "/a", ZTFakeResponse::json("{}", 201));
    server.on("GET", "/b", ZTFakeResponse::json("{}", 202));
    EXPECT_EQ(ZTDownloadCenter::forCurrentThread(), ZTDownloadCenter::forCurrentThread());

    std::atomic<int> mismatches {0};
    std::shared_ptr<ZTDownloadCenter> centers[2];
    const auto work = [&](int index, const QString &path, int status) {
        centers[index] = ZTDownloadCenter::forCurrentThread();
        for (int i = 0; i < 15; ++i) {
            const auto reply = ZTDownloadCenter::forCurrentThread()->downloadJSON(server.url(path));
            if (!reply || ZTDownloadCenter::forCurrentThread()->lastHTTPStatusCode() != status)
                ++mismatches;
        }
    };
    std::thread first(work, 0, QStringLiteral("/a"), 201);
    std::thread second(work, 1, QStringLiteral("/b"), 202);
    first.join();
    second.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_NE(centers[0], centers[1]);
    EXPECT_NE(centers[0], ZTDownloadCenter::forCurrentThread());
    EXPECT_EQ(server.requestCount(), 30);
}

TEST_P(ZTDownloadCenterTest, TheOwnerHearsOfErrorsWhileItLives)
{
    auto owner = std::make_shared<RecordingOwner>();
    ZTDownloadCenter owned(owner);
    server.on("GET", "/bad", ZTFakeResponse::json("{"));
    EXPECT_FALSE(owned.downloadJSON(server.url("/bad")).has_value());
    EXPECT_FALSE(owned.downloadJSON(std::nullopt).has_value());
    EXPECT_EQ(owner->kinds, (QList<Kind> {Kind::unparsableReply, Kind::invalidURL}));
    EXPECT_EQ(owned.owner(), owner);

    owner.reset();
    EXPECT_FALSE(owned.downloadJSON(server.url("/bad")).has_value());
    EXPECT_EQ(owned.owner(), nullptr);
}

namespace {

class TokenAuthorizer : public ZTDownloadCenterAuthorizer {
public:
    bool authorize(ZTURLRequest &request) override
    {
        if (token.isEmpty())
            return false;
        request.setHeader("Authorization", "Bearer " + token);
        return true;
    }
    bool shouldRetry(const ZTHTTPResponse &response) override
    {
        ++retryQuestions;
        if (response.statusCode() != 401)
            return false;
        token = refreshedToken;
        return true;
    }
    QString token = "first";
    QString refreshedToken = "second";
    int retryQuestions = 0;
};

} // namespace

TEST_P(ZTDownloadCenterTest, AnAuthorizerSignsEveryRequestAndRetriesOnce)
{
    auto authorizer = std::make_shared<TokenAuthorizer>();
    center.setAuthorizer(authorizer);
    server.on("GET", "/me", [](const ZTFakeRequest &r) {
        return r.header("Authorization") == "Bearer second" ? ZTFakeResponse::json("{}")
                                                            : ZTFakeResponse::json("{}", 401);
    });

    ASSERT_TRUE(center.downloadJSON(server.url("/me")));
    EXPECT_EQ(center.lastHTTPStatusCode(), 200);
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(authorizer->retryQuestions, 1);

    // A refresh that does not help is not tried again.
    authorizer->token = "stale";
    authorizer->refreshedToken = "still stale";
    ASSERT_TRUE(center.downloadJSON(server.url("/me")));
    EXPECT_EQ(center.lastHTTPStatusCode(), 401);
    EXPECT_EQ(server.requestCount(), 4);

    authorizer->token.clear();
    EXPECT_FALSE(center.downloadJSON(server.url("/me")).has_value());
    EXPECT_EQ(lastErrorKind(center), Kind::notAuthorized);
    EXPECT_EQ(server.requestCount(), 4);
}

TEST_P(ZTDownloadCenterTest, LogsNeverShowSecrets)
{
    ZTDebugLog::setEnabled(true);
    server.on("POST", "/api", ZTFakeResponse::redirect("/moved?key=SECRET4", 307));
    server.on("POST", "/moved", ZTFakeResponse::json("{}"));
    ASSERT_TRUE(
        center.downloadJSON(server.url("/api?token=SECRET1&page=2&SECRET5"), [](ZTURLRequest &r) {
            r.setHTTPMethod("POST");
            r.setUsername("user", "SECRET2");
            r.setHTTPBody("password=SECRET3");
        }));
    EXPECT_FALSE(center.downloadJSON(QUrl("https://user:SECRET6@localhost:1/?a=SECRET7")));
    ZTDebugLog::setEnabled(false);

    QFile log(ZTDebugLog::logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    const QByteArray shown = "POST " + server.url("/api").toEncoded() + "?token=*&page=*&*";
    EXPECT_TRUE(text.contains(shown)) << text.constData();
    EXPECT_TRUE(text.contains("answered 200"));
    for (const char *secret : {"SECRET1", "SECRET2", "SECRET3", "SECRET4", "SECRET5", "SECRET6",
             "SECRET7", "dXNlcjpTRUNSRVQy"})
        EXPECT_FALSE(text.contains(secret)) << secret;
}

TEST_P(ZTDownloadCenterTest, SecretsInPathsAreMaskedInEveryLogLine)
{
    // An owner whose password a request carries without marking it.
    class SecretOwner : public RecordingOwner {
    public:
        QStringList secretValues() const override { return {QStringLiteral("OWNER-PW")}; }
    };
    const auto owner = std::make_shared<SecretOwner>();
    ZTDownloadCenter ownedCenter(owner);
    server.on("GET", "/moved/SECRET-B/items", ZTFakeResponse::json("{}"));
    server.on("GET", "/start/SECRET-B", ZTFakeResponse::redirect("/moved/SECRET-B/items", 302));

    struct Case {
        const char *what;
        QString path;
        QString secret;
        bool succeeds;
    };
    const Case cases[] = {
        {"a token as a path segment", "/t/SECRET-A/items", "SECRET-A", true},
        {"an escaped token", "/t/s%20c%2Fr%3Ft-C", "s c/r?t-C", true},
        {"a token in the redirect's target", "/start/SECRET-B", "SECRET-B", true},
        {"a token of a request that fails", "/t/SECRET-D", "SECRET-D", false},
    };
    ZTDebugLog::setEnabled(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.succeeds)
            ZTDownloadCenterTesting::setRoute(
                "nowhere.example.com", GetParam() == Scheme::https ? 443 : 80, 1);
        const QUrl url = c.succeeds
            ? server.url(c.path)
            : QUrl(schemeName(GetParam()) + "://nowhere.example.com" + c.path);
        center.download(url, [&](ZTURLRequest &r) { r.addSecret(c.secret); });
        EXPECT_EQ(center.lastError().has_value(), !c.succeeds);
        if (center.lastError()) {
            EXPECT_FALSE(center.lastError()->description().contains(c.secret));
        }
    }
    ASSERT_TRUE(ownedCenter.download(server.url("/t/OWNER-PW/items")));
    ZTDownloadCenterTesting::removeRoute(
        "nowhere.example.com", GetParam() == Scheme::https ? 443 : 80);
    ZTDebugLog::setEnabled(false);

    const QString log = QString::fromUtf8([] {
        QFile file(ZTDebugLog::logFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    EXPECT_TRUE(log.contains(QLatin1String("GET ") + server.url("/t/*/items").toString()))
        << qPrintable(log);
    EXPECT_TRUE(
        log.contains(QLatin1String("Redirected to ") + server.url("/moved/*/items").toString()));
    for (const QString secret :
        {"SECRET-A", "SECRET-B", "SECRET-D", "OWNER-PW", "s%20c", "s c", "%2Fr%3Ft-C"})
        EXPECT_FALSE(log.contains(secret)) << qPrintable(secret);
}

TEST_P(ZTDownloadCenterTest, EachJarKeepsItsCookiesAndClearingEmptiesEveryJar)
{
    const QUrl login = routed("tracker.example.com", "/login");
    const QUrl data = routed("tracker.example.com", "/data");
    server.on("GET", "/login", ZTFakeResponse::json("{}").withHeader("Set-Cookie", "session=a1"));
    server.on("GET", "/data", ZTFakeResponse::json("{}"));
    const auto firstJar = std::make_shared<ZTCookieJar>();
    const auto secondJar = std::make_shared<ZTCookieJar>();
    ZTDownloadCenter first;
    first.setCookieJar(firstJar);
    ZTDownloadCenter second;
    second.setCookieJar(secondJar);

    ASSERT_TRUE(first.download(login));
    ASSERT_TRUE(second.download(data));
    EXPECT_FALSE(server.lastRequest().header("Cookie")) << "another jar's session stays there";
    ASSERT_TRUE(center.download(data));
    EXPECT_FALSE(server.lastRequest().header("Cookie")) << "nor goes to the shared jar";
    ASSERT_TRUE(first.download(data));
    EXPECT_EQ(server.lastRequest().header("Cookie"), "session=a1");
    EXPECT_TRUE(firstJar->cookieNamed("session", data).has_value());
    EXPECT_FALSE(secondJar->cookieNamed("session", data).has_value());

    // A request without stored cookies files what it receives in its own center's jar.
    ASSERT_TRUE(second.download(login, [](ZTURLRequest &r) { r.setHeader("Cookie", QString()); }));
    EXPECT_TRUE(secondJar->cookieNamed("session", data).has_value());
    EXPECT_FALSE(ZTCookieJar::shared()->cookieNamed("session", data).has_value());

    // "Clear Cookies" empties every jar.
    ZTCookieStore::removeAllCookies();
    EXPECT_TRUE(firstJar->allCookies().isEmpty());
    EXPECT_TRUE(secondJar->allCookies().isEmpty());
    ASSERT_TRUE(first.download(data));
    EXPECT_FALSE(server.lastRequest().header("Cookie"));
}

TEST(ZTDownloadCenterTLS, RoutedHostsAreReachedAndTheirNamesChecked)
{
    ZTFakeServer server(Scheme::https);
    server.route("api.harvestapp.com");
    server.on("GET", "/account/who_am_i", ZTFakeResponse::json(R"({"user":1})"));
    const QUrl url("https://api.harvestapp.com/account/who_am_i");

    // Fresh download centers: a resumed TLS session would skip the certificate check.
    ZTDownloadCenter trusting;
    ASSERT_TRUE(trusting.downloadJSONDictionary(url).has_value());
    EXPECT_EQ(server.lastRequest().header("Host"), "api.harvestapp.com");

    // A certificate for another name is refused: nothing reaches the handler.
    server.setCertificateHostName("other.example.com");
    ZTDownloadCenter checking;
    EXPECT_FALSE(checking.downloadJSONDictionary(url).has_value());
    EXPECT_EQ(lastErrorKind(checking), Kind::certificateRefused);
    EXPECT_EQ(server.requestCount(), 1);

    // Without the test authority's trust, its certificates are refused too.
    server.setCertificateHostName({});
    ZTDownloadCenterTesting::setTrustedCertificates({});
    ZTDownloadCenter distrusting;
    EXPECT_FALSE(distrusting.downloadJSONDictionary(url).has_value());
    EXPECT_EQ(lastErrorKind(distrusting), Kind::certificateRefused);
    EXPECT_EQ(server.requestCount(), 1);
}

// The system's authorities come from their folder, read as a chain names them rather
// than parsed whole from the bundle into every handle: only an authority filed under
// the hash of its name is trusted.
TEST(ZTDownloadCenterTLS, AuthoritiesFromAFolderAreTrustedByTheirHashedNames)
{
    ZTFakeServer server(Scheme::https);
    server.on("GET", "/ping", ZTFakeResponse::json(R"({"ok":true})"));
    const ZTTestCertificateAuthority &authority = ZTTestCertificateAuthority::shared();
    struct Case {
        const char *name;
        QString fileName; // where the authority is written; empty: not at all
        bool trusted;
    };
    const Case cases[] = {
        {"filed under its hash", authority.hashedFileName(), true},
        {"filed under another name", QStringLiteral("authority.pem"), false},
        {"absent", QString(), false},
    };
    ZTDownloadCenterTesting::setTrustedCertificates({});
    int reached = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        if (!c.fileName.isEmpty()) {
            QFile file(folder.filePath(c.fileName));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(authority.certificatePEM());
        }
        ZTDownloadCenterTesting::setCertificateDirectory(QFile::encodeName(folder.path()));
        // A fresh center each time: a resumed TLS session would skip the check.
        ZTDownloadCenter center;
        EXPECT_EQ(center.downloadJSONDictionary(server.url("/ping")).has_value(), c.trusted);
        if (c.trusted) {
            ++reached;
        } else {
            EXPECT_EQ(lastErrorKind(center), Kind::certificateRefused);
        }
        EXPECT_EQ(server.requestCount(), reached);
    }
    ZTDownloadCenterTesting::setCertificateDirectory({});
}

TEST(ZTDownloadCenterJSON, ParsesAnyTopLevelValueOrNothing)
{
    struct Case {
        QByteArray text;
        std::optional<QVariant> value;
    };
    const Case cases[] = {
        {R"({"a":1})", QVariantMap {{"a", qlonglong(1)}}},
        {"[true,null]", QVariantList {true, QVariant::fromValue(nullptr)}},
        {"42", qlonglong(42)},
        {"-9223372036854775808", std::numeric_limits<qlonglong>::min()},
        {"2.5", 2.5},
        {R"("text")", QString("text")},
        {"null", QVariant::fromValue(nullptr)},
        {"\xEF\xBB\xBF{}", QVariantMap {}},
        {" [1] ", QVariantList {qlonglong(1)}},
        {"", std::nullopt},
        {"1,2", std::nullopt},
        {"1],[2", std::nullopt},
        {"{\"a\":}", std::nullopt},
        {"nul", std::nullopt},
        {"<a/>", std::nullopt},
        // Bytes that are no UTF-8 are read as U+FFFD, as in XML replies.
        {"{\"a\":\"x\xFFy\xC3\"}", QVariantMap {{"a", QStringLiteral("x\uFFFDy\uFFFD")}}},
        {"[\"\xED\xA0\x80\"]", QVariantList {QStringLiteral("\uFFFD\uFFFD\uFFFD")}},
        // Nesting past the limit is malformed, however it is balanced.
        {ZTDeepJson(50000), std::nullopt},
        {QByteArray(kZTMaximumNestingDepth + 1, '['), std::nullopt},
        {QByteArray(kZTMaximumNestingDepth + 1, '[') + QByteArray(kZTMaximumNestingDepth + 1, ']'),
            std::nullopt},
        // Brackets in strings are text.
        {"[\"" + QByteArray(kZTMaximumNestingDepth + 1, '[') + "\\\"\"]",
            QVariantList {QString(QByteArray(kZTMaximumNestingDepth + 1, '[') + "\"")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.left(80).toStdString());
        EXPECT_EQ(ZTDownloadCenter::parseJSON(c.text), c.value);
    }
    const QByteArray deepest =
        QByteArray(kZTMaximumNestingDepth, '[') + QByteArray(kZTMaximumNestingDepth, ']');
    EXPECT_TRUE(ZTDownloadCenter::parseJSON(deepest).has_value());
    EXPECT_EQ(ZTDownloadCenter::parseJSON(QStringLiteral("\"ä\"")), QVariant(QString("ä")));
}

} // namespace ZTDownloadCenterTestFile
} // namespace
