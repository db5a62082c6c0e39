/*
 * Runs a WorkflowMax account against a fake of the service and checks what it loads, what it posts
 * and how it takes refusals. The fake puts its handlers on the fixture's server, checks the keys
 * of a request before it answers, and reads its replies from public members, so a test changes a
 * reply by assigning a member between calls. A load goes from the staff list (e-mail to staff ID)
 * to that member's jobs and then to one request per job; a post needs the same staff ID first. The
 * e-mail, the API key and the account key must be set before either, which the fixture's
 * constructor does.
 */
#include "../../ZTTestIntegrations.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTUsernameAPITokenAuthentication.h"
#include "core/integrations/address_based/WorkflowMax/ZTWorkflowMaxIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTGermanLocale.h"
#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestPrinters.h"
#include "support/ZTTestTimeZone.h"
#include "support/ZTXMLFields.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTXMLDocument.h"

#include <QMap>
#include <QTimeZone>

#include <mutex>

namespace {
namespace ZTWorkflowMaxIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("api.workflowmax.com");
const QString kEmail = QStringLiteral("anna@example.com");
// The "&", "=" and "+" must be escaped in the query. Sent raw, the "&" would split it into the
// names apiKey, key and accountKey, a list that answer() refuses.
const QString kAPIKey = QStringLiteral("4F2A&key=+\u00e9");
// The blank, the slash and the accented letter have to survive the query, because answer()
// compares the whole value.
const QString kAccountKey = QStringLiteral("ORG-1 key/\u00e9");
const QString kOtherAccountKey = QStringLiteral("ORG-2");

// Compared as a list, so the order counts too: a timesheet with a missing, an extra or a swapped
// element is refused.
const QStringList kTimesheetElements {QStringLiteral("Job"), QStringLiteral("Staff"),
    QStringLiteral("Task"), QStringLiteral("Date"), QStringLiteral("Minutes"),
    QStringLiteral("Note")};

// Builds the service's error document. The description goes into the XML as it stands, so a text
// with "<" or "&" would have to be escaped by the caller; the status is 200 unless a test asks for
// another.
ZTFakeResponse refusal(
    const QByteArray &description = "Invalid API Key or Account Key", int status = 200)
{
    return ZTFakeResponse::xml("<Response><Status>ERROR</Status><ErrorDescription>" + description
            + "</ErrorDescription></Response>",
        status);
}

// The service as the account uses it: no Authorization, the API key and an account key
// it knows in every query; each organisation has its own staff list (Anna is 13 in the
// first, 99 in the second); a timesheet is the six fields for a staff member of the
// organisation. Refusals come as an "ERROR" status with a 200, as the service sends them.
class FakeWorkflowMax {
public:
    // The handlers capture this object's address, so it must stay in place for as long as the
    // server can call them. They read the reply members when a request arrives, which is why an
    // assignment made after construction still takes effect.
    explicit FakeWorkflowMax(ZTFakeServer &server)
    {
        server.on(QStringLiteral("GET"), QStringLiteral("/staff.api/list"),
            [this](const ZTFakeRequest &request) {
                // The false means that the query may hold the two keys and nothing more.
                return answer(request, false, [&](const QString &organisation) {
                    // The second organisation gives the same e-mail another staff ID, so an ID
                    // kept from the first one would show up as a refused timesheet.
                    if (organisation == kOtherAccountKey)
                        return ZTFakeResponse::xml(
                            "<Response><Status>OK</Status><StaffList><Staff><ID>99</ID>"
                            "<Email>anna@example.com</Email></Staff></StaffList></Response>");
                    return staff;
                });
            });
        // Jobs are served for staff member 13 alone. The tests that act as 11 or 99 post time and
        // do not load.
        server.on(QStringLiteral("GET"), QStringLiteral("/job.api/staff/13"),
            [this](const ZTFakeRequest &request) {
                return answer(request, true, [&](const QString &) { return jobs; });
            });
        // One route per job. The handler copies the job's ID because the loop variable is gone by
        // the time a request comes in.
        for (const QString &job :
            {QStringLiteral("J1"), QStringLiteral("J2"), QStringLiteral("J3")})
            server.on(QStringLiteral("GET"), QStringLiteral("/job.api/get/") + job,
                [this, job](const ZTFakeRequest &request) {
                    return answer(request, true, [&](const QString &) {
                        const std::lock_guard lock(m_mutex);
                        // A job without an entry gets its own file, J2 for example
                        // WorkflowMax/job-J2.xml, so clearing the map brings the normal replies
                        // back.
                        return jobReplies.value(job,
                            ZTFakeResponse::fixture(
                                QStringLiteral("WorkflowMax/job-%1.xml").arg(job)));
                    });
                });
        server.on(QStringLiteral("POST"), QStringLiteral("/time.api/add"),
            [this](const ZTFakeRequest &request) {
                return answer(request, false, [&](const QString &organisation) {
                    // The staff IDs a timesheet may name, separated by blanks: "13 11" splits into
                    // 13 (Anna) and 11 (Bob) for the first organisation, and the second knows 99
                    // alone.
                    const QString staffMember = organisation == kOtherAccountKey
                        ? QStringLiteral("99")
                        : QStringLiteral("13 11");
                    // A timesheet in the wrong shape gets an "Invalid timesheet" refusal instead
                    // of a failed expectation in the handler, so the test sees it as a failed
                    // post. The canned reply in "added" is reached only after these checks.
                    if (request.header(QStringLiteral("Content-Type"))
                            != QLatin1String("application/xml")
                        || ZTXMLFieldNames(request.body, QStringLiteral("Timesheet"))
                            != kTimesheetElements
                        || !staffMember.split(QLatin1Char(' '))
                                .contains(
                                    ZTXMLField(request.body, QStringLiteral("Timesheet/Staff"))))
                        return refusal("Invalid timesheet");
                    return added;
                });
            });
    }

