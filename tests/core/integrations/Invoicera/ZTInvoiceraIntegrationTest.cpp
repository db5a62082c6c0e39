/*
 * Checks that an Invoicera account builds its tree from active projects and tasks, and posts time
 * logs to tasks. All requests go to one endpoint as a form field holding an XML document, so the
 * fake service reads that document and picks its reply by the method named in it. Tests replace
 * the fake's project, task or time log reply, then load or post and compare the tree, the sent
 * text or the thrown reason. The day of a time log comes from ZTClock and the time zone, which
 * tests that compare dates must set first.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/address_based/Invoicera/ZTInvoiceraIntegration.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestPrinters.h"
#include "support/ZTTestTimeZone.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTXMLDocument.h"

namespace {
namespace ZTInvoiceraIntegrationTestFile {

namespace {

// The address entered in the account. Requests go to ZTInvoiceraIntegration::APIHost instead,
// which is why that host is the one routed and named in failures.
const QString kAddress = QStringLiteral("acme.invoicera.com");
// Travels as the Basic user name, not in the form, and holds characters that form encoding would
// change.
const QString kToken = QStringLiteral("T0k3n&+=%");
const QString kEndpoint = QStringLiteral("/app/api/xml/1.1/");

// An error document in the service's shape, by default under status 200. The message goes in as it
// is, so it must not hold "&" or "<".
ZTFakeResponse failure(const QByteArray &message, int status = 200)
{
    return ZTFakeResponse::xml(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><response><error><message>" + message
            + "</message></error></response>",
        status);
}

// Names of the child elements in document order, or an empty list when nothing is at the path.
// Comparing the result with a list checks names, order and number at once.
QStringList childNames(const ZTXMLDocument &document, const QString &path)
{
    QStringList names;
    for (const ZTXMLNode &child : document.nodesForXPath(path + QLatin1String("/*")))
        names.append(child.name());
    return names;
}

// The service as the account uses it: one address for every method, the token as
// the Basic user name, a form whose one field "xml_request" holds the request
// document, arguments in the documented order, and today's date on a time log.
class FakeInvoicera {
public:
    explicit FakeInvoicera(ZTFakeServer &server)
    {
        // All methods share this path, so one handler serves them and respond() tells them apart.
        server.on(QStringLiteral("POST"), kEndpoint,
            [this](const ZTFakeRequest &request) { return respond(request); });
    }

    // These replies are read at each request, so a test can replace them between calls.
    ZTFakeResponse projects = ZTFakeResponse::fixture(QStringLiteral("Invoicera/projects.xml"));
    // Keyed by the task ID asked for. Replacing a single entry makes one task fail while the
    // others still load.
    QMap<QString, ZTFakeResponse> tasks {
        {QStringLiteral("101"), ZTFakeResponse::fixture(QStringLiteral("Invoicera/task-101.xml"))},
        {QStringLiteral("102"), ZTFakeResponse::fixture(QStringLiteral("Invoicera/task-102.xml"))},
        {QStringLiteral("103"), ZTFakeResponse::fixture(QStringLiteral("Invoicera/task-103.xml"))},
        {QStringLiteral("105"), ZTFakeResponse::fixture(QStringLiteral("Invoicera/task-105.xml"))}};
    ZTFakeResponse created = ZTFakeResponse::fixture(QStringLiteral("Invoicera/timelog.xml"));

private:
    // Checks in the order token, form, method, so a wrong token gets 401 even when the document is
    // wrong too.
    ZTFakeResponse respond(const ZTFakeRequest &request) const
    {
        const auto credentials = request.basicCredentials();
        // Only the user name is compared; the password does not matter here.
        if (!credentials || credentials->first != kToken)
            return ZTFakeResponse::fixture(QStringLiteral("Invoicera/error.xml"), 401);
        const auto field = request.formValue(QStringLiteral("xml_request"));
        // A missing field and unreadable XML both end as an empty optional, which the next check
        // turns away before the root element is read.
        const auto document = field ? ZTXMLDocument::fromString(*field) : std::nullopt;
        if (request.header(QStringLiteral("Content-Type"))
                != QLatin1String("application/x-www-form-urlencoded")
            || !document || document->rootElement()->name() != QLatin1String("request"))
            return failure("Invalid XML request.");
        const QString method = document->rootElement()
                                   ->stringValueOfAttributeNamed(QStringLiteral("method"))
                                   .value_or(QString());
        // Gives an empty string for a missing node as well as for an empty one. The presence of a
        // node is therefore checked with childNames, not with this.
        const auto value = [&](const QString &path) {
            return document->stringValueOfFirstNodeOnXPath(QLatin1String("request/") + path)
                .value_or(QString());
        };
        // The filter must hold exactly these three nodes in this order. Of their values only the
        // status is checked here; page and page size are compared in the byte-for-byte test.
        if (method == QLatin1String("listProject")
            && childNames(*document, QStringLiteral("request/filter"))
                == QStringList {QStringLiteral("project_status"), QStringLiteral("page"),
                    QStringLiteral("per_page_record")}
            && value(QStringLiteral("filter/project_status")) == QLatin1String("Active"))
            return projects;
        // An ID without an entry gets an error document under 200, as the service's own errors do
        // here.
        if (method == QLatin1String("getTask")
            && childNames(*document, QStringLiteral("request"))
                == QStringList {QStringLiteral("task_id")})
            return tasks.value(value(QStringLiteral("task_id")), failure("Task not found."));
        // "billed" and "status" must be there even though the account sends them empty. The date
        // is worked out when the request arrives, from the same ZTClock that a test can fix.
        if (method == QLatin1String("createTimeLog")
            && childNames(*document, QStringLiteral("request"))
                == QStringList {QStringLiteral("project_id"), QStringLiteral("task_id"),
                    QStringLiteral("work_date"), QStringLiteral("hours_worked"),
                    QStringLiteral("notes"), QStringLiteral("billed"), QStringLiteral("status")}
            && value(QStringLiteral("work_date"))
                == ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyy-MM-dd")))
            return created;
        // Also reached by a known method whose nodes or values are wrong, so a badly built request
        // shows up as a failed load or an unconfirmed post.
        return failure("Invalid request " + method.toUtf8());
    }
};

} // namespace

// The host is where requests arrive, while the instructions give the address a user types in; the
// two differ for this service.
ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Invoicera"),
    .host = ZTInvoiceraIntegration::APIHost,
    .instructions = QStringLiteral("Address: ") + kAddress + QStringLiteral(", API token: ")
        + kToken,
    .install = [](ZTFakeServer &server) {
        // Outlives the call because the server's handler points to the fake; each install replaces
        // the one before.
        static std::optional<FakeInvoicera> invoicera;
        invoicera.emplace(server);
    }})

ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Invoicera"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTInvoiceraIntegration>();
            fixture.fillInAPIToken(*account, kAddress, kToken);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website & Shop"), QStringLiteral("Design")},
    .method = QStringLiteral("POST"),
    .requestPath = kEndpoint,
    // Every method goes to the one address.
    .carriesEntry =
        [](const ZTFakeRequest &request) {
            // Path and HTTP method are the same for loading and posting, so only the document's
            // method attribute marks a time log. Without a readable document or that attribute the
            // comparison is false.
            const auto field = request.formValue(QStringLiteral("xml_request"));
            const auto document = field ? ZTXMLDocument::fromString(*field) : std::nullopt;
            return document
                && document->stringValueOfFirstNodeOnXPath(QStringLiteral("request/@method"))
                == QLatin1String("createTimeLog");
        },
    .rule = QStringLiteral("Taken when the reply has a \"response/timelog_id\" node, whatever "
                           "the status; without it an error status is refused, another 2xx "
                           "uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("Invoicera/timelog.xml")),
    .refusals = {{failure("Task is closed.", 422), QStringLiteral("Task is closed.")}},
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::xml("<response><timelog_id/></response>"),
    .sentAmount = ZTPostingFakes::amountIn({QStringLiteral("hours_worked")})})

namespace {

// Each test has its own fake and an account with address and token filled in; nothing is loaded
// until the test asks.
class ZTInvoiceraTest : public ZTServiceTestCase {
protected:
    ZTInvoiceraTest()
    {
        server.route(ZTInvoiceraIntegration::APIHost);
        fillInAPIToken(*account, kAddress, kToken);
    }

    // By default a node for task 101 of project 31. Passing no task ID, or an empty one, makes it
    // stand for a project.
    ZTIntegrationProjectPtr task(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &taskID = QStringLiteral("101"))
    {
        return trackedNode(
            account, QStringLiteral("Design"), QStringLiteral("31"), taskID, seconds, text);
    }

    // What the last request's document holds at the path.
    QString posted(const QString &path) const
    {
        // Undoes the form encoding and then the XML, so tests compare what the service would read.
        // "(no document)" and "(absent)" tell an unreadable request from a missing node.
        const auto field = server.lastRequest().formValue(QStringLiteral("xml_request"));
        const auto document = field ? ZTXMLDocument::fromString(*field) : std::nullopt;
        return document ? document->stringValueOfFirstNodeOnXPath(QLatin1String("request/") + path)
                              .value_or(QStringLiteral("(absent)"))
                        : QStringLiteral("(no document)");
    }

    FakeInvoicera invoicera {server};
    std::shared_ptr<ZTInvoiceraIntegration> account =
        ZTIntegration::create<ZTInvoiceraIntegration>();
};

} // namespace

TEST_F(ZTInvoiceraTest, LoadsActiveProjectsWithTheirActiveTasks)
{
    // Turned on so that the check for the token in the log below covers debug output as well.
    ZTDebugLog::setEnabled(true);
    const auto projects = account->loadRemoteProjects();
    // The nameless project is skipped; inactive tasks ("active" too) and projects left
    // without tasks are not listed.
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Website & Shop [31]"), QStringLiteral("  Design [31/101]"),
            QStringLiteral("  Review [31/103]")}));
    // Each node must lead back to its account, and each task to the project that holds it.
    for (const auto &project : projects) {
        EXPECT_EQ(project->integration(), account);
        for (const auto &child : project->subprojects())
            EXPECT_EQ(child->parentProject(), project);
    }
    const auto requests = server.requests(QStringLiteral("POST"), kEndpoint);
    // One list and four tasks: 101, 102, 103 and 105. Tasks 102 and 105 are asked for too, though
    // they do not reach the tree. The assertion also guards first() below.
    ASSERT_EQ(requests.size(), 5) << "the list, then one per task id";
    EXPECT_EQ(requests.first().basicCredentials()->first, kToken);
    EXPECT_TRUE(ZTLogFileText().contains(QLatin1String("Missing name or ID in <project")));
    // The token goes out with each request but must not be written to the log.
    EXPECT_FALSE(ZTLogFileText().contains(kToken));
}

// Each body is the service's own text, byte for byte.
TEST_F(ZTInvoiceraTest, EveryRequestIsTheServicesFormByteForByte)
{
    // 09:00 UTC is 10:00 in Berlin, so both zones agree on 3 March here; the next test covers the
    // case where they do not.
    const ZTTestTimeZone berlin("Europe/Berlin");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(9, 0), QTimeZone("UTC")));
    // Loading comes first so that the recorded requests hold the list, the tasks and then the time
    // log, in the order compared below.
    account->loadRemoteProjects();
    account->postTime(*task(5400, QStringLiteral("Fixed the login in %@")));

    // Quotes, spaces and the "=" signs of the declaration go out unescaped. The first "=" ends the
    // field's name, so the later ones still belong to the value.
    const QString declaration = QStringLiteral("xml_request=<?xml version=\"1.0\" "
                                               "encoding=\"utf-8\"?>");
    const auto getTask = [&](const char *taskID) -> QString {
        return declaration + QLatin1String("<request method=\"getTask\"><task_id>") + taskID
            + QLatin1String("</task_id></request>");
    };
    QStringList bodies;
    for (const ZTFakeRequest &request : server.requests(QStringLiteral("POST"), kEndpoint)) {
        bodies.append(QString::fromUtf8(request.body));
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")),
            QStringLiteral("application/x-www-form-urlencoded"));
    }
    // Comparing the whole list also fixes the order of the requests and shows that nothing else
    // was sent.
    EXPECT_EQ(bodies,
        (QStringList {declaration
                + QLatin1String("<request method=\"listProject\"><filter>"
                                "<project_status>Active</project_status><page>1</page>"
                                "<per_page_record>100</per_page_record></filter></request>"),
            getTask("101"), getTask("102"), getTask("103"), getTask("105"),
            declaration
                + QLatin1String("<request method=\"createTimeLog\"><project_id>31</project_id>"
                                "<task_id>101</task_id><work_date>2017-03-03</work_date>"
                                "<hours_worked>1.50</hours_worked>"
                                "<notes>Fixed the login in 01:30:00</notes>"
                                "<billed></billed><status></status></request>")}));
}

// What would break the document or the form is escaped, and the service reads the
// note as typed: "&", "<" and ">" for the XML, then what a form reader takes apart.
TEST_F(ZTInvoiceraTest, PostsATimeLogOfTodayWhateverTheUsersLocale)
{
    const ZTTestTimeZone berlin("Europe/Berlin");
    // 23:30 UTC on 3 March is 00:30 on 4 March in Berlin, so the log must carry 2017-03-04. A date
    // taken in UTC would be a day early.
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(23, 30), QTimeZone("UTC")));
    {
        // Covers only the first post, whose hours must read 1.50 and not 1,50.
        const ZTGermanLocaleScope german;
        account->postTime(*task(5400, QStringLiteral("Fixed <login> & a+b 100% %@")));
    }
    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"), kEndpoint);
    // Escaped in two steps: "<" becomes "&lt;" for the XML, and its "&" then becomes "%26" for the
    // form, giving "%26lt;". "+" and "%" need only the second step. Done the other way round, the
    // "&" of the XML escapes would split the form field.
    EXPECT_EQ(QString::fromUtf8(request.body),
        QStringLiteral("xml_request=<?xml version=\"1.0\" encoding=\"utf-8\"?><request "
                       "method=\"createTimeLog\"><project_id>31</project_id><task_id>101</task_id>"
                       "<work_date>2017-03-04</work_date><hours_worked>1.50</hours_worked>"
                       "<notes>Fixed %26lt;login%26gt; %26amp; a%2Bb 100%25 01:30:00</notes>"
                       "<billed></billed><status></status></request>"));
    // Reading the same request back takes both steps off again and returns the typed text, with
    // "%@" replaced by the duration.
    EXPECT_EQ(posted(QStringLiteral("notes")), QStringLiteral("Fixed <login> & a+b 100% 01:30:00"));
    EXPECT_EQ(posted(QStringLiteral("work_date")), QStringLiteral("2017-03-04"));

    struct Case {
        quint64 seconds;
        std::optional<QString> text;
        QString hours;
        QString notes;
    };
    // Hours are rounded to two decimals: 100 seconds are 0.0278 and sent as 0.03, 60 seconds are
    // 0.0167 and sent as 0.02. "%@" is replaced wherever it stands, so twice in the second case.
    // The last text already looks escaped and must arrive as typed, not decoded once too often.
    const Case cases[] = {
        {0, std::nullopt, QStringLiteral("0.00"), QString()},
        {100, QStringLiteral("%@ & %@"), QStringLiteral("0.03"),
            QStringLiteral("00:01:40 & 00:01:40")},
        {7200, QStringLiteral("a=b&c"), QStringLiteral("2.00"), QStringLiteral("a=b&c")},
        {60, QStringLiteral("&amp; %26 <![CDATA[x]]>"), QStringLiteral("0.02"),
            QStringLiteral("&amp; %26 <![CDATA[x]]>")},
    };
    for (const Case &c : cases) {
        account->postTime(*task(c.seconds, c.text));
        EXPECT_EQ(posted(QStringLiteral("hours_worked")), c.hours) << c.seconds;
        EXPECT_EQ(posted(QStringLiteral("notes")), c.notes) << c.seconds;
    }
}

// The time log ID is looked for first and settles the matter under 200 and 500 alike. Without it a
// 2xx is unconfirmed, 401 gives the account's own advice and 503 shows the text from the reply.
TEST_F(ZTInvoiceraTest, APostIsTakenOnlyWithItsConfirmationAndARefusedOneIsNot)
{
    const auto node = task(5400, QStringLiteral("Review"));
    expectPostOutcomes(
        *account, *node,
        {
            {"the time log", ZTFakeResponse::fixture(QStringLiteral("Invoicera/timelog.xml")),
                ZTNoError},
            // A 2xx took the time: trying again would log it twice.
            {"no time log id", ZTFakeResponse::xml("<response status=\"200\"/>"),
                ZTUnconfirmed(ZTInvoiceraIntegration::APIHost)},
            {"an empty success", ZTFakeResponse::text("", "application/xml"),
                ZTUnconfirmed(ZTInvoiceraIntegration::APIHost)},
            // The reply's own error text is only logged: without the id the log may be there.
            {"an error under 200", failure("Task is closed."),
                ZTUnconfirmed(ZTInvoiceraIntegration::APIHost)},
            {"a wrong token", ZTFakeResponse::fixture(QStringLiteral("Invoicera/error.xml"), 401),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
            // The log is there whatever the status says: trying again would log it twice.
            {"a time log under an error status",
                ZTFakeResponse::fixture(QStringLiteral("Invoicera/timelog.xml"), 500), ZTNoError},
            {"the service's text under an error status", failure("Service unavailable", 503),
                QStringLiteral("Service unavailable")},
        },
        [&](const ZTFakeResponse &reply) { invoicera.created = reply; }, QStringLiteral("POST"),
        kEndpoint);
    // None of these outcomes changes the time tracked on the node.
    EXPECT_EQ(node->time(), 5400u);
}

// A missing task ID and an empty one both mean a project and must be refused alike.
TEST_F(ZTInvoiceraTest, AProjectIsRefusedBeforeAnythingIsSent)
{
    // A project takes no time log; trying again would change nothing.
    for (const std::optional<QString> &taskID :
        {std::optional<QString>(), std::optional(QString())}) {
        // The server is passed along so the check can see that no request reached it.
        ZTExpectCannotPost(*account, *task(60, QStringLiteral("x"), taskID), server,
            QStringLiteral("Time can only be posted to a task."));
    }
}

namespace {

// Replies to listProject that must fail the load, shared by the test of loading and the test of
// synchronizing. Unlike a time log, a complete list under status 500 is refused. An error document
// under 200 shows its own text here, while for a post it leaves the outcome unconfirmed.
QList<ZTReplyCase> projectListingFailures()
{
    return {
        {"a wrong token", ZTFakeResponse::fixture(QStringLiteral("Invoicera/error.xml"), 401),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        // Not an empty list, which would drop every project.
        {"an error document under 200", failure("API access is disabled."),
            QStringLiteral("API access is disabled.")},
        {"a reply without projects", ZTFakeResponse::xml("<response status=\"200\"/>"),
            ZTGenericError},
        {"another document", ZTFakeResponse::xml("<html><body/></html>"), ZTGenericError},
        {"a list under an error status",
            ZTFakeResponse::fixture(QStringLiteral("Invoicera/projects.xml"), 500), ZTGenericError},
    };
}

// One task of many fails the whole load.
QList<ZTReplyCase> taskFailures()
{
    return {
        {"no task", ZTFakeResponse::xml("<response status=\"200\"/>"),
            QStringLiteral("Failed to load details for task with ID 103.")},
        {"the service's text", failure("Task not found."), QStringLiteral("Task not found.")},
        {"a task without its status",
            ZTFakeResponse::xml("<response><task><task_name>Review</task_name></task></response>"),
            QStringLiteral("Invalid details for task with ID 103.")},
        {"a task without its name",
            ZTFakeResponse::xml("<response><task><status>Active</status></task></response>"),
            QStringLiteral("Invalid details for task with ID 103.")},
    };
}

} // namespace

TEST_F(ZTInvoiceraTest, FailedLoadsThrowAndReturnNothing)
{
    expectLoadOutcomes(*account, projectListingFailures(),
        [&](const ZTFakeResponse &reply) { invoicera.projects = reply; });
    // The cases above leave a failing list in place. Without the good one back, loading would stop
    // before it asked for a task.
    invoicera.projects = ZTFakeResponse::fixture(QStringLiteral("Invoicera/projects.xml"));
    // Insert replaces the entry for 103, so the other tasks still get their normal replies.
    expectLoadOutcomes(*account, taskFailures(),
        [&](const ZTFakeResponse &reply) { invoicera.tasks.insert(QStringLiteral("103"), reply); });
    // The temporary node lives until the end of this statement, so the raw pointer is valid for
    // the whole call.
    expectFailsWithoutAReply(*account, task(60, QStringLiteral("x")).get());
}

// After each failed synchronization the tree loaded before must still be there, rather than being
// emptied or half replaced.
TEST_F(ZTInvoiceraTest, ARefusedSynchronizationKeepsTheTree)
{
    // Leads to task 101, which loads well even while 103 fails; it must not be lost because of its
    // neighbour.
    const QStringList path {QStringLiteral("Website & Shop"), QStringLiteral("Design")};
    expectFailedSynchronizationsKeepTheTree(account, path, projectListingFailures(),
        [&](const ZTFakeResponse &reply) { invoicera.projects = reply; });
    // Needed again so that the failure comes from task 103 and not from the list.
    invoicera.projects = ZTFakeResponse::fixture(QStringLiteral("Invoicera/projects.xml"));
    expectFailedSynchronizationsKeepTheTree(account, path, taskFailures(),
        [&](const ZTFakeResponse &reply) { invoicera.tasks.insert(QStringLiteral("103"), reply); });
}

// Checks the account's identity, that it has no setting for the scheme, and that its stored form
// can be read back.
TEST_F(ZTInvoiceraTest, AnAccountOfItsOwnAtTheServicesAPIHost)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.invoicera"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("Invoicera"));
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_EQ(account->setupView()->forms().size(), 2) << "no form of its own";
    // The probe goes to the service's own site and not to the address entered in the account.
    EXPECT_EQ(account->connectivityProbeURL(), QUrl(QStringLiteral("https://www.invoicera.com/")));
    EXPECT_EQ(expectStoredFormRoundTrip(*account).value(ZTIntegrationClassDefaultsKey),
        QStringLiteral("Vek.ZTInvoiceraIntegration"));
}

TEST_F(ZTInvoiceraTest, ARoadFromANewAccountToPostedTime)
{
    // Goes to "Review", which is task 103, with 9000 seconds, posted as 2.50 hours.
    ASSERT_TRUE(
        postAlongTheRoad(account, {QStringLiteral("Website & Shop"), QStringLiteral("Review")},
            2 * 3600 + 30 * 60, QStringLiteral("Proofread & <fixed> 3+4"), kToken));
    // posted() reads the last request, so this first shows that the last one was the time log and
    // not a load.
    EXPECT_EQ(posted(QStringLiteral("@method")), QStringLiteral("createTimeLog"));
    EXPECT_EQ(posted(QStringLiteral("task_id")), QStringLiteral("103"));
    // "&", "<", ">" and "+" come back unchanged through both the XML and the form.
    EXPECT_EQ(posted(QStringLiteral("notes")), QStringLiteral("Proofread & <fixed> 3+4"));
    EXPECT_EQ(posted(QStringLiteral("hours_worked")), QStringLiteral("2.50"));
}

} // namespace ZTInvoiceraIntegrationTestFile
} // namespace
