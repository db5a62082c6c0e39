/*
 * Runs an Intervals account against a fake of the service and checks the chain of requests behind
 * a load, the time entry it posts and its handling of failures. A load asks for the projects, then
 * for each project's work types and tasks; tasks and posts also need the id of the person behind
 * the API token, which the account looks up once and stores. The fake derives that person from the
 * token and refuses queries or entries that do not fit. Tests replace its answers through its
 * public fields, while the fixture provides a filled-in account and a leaf to post to.
 */
#include "../../ZTTestIntegrations.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/address_based/Intervals/ZTIntervalsIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTGermanLocale.h"
#include "support/ZTGermanLocaleScope.h"
#include "support/ZTHostileFiles.h"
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
#include <thread>

namespace {
namespace ZTIntervalsIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("api.myintervals.com");
// The non-ASCII letter makes the token lookup in the fake fail if the account changes the token's
// characters on the way into the Basic header.
const QString kToken = QStringLiteral("d7e5a1b0c9\u00e9token");
// Stands for a different person in the fake, one without tasks, so a test can tell whose id the
// account used.
const QString kOtherToken = QStringLiteral("second-token");

// A posted entry must have these elements in this order and no others; the fake compares the whole
// list of names.
const QStringList kTimeElements {QStringLiteral("worktypeid"), QStringLiteral("personid"),
    QStringLiteral("date"), QStringLiteral("time"), QStringLiteral("billable"),
    QStringLiteral("description"), QStringLiteral("taskid")};

// The service as the account uses it: every request carries a known API token as
// the Basic user name; lists are asked for exactly as the account asks, tasks for
// the token's own person; a time entry is a "time" document of the seven fields,
// for that person.
class FakeIntervals {
public:
    // The handlers keep a pointer to this object, so it must not move and must outlive the
    // requests. Each of them goes through answer(), which settles the credentials before any query
    // or body is looked at.
    explicit FakeIntervals(ZTFakeServer &server)
    {
        server.on(QStringLiteral("GET"), QStringLiteral("/project/"),
            [this](const ZTFakeRequest &request) {
                return answer(request, [&](const QString &) {
                    // The query is compared as text, so the order of the parameters counts as
                    // well. Projects are asked for with "active=true", work types with "active=t".
                    if (request.query != QLatin1String("limit=999&active=true"))
                        return badRequest();
                    return projects;
                });
            });
        server.on(QStringLiteral("GET"), QStringLiteral("/projectworktype/"),
            [this](const ZTFakeRequest &request) {
                return answer(request, [&](const QString &) {
                    const QString project =
                        request.queryValue(QStringLiteral("projectid")).value_or(QString());
                    // The project id is taken from the request and put back into the expected
                    // text, which checks everything around it: for project 2 that is
                    // "limit=999&projectid=2&active=t". An empty id passes here and is refused by
                    // listOf().
                    if (request.query
                        != QLatin1String("limit=999&projectid=") + project
                            + QLatin1String("&active=t"))
                        return badRequest();
                    // Requests of a load and a post may overlap, so the replacement answers are
                    // read under the lock.
                    const std::lock_guard lock(m_mutex);
                    if (workTypeFailures.contains(project))
                        return workTypeFailures.value(project);
                    return listOf(QStringLiteral("worktypes"), project);
                });
            });
        server.on(
            QStringLiteral("GET"), QStringLiteral("/task/"), [this](const ZTFakeRequest &request) {
                return answer(request, [&](const QString &person) {
                    const QString project =
                        request.queryValue(QStringLiteral("projectid")).value_or(QString());
                    // The assignee must be the person of the token that came with the same
                    // request. An account that still used the id of a former token would get a 400
                    // here instead of a list.
                    if (request.query
                        != QLatin1String("limit=999&projectid=") + project
                            + QLatin1String("&assigneeid=") + person
                            + QLatin1String("&excludeclosed=t"))
                        return badRequest();
                    // The other person has no tasks.
                    if (person != QLatin1String("42"))
                        return ZTFakeResponse::xml("<intervals><task/></intervals>");
                    const std::lock_guard lock(m_mutex);
                    if (taskFailures.contains(project))
                        return taskFailures.value(project);
                    return listOf(QStringLiteral("tasks"), project);
                });
            });
        server.on(
            QStringLiteral("GET"), QStringLiteral("/me/"), [this](const ZTFakeRequest &request) {
                return answer(request, [&](const QString &person) {
                    // The person follows from the token alone, so a query on this path is an
                    // error.
                    if (!request.query.isEmpty())
                        return badRequest();
                    const std::lock_guard lock(m_mutex);
                    if (me)
                        return *me;
                    // Without a replacement the reply names the person of the request's token, 42
                    // or 77, so a change of token shows in the next lookup.
                    return ZTFakeResponse::xml("<intervals><me><item><id>" + person.toUtf8()
                        + "</id></item></me></intervals>");
                });
            });
        server.on(
            QStringLiteral("POST"), QStringLiteral("/time/"), [this](const ZTFakeRequest &request) {
                return answer(request, [&](const QString &person) {
                    if (request.header(QStringLiteral("Content-Type"))
                        != QLatin1String("application/xml"))
                        return badRequest();
                    // The person in the entry has to match the token too. An entry with the right
                    // fields but another person's id is refused with 400, which is how a stale id
                    // would show in a post.
                    if (ZTXMLFieldNames(request.body, QStringLiteral("time")) != kTimeElements
                        || ZTXMLField(request.body, QStringLiteral("time/personid")) != person)
                        return ZTFakeResponse::fixture(
                            QStringLiteral("Intervals/unauthorized.xml"), 400);
                    return added;
                });
            });
    }

