/*
 * Runs the FreshBooks integration against a scripted server and checks both what it returns and
 * what it sends. FakeFreshBooks answers POSTs to one endpoint: it checks the credentials, then the
 * document, then the method and its arguments, and replies from members that a test can replace at
 * any point. A test usually sets those members, calls the account, and then compares the resulting
 * tree, the failure reason or the recorded request bodies. The two registrations offer the same
 * service to shared suites, with the same host, token and fixtures. Request counts and "last
 * request" lookups depend on the order of calls within a test.
 */
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/address_based/FreshBooks/ZTFreshBooksIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTHostileFiles.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestPrinters.h"

#include "ztcore/ZTLog.h"
#include "ztcore/ZTXMLDocument.h"

namespace {
namespace ZTFreshBooksIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("acme.freshbooks.com");
// The token holds "&", "+" and "/", so a token altered by XML or URL escaping on its way into the
// header would no longer equal the one the fake compares it with.
const QString kToken = QStringLiteral("9f3c&e1+b7/token");
const QString kEndpoint = QStringLiteral("/api/2.1/xml-in");

// Both arguments are spliced in without escaping, so "inside" must already be well-formed XML and
// a bare "&" in it would spoil the whole document.
QByteArray reply(const QByteArray &status, const QByteArray &inside)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<response xmlns=\"http://www.freshbooks.com/api/\" status=\""
        + status + "\">" + inside + "</response>";
}

// The HTTP status defaults to 200 because the service reports a refusal inside the document. Tests
// that need text and an error status together pass 503.
ZTFakeResponse refused(const QByteArray &error, int status = 200)
{
    return ZTFakeResponse::xml(reply("fail", "<error>" + error + "</error>"), status);
}

// A page of a list ("project", "task") whose items are numbered from the first id,
// with the page count the service writes (0: none).
ZTFakeResponse listPage(const QByteArray &item, int firstID, int count, int pages)
{
    // The ids run from firstID to firstID + count - 1: "task", 101, 2 gives tasks 101 and 102,
    // named task101 and task102. A count of 0 gives a list element with nothing in it.
    QByteArray items;
    for (int id = firstID; id < firstID + count; ++id)
        items += "<" + item + "><" + item + "_id>" + QByteArray::number(id) + "</" + item
            + "_id><name>" + item + QByteArray::number(id) + "</name></" + item + ">";
    // Leaving the attribute out, rather than writing pages="0", lets a test see how loading ends
    // when the service names no last page.
    const QByteArray pageCount =
        pages ? QByteArray(" pages=\"" + QByteArray::number(pages) + "\"") : QByteArray();
    return ZTFakeResponse::xml(reply(
        "ok", "<" + item + "s per_page=\"100\"" + pageCount + ">" + items + "</" + item + "s>"));
}

ZTFakeResponse projectPage(int firstID, int count, int pages)
{
    return listPage("project", firstID, count, pages);
}

// The service as the account uses it: one endpoint for every method, the token as
// the Basic user name, "request" documents whose arguments come in the documented
// order. Anything else is refused the way the service refuses it.
class FakeFreshBooks {
public:
    // The handler keeps a pointer to this object, so the object must stay at its address for as
    // long as the server can call it. It reads the members at each request, which is why a test
    // can swap replies after construction.
    explicit FakeFreshBooks(ZTFakeServer &server)
    {
        server.on(QStringLiteral("POST"), kEndpoint,
            [this](const ZTFakeRequest &request) { return respond(request); });
    }

