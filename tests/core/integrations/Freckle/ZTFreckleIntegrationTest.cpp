/*
 * Runs a real Freckle account against a scripted server that lists projects and takes time entries
 * as XML. There is no logon: the token travels in a header of each request, so a load or a post is
 * a single request. The fake first judges the form of an entry, then the token, and then hands out
 * whichever reply the test has put in place. Tests read the sent entry back from the server's last
 * request and compare it field by field or as a whole body. The fixture speaks HTTPS unless the
 * derived one switches both the server and the account to HTTP.
 */
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTUsernameAPITokenAuthentication.h"
#include "core/integrations/address_based/Freckle/ZTFreckleIntegration.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestTimeZone.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTXMLDocument.h"

namespace {
namespace ZTFreckleIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("freckle.example.com");
const QString kEmail = QStringLiteral("anna@example.com");
const QString kToken = QStringLiteral("lx3gi6pxdjtjn57afp8c2bv1me7g89j");

// The service as far as the account uses it: the token in its header, XML both
// ways, and an entry of the five fields in their order.
class FakeFreckle {
public:
    // Both handlers keep a pointer to this object, so it must not move or go away while the server
    // can still call it. They read the replies at the time of a request, so a test may swap them
    // at any point before that.
    explicit FakeFreckle(ZTFakeServer &server)
    {
        server.on(QStringLiteral("GET"), QStringLiteral("/api/projects.xml"),
            [this](const ZTFakeRequest &request) { return checked(request, projects); });
        server.on(QStringLiteral("POST"), QStringLiteral("/api/entries.xml"),
            [this](const ZTFakeRequest &request) {
                // The form is checked before the token, so a malformed entry gets a 422 even when
                // the token is wrong too. The content type must match to the letter; an added
                // charset would be refused.
                if (request.header(QStringLiteral("Content-Type"))
                        != QLatin1String("application/xml")
                    || !isEntry(request.body))
                    return ZTFakeResponse::xml(
                        "<errors><error>Entry is malformed</error></errors>", 422);
                return checked(request, entry);
            });
    }

    // What a load receives when its token is right. Tests overwrite it to play empty lists and
    // failures.
    ZTFakeResponse projects = ZTFakeResponse::fixture(QStringLiteral("Freckle/projects.xml"));
    // What a well-formed entry receives, by default with 201 for a created one.
    ZTFakeResponse entry = ZTFakeResponse::fixture(QStringLiteral("Freckle/entry.xml"), 201);

private:
    // The token is checked ahead of the planted reply, so a missing or wrong header always gives
    // an empty 401, whatever the test has set.
    static ZTFakeResponse checked(const ZTFakeRequest &request, const ZTFakeResponse &answer)
    {
        if (request.header(QStringLiteral("X-FreckleToken")) != kToken)
            return ZTFakeResponse::text("", "application/xml", 401);
        return answer;
    }

    // Compares only the names of the fields, not their values. The list must match in full, so a
    // missing, extra, repeated or displaced field makes the entry malformed.
    static bool isEntry(const QByteArray &body)
    {
        const auto document = ZTXMLDocument::fromData(body);
        // The document is tested first because a body that cannot be parsed gives none, and asking
        // it for its root would fail.
        if (!document || document->rootElement()->name() != QLatin1String("entry"))
            return false;
        QStringList names;
        // The path matches child elements only, so whitespace between the fields does not count.
        for (const ZTXMLNode &child : document->nodesForXPath(QStringLiteral("entry/*")))
            names.append(child.name());
        return names
            == QStringList {QStringLiteral("minutes"), QStringLiteral("user"),
                QStringLiteral("project-id"), QStringLiteral("description"),
                QStringLiteral("date")};
    }
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Freckle"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kHost + QStringLiteral(", SSL on, e-mail: ")
        + kEmail + QStringLiteral(", API token: ") + kToken,
    .install = [](ZTFakeServer &server) {
        // Static, so that the fake outlives this function as the handlers need. Installing again
        // replaces it and brings back the default replies.
        static std::optional<FakeFreckle> freckle;
        freckle.emplace(server);
    }})

namespace {

// Takes the scheme as a parameter because the base class needs it at construction, before a
// derived test could change it.
class ZTFreckleTest : public ZTServiceTestCase {
protected:
    explicit ZTFreckleTest(ZTFakeServer::Scheme scheme = ZTFakeServer::Scheme::https)
        : ZTServiceTestCase(scheme)
    {
        server.route(kHost);
        // Done in the body, when the account member exists. Until then it is an account with
        // nothing filled in.
        fillInUsernameAndToken(*account, kHost, kEmail, kToken);
    }

    // No text and an empty text are different inputs here, hence the optional.
    ZTIntegrationProjectPtr project(quint64 seconds, const std::optional<QString> &text)
    {
        return trackedNode(account, QStringLiteral("Website & Shop"), QStringLiteral("8475"),
            std::nullopt, seconds, text);
    }