    ZTFakeResponse projects = ZTFakeResponse::fixture(QStringLiteral("Intervals/projects.xml"));
    ZTFakeResponse added = ZTFakeResponse::fixture(QStringLiteral("Intervals/time.xml"), 201);
    // Set by a test: the answers that replace the normal ones.
    std::optional<ZTFakeResponse> me;
    // Both maps are keyed by project id. A project that is not in them gets its normal list, so a
    // test can let one link of the chain fail and leave the others working.
    QMap<QString, ZTFakeResponse> workTypeFailures;
    QMap<QString, ZTFakeResponse> taskFailures;

private:
    static ZTFakeResponse badRequest()
    {
        return ZTFakeResponse::xml("<intervals><error><message>Bad request</message></error>"
                                   "</intervals>",
            400);
    }

    // The id becomes part of a fixture's name, as in "Intervals/tasks-2.xml" for project 2. Only a
    // single digit is accepted; an empty or longer id gets the 400 reply.
    static ZTFakeResponse listOf(const QString &kind, const QString &project)
    {
        if (project.isEmpty() || project.size() > 1 || !project.at(0).isDigit())
            return badRequest();
        return ZTFakeResponse::fixture(QStringLiteral("Intervals/%1-%2.xml").arg(kind, project));
    }

    // The person the token stands for, or the refusal.
    static ZTFakeResponse answer(
        const ZTFakeRequest &request, const std::function<ZTFakeResponse(const QString &)> &reply)
    {
        const auto credentials = request.basicCredentials();
        const QMap<QString, QString> people {
            {kToken, QStringLiteral("42")}, {kOtherToken, QStringLiteral("77")}};
        // The credentials are tested for presence before they are read. The token travels as the
        // user name, and the password must be exactly one character long, whichever it is.
        if (!credentials || !people.contains(credentials->first) || credentials->second.size() != 1)
            return ZTFakeResponse::fixture(QStringLiteral("Intervals/unauthorized.xml"), 401);
        return reply(people.value(credentials->first));
    }

    // Guards the replacement answers "me", "workTypeFailures" and "taskFailures" while handlers
    // read them.
    mutable std::mutex m_mutex;
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Intervals"),
    .host = kHost,
    .instructions = QStringLiteral("API token: ") + kToken,
    .install = [](ZTFakeServer &server) {
        // The handlers go on using the fake after the lambda has returned, so it needs static
        // storage. Installing again replaces it in the same place.
        static std::optional<FakeIntervals> intervals;
        intervals.emplace(server);
    }})