    // The page of projects asked for (from 1).
    std::function<ZTFakeResponse(int page)> projects = [](int) {
        // The default ignores the page number and gives the same fixture for each page asked for.
        return ZTFakeResponse::fixture(QStringLiteral("FreshBooks/projects.xml"));
    };
    // Task lists by project id; other projects have none.
    QMap<QString, ZTFakeResponse> tasks {
        {QStringLiteral("6"), ZTFakeResponse::fixture(QStringLiteral("FreshBooks/tasks-6.xml"))},
        {QStringLiteral("9"), ZTFakeResponse::fixture(QStringLiteral("FreshBooks/tasks-9.xml"))}};
    // Sent for a well-formed time_entry.create. The posting outcomes are scripted by replacing it.
    ZTFakeResponse created = ZTFakeResponse::fixture(QStringLiteral("FreshBooks/created.xml"));

private:
    ZTFakeResponse respond(const ZTFakeRequest &request) const
    {
        // Credentials are checked before the body is read, so a wrong token gets a 401 web page
        // whatever was asked. The password may be anything except empty; the token itself travels
        // as the user name.
        const auto credentials = request.basicCredentials();
        if (!credentials || credentials->first != kToken || credentials->second.isEmpty())
            return ZTFakeResponse::text(
                "<html><body>Authentication failed</body></html>", "text/html", 401);
        const auto document = ZTXMLDocument::fromData(request.body);
        // A body that cannot be parsed leaves the root empty as well, so it gets the same refusal
        // as a document with another root element.
        const auto root = document ? document->rootElement() : std::nullopt;
        if (!root || root->name() != QLatin1String("request"))
            return refused("The request was not well formed.");
        const QString method =
            root->stringValueOfAttributeNamed(QStringLiteral("method")).value_or(QString());
        const auto value = [&](const QString &name) {
            return document->stringValueOfFirstNodeOnXPath(QLatin1String("request/") + name)
                .value_or(QString());
        };
        // The child names are compared as a whole ordered list, so a missing, extra or swapped
        // argument falls through to the refusal at the end. A page size other than 100 does so
        // too.
        if (method == QLatin1String("project.list")
            && children(*document, QStringLiteral("request"))
                == QStringList {QStringLiteral("per_page"), QStringLiteral("page")}
            && value(QStringLiteral("per_page")) == QLatin1String("100"))
            return projects(value(QStringLiteral("page")).toInt());
        // One reply is kept per project and the page number is not looked at, so tests with
        // several pages of tasks need a handler of their own. A project id not in the map gets the
        // fixture without tasks.
        if (method == QLatin1String("task.list")
            && children(*document, QStringLiteral("request"))
                == QStringList {QStringLiteral("per_page"), QStringLiteral("page"),
                    QStringLiteral("project_id")})
            return tasks.value(value(QStringLiteral("project_id")),
                ZTFakeResponse::fixture(QStringLiteral("FreshBooks/no-tasks.xml")));
        // The order is checked at both levels, but the values are not: an empty task_id is
        // accepted as long as its element is there.
        if (method == QLatin1String("time_entry.create")
            && children(*document, QStringLiteral("request"))
                == QStringList {QStringLiteral("time_entry")}
            && children(*document, QStringLiteral("request/time_entry"))
                == QStringList {QStringLiteral("project_id"), QStringLiteral("task_id"),
                    QStringLiteral("hours"), QStringLiteral("notes")})
            return created;
        // Reached by unknown methods and by known ones with the wrong arguments. The method name
        // in the text shows which request was turned down.
        return refused("Invalid request: " + method.toUtf8());
    }

    static QStringList children(const ZTXMLDocument &document, const QString &path)
    {
        QStringList names;
        for (const ZTXMLNode &child : document.nodesForXPath(path + QLatin1String("/*")))
            names.append(child.name());
        return names;
    }
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("FreshBooks"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kHost + QStringLiteral(", API token: ") + kToken,
    .install = [](ZTFakeServer &server) {
        // Static because the handler goes on using the object after this function returns. emplace
        // destroys the one from an earlier install and builds a new one, so each install starts
        // with the default replies.
        static std::optional<FakeFreshBooks> freshBooks;
        freshBooks.emplace(server);
    }})

ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("FreshBooks"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTFreshBooksIntegration>();
            fixture.fillInAPIToken(*account, kHost, kToken);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website & Shop"), QStringLiteral("Research")},
    .method = QStringLiteral("POST"),
    .requestPath = kEndpoint,
    // Every method goes to the one endpoint.
    .carriesEntry =
        [](const ZTFakeRequest &request) {
            // The method attribute is what tells a posted entry from a list request here. A body
            // that cannot be parsed counts as no entry.
            const auto document = ZTXMLDocument::fromData(request.body);
            return document
                && document->stringValueOfFirstNodeOnXPath(QStringLiteral("request/@method"))
                == QLatin1String("time_entry.create");
        },
    .rule = QStringLiteral("Refused when \"response/error\" holds a text (the reason shown); any "
                           "other XML document but a web page is taken under a 2xx and uncertain "
                           "under an error status; another reply is uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("FreshBooks/created.xml")),
    .refusals = {{ZTFakeResponse::fixture(QStringLiteral("FreshBooks/failed.xml")),
        QStringLiteral("Project not found.")}},
    .confirmsUnderAnyStatus = true,
    .confirmationNamesTheEntry = false})