    // These three are the replies of a working service until a test assigns others. "staff"
    // answers for the first organisation alone.
    ZTFakeResponse staff = ZTFakeResponse::fixture(QStringLiteral("WorkflowMax/staff.xml"));
    ZTFakeResponse jobs = ZTFakeResponse::fixture(QStringLiteral("WorkflowMax/jobs.xml"));
    ZTFakeResponse added = ZTFakeResponse::fixture(QStringLiteral("WorkflowMax/added.xml"));
    // Replies that replace a job's file, by job ID.
    QMap<QString, ZTFakeResponse> jobReplies;

private:
    // The organisation the keys name, or the service's refusal.
    static ZTFakeResponse answer(const ZTFakeRequest &request, bool incomplete,
        const std::function<ZTFakeResponse(const QString &)> &reply)
    {
        // A missing account key gives an empty optional. It equals neither known key, so the check
        // below refuses the request before the value is dereferenced.
        const auto organisation = request.queryValue(QStringLiteral("accountKey"));
        QStringList names;
        // Keeps the part before the first "=" of each item, in the order sent:
        // "apiKey=a&accountKey=b" gives apiKey, accountKey.
        for (const QString &item : request.query.split(QLatin1Char('&')))
            names.append(item.section(QLatin1Char('='), 0, 0));
        // The names are compared as a list, so a repeated, a surplus or a reordered parameter is
        // refused as well. Requests about jobs must add "complete" at the end.
        const QStringList expected = incomplete
            ? QStringList {QStringLiteral("apiKey"), QStringLiteral("accountKey"),
                QStringLiteral("complete")}
            : QStringList {QStringLiteral("apiKey"), QStringLiteral("accountKey")};
        // One mismatch is enough for the refusal, and all of them give the same text under a 200.
        // A test therefore sees a wrong key and a badly built query as the same error.
        if (request.header(QStringLiteral("Authorization")) || names != expected
            || request.queryValue(QStringLiteral("apiKey")) != kAPIKey
            || (organisation != kAccountKey && organisation != kOtherAccountKey)
            || (incomplete
                && request.queryValue(QStringLiteral("complete")) != QLatin1String("false")))
            return refusal();
        return reply(*organisation);
    }

    // Held by the job handlers while they look up jobReplies and build the default reply.
    std::mutex m_mutex;
};

} // namespace

// Offers the same fake as a service that can be installed by name. The instructions spell out the
// credentials that answer() and the staff list accept, so they are built from the same constants.
ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("WorkflowMax"),
    .host = kHost,
    .instructions = QStringLiteral("Email: ") + kEmail + QStringLiteral(", API token: ") + kAPIKey
        + QStringLiteral(", account key: ") + kAccountKey,
    .install = [](ZTFakeServer &server) {
        // Static, because the handlers keep the fake's address after the lambda has returned. A
        // second install destroys the earlier fake and builds a new one with the default replies.
        static std::optional<FakeWorkflowMax> workflowMax;
        workflowMax.emplace(server);
    }})