namespace {

// The tree in the order of the service's reply, with project and task ids in the brackets. The
// three "Login" lines share 2/200, since a work type is kept apart from these ids. The stored form
// below is cut out of this list by position, so adding or removing a line here means adjusting
// those numbers: 0 to 2 are Website, 3 to 6 Mobile & Apps, 7 and 8 Research.
const QStringList kTree {QStringLiteral("Website [1]"), QStringLiteral("  Header (Design) [1/100]"),
    QStringLiteral("  Footer (Design) [1/101]"), QStringLiteral("Mobile & Apps [2]"),
    QStringLiteral("  Login [2/200]"), QStringLiteral("    Login (Development) [2/200]"),
    QStringLiteral("    Login (Meeting) [2/200]"), QStringLiteral("Research [3]"),
    QStringLiteral("  Survey [3/300]")};

// As the account keeps it: the top level sorted by name.
const QStringList kStoredTree = kTree.mid(3, 4) + kTree.mid(7) + kTree.mid(0, 3);

class ZTIntervalsTest : public ZTServiceTestCase {
protected:
    ZTIntervalsTest()
    {
        server.route(kHost);
        // No address is passed; the account brings the service's host with it, as the test of its
        // setup confirms. That host has to be routed to the server for requests to arrive.
        fillInAPIToken(*account, QString(), kToken);
    }

    ZTIntegrationProjectPtr leaf(quint64 seconds, const std::optional<QString> &text)
    {
        // The ids match "Login (Meeting)" in the loaded tree. The work type 21 is set separately,
        // as the additional id, because trackedNode() takes only the project and the task.
        auto node = trackedNode(account, QStringLiteral("Login (Meeting)"), QStringLiteral("2"),
            QStringLiteral("200"), seconds, text);
        node->setAdditionalID(QStringLiteral("21"));
        return node;
    }

    // The field of the time entry the service received last.
    QString posted(const QString &element) const
    {
        return ZTXMLField(server.lastRequest().body, QLatin1String("time/") + element);
    }

    qsizetype meRequests() const
    {
        // Counts the lookups since the test began, across every account that used the server, so a
        // reloaded account adds to the same number.
        return server.requests(QStringLiteral("GET"), QStringLiteral("/me/")).size();
    }

    // The fake is declared before the account and takes the server of the base class, which is
    // already built at that point.
    FakeIntervals intervals {server};
    std::shared_ptr<ZTIntervalsIntegration> account =
        ZTIntegration::create<ZTIntervalsIntegration>();
};

} // namespace

TEST_F(ZTIntervalsTest, LoadsProjectsWithTheUsersTasksDoneAsEachWorkType)
{
    ZTDebugLog::setEnabled(true);
    account->setSSLEnabled(false);
    const auto projects = account->loadRemoteProjects();
    // One work type: tasks are the leaves. Several: a leaf per type under each task.
    // None: bare tasks. A project without tasks or without a name is left out.
    EXPECT_EQ(tree(projects), kTree);
    for (const auto &project : projects)
        for (const auto &task : project->subprojects()) {
            EXPECT_EQ(task->integration(), account);
            EXPECT_EQ(task->parentProject(), project);
        }
    // Where a project has a single work type, the task itself carries its id. With several, the
    // task has none and each leaf below it has its own, such as 21 for the second leaf of "Login".
    EXPECT_EQ(projects.at(0)->subprojects().at(0)->additionalID(), QStringLiteral("10"));
    EXPECT_EQ(projects.at(1)->subprojects().at(0)->additionalID(), std::nullopt);
    EXPECT_EQ(projects.at(1)->subprojects().at(0)->subprojects().at(1)->additionalID(),
        QStringLiteral("21"));

    // Work types, the person (once), then tasks, project after project; https whatever
    // the switch says.
    QStringList order;
    // Requests without a project id leave a bare space at the end of the line. "/me/" comes right
    // before the first task list, the first request to need the person. Project 4 is asked for
    // both lists and yet is missing from kTree: it was dropped only after its tasks had been read.
    for (const ZTFakeRequest &request : server.requests())
        order.append(request.path + QLatin1Char(' ')
            + request.queryValue(QStringLiteral("projectid")).value_or(QString()));
    EXPECT_EQ(order,
        (QStringList {QStringLiteral("/project/ "), QStringLiteral("/projectworktype/ 1"),
            QStringLiteral("/me/ "), QStringLiteral("/task/ 1"),
            QStringLiteral("/projectworktype/ 2"), QStringLiteral("/task/ 2"),
            QStringLiteral("/projectworktype/ 3"), QStringLiteral("/task/ 3"),
            QStringLiteral("/projectworktype/ 4"), QStringLiteral("/task/ 4")}));
    const QString log = ZTLogFileText();
    EXPECT_TRUE(log.contains(QLatin1String("Missing name or ID in <item")));
    // Debug logging is on during the load, and still the token must not turn up in the log.
    EXPECT_FALSE(log.contains(kToken));
}