namespace {

// The base class provides the server, so it exists before freshBooks registers its handler on it.
// Both members are ready by the time the constructor body fills in the account.
class ZTFreshBooksTest : public ZTServiceTestCase {
protected:
    ZTFreshBooksTest()
    {
        server.route(kHost);
        fillInAPIToken(*account, kHost, kToken);
    }

    // Builds a node under project 6, the fixture's "Research" task with id 2 unless told
    // otherwise. A taskID of nullopt stands for a project without tasks, and a text of nullopt for
    // a run without a description.
    ZTIntegrationProjectPtr task(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &taskID = QStringLiteral("2"))
    {
        return trackedNode(
            account, QStringLiteral("Research"), QStringLiteral("6"), taskID, seconds, text);
    }

    // The methods of the requests so far, with the page or project asked for.
    QStringList calls() const
    {
        QStringList calls;
        for (const ZTFakeRequest &request : server.requests(QStringLiteral("POST"), kEndpoint)) {
            // The parsed document and its root are used unchecked, so this helper is for requests
            // whose bodies are known to be well formed.
            const auto document = ZTXMLDocument::fromData(request.body);
            const QString method = document->rootElement()
                                       ->stringValueOfAttributeNamed(QStringLiteral("method"))
                                       .value_or(QString());
            const auto page =
                document->stringValueOfFirstNodeOnXPath(QStringLiteral("request/page"));
            const auto project =
                document->stringValueOfFirstNodeOnXPath(QStringLiteral("request/project_id"));
            // Gives strings such as "project.list p1" and "task.list 6 p1". A time_entry.create
            // shows its bare method name, because its project_id lies one level deeper, under
            // time_entry.
            calls.append(method + (project ? QLatin1Char(' ') + *project : QString())
                + (page ? QLatin1String(" p") + *page : QString()));
        }
        return calls;
    }

    // Reads the most recent request, so it must be called straight after the post in question.
    // "(absent)" keeps a missing element apart from one that is present but empty.
    QString postedEntry(const QString &element) const
    {
        const auto document = ZTXMLDocument::fromData(server.lastRequest().body);
        return document
            ->stringValueOfFirstNodeOnXPath(QLatin1String("request/time_entry/") + element)
            .value_or(QStringLiteral("(absent)"));
    }

    FakeFreshBooks freshBooks {server};
    std::shared_ptr<ZTFreshBooksIntegration> account =
        ZTIntegration::create<ZTFreshBooksIntegration>();
};

} // namespace

TEST_F(ZTFreshBooksTest, LoadsProjectsWithTheirTasksOverHTTPS)
{
    // Logging has to be on before the load, since the skipped nodes are checked below through the
    // lines they leave in the log file.
    ZTDebugLog::setEnabled(true);
    // The setting is switched off on purpose: the load is expected to work just the same.
    account->setSSLEnabled(false);
    const auto projects = account->loadRemoteProjects();
    // The nameless project is skipped, the one without tasks dropped.
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Website & Shop [6]"), QStringLiteral("  Research [6/2]"),
            QStringLiteral("  Design [6/3]"), QStringLiteral("Support [9]"),
            QStringLiteral("  Phone support [9/4]")}));
    for (const auto &project : projects) {
        EXPECT_EQ(project->integration(), account);
        for (const auto &child : project->subprojects())
            EXPECT_EQ(child->parentProject(), project);
    }
    // Project 8 costs a request although it is missing from the tree, because its lack of tasks
    // shows only once they are asked for. The nameless project is skipped before that and costs
    // none.
    EXPECT_EQ(calls(),
        (QStringList {QStringLiteral("project.list p1"), QStringLiteral("task.list 6 p1"),
            QStringLiteral("task.list 8 p1"), QStringLiteral("task.list 9 p1")}));

    const ZTFakeRequest request = server.lastRequest();
    EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/xml"));
    EXPECT_EQ(request.basicCredentials()->first, kToken);
    EXPECT_TRUE(ZTLogFileText().contains(QLatin1String("Missing name or ID in <project")));
    EXPECT_TRUE(ZTLogFileText().contains(QLatin1String("Missing name or ID in <task")));
    // The token must stay out of the log even with debug logging on.
    EXPECT_FALSE(ZTLogFileText().contains(kToken));
}

