/*
 * Runs the Codebase account against a fake of its HTTP API and checks both the requests it sends
 * and the trees or failures it makes of the replies. The fake holds a reply for each path, which a
 * test may replace between calls, and the account's own load, synchronize and post code talks to
 * it through the routed API host. Credentials, headers and posted XML are checked by the fake
 * before it answers, so a badly formed request surfaces as a refusal. Two registrations also offer
 * the fake, the account's credentials and its posting rules to shared test code.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/address_based/Codebase/ZTCodebaseIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTHostileFiles.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"

#include "ztcore/ZTXMLDocument.h"

#include <QRegularExpression>

namespace {
namespace ZTCodebaseIntegrationTestFile {

namespace {

// The host that receives the requests differs from the address the user types. Tests expect the
// first in URLs and the second in the account's stored settings.
const QString kHost = QStringLiteral("api3.codebasehq.com");
const QString kAccountAddress = QStringLiteral("acme.codebasehq.com");
const QString kUser = QStringLiteral("acme/anna");
// The characters "+", "&" and "=" would change under URL or form encoding, so a key encoded on its
// way into the Basic credentials would no longer match.
const QString kKey = QStringLiteral("k3y+9c&7e=b1");

// The body is plain text with no error element to quote, and the post test expects the account's
// own advice on credentials for this status.
ZTFakeResponse accessDenied()
{
    return ZTFakeResponse::text("HTTP Basic: Access denied.\n", "text/plain", 401);
}

// The message is put into the XML unescaped, so callers must pass text without markup characters.
// The post test expects the same text back as the reason of the failure.
ZTFakeResponse unprocessable(const char *message)
{
    return ZTFakeResponse::xml(QByteArray("<errors><error>") + message + "</error></errors>", 422);
}

// Codebase's API as far as the account uses it: "account/user" and the API key as Basic
// credentials, XML asked for and announced on every GET, tickets of a project under its
// permalink, and time sessions of exactly "summary", "minutes" and, for a ticket of the
// project, "ticket-id".
class FakeCodebase {
public:
    // The handlers keep a pointer to this object, so it must stay at its address while the server
    // can call them. Routes are made once, from the paths in the map at this moment: a test may
    // replace the reply of a listed path, but a path added later has no route.
    explicit FakeCodebase(ZTFakeServer &server)
    {
        server.on(QStringLiteral("GET"), QStringLiteral("/projects"),
            [this](const ZTFakeRequest &request) { return get(request, projects); });
        // The default values of the members are set before this body runs, so the map declared
        // further down is already filled.
        for (const QString &path : tickets.keys()) {
            server.on(QStringLiteral("GET"), path + QStringLiteral("/tickets"),
                [this, path](
                    const ZTFakeRequest &request) { return get(request, tickets.value(path)); });
            server.on(QStringLiteral("POST"), path + QStringLiteral("/time_sessions"),
                [this, path](const ZTFakeRequest &request) { return session(path, request); });
        }
    }

    ZTFakeResponse projects = ZTFakeResponse::fixture(QStringLiteral("Codebase/projects.xml"));
    // By the permalink's path as sent.
    QMap<QString, ZTFakeResponse> tickets {
        {QStringLiteral("/website"),
            ZTFakeResponse::fixture(QStringLiteral("Codebase/tickets-website.xml"))},
        {QStringLiteral("/r%26d%20lab"), ZTFakeResponse::xml("<tickets type=\"array\"/>")},
        {QStringLiteral("/archive"),
            ZTFakeResponse::xml("<tickets><ticket><ticket-id>1</ticket-id><summary>Old"
                                "</summary><status><name>Completed</name></status></ticket>"
                                "</tickets>")},
    };
    // Stands in for the success reply only. A request must still pass the checks of session()
    // before this is sent, and when it is unset the reply is the created fixture under 201.
    std::optional<ZTFakeResponse> sessionReply;

private:
    static bool isSignedIn(const ZTFakeRequest &request)
    {
        return request.basicCredentials() == std::pair {kUser, kKey};
    }

    // Headers are looked at before credentials, so a GET without both XML headers gets 406 even
    // with the right key. The answer is passed in at request time, which lets a test change it
    // after the routes are made.
    static ZTFakeResponse get(const ZTFakeRequest &request, const ZTFakeResponse &answer)
    {
        const QString xml = QStringLiteral("application/xml");
        if (request.header(QStringLiteral("Accept")) != xml
            || request.header(QStringLiteral("Content-Type")) != xml)
            return ZTFakeResponse::text("Not Acceptable", "text/plain", 406);
        return isSignedIn(request) ? answer : accessDenied();
    }

    // The checks run from the outside in: credentials give 401, the content type 415, and the
    // shape and the ticket 422. The Accept header is not looked at here, unlike in get().
    ZTFakeResponse session(const QString &path, const ZTFakeRequest &request) const
    {
        if (!isSignedIn(request))
            return accessDenied();
        if (request.header(QStringLiteral("Content-Type")) != QStringLiteral("application/xml"))
            return ZTFakeResponse::text("Unsupported Media Type", "text/plain", 415);
        const auto document = ZTXMLDocument::fromData(request.body);
        // A body that does not parse is caught by the first half of the condition, so the root
        // element is read only when there is a document.
        if (!document || document->rootElement()->name() != QLatin1String("time-session"))
            return unprocessable("The time session is malformed.");
        QStringList names;
        // The names are gathered in document order with repeats kept, so the comparison below
        // turns down a missing, extra, doubled or reordered element.
        for (const ZTXMLNode &child : document->nodesForXPath(QStringLiteral("time-session/*")))
            names.append(child.name());
        // Accepts whole numbers without a sign, fraction or leading zero: "0" and "135" match,
        // while "007", "1.5" and "-5" do not. A missing element is read as an empty string, which
        // fails too.
        static const QRegularExpression minutes(QStringLiteral("^(0|[1-9]\\d*)$"));
        const QStringList plain {QStringLiteral("summary"), QStringLiteral("minutes")};
        if ((names != plain && names != plain + QStringList {QStringLiteral("ticket-id")})
            || !minutes
                    .match(
                        document
                            ->stringValueOfFirstNodeOnXPath(QStringLiteral("time-session/minutes"))
                            .value_or(QString()))
                    .hasMatch())
            return unprocessable("The time session is malformed.");
        // A session without this element belongs to the project as a whole and skips the lookup.
        if (const auto ticket =
                document->stringValueOfFirstNodeOnXPath(QStringLiteral("time-session/ticket-id"))) {
            // The number must fill the element: for ticket 7, both a plain "<ticket-id>7<" and one
            // with attributes match, but 17 and 71 do not. Escaping keeps a ticket text with
            // pattern characters from matching more than itself.
            const QRegularExpression listed(
                QStringLiteral("<ticket-id[^>]*>%1<").arg(QRegularExpression::escape(*ticket)));
            // The list searched is the one currently served for this project, so a test that
            // replaces it with an error reply also makes posts to its tickets fail.
            if (!listed.match(QString::fromUtf8(tickets.value(path).body)).hasMatch())
                return unprocessable("Ticket not found");
        }
        return sessionReply.value_or(
            ZTFakeResponse::fixture(QStringLiteral("Codebase/created.xml"), 201));
    }
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Codebase"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kAccountAddress + QStringLiteral(", user name: ")
        + kUser + QStringLiteral(", API key: ") + kKey,
    .install = [](ZTFakeServer &server) {
        // The handlers point into the fake, so it must outlive this function, hence the static
        // storage. A further call destroys the earlier fake and builds one with the default
        // replies.
        static std::optional<FakeCodebase> codebase;
        codebase.emplace(server);
    }})

namespace {

class ZTCodebaseTest : public ZTServiceTestCase {
protected:
    // Members are initialized before this body, so the fake has its routes and the account exists
    // when it is filled in.
    ZTCodebaseTest()
    {
        server.route(kHost);
        fillInUsernameAndToken(*account, kAccountAddress, kUser, kKey);
    }

    // The default ticket is one that the website fixture lists, as the fake refuses others.
    // Passing no ticket gives time tracked on the project itself, whose session must then lack a
    // ticket-id.
    ZTIntegrationProjectPtr node(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &ticketID = QStringLiteral("7"))
    {
        return trackedNode(account, QStringLiteral("Broken <login>"), QStringLiteral("website"),
            ticketID, seconds, text);
    }

    // The children of the time session the service received last.
    QString posted() const
    {
        // An unreadable body becomes a visible placeholder, so the comparison fails with a
        // readable text and no missing document is dereferenced.
        const auto document = ZTXMLDocument::fromData(server.lastRequest().body);
        if (!document)
            return QStringLiteral("(no document)");
        QStringList fields;
        // Fields keep their document order, giving for example "summary=a minutes=1 ticket-id=7",
        // so tests that compare this text also check the order.
        for (const ZTXMLNode &child : document->nodesForXPath(QStringLiteral("time-session/*")))
            fields.append(child.name() + QLatin1Char('=') + child.stringValue());
        return fields.join(QLatin1Char(' '));
    }

    FakeCodebase codebase {server};
    std::shared_ptr<ZTCodebaseIntegration> account = ZTIntegration::create<ZTCodebaseIntegration>();
};

} // namespace

TEST_F(ZTCodebaseTest, LoadsProjectsWithTheirTicketsOnTheAPIHost)
{
    ZTDebugLog::setEnabled(true);
    // Switched off on purpose: the log is still expected to show an https address, so the setting
    // must have no effect on the requests.
    account->setSSLEnabled(false);
    const auto projects = account->loadRemoteProjects();
    // Tickets in any state; two with one summary stay two. A project without a ticket,
    // without a permalink or without a name is left out.
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Website & Shop [website]"),
            QStringLiteral("  Broken <login> [website/7]"),
            QStringLiteral("  Broken <login> [website/8]"), QStringLiteral("Archive [archive]"),
            QStringLiteral("  Old [archive/1]")}));
    for (const auto &project : projects) {
        // The tree text compared above carries names and ids, so the links back to the account and
        // to the parent need their own checks.
        EXPECT_EQ(project->integration(), account);
        for (const auto &child : project->subprojects())
            EXPECT_EQ(child->parentProject(), project);
    }

    QStringList paths;
    for (const ZTFakeRequest &request : server.requests()) {
        paths.append(request.path);
        EXPECT_EQ(request.basicCredentials(), std::pair(kUser, kKey));
    }
    // The permalink stays one path segment.
    EXPECT_EQ(paths,
        (QStringList {QStringLiteral("/projects"), QStringLiteral("/website/tickets"),
            QStringLiteral("/r%26d%20lab/tickets"), QStringLiteral("/archive/tickets")}));
    // The lab's ticket list was requested and came back empty, which is why the project is missing
    // from the tree. The log must name that reason, as well as the entries dropped for lacking a
    // name or id.
    const QString log = ZTLogFileText();
    EXPECT_TRUE(log.contains(QLatin1String("Skipping project R&D lab as it has 0 tickets.")));
    EXPECT_TRUE(log.contains(QLatin1String("Missing name or ID in <ticket")));
    EXPECT_TRUE(log.contains(QLatin1String("Missing name or ID in <project")));
    EXPECT_TRUE(
        log.contains(QLatin1String("Loading data from URL https://api3.codebasehq.com/projects")));
    EXPECT_FALSE(log.contains(kKey));
}

TEST_F(ZTCodebaseTest, ProjectsOnlyIsOneRequestWithChildlessProjects)
{
    // With tickets left out there is no reason to drop a project for having none, so the lab
    // appears here though the full load omits it. Its id is the plain permalink; the
    // percent-encoded form belongs to request paths.
    account->setSetting(ZTCodebaseIntegration::synchronizesProjectsOnly, true);
    EXPECT_EQ(tree(account->loadRemoteProjects()),
        (QStringList {QStringLiteral("Website & Shop [website]"),
            QStringLiteral("R&D lab [r&d lab]"), QStringLiteral("Archive [archive]")}));
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(ZTCodebaseTest, AListWithoutProjectsIsAnEmptyTree)
{
    // Both modes are tried because the full load normally goes on to request tickets, and with no
    // projects it must end just as quietly.
    for (const bool projectsOnly : {false, true}) {
        account->setSetting(ZTCodebaseIntegration::synchronizesProjectsOnly, projectsOnly);
        codebase.projects = ZTFakeResponse::xml("<projects type=\"array\"/>");
        EXPECT_TRUE(account->loadRemoteProjects().isEmpty()) << projectsOnly;
    }
}

TEST_F(ZTCodebaseTest, FailedLoadsThrowAndReturnNothing)
{
    const ZTFakeResponse signIn = ZTFakeResponse::fixture(QStringLiteral("Codebase/login.html"));
    // Assigning the member is enough to change the next reply, since the handler reads it at
    // request time.
    expectLoadOutcomes(*account, xmlListingFailures("projects", signIn),
        [&](const ZTFakeResponse &reply) { codebase.projects = reply; });

    // A project's tickets go through the same checks: an error is no empty project.
    codebase.projects = ZTFakeResponse::fixture(QStringLiteral("Codebase/projects.xml"));
    // The archive's tickets are requested last, after the other projects have loaded well. The
    // load must still fail as a whole and not hand back the part that succeeded.
    expectLoadOutcomes(*account, xmlListingFailures("tickets", signIn),
        [&](const ZTFakeResponse &reply) { codebase.tickets[QStringLiteral("/archive")] = reply; });
    expectFailsWithoutAReply(*account, node(60, QStringLiteral("x")).get());
}

TEST_F(ZTCodebaseTest, AFailedSynchronizationKeepsTheTree)
{
    const QStringList path {QStringLiteral("Archive"), QStringLiteral("Old")};
    const ZTFakeResponse signIn = ZTFakeResponse::fixture(QStringLiteral("Codebase/login.html"));
    expectFailedSynchronizationsKeepTheTree(account, path, xmlListingFailures("projects", signIn),
        [&](const ZTFakeResponse &reply) { codebase.projects = reply; });
    // A project's failed tickets keep the whole tree too, its own tickets included.
    codebase.projects = ZTFakeResponse::fixture(QStringLiteral("Codebase/projects.xml"));
    // The working project list has to be back before this run, because a failing one would end the
    // load before any ticket list is requested.
    expectFailedSynchronizationsKeepTheTree(account, path, xmlListingFailures("tickets", signIn),
        [&](const ZTFakeResponse &reply) { codebase.tickets[QStringLiteral("/archive")] = reply; });
}

TEST_F(ZTCodebaseTest, PostsATimeSessionInWholeMinutesOverHTTPS)
{
    account->setSSLEnabled(false);
    {
        // German number formatting uses a comma for decimals and a dot for groups. The scope ends
        // before the assertions, so only the post runs under it.
        const ZTGermanLocaleScope german;
        // 3659 seconds are 60 minutes and 59 seconds, so rounding up would show as 61. The text
        // mixes markup characters, a placeholder and a non-ASCII letter to exercise escaping,
        // substitution and UTF-8 in one body.
        account->postTime(*node(3659, QStringLiteral("Fixed <login> & %@ \u00fc")));
    }
    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/website/time_sessions"));
    EXPECT_EQ(request.basicCredentials(), std::pair(kUser, kKey));
    EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/xml"));
    EXPECT_NE(request.header(QStringLiteral("Accept")), QStringLiteral("application/xml"));
    // Both sides are trimmed so that a final line break in the fixture file makes no difference.
    EXPECT_EQ(QString::fromUtf8(request.body).trimmed(),
        QString::fromUtf8(ZTReadTestFile(VEK_FIXTURES_DIR "/Codebase/time-session.xml")).trimmed());
}

TEST_F(ZTCodebaseTest, MinutesAreRoundedDownAndOnlyATicketNamesItself)
{
    struct Case {
        quint64 seconds;
        std::optional<QString> ticket;
        std::optional<QString> text;
        QString fields;
    };
    // The first three rows sit on the edges of a minute: 59 gives 0, 60 gives 1 and 119 still
    // gives 1. The fourth shows the placeholder replaced by the time as 01:00:00. In the last, no
    // text and no time still produce a session, with the summary element present but empty.
    const Case cases[] = {
        {59, QStringLiteral("7"), QStringLiteral("a"),
            QStringLiteral("summary=a minutes=0 ticket-id=7")},
        {60, QStringLiteral("7"), QStringLiteral("a"),
            QStringLiteral("summary=a minutes=1 ticket-id=7")},
        {119, QStringLiteral("7"), QStringLiteral("a"),
            QStringLiteral("summary=a minutes=1 ticket-id=7")},
        {3600, std::nullopt, QStringLiteral("%@"), QStringLiteral("summary=01:00:00 minutes=60")},
        {0, std::nullopt, std::nullopt, QStringLiteral("summary= minutes=0")},
    };
    for (const Case &c : cases) {
        // The helper takes the text before the ticket, the reverse of their order in Case. Both
        // have the same type, so swapping them would compile.
        account->postTime(*node(c.seconds, c.text, c.ticket));
        EXPECT_EQ(posted(), c.fields) << c.seconds;
    }
}

TEST_F(ZTCodebaseTest, APostIsTakenWhenTheReplyNamesTheSessionAndRefusedByAnErrorStatus)
{
    // A 2xx without a session id leaves the post unconfirmed, an error status with an error text
    // yields that text, and one without it yields a general message or, for 401, the advice on
    // credentials.
    const QList<ZTReplyCase> cases {
        // The service may hold a session it did not name.
        {"an empty 201", ZTFakeResponse::text("", "application/xml", 201), ZTUnconfirmed(kHost)},
        {"a session without an id", ZTFakeResponse::xml("<time-session/>", 201),
            ZTUnconfirmed(kHost)},
        {"a web page under 200", ZTFakeResponse::fixture(QStringLiteral("Codebase/login.html")),
            ZTUnconfirmed(kHost)},
        // Only the session's id tells: errors under 200 name no session either way.
        {"errors under 200",
            ZTFakeResponse::xml("<errors><error>Project is archived</error></errors>"),
            ZTUnconfirmed(kHost)},
        {"an explained refusal", unprocessable("Minutes must be positive"),
            QStringLiteral("Minutes must be positive")},
        {"a server error", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTGenericError},
        {"a wrong key", accessDenied(),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
    };
    // The configured reply is sent only after the fake has accepted the request, so the node must
    // name a ticket that the website list contains.
    expectPostOutcomes(
        *account, *node(5400, QStringLiteral("Review")), cases,
        [&](const ZTFakeResponse &reply) { codebase.sessionReply = reply; }, QStringLiteral("POST"),
        QStringLiteral("/website/time_sessions"));
    // Taken: the time goes with these (the posting workflow resets it).
    const QList<ZTReplyCase> taken {
        {"the new session", ZTFakeResponse::fixture(QStringLiteral("Codebase/created.xml"), 201),
            ZTNoError},
    };
    // The node is built inside the lambda, so each post starts with its full 5400 seconds even if
    // an earlier one was reset.
    expectPostsTaken(
        taken, [&](const ZTFakeResponse &reply) { codebase.sessionReply = reply; },
        [&] { account->postTimeTo(*node(5400, QStringLiteral("Review"))); });

    // A node without a project sends nothing.
    ZTExpectCannotPost(*account,
        *trackedNode(account, QStringLiteral("x"), QString(), std::nullopt, 60, {}), server,
        QStringLiteral("This item has no Codebase project to post time to."));
}

// The item path must exist in the fake's default replies, and the request path must be the one
// that item posts to: "Archive" has the permalink "archive" and "Old" is its ticket. The unnamed
// confirmation has an id element with nothing in it, so it names no session.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Codebase"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTCodebaseIntegration>();
            fixture.fillInUsernameAndToken(*account, kAccountAddress, kUser, kKey);
            account->setSSLEnabled(true);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Archive"), QStringLiteral("Old")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/archive/time_sessions"),
    .rule = QStringLiteral("Taken when the reply has a \"time-session/id\" node, whatever the "
                           "status; without it an error status is refused, a 2xx uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("Codebase/created.xml"), 201),
    .refusals = {{unprocessable("Minutes must be positive"),
        QStringLiteral("Minutes must be positive")}},
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::xml("<time-session><id/></time-session>", 201),
    .sentAmount = ZTPostingFakes::amountIn({QStringLiteral("minutes")})})

TEST_F(ZTCodebaseTest, TheTypedAddressNamesTheAccountAndSSLIsNoChoice)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.codebase"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("Codebase"));
    EXPECT_EQ(account->address(), kAccountAddress);
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("address")).isEditable);
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    // The probe goes to the API host, not to the address the user typed.
    EXPECT_EQ(
        account->connectivityProbeURL(), QUrl(QStringLiteral("https://api3.codebasehq.com/")));
    EXPECT_EQ(account->setupView()->forms().last(),
        (ZTSetupView::Form {
            QStringLiteral("CodebaseHQ"), ZTSetupView::Owner::integration, account->settings()}));

    // Checked before the setting is turned on by its key, so the true value found in the stored
    // form below comes from that call and not from a default.
    EXPECT_FALSE(account->setting(ZTCodebaseIntegration::synchronizesProjectsOnly));
    account->setValueForKey(QStringLiteral("synchronizesProjectsOnly"), true);
    const QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(stored.value(ZTCodebaseSynchronizesProjectsOnlyKey), true);
    EXPECT_EQ(stored.value(QStringLiteral("QVIntegrationAddress")), kAccountAddress);
}

TEST_F(ZTCodebaseTest, ARoadFromANewAccountToPostedTime)
{
    // The time is 8159 seconds, or 135 minutes and 59 seconds, which must be posted as 135. The
    // assertion stops the test on failure because the request read next would not exist.
    ASSERT_TRUE(postAlongTheRoad(account, {QStringLiteral("Archive"), QStringLiteral("Old")},
        2 * 3600 + 15 * 60 + 59, QStringLiteral("Patched the form"), kKey));
    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/archive/time_sessions"));
    EXPECT_EQ(QString::fromUtf8(request.body).trimmed(),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><time-session>"
                       "<summary>Patched the form</summary><minutes>135</minutes>"
                       "<ticket-id>1</ticket-id></time-session>"));
}

} // namespace ZTCodebaseIntegrationTestFile
} // namespace