TEST_F(ZTIntervalsTest, ThePersonIsAskedForOnceAndAgainOnlyForAnotherToken)
{
    // The account has to belong to the center, because saving and reloading further down go
    // through it.
    ZTIntegrationCenter::shared().addIntegration(account);
    synchronize(account);
    synchronize(account);
    EXPECT_EQ(tree(*account), kStoredTree);
    // Two loads, one lookup: the second reuses the id that the first one got.
    EXPECT_EQ(meRequests(), 1);
    EXPECT_EQ(account->dictionaryRepresentation().value(ZTIntervalsCachedUserIDKey),
        QStringLiteral("42"));

    // The next start reads the person from the stored account.
    ZTIntegrationCenter::shared().save();
    ZTRelaunch();
    const auto accounts = ZTIntegrationCenter::shared().integrations();
    ASSERT_EQ(accounts.size(), 1);
    // The center hands out accounts by their base type. The cast also proves that the stored
    // record was rebuilt as an Intervals account.
    const auto reloaded = std::dynamic_pointer_cast<ZTIntervalsIntegration>(accounts.first());
    ASSERT_TRUE(reloaded);
    synchronize(reloaded);
    EXPECT_EQ(tree(*reloaded), kStoredTree);
    reloaded->postTime(*trackedNode(reloaded, QStringLiteral("Survey"), QStringLiteral("3"),
        QStringLiteral("300"), 60, QString()));
    // Still one in total, although a new object has loaded and posted since: it took the id 42
    // from its stored record.
    EXPECT_EQ(meRequests(), 1);
    EXPECT_EQ(posted(QStringLiteral("personid")), QStringLiteral("42"));

    // Another token is another person: the former one's id is neither stored nor sent.
    reloaded->authentication()->setValueForKey(QStringLiteral("APIToken"), kOtherToken);
    // Checked before any further request, so the old id must stop counting as soon as the token
    // changes, not when the new person has been looked up.
    EXPECT_FALSE(reloaded->dictionaryRepresentation().contains(ZTIntervalsCachedUserIDKey));
    // The load itself succeeds. Person 77 gets an empty task list for each project, and projects
    // without tasks are left out, which leaves nothing.
    EXPECT_EQ(reloaded->loadRemoteProjects().size(), 0) << "the other person has no tasks";
    EXPECT_EQ(meRequests(), 2);
    reloaded->postTime(*trackedNode(reloaded, QStringLiteral("Survey"), QStringLiteral("3"),
        QStringLiteral("300"), 60, QString()));
    EXPECT_EQ(posted(QStringLiteral("personid")), QStringLiteral("77"));
    // The post made no lookup of its own, as the load before it had already fetched the id 77.
    EXPECT_EQ(meRequests(), 2);
    EXPECT_EQ(reloaded->dictionaryRepresentation().value(ZTIntervalsCachedUserIDKey),
        QStringLiteral("77"));
}

TEST_F(ZTIntervalsTest, PostsATimeEntryInWireFormatOnTheLocalDate)
{
    // The test stops here if the German locale cannot be had, since the check of the decimal point
    // would then prove nothing.
    ASSERT_TRUE(ZTMakeGermanLocaleAvailable());
    // Late in the evening in UTC is the next day in Auckland.
    const ZTTestTimeZone auckland("Pacific/Auckland");
    // Auckland is 13 hours ahead of UTC at this time of year, so the fixed time is 11:05:09 on 4
    // March there. The entry must carry 2017-03-04, not the UTC date.
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(22, 5, 9), QTimeZone("UTC")));
    account->setSetting(ZTIntervalsIntegration::isBillable, true);
    {
        // Under a decimal comma the 5400 seconds must still be written as "1.50", with a point and
        // two places.
        const ZTGermanLocaleScope german;
        account->postTime(*leaf(5400, QStringLiteral("Fixed <login> & %@ \u00fc")));
    }

    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"), QStringLiteral("/time/"));
    EXPECT_EQ(request.target, QStringLiteral("/time/"));
    EXPECT_EQ(QString::fromUtf8(request.body).trimmed(),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><time>"
                       "<worktypeid>21</worktypeid><personid>42</personid>"
                       "<date>2017-03-04</date><time>1.50</time><billable>1</billable>"
                       "<description>Fixed &lt;login&gt; &amp; 01:30:00 \u00fc</description>"
                       "<taskid>200</taskid></time>"));
}