TEST_F(ZTFreshBooksTest, PagesEndAtTheLastPageTheListNamesOrWhenNothingNewComes)
{
    // Every project has a task, so each listed project cost one task request.
    const ZTFakeResponse oneTask = ZTFakeResponse::xml(
        reply("ok", "<tasks><task><task_id>1</task_id><name>Work</name></task></tasks>"));
    // Without a task a project would be dropped and the totals would not add up. The inserts also
    // replace the default fixtures of projects 6 and 9.
    for (int id = 1; id <= 203; ++id)
        freshBooks.tasks.insert(QString::number(id), oneTask);
    struct Case {
        const char *what;
        std::function<ZTFakeResponse(int page)> pages;
        int projects;
        int projectRequests;
    };
    // In the first case page 3 starts at 1 + 2 * 100 = 201 and brings ids 201 to 203, making 3 +
    // 203 = 206 requests. In the second, page 2 repeats ids 1 to 100, which ends the list after 2
    // + 100 = 102 requests.
    const Case cases[] = {
        {"100 + 100 + 3 in three pages",
            [](int page) { return projectPage(1 + (page - 1) * 100, page < 3 ? 100 : 3, 3); }, 203,
            3},
        // A server that ignores "page" gives the same page again.
        {"page ignored", [](int) { return projectPage(1, 100, 0); }, 100, 2},
    };
    for (const Case &c : cases) {
        freshBooks.projects = c.pages;
        // The server counts over the whole test, so each case measures the difference from here.
        const qsizetype before = server.requestCount();
        const auto projects = account->loadRemoteProjects();
        ASSERT_EQ(projects.size(), c.projects) << c.what;
        // Counting distinct ids catches a list that has the right length but holds one project
        // twice in place of another.
        QSet<QString> ids;
        for (const auto &project : projects)
            ids.insert(project->projectID());
        EXPECT_EQ(ids.size(), c.projects) << c.what << ": a project listed twice";
        EXPECT_EQ(server.requestCount() - before, c.projectRequests + c.projects) << c.what;
    }
}

// Lists go one request after another: a page of projects, then all the tasks of
// each of its projects in turn, then the next page of projects.
TEST_F(ZTFreshBooksTest, EachPageOfProjectsHasItsTasksLoadedBeforeTheNextPage)
{
    const ZTFakeResponse oneTask = ZTFakeResponse::xml(
        reply("ok", "<tasks><task><task_id>1</task_id><name>Work</name></task></tasks>"));
    for (int id = 1; id <= 103; ++id)
        freshBooks.tasks.insert(QString::number(id), oneTask);
    freshBooks.projects = [](int page) {
        return projectPage(1 + (page - 1) * 100, page == 1 ? 100 : 3, 2);
    };
    ASSERT_EQ(account->loadRemoteProjects().size(), 103);
    // The expected order is page 1, tasks of 1 to 100, page 2, tasks of 101 to 103: 105 calls in
    // all. Fetching both project pages first would give the same projects but fail here.
    QStringList expected;
    for (int id = 1; id <= 103; ++id) {
        if (id == 1 || id == 101)
            expected.append(QStringLiteral("project.list p%1").arg(id == 1 ? 1 : 2));
        expected.append(QStringLiteral("task.list %1 p1").arg(id));
    }
    EXPECT_EQ(calls(), expected);
}