namespace {

// The tree as the tests print it: tasks are indented by two blanks, and the last bracket is the ID
// added to the name. The first job's own name is "[J1] Website [Acme]", with the client in it. J2
// is missing although the load asks for it.
const QStringList kTree {QStringLiteral("[J1] Website [Acme] [J1]"),
    QStringLiteral("  Design [J1/T1]"), QStringLiteral("  Build [J1/T2]"),
    QStringLiteral("[J3] Intranet & Wiki [J3]"), QStringLiteral("  Planning [J3/T5]")};

// The fixture: a complete account in front of the fake. The server comes from the base class, so
// it exists before the members below are built with it.
class ZTWorkflowMaxTest : public ZTServiceTestCase {
protected:
    ZTWorkflowMaxTest()
    {
        // Sends requests for the service's host to the fake server. It has to happen before the
        // first load or post.
        server.route(kHost);
        fillInUsernameAndToken(*account, QString(), kEmail, kAPIKey);
        account->setValueForKey(QStringLiteral("accountKey"), kAccountKey);
    }

    // A node of job J1 that carries the time and text to post. Without a task ID it stands for the
    // job itself.
    ZTIntegrationProjectPtr task(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &taskID = QStringLiteral("T1"))
    {
        return trackedNode(
            account, QStringLiteral("Design"), QStringLiteral("J1"), taskID, seconds, text);
    }

    // The field of the timesheet the service received last.
    QString posted(const QString &element) const
    {
        // Reads the last request, so it has to be called right after the post. A staff lookup made
        // on the way comes before the timesheet and does not disturb it.
        return ZTXMLField(server.lastRequest().body, QLatin1String("Timesheet/") + element);
    }

    // Counts all staff lookups since the test began. A count that stays the same after a call
    // means that the remembered staff ID was used.
    qsizetype staffRequests() const
    {
        return server.requests(QStringLiteral("GET"), QStringLiteral("/staff.api/list")).size();
    }

    // Built from the base class's server. It also stays alive through the whole test, as the
    // handlers point to it.
    FakeWorkflowMax workflowMax {server};
    std::shared_ptr<ZTWorkflowMaxIntegration> account =
        ZTIntegration::create<ZTWorkflowMaxIntegration>();
};

} // namespace

TEST_F(ZTWorkflowMaxTest, LoadsTheStaffMembersJobsWithTheirClientsAndTasks)
{
    // The skipped job is looked for in the log below, so debug logging has to be on before the
    // load.
    ZTDebugLog::setEnabled(true);
    account->setSSLEnabled(false);
    const auto jobs = account->loadRemoteProjects();
    // The e-mail matches whatever its case; a job without tasks or a name is left out.
    EXPECT_EQ(tree(jobs), kTree);
    // Nodes must point back to their account and their job, as a post starts from the node alone
    // and needs the IDs above it.
    for (const auto &job : jobs)
        for (const auto &task : job->subprojects()) {
            EXPECT_EQ(task->integration(), account);
            EXPECT_EQ(task->parentProject(), job);
        }

    // The exact list fixes the order as well: the staff list gives 13, the job list gives the
    // three IDs, and then the jobs are read one by one. J2 is asked for, since only its reply can
    // show that it has nothing to offer.
    QStringList paths;
    for (const ZTFakeRequest &request : server.requests())
        paths.append(request.path);
    EXPECT_EQ(paths,
        (QStringList {QStringLiteral("/staff.api/list"), QStringLiteral("/job.api/staff/13"),
            QStringLiteral("/job.api/get/J1"), QStringLiteral("/job.api/get/J2"),
            QStringLiteral("/job.api/get/J3")}));
    // The job that was left out must leave a trace, while the API key, which is part of every
    // query, must not.
    const QString log = ZTLogFileText();
    EXPECT_TRUE(log.contains(QLatin1String("Missing name or ID in <Job")));
    EXPECT_FALSE(log.contains(kAPIKey));
}