TEST_F(ZTIntervalsTest, TheFieldsOfARunOnEachKindOfNode)
{
    // Both ids are optional because a project has neither, a task without work types lacks the
    // second and a leaf has both.
    struct Case {
        const char *what;
        quint64 seconds;
        std::optional<QString> text;
        std::optional<QString> subprojectID;
        std::optional<QString> additionalID;
        QString hours;
        QString description;
    };
    // Hours are rounded to two places: 17 / 3600 is about 0.0047 and becomes "0.00", while 18 /
    // 3600 is 0.005 and becomes "0.01". A run without text sends an empty description; there is no
    // replacement text as in "No notes" of the Harvest account.
    const Case cases[] = {
        {"a leaf", 5400, QStringLiteral("Call"), QStringLiteral("200"), QStringLiteral("21"),
            QStringLiteral("1.50"), QStringLiteral("Call")},
        {"rounded down", 17, std::nullopt, QStringLiteral("200"), QStringLiteral("21"),
            QStringLiteral("0.00"), QString()},
        {"rounded up", 18, QStringLiteral("%@ and %@"), QStringLiteral("200"), QStringLiteral("21"),
            QStringLiteral("0.01"), QStringLiteral("00:00:18 and 00:00:18")},
        {"a task without work types", 3600, QStringLiteral("<&>%+\u00e9"), QStringLiteral("300"),
            std::nullopt, QStringLiteral("1.00"), QStringLiteral("<&>%+\u00e9")},
        {"a project", 0, QString(), std::nullopt, std::nullopt, QStringLiteral("0.00"), QString()},
    };
    for (const Case &c : cases) {
        auto node = trackedNode(account, QStringLiteral("Node"), QStringLiteral("2"),
            c.subprojectID, c.seconds, c.text);
        node->setAdditionalID(c.additionalID);
        // The failure check comes first: the fake refuses an entry that lacks one of the seven
        // elements, so the empty ids expected below belong to elements that were sent empty, not
        // left out.
        EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*node); }), ZTNoError) << c.what;
        EXPECT_EQ(posted(QStringLiteral("time")), c.hours) << c.what;
        EXPECT_EQ(posted(QStringLiteral("description")), c.description) << c.what;
        EXPECT_EQ(posted(QStringLiteral("taskid")), c.subprojectID.value_or(QString())) << c.what;
        EXPECT_EQ(posted(QStringLiteral("worktypeid")), c.additionalID.value_or(QString()))
            << c.what;
        // The account was never switched to billable in this test, so each entry carries the
        // default.
        EXPECT_EQ(posted(QStringLiteral("billable")), QStringLiteral("0")) << c.what;
    }
}

TEST_F(ZTIntervalsTest, APostIsTakenByAnyDocumentUnderASuccessAndRefusedByAnErrorStatus)
{
    const QList<ZTReplyCase> cases = {
        // No document: the service may hold the entry all the same.
        {"a success that is not XML", ZTFakeResponse::text("Created", "text/plain", 201),
            ZTUnconfirmed(kHost)},
        {"an error status with the service's text",
            ZTFakeResponse::fixture(QStringLiteral("Intervals/unauthorized.xml"), 400),
            QStringLiteral("Invalid API token")},
        {"a wrong token",
            ZTFakeResponse::fixture(QStringLiteral("Intervals/unauthorized.xml"), 401),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"a server error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTGenericError},
    };
    const auto node = leaf(5400, QStringLiteral("Review"));
    account->postTime(*node); // the person is known from here on
    // Taken after the first post, so that its lookup of the person is not counted. The four
    // failing and three accepted replies then have to add exactly seven requests; even the 401
    // must not lead to a new lookup.
    const qsizetype before = server.requestCount();
    expectPostOutcomes(
        *account, *node, cases, [&](const ZTFakeResponse &reply) { intervals.added = reply; },
        QStringLiteral("POST"), QStringLiteral("/time/"));
    // Taken: the time goes with these (the posting workflow resets it).
    const QList<ZTReplyCase> taken {
        {"the documented reply", ZTFakeResponse::fixture(QStringLiteral("Intervals/time.xml"), 201),
            ZTNoError},
        // The status tells; the content of the document is not read.
        {"another document", ZTFakeResponse::xml("<intervals><me/></intervals>", 201), ZTNoError},
        {"an error under 200",
            ZTFakeResponse::fixture(QStringLiteral("Intervals/unauthorized.xml")), ZTNoError},
    };
    expectPostsTaken(
        taken, [&](const ZTFakeResponse &reply) { intervals.added = reply; },
        [&] { account->postTimeTo(*node); });
    // Nothing but the entries: what the account looked up first is kept.
    EXPECT_EQ(server.requestCount() - before, cases.size() + taken.size());
    // Posting through the account leaves the time on the node. Resetting it is left to the
    // workflow around it.
    EXPECT_EQ(node->time(), 5400u);
}

ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Intervals"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTIntervalsIntegration>();
            // The token must be one the fake knows; it is the same one the registered instructions
            // tell a person to type.
            fixture.fillInAPIToken(*account, QString(), kToken);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Mobile & Apps"), QStringLiteral("Login"),
        QStringLiteral("Login (Meeting)")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/time/"),
    .rule = QStringLiteral("Any 2xx with an XML document but a web page is taken, unread; an error "
                           "status is refused, another 2xx uncertain."),
    .confirmation = ZTFakeResponse::xml("<intervals/>", 201),
    .refusals = {{ZTFakeResponse::fixture(QStringLiteral("Intervals/unauthorized.xml"), 400),
        QStringLiteral("Invalid API token")}},
    .sentAmount = ZTPostingFakes::amountIn({QStringLiteral("time")})})