TEST_F(ZTFreshBooksTest, TaskPagesFollowTheSameRules)
{
    // Pages of tasks of project 9.
    const auto taskPage = [](int firstID, int count, int pages) {
        return listPage("task", firstID, count, pages);
    };
    struct Case {
        const char *what;
        std::function<ZTFakeResponse(int page)> pages;
        qsizetype tasks;
        int taskRequests;
    };
    // A page with fewer than 100 items ends the list, as does reaching the named page count. A
    // page that brings no new id ends it too, even when the count promises more: with a count of
    // 50 and the same 100 tasks each time, loading stops after 2 requests instead of 50.
    const Case cases[] = {
        {"a short page ends the list", [&](int) { return taskPage(1, 99, 0); }, 99, 1},
        {"a full page asks for the next",
            [&](int page) { return taskPage(1 + (page - 1) * 100, page == 1 ? 100 : 0, 0); }, 100,
            2},
        {"the page count ends a full last page",
            [&](int page) { return taskPage(1 + (page - 1) * 100, 100, 2); }, 200, 2},
        {"the same page under a page count of 50", [&](int) { return taskPage(1, 100, 50); }, 100,
            2},
        {"the same page without a page count", [&](int) { return taskPage(1, 100, 0); }, 100, 2},
    };
    freshBooks.projects = [](int) { return projectPage(9, 1, 1); };
    for (const Case &c : cases) {
        // Takes over the endpoint from the fixture's handler, whose task replies do not depend on
        // the page. It refers to the current case, so it is registered anew in each round.
        server.on(QStringLiteral("POST"), kEndpoint, [&](const ZTFakeRequest &request) {
            const auto document = ZTXMLDocument::fromData(request.body);
            const auto page =
                document->stringValueOfFirstNodeOnXPath(QStringLiteral("request/page"));
            const auto method =
                document->stringValueOfFirstNodeOnXPath(QStringLiteral("request/@method"));
            return method == QLatin1String("task.list") ? c.pages(page.value_or(QString()).toInt())
                                                        : projectPage(9, 1, 1);
        });
        const qsizetype before = server.requestCount();
        const auto projects = account->loadRemoteProjects();
        ASSERT_EQ(projects.size(), 1) << c.what;
        EXPECT_EQ(projects.first()->subprojects().size(), c.tasks) << c.what;
        // One request for the single project page, plus those for its tasks.
        EXPECT_EQ(server.requestCount() - before, 1 + c.taskRequests) << c.what;
    }
}

TEST_F(ZTFreshBooksTest, PostsATimeEntryWithTheRunsHoursAndEscapedNotes)
{
    {
        // German writes a decimal comma, so this shows that the hours go out as "1.5" and not
        // "1,5". The block limits the locale to this one post.
        const ZTGermanLocaleScope german;
        account->postTime(*task(5400, QStringLiteral("Fixed <login> & %@ \u00fc")));
    }
    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"), kEndpoint);
    EXPECT_EQ(request.basicCredentials()->first, kToken);
    EXPECT_EQ(request.header(QStringLiteral("Accept")), QStringLiteral("application/xml"));
    // The whole body is compared, which fixes the element order, the escaping and the placeholder
    // at once: 5400 seconds become 1.5 hours, and "%@" becomes 01:30:00.
    EXPECT_EQ(QString::fromUtf8(request.body).trimmed(),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                       "<request method=\"time_entry.create\"><time_entry>"
                       "<project_id>6</project_id><task_id>2</task_id><hours>1.5</hours>"
                       "<notes>Fixed &lt;login&gt; &amp; 01:30:00 \u00fc</notes>"
                       "</time_entry></request>"));

    struct Case {
        quint64 seconds;
        std::optional<QString> text;
        std::optional<QString> taskID;
        QString hours;
        QString notes;
        QString taskElement;
    };
    // Whole hours keep one decimal, so 7200 seconds give "2.0". Other values carry 15 significant
    // digits: 1200 / 3600 gives 0.333333333333333 and 60 / 3600 gives 0.0166666666666667. Each
    // "%@" in a text is replaced, not just the first, and a missing text gives empty notes.
    const Case cases[] = {
        {7200, std::nullopt, QStringLiteral("2"), QStringLiteral("2.0"), QString(),
            QStringLiteral("2")},
        {0, QStringLiteral("%@ and %@"), QStringLiteral("2"), QStringLiteral("0.0"),
            QStringLiteral("00:00:00 and 00:00:00"), QStringLiteral("2")},
        {1200, QStringLiteral("Call"), QStringLiteral("2"), QStringLiteral("0.333333333333333"),
            QStringLiteral("Call"), QStringLiteral("2")},
        // A project without tasks: the element is there, empty.
        {60, QStringLiteral("Plan"), std::nullopt, QStringLiteral("0.0166666666666667"),
            QStringLiteral("Plan"), QString()},
    };
    for (const Case &c : cases) {
        account->postTime(*task(c.seconds, c.text, c.taskID));
        EXPECT_EQ(postedEntry(QStringLiteral("hours")), c.hours) << c.seconds;
        EXPECT_EQ(postedEntry(QStringLiteral("notes")), c.notes) << c.seconds;
        EXPECT_EQ(postedEntry(QStringLiteral("task_id")), c.taskElement) << c.seconds;
    }
}

