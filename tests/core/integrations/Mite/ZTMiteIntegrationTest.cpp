/*
 * Runs the Mite account against a fake server and checks the tree it loads, the time entries it
 * posts and the failure reasons it gives. FakeMite answers three routes from replies held in
 * public fields, after checking the key and, for a post, the form of the body. The ZTMiteTest
 * fixture joins server, fake and account; a test swaps a reply, calls loadRemoteProjects or
 * postTime, and compares the result or the request the server received. Two registrations also
 * offer the fake and its posting rules under the service's name.
 */
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/address_based/Mite/ZTMiteIntegration.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"

#include "ztcore/ZTLog.h"
#include "ztcore/ZTXMLDocument.h"

namespace {
namespace ZTMiteIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("mite.example.com");
const QString kKey = QStringLiteral("4a1b+c/9=e&f");

// The service as far as the account uses it: the key in its header, XML both
// ways, and a time entry of the four fields in their order.
class FakeMite {
public:
    // The handlers keep a pointer to this object and read the reply fields when a request arrives,
    // so a test can change a reply after construction. The object must stay at its address for as
    // long as the server may call them.
    explicit FakeMite(ZTFakeServer &server)
    {
        server.on(QStringLiteral("GET"), QStringLiteral("/projects.xml"),
            [this](const ZTFakeRequest &request) { return checked(request, projects); });
        server.on(QStringLiteral("GET"), QStringLiteral("/services.xml"),
            [this](const ZTFakeRequest &request) { return checked(request, services); });
        server.on(QStringLiteral("POST"), QStringLiteral("/time_entries.xml"),
            [this](const ZTFakeRequest &request) {
                // The form is checked before the key, so a bad body gets 422 even when the key is
                // wrong as well. The reply in entry is handed out just for a well-formed post with
                // the right key.
                if (request.header(QStringLiteral("Content-Type"))
                        != QLatin1String("application/xml")
                    || !isTimeEntry(request.body))
                    return ZTFakeResponse::fixture(QStringLiteral("Mite/error.xml"), 422);
                return checked(request, entry);
            });
    }

    ZTFakeResponse projects = ZTFakeResponse::fixture(QStringLiteral("Mite/projects.xml"));
    ZTFakeResponse services = ZTFakeResponse::fixture(QStringLiteral("Mite/services.xml"));
    ZTFakeResponse entry = ZTFakeResponse::fixture(QStringLiteral("Mite/time-entry.xml"), 201);

private:
    // An absent key header differs from kKey and is refused like a wrong one. Any query is refused
    // too, so a key sent in the URL makes the request fail.
    static ZTFakeResponse checked(const ZTFakeRequest &request, const ZTFakeResponse &answer)
    {
        if (request.header(QStringLiteral("X-MiteApiKey")) != kKey || !request.query.isEmpty())
            return ZTFakeResponse::xml(
                "<error>Access denied. Please pass your account's API key.</error>", 401);
        return answer;
    }

    static bool isTimeEntry(const QByteArray &body)
    {
        const auto document = ZTXMLDocument::fromData(body);
        // Input that does not parse gives no document, which has to be ruled out before the root
        // element is read.
        if (!document || document->rootElement()->name() != QLatin1String("time-entry"))
            return false;
        QStringList names;
        for (const ZTXMLNode &child : document->nodesForXPath(QStringLiteral("time-entry/*")))
            names.append(child.name());
        const QStringList fields {
            QStringLiteral("minutes"), QStringLiteral("notes"), QStringLiteral("project-id")};
        // List equality covers order and number: minutes, project-id, notes fails, and so does a
        // repeated field. The service-id may be left out, but if present it has to come last.
        return names == fields || names == fields + QStringList {QStringLiteral("service-id")};
    }
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Mite"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kHost + QStringLiteral(", SSL on, API key: ")
        + kKey,
    .install = [](ZTFakeServer &server) {
        // The static keeps the fake alive after install returns, since the server's handlers point
        // into it. Installing again destroys the former fake and builds one with the fixture
        // replies.
        static std::optional<FakeMite> mite;
        mite.emplace(server);
    }})