TEST_F(ZTIntervalsTest, AFailureAnywhereInTheChainFailsTheWholeLoad)
{
    const auto xml = [](const QByteArray &body, int status = 200) {
        return ZTFakeResponse::xml(body, status);
    };
    // Puts the fake back to normal between failures. The session data has to go as well: the last
    // group below can fail only if the account asks for the person again.
    const auto restore = [&] {
        intervals.projects = ZTFakeResponse::fixture(QStringLiteral("Intervals/projects.xml"));
        intervals.workTypeFailures.clear();
        intervals.taskFailures.clear();
        intervals.me.reset();
        account->clearSessionData();
    };
    // Leads to a leaf that exists only while the whole chain of projects, tasks and work types has
    // been loaded.
    const QStringList leafPath {QStringLiteral("Mobile & Apps"), QStringLiteral("Login"),
        QStringLiteral("Login (Meeting)")};
    // The first link fails here: the list of projects. A malformed or foreign document must count
    // as a failure, not as a list without projects, which would empty the tree.
    expectFailedLoadsKeepTheTree(
        account, leafPath,
        {
            {"a wrong token",
                ZTFakeResponse::fixture(QStringLiteral("Intervals/unauthorized.xml"), 401),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
            {"the service's text under an error status",
                xml("<intervals><error><message>Rate limit exceeded</message></error></intervals>",
                    429),
                QStringLiteral("Rate limit exceeded")},
            {"a malformed list", xml("<intervals><project>"), ZTNoConnection},
            {"another document", xml("<html/>"), ZTNoConnection},
            {"a reply nested 100,000 deep", xml(ZTDeepXml(100000, "intervals")), ZTNoConnection},
        },
        [&](const ZTFakeResponse &reply) { intervals.projects = reply; }, restore);
    // Project 1 has been read in full when the work types of project 2 turn out to be cut off. The
    // part already loaded must not replace the tree. The message differs from that of an
    // unreadable project list.
    expectFailedLoadsKeepTheTree(
        account, leafPath,
        {{"work types of the second project unreadable", xml("<intervals>"),
            QStringLiteral("No worktypes are defined.")}},
        [&](const ZTFakeResponse &reply) {
            intervals.workTypeFailures.insert(QStringLiteral("2"), reply);
        },
        restore);
    // The failure comes later still, after two complete projects, and has the same effect on the
    // tree as one at the start.
    expectFailedLoadsKeepTheTree(
        account, leafPath,
        {{"tasks of the third project failing", ZTFakeResponse::text("<html>", "text/html", 502),
            ZTNoConnection}},
        [&](const ZTFakeResponse &reply) {
            intervals.taskFailures.insert(QStringLiteral("3"), reply);
        },
        restore);
    // The reply is well-formed and has an item, but no id in it. Without the id neither the task
    // query nor an entry could name the person.
    expectFailedLoadsKeepTheTree(
        account, leafPath,
        {{"a person without an id",
            xml("<intervals><me><item><name>Anna</name></item></me></intervals>"),
            QStringLiteral("Can't find user ID.")}},
        [&](const ZTFakeResponse &reply) { intervals.me = reply; }, restore);
    // After all the failed loads the tree is still the complete one, sorted by name.
    EXPECT_EQ(tree(*account), kStoredTree);

    expectFailsWithoutAReply(*account, leaf(60, QStringLiteral("x")).get());
}

TEST_F(ZTIntervalsTest, AnAccountWithTheServicesHostAndABillableSwitch)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.intervals"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("Intervals"));
    EXPECT_EQ(account->address(), kHost);
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    const auto forms = account->setupView()->forms();
    // Asserted rather than expected, because the third form is accessed right after it and a
    // shorter list would have no such element.
    ASSERT_EQ(forms.size(), 3);
    EXPECT_EQ(forms.at(2).name, QStringLiteral("Intervals"));
    // The third form has to work on the account's own settings, so that the billable switch
    // changes this account.
    EXPECT_EQ(forms.at(2).settings, account->settings());

    // A new account is not billable, and a record without the key is not either.
    EXPECT_EQ(account->valueForKey(QStringLiteral("isBillable")), false);
    account->setValueForKey(QStringLiteral("isBillable"), true);
    QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(stored.value(ZTIntervalsBillableKey), true);
    // The test has made no request, so there is no person to store.
    EXPECT_FALSE(stored.contains(ZTIntervalsCachedUserIDKey)) << "no person looked up yet";
    stored.remove(ZTIntervalsBillableKey);
    // The record now lacks the billable key and holds the person as a number instead of a text.
    // The account must still be rebuilt, with both values treated as not set.
    stored.insert(ZTIntervalsCachedUserIDKey, 42); // not a text: not taken
    const auto rebuilt = ZTIntegration::integrationWithDictionary(stored);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->valueForKey(QStringLiteral("isBillable")), false);
    EXPECT_FALSE(rebuilt->dictionaryRepresentation().contains(ZTIntervalsCachedUserIDKey));
}