TEST_F(ZTFreshBooksTest, APostIsTakenOnlyWithItsConfirmationAndARefusedOneIsNot)
{
    const auto node = task(5400, QStringLiteral("Review"));
    // A text in response/error decides for a refusal, even beside an entry id or under a 503. An
    // <error> that is the root element is not at that path, so its text is not shown. The status
    // attribute does not decide: "fail" with an empty error still counts as taken. The setter
    // passed below puts each reply in place through freshBooks.created.
    expectPostOutcomes(
        *account, *node,
        {
            {"the documented reply",
                ZTFakeResponse::fixture(QStringLiteral("FreshBooks/created.xml")), ZTNoError},
            // Any document without an error text took the time.
            {"no entry id", ZTFakeResponse::xml(reply("ok", "")), ZTNoError},
            {"an empty success", ZTFakeResponse::text("", "application/xml"), ZTUnconfirmed(kHost)},
            {"a success that is not XML", ZTFakeResponse::text("OK", "text/plain"),
                ZTUnconfirmed(kHost)},
            {"a refusal under 200",
                ZTFakeResponse::fixture(QStringLiteral("FreshBooks/failed.xml")),
                QStringLiteral("Project not found.")},
            {"a failure without an error text", ZTFakeResponse::xml(reply("fail", "<error/>")),
                ZTNoError},
            {"an error beside an entry id",
                ZTFakeResponse::xml(reply(
                    "ok", "<time_entry_id>1</time_entry_id><error>Hours are locked.</error>")),
                QStringLiteral("Hours are locked.")},
            // Refusing the service's document would send the entry twice; taking it would
            // trust a reply that its status contradicts: the entry may be there.
            {"an entry id under an error status",
                ZTFakeResponse::xml(reply("ok", "<time_entry_id>1</time_entry_id>"), 500),
                ZTConfirmedWithError(kHost)},
            {"another document under an error status",
                ZTFakeResponse::xml("<error>Internal error</error>", 500), ZTGenericError},
            {"another document", ZTFakeResponse::xml("<ok/>"), ZTUnconfirmed(kHost)},
            {"a wrong token",
                ZTFakeResponse::text("<html>Authentication failed</html>", "text/html", 401),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
            {"the service's text under an error status", refused("Too many requests", 503),
                QStringLiteral("Too many requests")},
        },
        [&](const ZTFakeResponse &reply) { freshBooks.created = reply; }, QStringLiteral("POST"),
        kEndpoint);
}

TEST_F(ZTFreshBooksTest, FailedLoadsThrowAndReturnNothing)
{
    // Unlike a post, a load needs the status attribute: an empty project list without it is a
    // failure. The deeply nested reply must end as an ordinary failure too. The setter's inner
    // function copies the reply, because it is called after the setter has returned.
    expectLoadOutcomes(*account,
        {
            {"a wrong token",
                ZTFakeResponse::text("<html>Authentication failed</html>", "text/html", 401),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
            // A refusal is no empty list, which would drop every project.
            {"a refusal under 200", refused("Your account is suspended."),
                QStringLiteral("Your account is suspended.")},
            {"a list without a status", ZTFakeResponse::xml("<response><projects/></response>"),
                ZTGenericError},
            {"another document", ZTFakeResponse::xml("<html><body/></html>"), ZTGenericError},
            {"a list with an error status", ZTFakeResponse::xml(reply("ok", "<projects/>"), 500),
                ZTGenericError},
            {"the service's text under an error status", refused("Down for maintenance", 503),
                QStringLiteral("Down for maintenance")},
            {"a reply nested 100,000 deep", ZTFakeResponse::xml(ZTDeepXml(100000, "response")),
                ZTGenericError},
        },
        [&](const ZTFakeResponse &reply) { freshBooks.projects = [reply](int) { return reply; }; });

    // A project's task list fails the whole load the same way.
    freshBooks.projects = [](int) {
        // Puts the fixture back, since the table above leaves its last reply in
        // freshBooks.projects.
        return ZTFakeResponse::fixture(QStringLiteral("FreshBooks/projects.xml"));
    };
    // Project 9 is the last to be asked for, so the tasks of 6 and 8 have loaded by then. They are
    // given up as well, and no partial tree is returned.
    freshBooks.tasks.insert(QStringLiteral("9"), refused("Project 9 is locked."));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }),
        QStringLiteral("Project 9 is locked."));

    // The temporary node lives until the call ends, so the raw pointer must not be kept beyond it.
    expectFailsWithoutAReply(*account, task(60, QStringLiteral("x")).get());
}