    // The fields of the entry the service received last.
    QString posted() const
    {
        // Reads the latest request, so it must be called right after the post it is meant to
        // check. A body that is no XML gives a readable marker, which makes the comparison fail
        // with a message and not with a crash.
        const auto document = ZTXMLDocument::fromData(server.lastRequest().body);
        if (!document)
            return QStringLiteral("(no document)");
        QStringList fields;
        for (const ZTXMLNode &child : document->nodesForXPath(QStringLiteral("entry/*")))
            fields.append(child.name() + QLatin1Char('=') + child.stringValue());
        // Fields are joined with one space, so an empty description shows as "description=
        // date=...".
        return fields.join(QLatin1Char(' '));
    }

    FakeFreckle freckle {server};
    std::shared_ptr<ZTFreckleIntegration> account = ZTIntegration::create<ZTFreckleIntegration>();
};

// Both ends have to agree: the server is built for HTTP and the account's SSL switch is turned
// off. The base constructor has filled in the account by the time the switch is set.
class ZTFreckleOverHTTPTest : public ZTFreckleTest {
protected:
    ZTFreckleOverHTTPTest()
        : ZTFreckleTest(ZTFakeServer::Scheme::http)
    {
        account->setSSLEnabled(false);
    }
};

} // namespace

TEST_F(ZTFreckleTest, LoadsEveryProjectAsAFlatList)
{
    // Needed before the load, as the log is searched afterwards for the skipped project and for
    // the token.
    ZTDebugLog::setEnabled(true);
    const auto projects = account->loadRemoteProjects();
    // Of two names the first counts; disabled projects are listed too.
    EXPECT_EQ(tree(projects),
        (QStringList {
            QStringLiteral("Website & Shop [8475]"), QStringLiteral("Archived app [8476]")}));
    for (const auto &project : projects)
        EXPECT_EQ(project->integration(), account);
    // The whole target is compared, which also shows that no query, and so no token, is added to
    // the address.
    EXPECT_EQ(onlyRequest(QStringLiteral("GET"), QStringLiteral("/api/projects.xml")).target,
        QStringLiteral("/api/projects.xml"));
    const QString log = ZTLogFileText();
    EXPECT_TRUE(log.contains(QLatin1String("Missing name or ID in <project")));
    EXPECT_FALSE(log.contains(kToken));

    // An array element without children is a valid answer and gives an empty list, unlike the
    // error document in the failure test.
    freckle.projects = ZTFakeResponse::xml("<projects type=\"array\"/>");
    EXPECT_TRUE(account->loadRemoteProjects().isEmpty());
}

TEST_F(ZTFreckleOverHTTPTest, UsesPlainHTTPWhenSSLIsOff)
{
    EXPECT_EQ(account->loadRemoteProjects().size(), 2);
    account->postTime(*project(60, QStringLiteral("x")));
    // One request for the load and one for the post; nothing is sent in between to log on.
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(ZTFreckleTest, FailedLoadsThrowInsteadOfEmptyingTheTree)
{
    // The last row holds a good listing under 500: the status decides, and the projects in it must
    // not be used.
    const ZTReplyCase cases[] = {
        {"a wrong token", ZTFakeResponse::text("", "application/xml", 401),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        // An error document is no empty list, which would drop every project.
        {"an error document under 200",
            ZTFakeResponse::fixture(QStringLiteral("Freckle/errors.xml")),
            QStringLiteral("Project is archived")},
        {"another document", ZTFakeResponse::xml("<users type=\"array\"/>"), ZTGenericError},
        {"a malformed reply", ZTFakeResponse::xml("<projects><project>"), ZTGenericError},
        {"a sign-in page", ZTFakeResponse::text("<html></html>", "text/html"), ZTGenericError},
        {"a listing with an error status",
            ZTFakeResponse::fixture(QStringLiteral("Freckle/projects.xml"), 500), ZTGenericError},
    };
    for (const ZTReplyCase &c : cases) {
        // The account's own token stays right throughout, so the planted reply gets past the token
        // check, even the row that plays a 401.
        freckle.projects = c.reply;
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.outcome)
            << c.what;
    }
    expectFailsWithoutAReply(*account, project(60, QStringLiteral("x")).get());
}

TEST_F(ZTFreckleTest, PostsAnEntryLabelledAsXMLInTheUsersName)
{
    const ZTTestTimeZone berlin("Europe/Berlin");
    // Shortly after midnight local time: the previous day in UTC.
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(0, 20, 0)));
    {
        const ZTGermanLocaleScope german;
        // The text mixes XML markup, the placeholder for the tracked time and characters with a
        // meaning in queries. The markup has to be escaped, "%@" becomes 01:30:00 for 5400
        // seconds, and the rest stays as typed.
        account->postTime(*project(5400, QStringLiteral("<&> %@ &+= #")));
    }
    // Copied before the table below posts further entries.
    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/api/entries.xml"));
    EXPECT_EQ(request.header(QStringLiteral("X-FreckleToken")), kToken);
    // The complete body is compared, which fixes the field order, the integer type of the project
    // and the escaping. The 5400 seconds are sent as 90m.
    EXPECT_EQ(QString::fromUtf8(request.body).trimmed(),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><entry>"
                       "<minutes>90m</minutes><user>anna@example.com</user>"
                       "<project-id type=\"integer\">8475</project-id>"
                       "<description>&lt;&amp;&gt; 01:30:00 &amp;+= #</description>"
                       "<date>2017-03-03</date></entry>"));

    struct Case {
        quint64 seconds;
        std::optional<QString> text;
        QString fields;
    };
    // Minutes are rounded down: 59 seconds give 0m, and 3600 give 60m. Without a text the
    // description is still sent, but empty, since the fake insists on all five fields. Each "%@"
    // in a text is replaced, not just the first.
    const Case cases[] = {
        {59, std::nullopt,
            QStringLiteral("minutes=0m user=anna@example.com project-id=8475 description= "
                           "date=2017-03-03")},
        {3600, QStringLiteral("%@ and %@"),
            QStringLiteral("minutes=60m user=anna@example.com project-id=8475 "
                           "description=01:00:00 and 01:00:00 date=2017-03-03")},
    };
    for (const Case &c : cases) {
        account->postTime(*project(c.seconds, c.text));
        EXPECT_EQ(posted(), c.fields) << c.seconds;
    }
}