// Both threads need the person's id, the load for its task lists and the post for its "personid".
// Whichever comes first, they have to share a single lookup.
TEST_F(ZTIntervalsTest, ALoadAndAPostAtOnceAskForThePersonOnce)
{
    QString loadFailure;
    // The failure is turned into a text inside the thread, because an exception that left the
    // thread's function would end the whole program.
    std::thread load(
        [&] { loadFailure = ZTThrownFailureReason([&] { account->loadRemoteProjects(); }); });
    const QString postFailure =
        ZTThrownFailureReason([&] { account->postTime(*leaf(60, QStringLiteral("x"))); });
    // The join has to come before the checks: only then has the thread finished writing
    // "loadFailure", and the count of lookups is final.
    load.join();
    EXPECT_EQ(loadFailure, ZTNoError);
    EXPECT_EQ(postFailure, ZTNoError);
    EXPECT_EQ(meRequests(), 1);
}

TEST_F(ZTIntervalsTest, ARoadFromANewAccountToPostedTime)
{
    const ZTTestTimeZone utc("UTC");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(14, 5, 9)));
    // The path has three levels because the project has several work types, so the leaf supplies
    // 200 as the task and 21 as the work type. The 9000 seconds give "2.50".
    ASSERT_TRUE(postAlongTheRoad(account,
        {QStringLiteral("Mobile & Apps"), QStringLiteral("Login"),
            QStringLiteral("Login (Meeting)")},
        2 * 3600 + 30 * 60, QStringLiteral("Reviewed the sign-in & its tests"), kToken));

    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"), QStringLiteral("/time/"));
    // Compares the token alone; the password beside it has already passed the fake's check of its
    // length.
    EXPECT_EQ(request.basicCredentials()->first, kToken);
    // Starting at 14:05:09 UTC, a run of two and a half hours ends on the same day, so the date
    // stays 2017-03-03. Billable is 0, as a new account has the switch off.
    EXPECT_EQ(QString::fromUtf8(request.body).trimmed(),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><time>"
                       "<worktypeid>21</worktypeid><personid>42</personid>"
                       "<date>2017-03-03</date><time>2.50</time><billable>0</billable>"
                       "<description>Reviewed the sign-in &amp; its tests</description>"
                       "<taskid>200</taskid></time>"));
}

} // namespace ZTIntervalsIntegrationTestFile
} // namespace
