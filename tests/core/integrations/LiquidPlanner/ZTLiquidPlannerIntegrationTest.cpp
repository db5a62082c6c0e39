/*
 * Exercises the LiquidPlanner integration against a fake service that checks Basic credentials and
 * speaks JSON. A load reads the workspaces and then the projects and tasks of each; a post reads
 * the workspace's activities, asks the user for one in an alert and sends the entry to the task.
 * Tests steer this by replacing the fake's replies and by queuing the alert's answer before they
 * post, since the question comes up inside postTime. What was sent and shown is then read back
 * from the server and the alerts.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/address_based/LiquidPlanner/ZTLiquidPlannerIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTGermanLocale.h"
#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestPrinters.h"

#include "ztcore/ZTLog.h"

#include <QMap>

#include <mutex>

namespace {
namespace ZTLiquidPlannerIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("app.liquidplanner.com");
const QString kEmail = QStringLiteral("anna@example.com");
// Basic credentials join name and password with a colon, so a password with a colon of its own
// must not be cut there. The umlauts and the & must arrive unchanged as well.
const QString kPassword = QStringLiteral("p\u00e4ss:w\u00f6rd&1");

// The service as the account uses it: Basic credentials of the account on every request;
// the lists of workspaces 10 and 20; time tracked on a task of workspace 10 as a JSON
// object of work (a number), an activity of the workspace (as text) and a comment.
class FakeLiquidPlanner {
public:
    // The handlers point to this object and read its replies when a request arrives, so a test can
    // change a reply at any point before the call it concerns.
    explicit FakeLiquidPlanner(ZTFakeServer &server)
    {
        server.on(QStringLiteral("GET"), QStringLiteral("/api/workspaces.json"),
            [this](const ZTFakeRequest &request) { return answer(request, workspaces); });
        // Registers four lists, the projects and the tasks of both workspaces. Each is looked up
        // in replies under list and workspace, such as "tasks20", and falls back to the fixture
        // tasks-20.json.
        for (const QString &workspace : {QStringLiteral("10"), QStringLiteral("20")})
            for (const QString &list : {QStringLiteral("projects"), QStringLiteral("tasks")})
                server.on(QStringLiteral("GET"),
                    QStringLiteral("/api/workspaces/%1/%2.json").arg(workspace, list),
                    [this, workspace, list](const ZTFakeRequest &request) {
                        // Held during the lookup, so the handlers of the four lists read replies
                        // one at a time.
                        const std::lock_guard lock(m_mutex);
                        return answer(request,
                            replies.value(list + workspace,
                                ZTFakeResponse::fixture(QStringLiteral("LiquidPlanner/%1-%2.json")
                                                            .arg(list, workspace))));
                    });
        // Only workspace 10 has activities, and this path has no .json ending, unlike the lists.
        server.on(QStringLiteral("GET"), QStringLiteral("/api/workspaces/10/activities"),
            [this](const ZTFakeRequest &request) { return answer(request, activities); });
        for (const QString &task : {QStringLiteral("900"), QStringLiteral("901")})
            server.on(QStringLiteral("POST"),
                QStringLiteral("/api/workspaces/10/tasks/%1/track_time").arg(task),
                [this](const ZTFakeRequest &request) {
                    const QVariantMap entry = request.json().toMap();
                    const QVariant work = entry.value(QStringLiteral("work"));
                    const QVariant activity = entry.value(QStringLiteral("activity_id"));
                    // A QMap returns its keys sorted, so this demands exactly these three fields
                    // in whatever order they were sent. The work must not be text, while the
                    // activity must be text and one of the two known IDs.
                    if (request.header(QStringLiteral("Content-Type"))
                            != QLatin1String("application/json")
                        || entry.keys()
                            != QStringList {QStringLiteral("activity_id"),
                                QStringLiteral("comment"), QStringLiteral("work")}
                        || work.typeId() == QMetaType::QString
                        || activity.typeId() != QMetaType::QString
                        || !QStringList {QStringLiteral("7"), QStringLiteral("8")}.contains(
                            activity.toString()))
                        return ZTFakeResponse::json(
                            R"({"type":"Error","message":"Bad entry"})", 422);
                    // The entry is checked before the credentials: a malformed one gets 422 even
                    // with a wrong password.
                    return answer(request, tracked);
                });
    }

    ZTFakeResponse workspaces =
        ZTFakeResponse::fixture(QStringLiteral("LiquidPlanner/workspaces.json"));
    // Offered to the user in this order: Development with ID 7, then Meetings with ID 8.
    ZTFakeResponse activities =
        ZTFakeResponse::fixture(QStringLiteral("LiquidPlanner/activities-10.json"));
    ZTFakeResponse tracked = ZTFakeResponse::fixture(QStringLiteral("LiquidPlanner/tracked.json"));
    // By list and workspace ("tasks20"): answers that replace the normal ones.
    QMap<QString, ZTFakeResponse> replies;

private:
    // Lets the prepared reply through only if both email and password match; otherwise any request
    // that gets here is answered with 401.
    static ZTFakeResponse answer(const ZTFakeRequest &request, const ZTFakeResponse &reply)
    {
        if (request.basicCredentials() != std::pair {kEmail, kPassword})
            return ZTFakeResponse::text("HTTP Basic: Access denied.\n", "text/plain", 401);
        return reply;
    }

    std::mutex m_mutex;
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("LiquidPlanner"),
    .host = kHost,
    .instructions = QStringLiteral("Email: ") + kEmail + QStringLiteral(", password: ") + kPassword,
    .install = [](ZTFakeServer &server) {
        // Static so that the fake outlives this function, as its handlers refer to it. Installing
        // again replaces it with one bound to the new server.
        static std::optional<FakeLiquidPlanner> liquidPlanner;
        liquidPlanner.emplace(server);
    }})

namespace {

// Each level is indented by two spaces. A workspace shows its ID, while projects and tasks show
// workspace and project, so a task's own ID does not appear here and has to be checked separately.
// Workspace 20 is absent because nothing in it is left to show.
const QStringList kTree {QStringLiteral("Acme [10]"), QStringLiteral("  Website [10/42]"),
    QStringLiteral("    Header [10/42]"), QStringLiteral("    Footer \u00e9 [10/42]")};

// Each test starts with the normal replies and an account that holds the right email and password.
class ZTLiquidPlannerTest : public ZTServiceTestCase {
protected:
    ZTLiquidPlannerTest() { server.route(kHost); }

    // Builds a node like a loaded task: workspace 10, project 42 and the task's ID as the
    // additional ID. Passing nullopt for the task gives a node that time cannot be posted to.
    ZTIntegrationProjectPtr task(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &taskID = QStringLiteral("900"))
    {
        auto node = trackedNode(account, QStringLiteral("Header"), QStringLiteral("10"),
            QStringLiteral("42"), seconds, text);
        node->setAdditionalID(taskID);
        return node;
    }

    // Counts the POSTs since the start of the test and leaves out the GETs for activities. Tests
    // that post repeatedly compare the count before and after.
    qsizetype posts() const
    {
        qsizetype count = 0;
        for (const ZTFakeRequest &request : server.requests())
            count += request.method == QLatin1String("POST");
        return count;
    }

    FakeLiquidPlanner liquidPlanner {server};
    // No address is passed, yet the account ends up at the service's own host, which a later test
    // checks.
    std::shared_ptr<ZTLiquidPlannerIntegration> account =
        newAccount<ZTLiquidPlannerIntegration>(QString(), kEmail, kPassword);
};

} // namespace

TEST_F(ZTLiquidPlannerTest, LoadsWorkspacesWithTheirProjectsAndOpenTasks)
{
    // The log is read further down, so it has to be on before the load.
    ZTDebugLog::setEnabled(true);
    account->setSSLEnabled(false);
    const auto workspaces = account->loadRemoteProjects();
    // Done tasks, tasks without a known project, items with a textual workspace or
    // project id, and whatever is left empty are left out.
    EXPECT_EQ(tree(workspaces), kTree);
    // Stops the test here if the list is empty, because the next line takes its first element.
    ASSERT_EQ(workspaces.size(), 1);
    const auto tasks = workspaces.first()->subprojects().first()->subprojects();
    EXPECT_EQ(tasks.at(0)->additionalID(), QStringLiteral("900"));
    EXPECT_EQ(tasks.at(1)->additionalID(), QStringLiteral("901"));
    for (const auto &node : tasks)
        EXPECT_EQ(node->integration(), account);
    EXPECT_EQ(workspaces.first()->subprojects().first()->integration(), account);

    QStringList paths;
    for (const ZTFakeRequest &request : server.requests())
        paths.append(request.path);
    // Workspaces are read one after another, projects before tasks. Workspace 20 is asked too,
    // although it adds nothing to the tree.
    EXPECT_EQ(paths,
        (QStringList {QStringLiteral("/api/workspaces.json"),
            QStringLiteral("/api/workspaces/10/projects.json"),
            QStringLiteral("/api/workspaces/10/tasks.json"),
            QStringLiteral("/api/workspaces/20/projects.json"),
            QStringLiteral("/api/workspaces/20/tasks.json")}));
    const QString log = ZTLogFileText();
    // Each kind of omission leaves its own message: a finished task, a project left without tasks,
    // and a task whose project is unknown.
    EXPECT_TRUE(log.contains(QLatin1String("Skipping task Closed as it's done.")));
    EXPECT_TRUE(log.contains(QLatin1String("Project Finished (ID: 43) has no subprojects.")));
    EXPECT_TRUE(
        log.contains(QLatin1String("Skipping task Orphan as the parent project cannot be found")));
    EXPECT_FALSE(log.contains(kPassword));
}

TEST_F(ZTLiquidPlannerTest, TheUserChoosesTheActivityOrCancels)
{
    // Without a popUpIndex the answer leaves the selection alone, which yields the first activity.
    // Without an activity no post is expected.
    struct Case {
        const char *what;
        int button;
        std::optional<int> popUpIndex;
        QString outcome;
        std::optional<QString> activity;
    };
    const Case cases[] = {
        {"OK", 0, std::nullopt, ZTNoError, QStringLiteral("7")},
        {"OK on the second activity", 0, 1, ZTNoError, QStringLiteral("8")},
        {"Cancel", 1, std::nullopt, QStringLiteral("User cancelled."), std::nullopt},
    };
    for (const Case &c : cases) {
        ZTScriptedAlertAnswer answer;
        answer.button = c.button;
        answer.popUpIndex = c.popUpIndex;
        // Queued first, because the alert is shown and answered within postTime.
        alerts.enqueue(answer);
        const qsizetype before = posts();
        const auto node = task(5400, QStringLiteral("Review"));
        EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*node); }), c.outcome) << c.what;
        const ZTShownAlert shown = alerts.shownAlerts().last();
        EXPECT_EQ(shown.messageText, QStringLiteral("Please, select activity:"));
        EXPECT_EQ(
            shown.buttonTitles, (QStringList {QStringLiteral("OK"), QStringLiteral("Cancel")}));
        EXPECT_EQ(shown.popUpTitles,
            (QStringList {QStringLiteral("Development"), QStringLiteral("Meetings")}));
        // This is the selection at the time the alert appears, so it is 0 even in the case that
        // then picks the second activity.
        EXPECT_EQ(shown.popUpSelectedIndex, 0);
        // Cancelling comes after the activities were fetched but before anything is sent, so the
        // number of POSTs stays the same.
        EXPECT_EQ(posts() - before, c.activity ? 1 : 0) << c.what;
        if (c.activity) {
            EXPECT_EQ(server.lastRequest().json().toMap().value(QStringLiteral("activity_id")),
                *c.activity)
                << c.what;
        }
    }
}

TEST_F(ZTLiquidPlannerTest, WithoutActivitiesOrATaskNothingIsAskedOrSent)
{
    struct Case {
        const char *what;
        QByteArray activities;
        std::optional<QString> taskID;
        QString outcome;
    };
    // An activity needs both an ID and a name. In the second case one entry lacks the name and the
    // other the ID, so the result is the same as for an empty list.
    const Case cases[] = {
        {"no activities", "[]", QStringLiteral("900"),
            QStringLiteral("No activities for workspace 10 found.")},
        {"no usable activity", R"([{"id":7},{"name":"Unnumbered"}])", QStringLiteral("900"),
            QStringLiteral("No activities for workspace 10 found.")},
    };
    for (const Case &c : cases) {
        liquidPlanner.activities = ZTFakeResponse::json(c.activities);
        EXPECT_EQ(ZTThrownFailureReason(
                      [&] { account->postTime(*task(60, QStringLiteral("x"), c.taskID)); }),
            c.outcome)
            << c.what;
    }
    // A node without a task is refused before any request, not even one for the activities.
    ZTExpectCannotPost(*account, *task(60, QStringLiteral("x"), std::nullopt), server,
        QStringLiteral("Time can only be posted to a task."));
    EXPECT_TRUE(alerts.shownAlerts().isEmpty());
    EXPECT_EQ(posts(), 0);
    // Each of the two cases fetched the activities once, so they are not kept from one post to the
    // next. The node without a task added no request.
    EXPECT_EQ(server.requestCount(), 2) << "the activities of the two tasks only";
}

TEST_F(ZTLiquidPlannerTest, TracksTheWorkUnroundedWhateverTheUsersLocale)
{
    // Without the German locale the cases below would not show that the decimal comma stays out of
    // the body.
    ASSERT_TRUE(ZTMakeGermanLocaleAvailable());
    struct Case {
        quint64 seconds;
        QString text;
        QByteArray work;
        QString comment;
    };
    // Hours are sent with full precision: 5400 seconds are 1.5 and 1000 seconds are
    // 0.2777777777777778. Zero seconds are posted as 0. Characters such as < and & reach the
    // comment as typed, and every %@ becomes the duration.
    const Case cases[] = {
        {5400, QStringLiteral("Fixed <login> & %@ and %@"), "\"work\":1.5",
            QStringLiteral("Fixed <login> & 01:30:00 and 01:30:00")},
        {1000, QStringLiteral("<&>%+\u00e9"), "\"work\":0.2777777777777778",
            QStringLiteral("<&>%+\u00e9")},
        {0, QStringLiteral("Call"), "\"work\":0", QStringLiteral("Call")},
    };
    for (const Case &c : cases) {
        // Every post asks for the activity, so each round needs its own answer. Button 0 is OK and
        // keeps the first activity, ID 7.
        alerts.enqueueButton(0);
        {
            const ZTGermanLocaleScope german;
            EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*task(c.seconds, c.text)); }),
                ZTNoError)
                << c.seconds;
        }
        const ZTFakeRequest request = server.lastRequest();
        EXPECT_EQ(request.path, QStringLiteral("/api/workspaces/10/tasks/900/track_time"));
        // Looks at the raw bytes, since parsing the JSON would hide how the number was written.
        EXPECT_TRUE(request.body.contains(c.work)) << request.body.toStdString();
        EXPECT_TRUE(request.body.contains("\"activity_id\":\"7\"")) << request.body.toStdString();
        EXPECT_EQ(request.json().toMap().value(QStringLiteral("comment")), c.comment) << c.seconds;
    }
}

TEST_F(ZTLiquidPlannerTest, TimeIsTrackedWhenTheReplyNamesTheTask)
{
    const auto node = task(5400, QStringLiteral("Review"));
    // Under a 2xx only an "id" confirms the entry. An error object under 200 is therefore
    // uncertain and its message is not the reason given, whereas under an error status the message
    // is.
    expectPostOutcomes(
        *account, *node,
        {
            // The service may have tracked the time it did not name.
            {"no id", ZTFakeResponse::json(R"({"type":"Task"})"), ZTUnconfirmed(kHost)},
            {"an empty reply", ZTFakeResponse::text("", "application/json"), ZTUnconfirmed(kHost)},
            {"an error object under 200",
                ZTFakeResponse::json(R"({"type":"Error","message":"Task is on hold"})"),
                ZTUnconfirmed(kHost)},
            {"an error status with the service's text",
                ZTFakeResponse::json(R"({"type":"Error","message":"Task is done"})", 422),
                QStringLiteral("Task is done")},
            {"a wrong password", ZTFakeResponse::text("Access denied", "text/plain", 401),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
        },
        [&](const ZTFakeResponse &reply) {
            // Runs before each case's post, so the reply and the alert's answer are renewed
            // together.
            liquidPlanner.tracked = reply;
            // The activity the post asks for.
            alerts.enqueueButton(0);
        },
        QStringLiteral("POST"), QStringLiteral("/api/workspaces/10/tasks/900/track_time"));
    // The node keeps its time whatever the outcome of the post.
    EXPECT_EQ(node->time(), 5400u);
}

// The path Acme, Website, Header leads to task 900, which the request path must name. The replies
// with a null id show that the presence of the field counts and not its value, even next to an
// empty message.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("LiquidPlanner"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTLiquidPlannerIntegration>();
            fixture.fillIn(*account, QString(), kEmail, kPassword);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Acme"), QStringLiteral("Website"), QStringLiteral("Header")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/api/workspaces/10/tasks/900/track_time"),
    .rule = QStringLiteral("Taken when the reply has \"id\", whatever its value and the status; "
                           "without it an error status is refused, a 2xx uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("LiquidPlanner/tracked.json")),
    .confirmationWithExtras = ZTFakeResponse::json(R"({"id":null,"type":"Task","message":""})"),
    .refusals = {{ZTFakeResponse::json(R"({"type":"Error","message":"Task is on hold"})", 422),
        QStringLiteral("Task is on hold")}},
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::json(R"({"id": null, "type": "Task"})"),
    // The activity, the first one.
    .answerQuestions = [](ZTScriptedAlertAnswerer &alerts) { alerts.enqueueButton(0); }})

TEST_F(ZTLiquidPlannerTest, AFailureInAnyWorkspaceFailsTheWholeLoad)
{
    const QStringList path {
        QStringLiteral("Acme"), QStringLiteral("Website"), QStringLiteral("Header")};
    // Undoes everything the cases below may change: the list of workspaces, the replaced lists and
    // the account's password. Each group of cases passes it on, so none starts with the fault of
    // another.
    const auto restore = [&] {
        liquidPlanner.workspaces =
            ZTFakeResponse::fixture(QStringLiteral("LiquidPlanner/workspaces.json"));
        liquidPlanner.replies.clear();
        account->authentication()->setValueForKey(QStringLiteral("password"), kPassword);
    };
    // Makes a setter that replaces one list. The name is captured by copy because the parameter is
    // a reference that may be gone when the setter runs.
    const auto intoReplies = [&](const QString &list) {
        return
            [&, list](const ZTFakeResponse &reply) { liquidPlanner.replies.insert(list, reply); };
    };
    // No reply is scripted here. The account gets only the part of its password before the colon,
    // and the fake itself answers 401.
    expectFailedLoadsKeepTheTree(
        account, path,
        {{"a wrong password", {},
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")}},
        [&](const ZTFakeResponse &) {
            account->authentication()->setValueForKey(
                QStringLiteral("password"), QStringLiteral("p\u00e4ss"));
        },
        restore);
    // The first workspace loads without trouble, yet the load must fail as a whole and not return
    // a tree that lacks the second one.
    expectFailedLoadsKeepTheTree(account, path,
        {{"the tasks of the second workspace",
            ZTFakeResponse::json(R"({"type":"Error","message":"Workspace is locked"})", 403),
            QStringLiteral("Workspace is locked")}},
        intoReplies(QStringLiteral("tasks20")), restore);
    // Valid JSON of the wrong kind, an object where a list belongs, is reported in the same way as
    // JSON that cannot be parsed.
    expectFailedLoadsKeepTheTree(account, path,
        {{"the projects of the second workspace as an object", ZTFakeResponse::json(R"({"id":1})"),
            ZTNoConnection}},
        intoReplies(QStringLiteral("projects20")), restore);
    expectFailedLoadsKeepTheTree(
        account, path,
        {{"a malformed list of workspaces", ZTFakeResponse::json("[{"), ZTNoConnection}},
        [&](const ZTFakeResponse &reply) { liquidPlanner.workspaces = reply; }, restore);
    // After all the failures the account still holds the complete tree.
    EXPECT_EQ(tree(*account), kTree);

    // An empty list of workspaces is a valid answer: the load returns nothing and does not throw.
    liquidPlanner.workspaces = ZTFakeResponse::json("[]");
    EXPECT_TRUE(account->loadRemoteProjects().isEmpty());
    expectFailsWithoutAReply(*account);
}

TEST_F(ZTLiquidPlannerTest, AnAccountAtTheServicesAPIThatNeedsATitle)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.liquidplanner"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("LiquidPlanner"));
    // The address includes /api, the prefix of every path the fake serves.
    EXPECT_EQ(account->address(), kHost + QStringLiteral("/api"));
    EXPECT_FALSE(account->canPostEmptyTitle());
    EXPECT_EQ(account->usernamePasswordAuthentication()->usernameLabel(), QStringLiteral("Email"));
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_EQ(account->setupView()->forms().size(), 2) << "no form of its own";
    expectStoredFormRoundTrip(*account);
}

TEST_F(ZTLiquidPlannerTest, ARoadFromANewAccountToPostedTime)
{
    // The time is 9000 seconds, sent as 2.5 hours. The last argument prepares the answer to the
    // question about the activity.
    ASSERT_TRUE(postAlongTheRoad(account,
        {QStringLiteral("Acme"), QStringLiteral("Website"), QStringLiteral("Footer \u00e9")},
        2 * 3600 + 30 * 60, QStringLiteral("Footer links & legal"), kPassword, [&] {
            ZTScriptedAlertAnswer second;
            // Index 1 picks Meetings, so the entry must carry the ID 8 and not the preselected 7.
            second.popUpIndex = 1;
            alerts.enqueue(second);
        }));

    // Footer is task 901, so the path shows that the chosen task was used and not its neighbour
    // 900.
    const ZTFakeRequest request = onlyRequest(
        QStringLiteral("POST"), QStringLiteral("/api/workspaces/10/tasks/901/track_time"));
    // Compares the whole body, so a further field, or a comment altered by escaping, would fail
    // here.
    EXPECT_EQ(request.json(),
        QVariant(QVariantMap {{QStringLiteral("work"), 2.5},
            {QStringLiteral("activity_id"), QStringLiteral("8")},
            {QStringLiteral("comment"), QStringLiteral("Footer links & legal")}}));
}

} // namespace ZTLiquidPlannerIntegrationTestFile
} // namespace