// The staff ID is remembered together with the e-mail and the keys it was found with. The counts
// climb from 1 to 4 as one of these changes, and stay put when none does.
TEST_F(ZTWorkflowMaxTest, TheStaffMemberIsLookedUpOnceForTheSameKeysAndEmail)
{
    account->loadRemoteProjects();
    account->postTime(*task(60, QStringLiteral("x")));
    EXPECT_EQ(posted(QStringLiteral("Staff")), QStringLiteral("13"));
    account->loadRemoteProjects();
    // Load, post and load again: one lookup served all three.
    EXPECT_EQ(staffRequests(), 1);

    // Another e-mail is another staff member of the organisation.
    account->authentication()->setValueForKey(
        QStringLiteral("username"), QStringLiteral("BOB@example.com"));
    account->postTime(*task(60, QStringLiteral("x")));
    EXPECT_EQ(staffRequests(), 2);
    EXPECT_EQ(posted(QStringLiteral("Staff")), QStringLiteral("11"));

    // Another account key is another organisation, whose staff are numbered apart.
    account->authentication()->setValueForKey(QStringLiteral("username"), kEmail);
    account->postTime(*task(60, QStringLiteral("x")));
    // Going back to Anna asks again. The account keeps its latest lookup, not one for each e-mail
    // it has used.
    EXPECT_EQ(staffRequests(), 3);
    account->setValueForKey(QStringLiteral("accountKey"), kOtherAccountKey);
    account->postTime(*task(60, QStringLiteral("x")));
    EXPECT_EQ(staffRequests(), 4);
    // The remembered 13 would have been refused here, since this organisation accepts 99 alone.
    EXPECT_EQ(posted(QStringLiteral("Staff")), QStringLiteral("99"));
    EXPECT_EQ(server.lastRequest().queryValue(QStringLiteral("accountKey")), kOtherAccountKey);

    // A second account of the same organisation is its own staff member.
    const auto bob = ZTIntegration::create<ZTWorkflowMaxIntegration>();
    // A lookup shared between accounts by their keys would give Anna's 13 here, as both use the
    // same API key and account key.
    fillInUsernameAndToken(*bob, QString(), QStringLiteral("bob@example.com"), kAPIKey);
    bob->setValueForKey(QStringLiteral("accountKey"), kAccountKey);
    bob->postTime(*trackedNode(
        bob, QStringLiteral("Design"), QStringLiteral("J1"), QStringLiteral("T1"), 60, QString()));
    EXPECT_EQ(posted(QStringLiteral("Staff")), QStringLiteral("11"));
}

TEST_F(ZTWorkflowMaxTest, PostsATimesheetInWireFormatOnTheLocalDate)
{
    // The test stops here if the German locale is missing, since the post would otherwise not be
    // tried under it.
    ASSERT_TRUE(ZTMakeGermanLocaleAvailable());
    // In March Auckland is 13 hours ahead of UTC, so 22:05 on 3 March is 11:05 on 4 March there.
    // The timesheet must say 20170304; a date taken in UTC would say 20170303.
    const ZTTestTimeZone auckland("Pacific/Auckland");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(22, 5, 9), QTimeZone("UTC")));
    {
        // In force during the post alone. Numbers, the date and the duration in the note must come
        // out the same as without it.
        const ZTGermanLocaleScope german;
        // 5400 seconds are 90 minutes, and the "%@" in the text becomes the duration 01:30:00.
        account->postTime(*task(5400, QStringLiteral("Fixed <login> & %@ \u00fc")));
    }

    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/time.api/add"));
    // The keys travel in the query; the fake would refuse a request with this header.
    EXPECT_EQ(request.header(QStringLiteral("Authorization")), std::nullopt);
    EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/xml"));
    // The whole document is compared, so the order of the elements and the escaping of "<", ">"
    // and "&" are fixed here. Blank space around it is allowed.
    EXPECT_EQ(QString::fromUtf8(request.body).trimmed(),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Timesheet>"
                       "<Job>J1</Job><Staff>13</Staff><Task>T1</Task><Date>20170304</Date>"
                       "<Minutes>90</Minutes>"
                       "<Note>Fixed &lt;login&gt; &amp; 01:30:00 \u00fc</Note></Timesheet>"));
}