TEST_F(ZTFreckleTest, APostIsDoneOnAnyDocumentUnderA2xx)
{
    // Two things decide: the status, and under a 2xx whether an XML document came back. An errors
    // document therefore counts as taken under 200 but gives its text as the reason under 422. A
    // 2xx without a document is neither success nor refusal, because a second post might book the
    // time twice.
    expectPostOutcomes(
        *account, *project(5400, QStringLiteral("Review")),
        {
            {"the new entry", ZTFakeResponse::fixture(QStringLiteral("Freckle/entry.xml"), 201),
                ZTNoError},
            // The content is not read.
            {"errors under 200", ZTFakeResponse::fixture(QStringLiteral("Freckle/errors.xml")),
                ZTNoError},
            // A 2xx without a document: the service may hold the entry.
            {"a success that is not XML", ZTFakeResponse::text("Created", "text/plain", 201),
                ZTUnconfirmed(kHost)},
            {"a 201 without a body", ZTFakeResponse::text("", "application/xml", 201),
                ZTUnconfirmed(kHost)},
            {"the service's explanation",
                ZTFakeResponse::fixture(QStringLiteral("Freckle/errors.xml"), 422),
                QStringLiteral("Project is archived")},
            {"a refusal without text", ZTFakeResponse::xml("<errors/>", 422), ZTGenericError},
            {"a wrong token", ZTFakeResponse::text("", "application/xml", 401),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
        },
        [&](const ZTFakeResponse &reply) { freckle.entry = reply; }, QStringLiteral("POST"),
        QStringLiteral("/api/entries.xml"));
}

// No filter for the entry is needed, as the method and path already set it apart from the load.
// The confirmation is a made-up document that names no entry, which fits a reply that is accepted
// unread. The amount sent is read from the minutes field.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Freckle"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTFreckleIntegration>();
            fixture.fillInUsernameAndToken(*account, kHost, kEmail, kToken);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Archived app")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/api/entries.xml"),
    .rule = QStringLiteral("Any 2xx with an XML document but a web page is taken, unread; an error "
                           "status is refused, another 2xx uncertain."),
    .confirmation = ZTFakeResponse::xml("<created>1</created>", 201),
    .refusals = {{ZTFakeResponse::fixture(QStringLiteral("Freckle/errors.xml"), 422),
        QStringLiteral("Project is archived")}},
    .sentAmount = ZTPostingFakes::amountIn({QStringLiteral("minutes")})})

TEST_F(ZTFreckleTest, AnAccountWithAnEmailATokenAndTheSSLChoice)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.freckle"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("Freckle"));
    EXPECT_EQ(account->usernameAPITokenAuthentication()->usernameLabel(), QStringLiteral("Email"));
    // The switch is offered because this account really can use plain HTTP, as the test with SSL
    // off shows.
    EXPECT_FALSE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("address"))
                    .placeholder.endsWith(QLatin1String(".letsfreckle.com")));
    // The e-mail address is looked up under literal keys, nested in the authentication part, so a
    // renamed key fails here.
    const QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(stored.value(QStringLiteral("QVIntegrationAuthentication"))
                  .toMap()
                  .value(QStringLiteral("QVAuthenticationUsername")),
        kEmail);
}

TEST_F(ZTFreckleTest, ARoadFromANewAccountToPostedTime)
{
    const ZTTestTimeZone utc("UTC");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(14, 5, 9)));
    // The 7230 seconds are two hours and 30 seconds, and the odd 30 are dropped, which leaves
    // 120m. The text has no placeholder, so it arrives unchanged.
    ASSERT_TRUE(postAlongTheRoad(account, {QStringLiteral("Archived app")}, 2 * 3600 + 30,
        QStringLiteral("Cleanup"), kToken));
    EXPECT_EQ(posted(),
        QStringLiteral("minutes=120m user=anna@example.com project-id=8476 "
                       "description=Cleanup date=2017-03-03"));
}

} // namespace ZTFreckleIntegrationTestFile
} // namespace