TEST_F(ZTFreshBooksTest, ARefusedSynchronizationKeepsTheTree)
{
    ZTIntegrationCenter::shared().addIntegration(account);
    synchronize(account);
    // The tree is kept as strings, so later changes to the nodes cannot alter what is compared.
    const QStringList loaded = tree(*account);
    // Two projects and three tasks. Without this check, two empty trees would pass the comparison
    // below.
    ASSERT_EQ(loaded.size(), 5);

    freshBooks.projects = [](int) { return refused("Your account is suspended."); };
    // The answer is queued before the synchronization that will show the alert.
    alerts.enqueueButton(0);
    synchronize(account);
    EXPECT_EQ(tree(*account), loaded);
    // A count of exactly one also shows that the first, successful synchronization raised no
    // alert.
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_EQ(
        alerts.shownAlerts().first().informativeText, QStringLiteral("Your account is suspended."));
}

TEST_F(ZTFreshBooksTest, AnAccountOfItsOwnWithATokenAndMandatorySSL)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.freshbooks"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("FreshBooks"));
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_EQ(account->setupFieldAttributes(QStringLiteral("address")).placeholder,
        QStringLiteral("yourcompany.freshbooks.com"));
    EXPECT_EQ(account->setupView()->forms().size(), 2) << "no form of its own";
    // The stored class name is spelled out here, so renaming the class or its prefix makes the
    // test fail.
    EXPECT_EQ(expectStoredFormRoundTrip(*account).value(ZTIntegrationClassDefaultsKey),
        QStringLiteral("Vek.ZTFreshBooksIntegration"));
}

TEST_F(ZTFreshBooksTest, ARoadFromANewAccountToPostedTime)
{
    // The path leads to task 4 of project 9 in the fixtures, and 2 * 3600 + 30 * 60 = 9000 seconds
    // are 2.5 hours. A failure stops the test here, before the last request is looked up.
    ASSERT_TRUE(
        postAlongTheRoad(account, {QStringLiteral("Support"), QStringLiteral("Phone support")},
            2 * 3600 + 30 * 60, QStringLiteral("Rebooted the router & <fixed> it"), kToken));
    // Lists and posts share the endpoint, so the entry is the last of these requests. Its notes
    // are read from the parsed document and therefore appear unescaped.
    const auto requests = server.requests(QStringLiteral("POST"), kEndpoint);
    const auto document = ZTXMLDocument::fromData(requests.last().body);
    EXPECT_EQ(document->stringValueOfFirstNodeOnXPath(QStringLiteral("request/@method")),
        QStringLiteral("time_entry.create"));
    EXPECT_EQ(document->stringValueOfFirstNodeOnXPath(QStringLiteral("request/time_entry/notes")),
        QStringLiteral("Rebooted the router & <fixed> it"));
    EXPECT_EQ(document->stringValueOfFirstNodeOnXPath(QStringLiteral("request/time_entry/hours")),
        QStringLiteral("2.5"));
    EXPECT_EQ(document->stringValueOfFirstNodeOnXPath(QStringLiteral("request/time_entry/task_id")),
        QStringLiteral("4"));
}

} // namespace ZTFreshBooksIntegrationTestFile
} // namespace