// Posts a row at a time and reads the timesheet back from the request. The note is compared after
// the XML is read, so markup in the text must return unchanged.
TEST_F(ZTWorkflowMaxTest, TheFieldsOfARun)
{
    struct Case {
        const char *what;
        quint64 seconds;
        std::optional<QString> text;
        std::optional<QString> taskID;
        QString minutes;
        QString note;
    };
    // Minutes are cut, not rounded: 59 seconds give 0, 119 give 1, and 3725 give 62 with 5 seconds
    // dropped. The note's "%@" keeps the full seconds. A run of 0 minutes is still sent.
    const Case cases[] = {
        {"under a minute", 59, std::nullopt, QStringLiteral("T1"), QStringLiteral("0"), QString()},
        {"minutes rounded down", 119, QStringLiteral("%@ and %@"), QStringLiteral("T1"),
            QStringLiteral("1"), QStringLiteral("00:01:59 and 00:01:59")},
        {"markup and escapes", 3725, QStringLiteral("<&>%+\u00e9"), QStringLiteral("T2"),
            QStringLiteral("62"), QStringLiteral("<&>%+\u00e9")},
        {"a job", 0, QString(), std::nullopt, QStringLiteral("0"), QString()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(
            ZTThrownFailureReason([&] { account->postTime(*task(c.seconds, c.text, c.taskID)); }),
            ZTNoError)
            << c.what;
        EXPECT_EQ(posted(QStringLiteral("Minutes")), c.minutes) << c.what;
        EXPECT_EQ(posted(QStringLiteral("Note")), c.note) << c.what;
        // A job's own node sends the Task element too, but empty; the fake refuses a timesheet
        // that lacks one of the six.
        EXPECT_EQ(posted(QStringLiteral("Task")), c.taskID.value_or(QString())) << c.what;
        EXPECT_EQ(posted(QStringLiteral("Job")), QStringLiteral("J1")) << c.what;
    }
}

TEST_F(ZTWorkflowMaxTest, APostIsTakenUnlessItsStatusIsERROR)
{
    // Each row holds a name, the service's reply and the outcome the post must end with. An
    // unconfirmed outcome differs from a refusal in that the time may already be booked, so
    // posting it again could book it twice.
    const QList<ZTReplyCase> cases = {
        // No document: the service may hold the timesheet all the same.
        {"a success without a document", ZTFakeResponse::text("", "text/plain", 200),
            ZTUnconfirmed(kHost)},
        {"a web page under 200", ZTFakeResponse::text("<html>Sign in</html>", "text/html", 200),
            ZTUnconfirmed(kHost)},
        {"ERROR with a description", refusal("Job J1 is closed"),
            QStringLiteral("Job J1 is closed")},
        {"ERROR without a description",
            ZTFakeResponse::xml("<Response><Status>ERROR</Status></Response>"), ZTGenericError},
        // The service's word, though its status says otherwise: taken where it names the
        // time it made, and never offered again where it does not.
        {"OK with the time's id under an error status",
            ZTFakeResponse::fixture(QStringLiteral("WorkflowMax/added.xml"), 500), ZTNoError},
        {"OK under an error status",
            ZTFakeResponse::xml("<Response><Status>OK</Status></Response>", 500),
            ZTConfirmedWithError(kHost)},
        {"ERROR under an error status", refusal("Job J1 is closed", 500),
            QStringLiteral("Job J1 is closed")},
        {"a server error page",
            ZTFakeResponse::text("<html>Internal error</html>", "text/html", 500), ZTGenericError},
        {"a gateway page", ZTFakeResponse::text("<html>Bad gateway</html>", "text/html", 502),
            QStringLiteral("A gateway got no valid answer from the server %1.").arg(kHost)},
    };
    const auto node = task(5400, QStringLiteral("Review"));
    account->postTime(*node); // the staff member is known from here on
    // Counted after the staff lookup, so that the total at the end consists of timesheets alone:
    // one for each row of both lists.
    const qsizetype before = server.requestCount();
    // Each reply becomes the fake's answer to a valid timesheet before the node is posted.
    expectPostOutcomes(
        *account, *node, cases, [&](const ZTFakeResponse &reply) { workflowMax.added = reply; },
        QStringLiteral("POST"), QStringLiteral("/time.api/add"));
    // Taken: the time goes with these (the posting workflow resets it).
    const QList<ZTReplyCase> taken {
        {"OK", ZTFakeResponse::fixture(QStringLiteral("WorkflowMax/added.xml")), ZTNoError},
        // Only "ERROR", exactly so, fails a post.
        {"another status", ZTFakeResponse::xml("<Response><Status>Saved</Status></Response>"),
            ZTNoError},
        {"an error in lower case",
            ZTFakeResponse::xml("<Response><Status>error</Status></Response>"), ZTNoError},
        {"no status", ZTFakeResponse::xml("<Response/>"), ZTNoError},
    };
    expectPostsTaken(
        taken, [&](const ZTFakeResponse &reply) { workflowMax.added = reply; },
        [&] { account->postTimeTo(*node); });
    // Nothing but the entries: what the account looked up first is kept.
    EXPECT_EQ(server.requestCount() - before, cases.size() + taken.size());
    // Posting itself leaves the node's time alone, after failures and successes alike.
    EXPECT_EQ(node->time(), 5400u);
}

// Describes to the shared posting checks how this service confirms and refuses a timesheet. The
// path names nodes of kTree without the ID that the printed tree adds, and the amount sent is read
// from Minutes.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("WorkflowMax"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTWorkflowMaxIntegration>();
            // The same credentials as in the fixture, as the fake checks them on this account's
            // requests too.
            fixture.fillInUsernameAndToken(*account, QString(), kEmail, kAPIKey);
            account->setValueForKey(QStringLiteral("accountKey"), kAccountKey);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("[J1] Website [Acme]"), QStringLiteral("Design")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/time.api/add"),
    .rule = QStringLiteral(
        "Refused when \"Response/Status\" is exactly \"ERROR\", or the status is an error "
        "without an XML document; any other XML document but a web page is taken under a 2xx "
        "or, naming the time, under any status (without it: uncertain); another 2xx is "
        "uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("WorkflowMax/added.xml")),
    .refusals = {{refusal("Job J1 is closed"), QStringLiteral("Job J1 is closed")}},
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::xml("<Response><Status>OK</Status></Response>"),
    .sentAmount = ZTPostingFakes::amountIn({QStringLiteral("Minutes")})})