namespace {

class ZTMiteTest : public ZTServiceTestCase {
protected:
    // The scheme goes to the base constructor, so a derived fixture has to choose it here and not
    // in its own body.
    explicit ZTMiteTest(ZTFakeServer::Scheme scheme = ZTFakeServer::Scheme::https)
        : ZTServiceTestCase(scheme)
    {
        // The base's server and the members mite and account already exist here, because a
        // constructor body runs after bases and members are initialised.
        server.route(kHost);
        fillInAPIToken(*account, kHost, kKey);
    }

    // Builds a node under project 643 with the given time and text. Passing std::nullopt as
    // serviceID gives a project without a service, for which the posted entry has no service-id.
    ZTIntegrationProjectPtr node(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &serviceID = QStringLiteral("38672"))
    {
        return trackedNode(
            account, QStringLiteral("Design"), QStringLiteral("643"), serviceID, seconds, text);
    }

    // The fields of the time entry the service received last.
    QString posted() const
    {
        // The result reads like "minutes=60 notes=Call project-id=643", in document order, so one
        // comparison covers names, values and order. A body that does not parse yields a fixed
        // text, and the comparison then fails with a readable difference.
        const auto document = ZTXMLDocument::fromData(server.lastRequest().body);
        if (!document)
            return QStringLiteral("(no document)");
        QStringList fields;
        for (const ZTXMLNode &child : document->nodesForXPath(QStringLiteral("time-entry/*")))
            fields.append(child.name() + QLatin1Char('=') + child.stringValue());
        return fields.join(QLatin1Char(' '));
    }

    // The server belongs to the base class and is therefore built before this member takes a
    // reference to it.
    FakeMite mite {server};
    std::shared_ptr<ZTMiteIntegration> account = ZTIntegration::create<ZTMiteIntegration>();
};

// Server and account have to agree on the scheme: the server gets http through the constructor
// chain, the account through its own switch.
class ZTMiteOverHTTPTest : public ZTMiteTest {
protected:
    ZTMiteOverHTTPTest()
        : ZTMiteTest(ZTFakeServer::Scheme::http)
    {
        account->setSSLEnabled(false);
    }
};

} // namespace

TEST_F(ZTMiteTest, EveryServiceIsOfferedUnderEveryProject)
{
    // Logging is switched on before the load because the messages of that load are counted below.
    ZTDebugLog::setEnabled(true);
    const auto projects = account->loadRemoteProjects();
    // Of two names the last counts; nothing is filtered or sorted.
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Website & Shop [643]"),
            QStringLiteral("  Design [643/38672]"), QStringLiteral("  Copy <texts> [643/38673]"),
            QStringLiteral("Archive [644]"), QStringLiteral("  Design [644/38672]"),
            QStringLiteral("  Copy <texts> [644/38673]")}));
    // The links upwards are checked as well: a project has to know its account, and a service the
    // project it hangs under, although the same services appear below both projects.
    for (const auto &project : projects) {
        EXPECT_EQ(project->integration(), account);
        for (const auto &service : project->subprojects())
            EXPECT_EQ(service->parentProject(), project);
    }
    // The key travels in its header only, never in the URL.
    for (const ZTFakeRequest &request : server.requests())
        EXPECT_EQ(request.target, request.path);
    // The services are listed under two projects, yet the message about the incomplete one appears
    // once, so it is not repeated for each project.
    const QString log = ZTLogFileText();
    EXPECT_EQ(log.count(QLatin1String("Missing name or ID in <service")), 1);
    EXPECT_EQ(log.count(QLatin1String("Missing name or ID in <project")), 1);
    EXPECT_FALSE(log.contains(kKey));

    // Without projects there is nothing to list, services or not.
    mite.projects = ZTFakeResponse::xml("<projects type=\"array\"/>");
    // The services reply still holds its fixture here, so the empty result comes from the project
    // list alone.
    EXPECT_TRUE(account->loadRemoteProjects().isEmpty());
    // Without services the projects stand alone.
    mite.projects = ZTFakeResponse::fixture(QStringLiteral("Mite/projects.xml"));
    mite.services = ZTFakeResponse::xml("<services type=\"array\"/>");
    EXPECT_EQ(tree(account->loadRemoteProjects()),
        (QStringList {QStringLiteral("Website & Shop [643]"), QStringLiteral("Archive [644]")}));
}

