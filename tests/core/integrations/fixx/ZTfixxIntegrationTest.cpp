/*
 * Tests the fixx account against a fake server that checks credentials, headers and the posted XML
 * as strictly as the tests need. Requests go from the account to handlers in the fake, which look
 * up their reply when a request arrives, so a test changes the outcome by assigning to the fake's
 * members between calls. Loading is checked through the resulting tree and the exact request
 * paths, posting through the last request's body and the reported error. The same fake and account
 * are also registered for the shared service and posting checks.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/address_based/fixx/ZTfixxIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"

#include "ztcore/ZTXMLDocument.h"

#include <QRegularExpression>

namespace {
namespace ZTfixxIntegrationTestFile {

namespace {

using Scheme = ZTFakeServer::Scheme;

const QString kHost = QStringLiteral("fixx.example.com");
const QString kUser = QStringLiteral("anna");
// The password holds characters that break careless encoding: a non-ASCII letter, a space, an
// ampersand and a colon. Basic credentials join name and password with a colon, so only the first
// one may be taken as the separator.
const QString kPassword = QStringLiteral("p&ss w\u00f6rd:1");

// The body explains the refusal, yet the tests expect the general authentication message: for a
// 401 the status outweighs the server's own text.
ZTFakeResponse accessDenied()
{
    return ZTFakeResponse::json(R"({"error": "Wrong user name or password."})", 401);
}

// A fixx server as far as the account uses it: Basic credentials on every request,
// projects and issues as JSON under "/api" with ids percent-encoded in the paths, and
// time logs of an issue as XML of exactly a description and an effort in hours with
// two decimals.
class FakeFixx {
public:
    // The handlers keep a pointer to this object, so it must stay at its address and outlive their
    // use. Routes for issues are made from the keys present now: a test may replace the reply of a
    // listed project later, but a project added afterwards would have no route.
    explicit FakeFixx(ZTFakeServer &server)
    {
        server.on(QStringLiteral("GET"), QStringLiteral("/api/projects"),
            [this](const ZTFakeRequest &request) { return signedIn(request, projects); });
        for (const QString &project : issues.keys()) {
            server.on(QStringLiteral("GET"), QStringLiteral("/api/projects/%1/issues").arg(project),
                [this, project](const ZTFakeRequest &request) {
                    return signedIn(request, issues.value(project));
                });
        }
        // Only these three issues accept time, so a post to a wrong id finds no route here.
        for (const QString &issue :
            {QStringLiteral("7"), QStringLiteral("9"), QStringLiteral("21")}) {
            server.on(QStringLiteral("POST"), QStringLiteral("/api/issues/%1/timelogs").arg(issue),
                [this](
                    const ZTFakeRequest &request) { return signedIn(request, timelog(request)); });
        }
    }

    ZTFakeResponse projects = ZTFakeResponse::fixture(QStringLiteral("fixx/projects.json"));
    // By the project's id as it stands in the path.
    QMap<QString, ZTFakeResponse> issues {
        {QStringLiteral("42"), ZTFakeResponse::fixture(QStringLiteral("fixx/issues-42.json"))},
        {QStringLiteral("web%2F2"),
            ZTFakeResponse::json(R"({"issue": [{"id": 21, "name": "Escaped project"}]})")},
        {QStringLiteral("44"),
            ZTFakeResponse::json(R"({"issue": [{"id": 31, "name": "x", "closed": true}]})")},
        {QStringLiteral("45"), ZTFakeResponse::json(R"({"issue": []})")},
    };
    // While empty, a well-formed time log gets the usual 201. A reply set here is used only after
    // the credentials, headers and body have passed their checks, so a malformed request cannot be
    // hidden by it.
    std::optional<ZTFakeResponse> timelogReply;

private:
    static ZTFakeResponse signedIn(const ZTFakeRequest &request, const ZTFakeResponse &answer)
    {
        // Checked for every route. For a post the time log is examined first, but wrong
        // credentials still win and its answer is dropped.
        if (request.basicCredentials() != std::pair {kUser, kPassword})
            return accessDenied();
        return answer;
    }

    // Refuses in a fixed order: 406 for wrong headers, then 400 for a wrong body, and only then
    // the configured reply.
    ZTFakeResponse timelog(const ZTFakeRequest &request) const
    {
        const QString xml = QStringLiteral("application/xml");
        if (request.header(QStringLiteral("Accept")) != xml
            || request.header(QStringLiteral("Content-Type")) != xml)
            return ZTFakeResponse::text("Not Acceptable", "text/plain", 406);
        const auto document = ZTXMLDocument::fromData(request.body);
        // Names are collected in document order, so swapped, missing or additional elements all
        // differ from the expected pair. An unreadable body or another root leaves the list empty,
        // which also fails the comparison before the document is used again.
        QStringList names;
        if (document && document->rootElement()->name() == QLatin1String("timelog")) {
            for (const ZTXMLNode &child : document->nodesForXPath(QStringLiteral("timelog/*")))
                names.append(child.name());
        }
        // Accepts "1.50" but not "1.5", "1,50" or "1.500", which catches both a wrong precision
        // and a decimal comma from the user's locale.
        static const QRegularExpression effort(QStringLiteral("^\\d+\\.\\d\\d$"));
        if (names != QStringList {QStringLiteral("description"), QStringLiteral("effort")}
            || !effort
                    .match(document->stringValueOfFirstNodeOnXPath(QStringLiteral("timelog/effort"))
                               .value_or(QString()))
                    .hasMatch())
            return ZTFakeResponse::xml(
                "<errors><error>The time log is malformed.</error></errors>", 400);
        return timelogReply.value_or(
            ZTFakeResponse::xml("<timelog><id>5</id><effort>1.50</effort></timelog>", 201));
    }
};

} // namespace

// The fake is static because the installed handlers still point to it after install returns.
// Installing again destroys the old one and builds a new one with its initial replies.
ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("fixx"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kHost + QStringLiteral(", user name: ") + kUser
        + QStringLiteral(", password: ") + kPassword,
    .install = [](ZTFakeServer &server) {
        static std::optional<FakeFixx> fixx;
        fixx.emplace(server);
    }})

namespace {

// Connects one account to one fake over the chosen scheme. The fake is built from the base class's
// server, which exists before the members here do; the host is routed and the account's SSL switch
// set once both are ready.
class ZTfixxTest : public ZTServiceTestCase {
protected:
    explicit ZTfixxTest(Scheme scheme = Scheme::https)
        : ZTServiceTestCase(scheme)
    {
        server.route(kHost);
        account->setSSLEnabled(scheme == Scheme::https);
    }

    // Gives a node with tracked time under project 42, by default issue 7. Passing no issue id
    // gives a project without an issue, and passing no text a run without a description.
    ZTIntegrationProjectPtr issue(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &issueID = QStringLiteral("7"))
    {
        return trackedNode(account, QStringLiteral("Broken <login>"), QStringLiteral("42"), issueID,
            seconds, text);
    }

    // The two markers keep failures apart from an empty value: an empty description must still be
    // sent as an element, and "(absent)" would show that it was left out.
    QString posted(const QString &element) const
    {
        const auto document = ZTXMLDocument::fromData(server.lastRequest().body);
        return document
            ? document->stringValueOfFirstNodeOnXPath(QLatin1String("timelog/") + element)
                  .value_or(QStringLiteral("(absent)"))
            : QStringLiteral("(no document)");
    }

    FakeFixx fixx {server};
    std::shared_ptr<ZTfixxIntegration> account =
        newAccount<ZTfixxIntegration>(kHost, kUser, kPassword);
};

// Runs the same fixture with server and account both on plain HTTP.
class ZTfixxOverHTTPTest : public ZTfixxTest {
protected:
    ZTfixxOverHTTPTest()
        : ZTfixxTest(Scheme::http)
    {
    }
};

// Two spaces mark an issue below its project, and the brackets hold the ids from the root down.
// The id web/2 appears here unescaped, although the request path carries it as web%2F2.
const QStringList kLoadedTree {QStringLiteral("Website & Shop [42]"),
    QStringLiteral("  Broken <login> [42/7]"), QStringLiteral("  Slow page [42/9]"),
    QStringLiteral("Path & slash [web/2]"), QStringLiteral("  Escaped project [web/2/21]")};

} // namespace

TEST_F(ZTfixxTest, LoadsProjectsWithTheirOpenIssues)
{
    // Skipped items are reported in the debug log, which the end of this test reads; logging must
    // be on before the load.
    ZTDebugLog::setEnabled(true);
    const auto projects = account->loadRemoteProjects();
    // Archived projects, closed issues, and items without an id or a text name are left
    // out, and so are projects without an open issue.
    EXPECT_EQ(tree(projects), kLoadedTree);
    for (const auto &project : projects) {
        EXPECT_EQ(project->integration(), account);
        for (const auto &child : project->subprojects())
            EXPECT_EQ(child->parentProject(), project);
    }
    // Comparing the whole list also rules out repeated requests. Projects 44 and 45 are asked for
    // although neither reaches the tree: one has only a closed issue, the other none.
    QStringList paths;
    for (const ZTFakeRequest &request : server.requests()) {
        paths.append(request.path);
        EXPECT_EQ(request.basicCredentials(), std::pair(kUser, kPassword));
    }
    // The archived project's issues are never asked for; an id stays one path segment.
    EXPECT_EQ(paths,
        (QStringList {QStringLiteral("/api/projects"), QStringLiteral("/api/projects/42/issues"),
            QStringLiteral("/api/projects/web%2F2/issues"),
            QStringLiteral("/api/projects/44/issues"), QStringLiteral("/api/projects/45/issues")}));
    EXPECT_TRUE(ZTLogFileText().contains(QLatin1String("Missing name or ID in")));
    // Every request carried the password, so this shows that logging the traffic does not write it
    // out.
    EXPECT_FALSE(ZTLogFileText().contains(kPassword));
}

TEST_F(ZTfixxOverHTTPTest, UsesPlainHTTPWhenTheStoredSwitchIsOff)
{
    EXPECT_EQ(account->URLScheme(), QStringLiteral("http"));
    EXPECT_EQ(tree(account->loadRemoteProjects()), kLoadedTree);
    account->postTime(*issue(60, QStringLiteral("x")));
    EXPECT_EQ(server.lastRequest().path, QStringLiteral("/api/issues/7/timelogs"));
}

namespace {

// Builds the bad replies shared by both lists. The key is "project" or "issue": with "project" the
// cut-off reply reads {"project": [{"id": 4. A JSON object without a usable list gives the missing
// message, while replies that are no JSON object count as no connection.
QList<ZTReplyCase> listFailures(const char *key, const QString &missing)
{
    return {
        {"a wrong password", accessDenied(),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"an HTML error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTNoConnection},
        {"an error object under 200", ZTFakeResponse::json(R"({"error": "Maintenance"})"),
            QStringLiteral("Maintenance")},
        {"a login page", ZTFakeResponse::fixture(QStringLiteral("fixx/login.html")),
            ZTNoConnection},
        {"a cut-off reply", ZTFakeResponse::json(QByteArray("{\"") + key + "\": [{\"id\": 4"),
            ZTNoConnection},
        {"one object for the list",
            ZTFakeResponse::json(QByteArray("{\"") + key + "\": {\"id\": 1, \"name\": \"x\"}}"),
            missing},
        {"no list", ZTFakeResponse::json(R"({"total": 0})"), missing},
        {"a list at the top", ZTFakeResponse::json(R"([{"id": 1, "name": "x"}])"), ZTNoConnection},
    };
}

} // namespace

TEST_F(ZTfixxTest, FailedListsFailTheLoad)
{
    expectLoadOutcomes(*account,
        listFailures("project", QStringLiteral("Response doesn't contain any projects.")),
        [&](const ZTFakeResponse &reply) { fixx.projects = reply; });
    // The loop above leaves a bad project list behind. Without restoring it the load would fail
    // before asking for any issues, and the next cases would test nothing new.
    fixx.projects = ZTFakeResponse::fixture(QStringLiteral("fixx/projects.json"));
    // A project's issues go through the same checks: the projects read before are dropped.
    expectLoadOutcomes(*account,
        listFailures("issue", QStringLiteral("Response doesn't contain any issues.")),
        [&](const ZTFakeResponse &reply) { fixx.issues[QStringLiteral("45")] = reply; });
    expectFailsWithoutAReply(*account, issue(60, QStringLiteral("x")).get());
}

TEST_F(ZTfixxTest, AFailedSynchronizationKeepsTheTree)
{
    // Names an issue in the tree that has to survive each failed run.
    const QStringList path {QStringLiteral("Website & Shop"), QStringLiteral("Slow page")};
    expectFailedSynchronizationsKeepTheTree(account, path,
        listFailures("project", QStringLiteral("Response doesn't contain any projects.")),
        [&](const ZTFakeResponse &reply) { fixx.projects = reply; });
    // Failed issues of one project keep the whole tree too.
    fixx.projects = ZTFakeResponse::fixture(QStringLiteral("fixx/projects.json"));
    expectFailedSynchronizationsKeepTheTree(account, path,
        listFailures("issue", QStringLiteral("Response doesn't contain any issues.")),
        [&](const ZTFakeResponse &reply) { fixx.issues[QStringLiteral("45")] = reply; });
}

TEST_F(ZTfixxTest, PostsATimeLogInHoursWhateverTheUsersLocale)
{
    {
        // German writes a decimal comma, so an effort formatted with the user's locale would come
        // out as 1,50 instead of 1.50. The scope ends before the comparisons.
        const ZTGermanLocaleScope german;
        account->postTime(*issue(5400, QStringLiteral("Fixed <login> & %@ \u00fc")));
    }
    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/api/issues/7/timelogs"));
    // Both sides are trimmed, so a final line break in the fixture does not matter; everything
    // else must match exactly.
    EXPECT_EQ(QString::fromUtf8(request.body).trimmed(),
        QString::fromUtf8(ZTReadTestFile(VEK_FIXTURES_DIR "/fixx/timelog.xml")).trimmed());

    struct Case {
        quint64 seconds;
        std::optional<QString> text;
        QString description;
        QString effort;
    };
    // 59 s is 0.0164 hours and must round up to 0.02, where cutting off would give 0.01. Zero
    // seconds is still sent, as 0.00, and each placeholder in a text is replaced, not just the
    // first.
    const Case cases[] = {
        {59, QStringLiteral("Call"), QStringLiteral("Call"), QStringLiteral("0.02")},
        {0, std::nullopt, QString(), QStringLiteral("0.00")},
        {3600, QStringLiteral("%@ and %@"), QStringLiteral("01:00:00 and 01:00:00"),
            QStringLiteral("1.00")},
    };
    for (const Case &c : cases) {
        account->postTime(*issue(c.seconds, c.text));
        EXPECT_EQ(posted(QStringLiteral("description")), c.description) << c.seconds;
        EXPECT_EQ(posted(QStringLiteral("effort")), c.effort) << c.seconds;
    }
}

TEST_F(ZTfixxTest, APostIsTakenByASuccessStatusAndRefusedByAnErrorStatus)
{
    // A refusal shows the server's reason only if the body is JSON with an error. An HTML page
    // with status 500 is a generic error here, whereas the same reply to a load counts as no
    // connection.
    const QList<ZTReplyCase> cases {
        {"an explained refusal", ZTFakeResponse::json(R"({"error": "Effort is invalid"})", 400),
            QStringLiteral("Effort is invalid")},
        {"an unexplained refusal", ZTFakeResponse::text("Bad Request", "text/plain", 400),
            ZTGenericError},
        {"a server error", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTGenericError},
        {"a wrong password", accessDenied(),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
    };
    // The reply is set on the fake before each post, so the request still has to pass the fake's
    // own checks to reach it.
    expectPostOutcomes(
        *account, *issue(5400, QStringLiteral("Review")), cases,
        [&](const ZTFakeResponse &reply) { fixx.timelogReply = reply; }, QStringLiteral("POST"),
        QStringLiteral("/api/issues/7/timelogs"));
    // Taken: the time goes with these (the posting workflow resets it).
    const QList<ZTReplyCase> taken {
        {"the new time log as XML", ZTFakeResponse::xml("<timelog><id>5</id></timelog>", 201),
            ZTNoError},
        {"an empty 201", ZTFakeResponse::text("", "application/xml", 201), ZTNoError},
        {"a JSON success", ZTFakeResponse::json(R"({"id": 5})"), ZTNoError},
        // The status decides, whatever the body says.
        {"its error object under 200", ZTFakeResponse::json(R"({"error": "Issue is closed"})"),
            ZTNoError},
    };
    // Uses a fresh issue with 1.5 hours for each reply, so no case depends on what an earlier one
    // left behind.
    expectPostsTaken(
        taken, [&](const ZTFakeResponse &reply) { fixx.timelogReply = reply; },
        [&] { account->postTimeTo(*issue(5400, QStringLiteral("Review"))); });

    // A project has no issue to take the time.
    ZTExpectCannotPost(*account, *issue(60, QStringLiteral("x"), std::nullopt), server,
        QStringLiteral(
            "fixx takes time for issues only. Choose one of the project's issues and post again."));
}

// Describes the posting rules for the checks shared by all services. The path must lead to the
// issue named in the request path: "Broken <login>" is issue 7. An empty reply counts as
// confirmation, and the amount sent is read from the effort element.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("fixx"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTfixxIntegration>();
            fixture.fillIn(*account, kHost, kUser, kPassword);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website & Shop"), QStringLiteral("Broken <login>")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/api/issues/7/timelogs"),
    .rule = QStringLiteral(
        "Any 2xx but a web page is taken, with an XML body or none; an error status is refused."),
    .confirmation = ZTFakeResponse::xml("<timelog><id>5</id><effort>1.50</effort></timelog>", 201),
    .refusals = {{ZTFakeResponse::json(R"({"error": "Issue is closed"})", 422),
        QStringLiteral("Issue is closed")}},
    .confirmsWithEmptyReply = true,
    .sentAmount = ZTPostingFakes::amountIn({QStringLiteral("effort")})})

TEST_F(ZTfixxTest, AnAccountAtItsOwnAddressWithoutTheSSLChoice)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.fixx"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("fixx"));
    // The switch is hidden in the form but still obeyed when stored, as the plain HTTP test shows.
    // Hiding it must therefore not change its default, which is https.
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("address")).isEditable);
    EXPECT_EQ(account->setupView()->forms().size(), 2) << "no form of its own";
    // A new account reaches its server over https.
    EXPECT_EQ(ZTIntegration::create<ZTfixxIntegration>()->URLScheme(), QStringLiteral("https"));
    // Saves the account and reads it back. The stored class name is compared as fixed text,
    // because it is what identifies the kind of account in saved settings.
    const QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(stored.value(ZTIntegrationClassDefaultsKey), QStringLiteral("Vek.ZTfixxIntegration"));
}

// Takes the issue whose project id contains a slash. 2 h 15 min is 8100 s, or 2.25 hours; the post
// path holds only the issue's id, so the project's slash plays no part in it.
TEST_F(ZTfixxTest, ARoadFromANewAccountToPostedTime)
{
    ASSERT_TRUE(postAlongTheRoad(account,
        {QStringLiteral("Path & slash"), QStringLiteral("Escaped project")}, 2 * 3600 + 15 * 60,
        QStringLiteral("Moved <the> & files"), kPassword));
    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/api/issues/21/timelogs"));
    // Markup characters in the text must arrive escaped, or the description would be read as
    // further elements.
    EXPECT_EQ(QString::fromUtf8(request.body).trimmed(),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><timelog>"
                       "<description>Moved &lt;the&gt; &amp; files</description>"
                       "<effort>2.25</effort></timelog>"));
}

} // namespace ZTfixxIntegrationTestFile
} // namespace