TEST_F(ZTWorkflowMaxTest, AnErrorAnywhereInTheChainFailsTheWholeLoad)
{
    // Undoes whatever a group below changes: the replies, the credentials and the account key. All
    // groups share one account, so a wrong key left behind would make the next group fail for the
    // wrong reason.
    const auto restore = [&] {
        workflowMax.jobs = ZTFakeResponse::fixture(QStringLiteral("WorkflowMax/jobs.xml"));
        workflowMax.jobReplies.clear();
        fillInUsernameAndToken(*account, QString(), kEmail, kAPIKey);
        account->setValueForKey(QStringLiteral("accountKey"), kAccountKey);
    };
    // The path to a task in the tree loaded before the failures, handed to the helper with each
    // group.
    const QStringList design {QStringLiteral("[J1] Website [Acme]"), QStringLiteral("Design")};
    // What the user typed; the service's reply does not matter.
    const auto setting = [&](const QString &key, const QString &value) {
        // The key and the value are copied, because the returned function is called after the
        // parameters of "setting" are gone.
        return [&, key, value](const ZTFakeResponse &) {
            account->authentication()->setValueForKey(key, value);
        };
    };
    // The row's reply stays empty, as the fake itself refuses the wrong key with its default text.
    expectFailedLoadsKeepTheTree(account, design,
        {{"a wrong API key", {}, QStringLiteral("Invalid API Key or Account Key")}},
        setting(QStringLiteral("APIToken"), QStringLiteral("wrong")), restore);
    // The staff list arrives without an error here; the account fails because no entry has this
    // e-mail.
    expectFailedLoadsKeepTheTree(account, design,
        {{"nobody with the e-mail", {},
            QStringLiteral("Can't find a user with email carl@example.com.")}},
        setting(QStringLiteral("username"), QStringLiteral("carl@example.com")), restore);
    expectFailedLoadsKeepTheTree(
        account, design,
        {{"no account key", {},
            QStringLiteral("There is no account key set up for this Workflow Max account.")}},
        [&](const ZTFakeResponse &) {
            account->setValueForKey(QStringLiteral("accountKey"), QString());
        },
        restore);
    // Failures in the job list, after the staff member was found. An ID is a part of the path in
    // the request for a job, so "A/7" would read as two steps. One such job fails the whole load,
    // although J1 beside it is fine.
    expectFailedLoadsKeepTheTree(
        account, design,
        {
            {"an error listing the jobs", refusal("Staff member is inactive"),
                QStringLiteral("Staff member is inactive")},
            {"an error without a description, under an error status",
                ZTFakeResponse::xml("<Response><Status>ERROR</Status></Response>", 400),
                ZTNoConnection},
            {"a job whose id holds a slash",
                ZTFakeResponse::xml("<Response><Status>OK</Status><Jobs>"
                                    "<Job><ID>J1</ID><Name>Fine</Name></Job>"
                                    "<Job><ID>A/7</ID><Name>Web</Name></Job>"
                                    "</Jobs></Response>"),
                QStringLiteral("Cannot load tasks for job [A/7] Web because its ID contains a "
                               "slash ('/'). The slash character prevents Vek from pulling tasks "
                               "for this job. You need to change the ID of this job in order to "
                               "include this job in Vek.")},
        },
        [&](const ZTFakeResponse &reply) { workflowMax.jobs = reply; }, restore);
    // J1 has been read by the time J2 is refused; what was read so far must not replace the tree.
    expectFailedLoadsKeepTheTree(
        account, design,
        {{"an error reading the second job", refusal("Job is locked"),
            QStringLiteral("Job is locked")}},
        [&](const ZTFakeResponse &reply) {
            workflowMax.jobReplies.insert(QStringLiteral("J2"), reply);
        },
        restore);
    // The document breaks off inside the job, so there is no reason to show and the general
    // connection error is expected.
    expectFailedLoadsKeepTheTree(
        account, design,
        {{"the third job unreadable", ZTFakeResponse::xml("<Response><Job>"), ZTNoConnection}},
        [&](const ZTFakeResponse &reply) {
            workflowMax.jobReplies.insert(QStringLiteral("J3"), reply);
        },
        restore);
    EXPECT_EQ(tree(*account), kTree);
    account->setValueForKey(QStringLiteral("accountKey"), QString());

    // Without an account key nothing is sent.
    const qsizetype before = server.requestCount();
    // The missing account key is noticed before the staff lookup, which is why the request count
    // stays the same.
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*task(60, QString())); }),
        QStringLiteral("There is no account key set up for this Workflow Max account."));
    EXPECT_EQ(server.requestCount(), before);

    // Put back first, or the call below would fail for the missing key and never get as far as a
    // server that does not reply.
    account->setValueForKey(QStringLiteral("accountKey"), kAccountKey);
    expectFailsWithoutAReply(*account, task(60, QStringLiteral("x")).get());
}