TEST_F(ZTMiteOverHTTPTest, UsesPlainHTTPWhenSSLIsOff)
{
    // The size counts the top level, the two projects, and not the services below them.
    EXPECT_EQ(account->loadRemoteProjects().size(), 2);
    account->postTime(*node(60, QStringLiteral("x")));
    // Three requests: projects and services for the listing, then the one post.
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(ZTMiteTest, FailedListingsThrowInsteadOfEmptyingTheTree)
{
    const ZTFakeResponse denied = ZTFakeResponse::xml(
        "<error>Access denied. Please pass your account's API key.</error>", 401);
    // A case replaces one of the two listings, chosen by the services flag, while the other stays
    // good. A failure in either has to fail the whole load with the expected reason.
    struct Case {
        const char *what;
        bool services;
        ZTFakeResponse reply;
        QString outcome;
    };
    const Case cases[] = {
        {"a wrong key", false, denied,
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"a wrong key for the services", true, denied,
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"an error document under 200", false,
            ZTFakeResponse::xml("<error>Your account is suspended.</error>"),
            QStringLiteral("Your account is suspended.")},
        {"another document", true, ZTFakeResponse::xml("<customers type=\"array\"/>"),
            ZTGenericError},
        {"a malformed reply", false, ZTFakeResponse::xml("<projects><project>"), ZTGenericError},
        {"a sign-in page", true, ZTFakeResponse::text("<html></html>", "text/html"),
            ZTGenericError},
        {"a listing with an error status", false,
            ZTFakeResponse::fixture(QStringLiteral("Mite/projects.xml"), 500), ZTGenericError},
    };
    for (const Case &c : cases) {
        // Both replies are reset first, or the bad reply of the previous case would remain and
        // could cause the failure instead of the one under test.
        mite.projects = ZTFakeResponse::fixture(QStringLiteral("Mite/projects.xml"));
        mite.services = ZTFakeResponse::fixture(QStringLiteral("Mite/services.xml"));
        (c.services ? mite.services : mite.projects) = c.reply;
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.outcome)
            << c.what;
    }
    // The pointer returned by node is a temporary that lives until the end of this statement, so
    // the raw pointer from get is valid for the whole call.
    expectFailsWithoutAReply(*account, node(60, QStringLiteral("x")).get());
}

TEST_F(ZTMiteTest, PostsATimeEntryInWholeMinutes)
{
    {
        // The German locale covers the post alone; the scope ends before the request is examined.
        // Number and time formats in the body must not depend on it.
        const ZTGermanLocaleScope german;
        account->postTime(*node(5400, QStringLiteral("<&> %@ &+= #")));
    }
    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/time_entries.xml"));
    EXPECT_EQ(request.header(QStringLiteral("X-MiteApiKey")), kKey);
    // The body is compared as a whole, which fixes the escaping: <&> becomes entities, while +, =
    // and # stay as they are. 5400 s give 90 minutes, and %@ becomes 01:30:00. Trimming ignores
    // white space around the document.
    EXPECT_EQ(QString::fromUtf8(request.body).trimmed(),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><time-entry>"
                       "<minutes>90</minutes><notes>&lt;&amp;&gt; 01:30:00 &amp;+= #</notes>"
                       "<project-id>643</project-id><service-id>38672</service-id>"
                       "</time-entry>"));

    struct Case {
        quint64 seconds;
        std::optional<QString> text;
        std::optional<QString> serviceID;
        QString fields;
    };
    // Seconds are cut off, not rounded: 59 s give 0 minutes and 119 s give 1, while the text still
    // shows the exact 00:01:59 at both placeholders. Without a text the notes element is sent
    // empty.
    const Case cases[] = {
        {59, std::nullopt, QStringLiteral("1"),
            QStringLiteral("minutes=0 notes= project-id=643 service-id=1")},
        {119, QStringLiteral("%@ and %@"), QStringLiteral("1"),
            QStringLiteral("minutes=1 notes=00:01:59 and 00:01:59 project-id=643 service-id=1")},
        // A project without a service sends none.
        {3600, QStringLiteral("Call"), std::nullopt,
            QStringLiteral("minutes=60 notes=Call project-id=643")},
    };
    for (const Case &c : cases) {
        account->postTime(*node(c.seconds, c.text, c.serviceID));
        EXPECT_EQ(posted(), c.fields) << c.seconds;
    }
}

