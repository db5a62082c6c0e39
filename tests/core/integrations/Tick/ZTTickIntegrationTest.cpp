/*
 * Drives a Tick account against a fake HTTP server and checks the loaded tree, the posted query
 * fields and the outcome of failing replies. FakeTick registers one route for the listing and one
 * for new entries, and both read the credentials from the query before anything else. The fixture
 * ties this fake to a filled-in account and builds task nodes whose additional id names the task.
 * Loading and posting judge replies differently: a load looks into the document, while a post is
 * content with any XML document under a 2xx status.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/address_based/Tick/ZTTickIntegration.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTHostileFiles.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestTimeZone.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"

namespace {
namespace ZTTickIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("tick.example.com");
const QString kEmail = QStringLiteral("anna+tick@example.com");
// Contains an ampersand, an equals sign, a space and a hash, each of which would split or cut off
// the query if sent unescaped. The e-mail address has a plus sign for the same reason, since a
// decoder may read it as a space.
const QString kPassword = QStringLiteral("p&ss=w0rd #1");

// Works on the query before decoding, so an escaped ampersand inside a value does not start a new
// field. Order and repetitions are kept: open=true&email=a gives \"open,email\".
QString queryNames(const ZTFakeRequest &request)
{
    QStringList names;
    for (const QString &item : request.query.split(u'&', Qt::SkipEmptyParts))
        names.append(item.section(u'=', 0, 0));
    return names.join(u',');
}

// The service's classic interface: the e-mail address and password in the query
// of every request; an entry is made from query fields alone.
class FakeTick {
public:
    // The handlers keep a pointer to this object and read its reply fields on each request, so a
    // test can change a reply at any time and the object must outlive the server's use of it.
    explicit FakeTick(ZTFakeServer &server)
    {
        server.on(QStringLiteral("GET"), QStringLiteral("/api/projects"),
            [this](const ZTFakeRequest &request) {
                if (!signedIn(request))
                    return unauthorized();
                // The names have to match in number and order, so an additional or repeated field
                // is refused as well as a missing one.
                if (queryNames(request) != QLatin1String("open,email,password")
                    || request.queryValue(QStringLiteral("open")) != QLatin1String("true"))
                    return ZTFakeResponse::xml("<errors><error>Bad request</error></errors>", 400);
                return projects;
            });
        server.on(QStringLiteral("POST"), QStringLiteral("/api/create_entry"),
            [this](const ZTFakeRequest &request) {
                if (!signedIn(request))
                    return unauthorized();
                // An ampersand left unescaped in the task id or the notes would add a name to this
                // list and be refused here. The body must be empty because the entry consists of
                // query fields alone.
                if (queryNames(request) != QLatin1String("email,password,task_id,hours,date,notes")
                    || !request.body.isEmpty())
                    return ZTFakeResponse::xml("<errors><error>Bad entry</error></errors>", 422);
                return entry;
            });
    }

    ZTFakeResponse projects = ZTFakeResponse::fixture(QStringLiteral("Tick/projects.xml"));
    ZTFakeResponse entry = ZTFakeResponse::fixture(QStringLiteral("Tick/entry.xml"), 201);

private:
    static bool signedIn(const ZTFakeRequest &request)
    {
        // Compares decoded values. A field that is absent has no value and so does not match
        // either.
        return request.queryValue(QStringLiteral("email")) == kEmail
            && request.queryValue(QStringLiteral("password")) == kPassword;
    }
    static ZTFakeResponse unauthorized()
    {
        return ZTFakeResponse::text("Access denied", "text/plain", 401);
    }
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Tick"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kHost + QStringLiteral(", e-mail: ") + kEmail
        + QStringLiteral(", password: ") + kPassword,
    .install = [](ZTFakeServer &server) {
        // Static so that the object the handlers point to remains after this function returns; a
        // later call puts a fresh fake in its place.
        static std::optional<FakeTick> tick;
        tick.emplace(server);
    }})

namespace {

// The base class supplies the server, which must exist before the fake registers its routes on it.
// The host is routed in the constructor body, before any test sends a request.
class ZTTickTest : public ZTServiceTestCase {
protected:
    ZTTickTest() { server.route(kHost); }

    // Builds a node for client 5 and project 16 with the task's id as its additional id. Passing
    // no id gives what a project or client looks like, which cannot take time.
    ZTIntegrationProjectPtr task(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &taskID = QStringLiteral("101"))
    {
        auto node = trackedNode(account, QStringLiteral("Design"), QStringLiteral("5"),
            QStringLiteral("16"), seconds, text);
        node->setAdditionalID(taskID);
        return node;
    }

    // Reads the decoded value of the last request. An absent field gives no value, which differs
    // from a field sent empty.
    std::optional<QString> posted(const QString &field) const
    {
        return server.lastRequest().queryValue(field);
    }

    FakeTick tick {server};
    std::shared_ptr<ZTTickIntegration> account =
        newAccount<ZTTickIntegration>(kHost, kEmail, kPassword);
};

} // namespace

TEST_F(ZTTickTest, LoadsOpenTasksUnderTheirProjectsAndClientsSortedByName)
{
    ZTDebugLog::setEnabled(true);
    account->setSSLEnabled(false);
    const auto clients = account->loadRemoteProjects();
    // Upper case sorts first; a client without open work is left out; tasks keep
    // the reply's order.
    EXPECT_EQ(tree(clients),
        (QStringList {QStringLiteral("Zeta [6]"), QStringLiteral("  Retainer [6/18]"),
            QStringLiteral("    Support [6/18]"), QStringLiteral("alpha [5]"),
            QStringLiteral("  App [5/17]"), QStringLiteral("    Build [5/17]"),
            QStringLiteral("  Zeta site [5/16]"), QStringLiteral("    Design [5/16]"),
            QStringLiteral("    Copy & <texts> [5/16]")}));
    // Ends the test before the indexing below if a client is missing.
    ASSERT_EQ(clients.size(), 2);
    const auto site = clients[1]->subprojects()[1];
    // The project has no additional id but its tasks do, and that id is what a post sends as
    // task_id.
    EXPECT_EQ(site->additionalID(), std::nullopt);
    EXPECT_EQ(site->subprojects()[0]->additionalID(), QStringLiteral("101"));
    EXPECT_EQ(site->subprojects()[1]->additionalID(), QStringLiteral("103"));
    EXPECT_EQ(site->subprojects()[1]->integration(), account);
    EXPECT_EQ(site->parentProject(), clients[1]);

    // Over https whatever the switch; the credentials are decoded intact.
    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("GET"), QStringLiteral("/api/projects"));
    EXPECT_EQ(request.queryValue(QStringLiteral("password")), kPassword);
    const QString log = ZTLogFileText();
    // Each thing left out has a message of its own: a closed task, an incomplete task, a project
    // without open tasks, an incomplete project and a project without a client name.
    for (const char *line :
        {"Skipping task Launch since it's closed.", "Missing name or ID in <task",
            "Couldn't load any tasks, ignoring project Closed work (19)",
            "Node missing name, ID or client ID <project", "Missing client name <project"})
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line;
    EXPECT_FALSE(log.contains(kPassword));
    // The password travels in the query, so a logged URL would show it in its escaped form. That
    // form has to be searched for separately, because the plain text would not be found in it.
    EXPECT_FALSE(log.contains(QLatin1String("p%26ss")));
}

TEST_F(ZTTickTest, FailedLoadsThrowAndReturnNothing)
{
    // An empty, foreign, malformed or overly deep document shares this reason. An empty listing
    // counts as a failure because accepting it would remove the whole stored tree.
    const QString noProjects = QStringLiteral("Project listing contains no projects.");
    // An errors document fails the load even under status 200, and its text is shown. A complete
    // listing under status 500 is not used, so content alone does not make a load succeed.
    expectFailedLoadsKeepTheTree(
        account, {QStringLiteral("alpha"), QStringLiteral("Zeta site"), QStringLiteral("Design")},
        {
            {"a wrong password", ZTFakeResponse::text("Access denied", "text/plain", 401),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
            {"an empty listing", ZTFakeResponse::xml("<projects type=\"array\"/>"), noProjects},
            {"another document", ZTFakeResponse::xml("<account><id>1</id></account>"), noProjects},
            {"an error document under 200",
                ZTFakeResponse::fixture(QStringLiteral("Tick/errors.xml")),
                QStringLiteral("Task is closed")},
            {"the service's explanation",
                ZTFakeResponse::xml("<errors><error>Slow down</error></errors>", 503),
                QStringLiteral("Slow down")},
            {"a listing with an error status",
                ZTFakeResponse::fixture(QStringLiteral("Tick/projects.xml"), 500), noProjects},
            {"a malformed reply", ZTFakeResponse::xml("<projects><project>"), noProjects},
            {"a reply nested 100,000 deep", ZTFakeResponse::xml(ZTDeepXml(100000, "projects")),
                noProjects},
        },
        [&](const ZTFakeResponse &reply) { tick.projects = reply; },
        [&] { tick.projects = ZTFakeResponse::fixture(QStringLiteral("Tick/projects.xml")); });
    expectFailsWithoutAReply(*account, task(60, QStringLiteral("x")).get());
}

TEST_F(ZTTickTest, PostsAnEntryFromQueryFieldsWhateverTheUsersLocale)
{
    // Berlin is one hour ahead of UTC in March, so 00:20 on 3 March is 23:20 on 2 March in UTC.
    // The entry must carry the local date, 2017-03-03.
    const ZTTestTimeZone berlin("Europe/Berlin");
    // Shortly after midnight local time: the previous day in UTC.
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(0, 20, 0)));
    {
        // Limited to this block, so the German locale applies to the first post and is gone for
        // the cases further down.
        const ZTGermanLocaleScope german;
        // The task id holds an ampersand and an equals sign to show that ids are escaped like
        // other values. The placeholder becomes a clock reading, 5400 seconds giving 01:30:00,
        // while the hours field carries the decimal 1.5.
        account->postTime(*task(5400, QStringLiteral("<&> %@ &+= #"), QStringLiteral("1&0=1")));
    }
    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/api/create_entry"));
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_EQ(request.queryValue(QStringLiteral("task_id")), QStringLiteral("1&0=1"));
    EXPECT_EQ(request.queryValue(QStringLiteral("hours")), QStringLiteral("1.5"));
    EXPECT_EQ(request.queryValue(QStringLiteral("date")), QStringLiteral("2017-03-03"));
    EXPECT_EQ(request.queryValue(QStringLiteral("notes")), QStringLiteral("<&> 01:30:00 &+= #"));

    struct Case {
        quint64 seconds;
        std::optional<QString> text;
        QString hours;
        QString notes;
    };
    // Hours keep at least one decimal, so 3600 seconds give 1.0 and 0 gives 0.0. A fraction that
    // does not end is rounded to 15 digits: 1000 / 3600 gives 0.277777777777778. A missing text is
    // still sent as an empty notes field.
    const Case cases[] = {
        {3600, std::nullopt, QStringLiteral("1.0"), QString()},
        {0, QStringLiteral("%@ and %@"), QStringLiteral("0.0"),
            QStringLiteral("00:00:00 and 00:00:00")},
        {1000, QStringLiteral("Call"), QStringLiteral("0.277777777777778"), QStringLiteral("Call")},
    };
    for (const Case &c : cases) {
        account->postTime(*task(c.seconds, c.text));
        EXPECT_EQ(posted(QStringLiteral("hours")), c.hours) << c.seconds;
        EXPECT_EQ(posted(QStringLiteral("notes")), c.notes) << c.seconds;
    }
}

TEST_F(ZTTickTest, APostIsDoneOnAnyDocumentUnderA2xx)
{
    // The same errors document ends in two ways: under 200 the post counts as done, under 422 it
    // is refused with its text. A 2xx without XML is neither, and is reported as unconfirmed so
    // that the user does not simply post again.
    const QList<ZTReplyCase> cases {
        {"the new entry", ZTFakeResponse::fixture(QStringLiteral("Tick/entry.xml"), 201),
            ZTNoError},
        // The content is not read.
        {"another document", ZTFakeResponse::xml("<created>1</created>", 201), ZTNoError},
        {"its errors under 200", ZTFakeResponse::fixture(QStringLiteral("Tick/errors.xml")),
            ZTNoError},
        // A 2xx without a document: the service may hold the entry.
        {"a success that is not XML", ZTFakeResponse::text("Created", "text/plain", 201),
            ZTUnconfirmed(kHost)},
        {"a 201 without a body", ZTFakeResponse::text("", "application/xml", 201),
            ZTUnconfirmed(kHost)},
        {"the service's explanation",
            ZTFakeResponse::fixture(QStringLiteral("Tick/errors.xml"), 422),
            QStringLiteral("Task is closed")},
        {"a wrong password", ZTFakeResponse::text("Access denied", "text/plain", 401),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"an entry with an error status",
            ZTFakeResponse::fixture(QStringLiteral("Tick/entry.xml"), 500), ZTGenericError},
    };
    const auto node = task(5400, QStringLiteral("Review"));
    expectPostOutcomes(
        *account, *node, cases, [&](const ZTFakeResponse &reply) { tick.entry = reply; },
        QStringLiteral("POST"), QStringLiteral("/api/create_entry"));
    // Posting leaves the tracked time on the node as it was, after the accepted replies and the
    // refused ones alike.
    EXPECT_EQ(node->time(), 5400u);

    // Projects and clients carry no task id: nothing is sent for them.
    ZTExpectCannotPost(*account, *task(60, QString(), std::nullopt), server,
        QStringLiteral("Time can only be posted to a task of this project."));
}

ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Tick"),
    .account =
        [](ZTPostingFixture &fixture) {
            // The path names client, project and task, because time needs a task: the two levels
            // above have no task id and could not be posted to.
            auto account = ZTIntegration::create<ZTTickIntegration>();
            fixture.fillIn(*account, kHost, kEmail, kPassword);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("alpha"), QStringLiteral("App"), QStringLiteral("Build")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/api/create_entry"),
    .rule = QStringLiteral("Any 2xx with an XML document but a web page is taken, unread; an error "
                           "status is refused, another 2xx uncertain."),
    .confirmation = ZTFakeResponse::xml("<created>1</created>", 201)})

TEST_F(ZTTickTest, AnAccountWithAnEmailAndMandatorySSL)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.tick"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("Tick"));
    EXPECT_EQ(account->usernamePasswordAuthentication()->usernameLabel(), QStringLiteral("Email"));
    // Hidden because the switch has no effect for this service, as the load with SSL turned off
    // shows.
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("address"))
                    .placeholder.endsWith(QLatin1String(".tickspot.com")));
    EXPECT_EQ(account->setupView()->forms().size(), 2) << "no form of its own";
    // Runs after the checks of the form, on an account that still has the values given by the
    // fixture.
    expectStoredFormRoundTrip(*account);
}

TEST_F(ZTTickTest, ARoadFromANewAccountToPostedTime)
{
    const ZTTestTimeZone utc("UTC");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(14, 5, 9)));
    // Goes from a new account through loading and picking a task to the post. The duration is 8100
    // seconds, which is 8100 / 3600 = 2.25 hours.
    ASSERT_TRUE(postAlongTheRoad(account,
        {QStringLiteral("alpha"), QStringLiteral("Zeta site"), QStringLiteral("Design")},
        2 * 3600 + 15 * 60, QStringLiteral("Mock-ups"), kPassword));
    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/api/create_entry"));
    // Design has id 101 in the listing, so the id sent here comes from the loaded tree and not
    // from the test.
    EXPECT_EQ(request.queryValue(QStringLiteral("task_id")), QStringLiteral("101"));
    EXPECT_EQ(request.queryValue(QStringLiteral("hours")), QStringLiteral("2.25"));
    EXPECT_EQ(request.queryValue(QStringLiteral("notes")), QStringLiteral("Mock-ups"));
}

} // namespace ZTTickIntegrationTestFile
} // namespace