TEST_F(ZTWorkflowMaxTest, AnAccountAtTheServicesHostOverHTTPSWithItsAccountKey)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.workflowmax"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("WorkflowMax"));
    EXPECT_EQ(account->address(), kHost);
    EXPECT_EQ(account->usernameAPITokenAuthentication()->usernameLabel(), QStringLiteral("Email"));
    // Switching SSL off has no effect: the scheme stays https, and the field is hidden from the
    // form.
    account->setSSLEnabled(false);
    EXPECT_EQ(account->URLScheme(), QStringLiteral("https"));
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    const auto forms = account->setupView()->forms();
    // Stops here unless there are three forms, since the lines below read the third. That one
    // belongs to the service and shows the account's own settings.
    ASSERT_EQ(forms.size(), 3);
    EXPECT_EQ(forms.at(2).name, QStringLiteral("WorkflowMax"));
    EXPECT_EQ(forms.at(2).settings, account->settings());

    const QVariantMap stored = expectStoredFormRoundTrip(*account);
    // The account key is stored with the account's settings, so it must come back from the stored
    // form.
    EXPECT_EQ(stored.value(ZTWorkflowMaxAccountKeyKey), kAccountKey);
}

TEST_F(ZTWorkflowMaxTest, ARoadFromANewAccountToPostedTime)
{
    // Set before the clock, because the date and time below name no zone and are read as local
    // time.
    const ZTTestTimeZone utc("UTC");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(14, 5, 9)));
    // 2 hours and 30 minutes are 9000 seconds, which the timesheet must show as 150 minutes. The
    // project's name and the note both hold a "&".
    ASSERT_TRUE(postAlongTheRoad(account,
        {QStringLiteral("[J3] Intranet & Wiki"), QStringLiteral("Planning")}, 2 * 3600 + 30 * 60,
        QStringLiteral("Wrote the plan & sent it"), kAPIKey));

    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/time.api/add"));
    // J3 and T5 come from the node found by name and 13 from the staff lookup, so this one
    // document ties the whole chain together.
    EXPECT_EQ(QString::fromUtf8(request.body).trimmed(),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Timesheet>"
                       "<Job>J3</Job><Staff>13</Staff><Task>T5</Task><Date>20170303</Date>"
                       "<Minutes>150</Minutes><Note>Wrote the plan &amp; sent it</Note>"
                       "</Timesheet>"));
}

} // namespace ZTWorkflowMaxIntegrationTestFile
} // namespace