TEST_F(ZTMiteTest, APostIsDoneOnAnyDocumentUnderA2xx)
{
    // The lambda puts the reply of a case into mite.entry. The fake returns it after accepting
    // form and key, so the refusals listed here answer a post that was itself correct.
    expectPostOutcomes(
        *account, *node(5400, QStringLiteral("Review")),
        {
            {"the new entry", ZTFakeResponse::fixture(QStringLiteral("Mite/time-entry.xml"), 201),
                ZTNoError},
            // The content is not read.
            {"errors under 200", ZTFakeResponse::fixture(QStringLiteral("Mite/error.xml")),
                ZTNoError},
            // A 2xx without a document: the service may hold the entry.
            {"a success that is not XML", ZTFakeResponse::text("Created", "text/plain", 201),
                ZTUnconfirmed(kHost)},
            {"a 201 without a body", ZTFakeResponse::text("", "application/xml", 201),
                ZTUnconfirmed(kHost)},
            {"the service's explanation",
                ZTFakeResponse::fixture(QStringLiteral("Mite/error.xml"), 422),
                QStringLiteral("Minutes must be a number")},
            {"a refusal without text", ZTFakeResponse::xml("<errors/>", 422), ZTGenericError},
            {"a wrong key", ZTFakeResponse::xml("<error>Access denied.</error>", 401),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
        },
        [&](const ZTFakeResponse &reply) { mite.entry = reply; }, QStringLiteral("POST"),
        QStringLiteral("/time_entries.xml"));
}

// The path names a service under the second project, so the post needs both levels of the tree.
// The confirmation is a document unlike a real time entry, which fits the rule that its content is
// not read.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Mite"),
    .account =
        [](ZTPostingFixture &fixture) {
            // A separate account is made for the posting fixture and filled in before it is
            // returned as the general pointer type.
            auto account = ZTIntegration::create<ZTMiteIntegration>();
            fixture.fillInAPIToken(*account, kHost, kKey);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Archive"), QStringLiteral("Design")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/time_entries.xml"),
    .rule = QStringLiteral("Any 2xx with an XML document but a web page is taken, unread; an error "
                           "status is refused, another 2xx uncertain."),
    .confirmation = ZTFakeResponse::xml("<created>1</created>", 201),
    .refusals = {{ZTFakeResponse::fixture(QStringLiteral("Mite/error.xml"), 422),
        QStringLiteral("Minutes must be a number")}},
    .sentAmount = ZTPostingFakes::amountIn({QStringLiteral("minutes")})})

TEST_F(ZTMiteTest, AnAccountWithAnAPIKeyAndTheSSLChoice)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.mite"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("Mite"));
    EXPECT_FALSE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_TRUE(account->isSSLEnabled());
    // Just the end of the placeholder is compared; the part before it may change.
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("address"))
                    .placeholder.endsWith(QLatin1String(".mite.yo.lk")));
    // The switch is turned off first because it is on by default. A stored false can then not be
    // mistaken for an untouched default.
    account->setSSLEnabled(false);
    const QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(stored.value(QStringLiteral("QVIntegrationUseSSL")), false);
}

TEST_F(ZTMiteTest, ARoadFromANewAccountToPostedTime)
{
    // The 30 seconds over 45 minutes show the cut to whole minutes on the full way: 2730 s are
    // posted as 45. The assertion ends the test on failure, since the check below reads the
    // request this step sends.
    ASSERT_TRUE(postAlongTheRoad(account, {QStringLiteral("Archive"), QStringLiteral("Design")},
        45 * 60 + 30, QStringLiteral("Sorting"), kKey));
    EXPECT_EQ(posted(), QStringLiteral("minutes=45 notes=Sorting project-id=644 service-id=38672"));
}

} // namespace ZTMiteIntegrationTestFile
} // namespace
