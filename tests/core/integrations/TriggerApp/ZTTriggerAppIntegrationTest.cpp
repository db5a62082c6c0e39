/*
 * Tests loading and posting of a TriggerApp account against a fake server that demands both
 * secrets and an exact form. A load is a single GET whose reply holds the assigned tasks and the
 * projects; a post sends a form to the task's own path. Tests set sync or created on the fake,
 * call the account, and then look at the tree, the recorded request or the failure text. Time goes
 * out as hours with two decimals, whatever the locale.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTUsernameAPITokenAuthentication.h"
#include "core/integrations/address_based/TriggerApp/ZTTriggerAppIntegration.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestTimeZone.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"

#include <QRegularExpression>

namespace {
namespace ZTTriggerAppIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("www.triggerapp.com");
// Both secrets hold what would break a form or a query pasted together.
const QString kUserToken = QStringLiteral("u&t+k= #1");
const QString kAPIKey = QStringLiteral("k#y&api=+ 2");
const QString kSyncPath = QStringLiteral("/api/v1/vek/sync");
// The 17 has to match the default task id in taskNode(), or posts would miss the fake's handler.
const QString kTimePath = QStringLiteral("/api/v1/tasks/17/time");
// Serves as the expected list of names, where order counts because the lists are compared whole,
// and by position: activity() takes the duration from index 2 and the end from index 3. A field
// inserted before them would shift those checks.
const QStringList kActivityFields {QStringLiteral("api_key"), QStringLiteral("token"),
    QStringLiteral("task_activity[duration]"), QStringLiteral("task_activity[end_at]"),
    QStringLiteral("task_activity[notes]")};

// The body carries an explanation, yet the tests expect the general advice on the password or
// token: for a 401 the status outranks the service's own text, unlike the 422 and 400 replies in
// the tests.
ZTFakeResponse unauthorized()
{
    return ZTFakeResponse::json(R"({"error": "Invalid token or API key"})", 401);
}

// The service as far as the account uses it: both secrets with every request
// (in the query of the listing, in the form of a post), and a task activity of
// exactly the three fields, hours with two decimals.
class FakeTriggerApp {
public:
    explicit FakeTriggerApp(ZTFakeServer &server)
    {
        // A missing secret compares unequal just like a wrong one, so both end in 401. sync is
        // read when the request arrives, which lets a test change it between loads.
        server.on(QStringLiteral("GET"), kSyncPath, [this](const ZTFakeRequest &request) {
            if (request.queryValue(QStringLiteral("api_key")) != kAPIKey
                || request.queryValue(QStringLiteral("token")) != kUserToken)
                return unauthorized();
            return sync;
        });
        server.on(QStringLiteral("POST"), kTimePath,
            [this](const ZTFakeRequest &request) { return activity(request); });
    }

    ZTFakeResponse sync = ZTFakeResponse::fixture(QStringLiteral("TriggerApp/sync.json"));
    ZTFakeResponse created =
        ZTFakeResponse::fixture(QStringLiteral("TriggerApp/task-activity.json"));

private:
    ZTFakeResponse activity(const ZTFakeRequest &request) const
    {
        // The encoding is judged first (415), then the secrets (401), then the fields (400). The
        // secrets count only in the form, so a post that had them in its query would be refused.
        if (request.header(QStringLiteral("Content-Type"))
            != QStringLiteral("application/x-www-form-urlencoded"))
            return ZTFakeResponse::json(R"({"error": "Unsupported format"})", 415);
        if (request.formValue(QStringLiteral("api_key")) != kAPIKey
            || request.formValue(QStringLiteral("token")) != kUserToken)
            return unauthorized();
        // Takes 1.50 but neither 1,50 nor 1.5, so hours written in the user's locale or without
        // padding are refused.
        static const QRegularExpression hours(QStringLiteral("^\\d+\\.\\d\\d$"));
        static const QRegularExpression endAt(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
        // Notes may hold anything, even nothing, but the field itself must be there, since the
        // names are compared as a whole.
        if (request.formFieldNames() != kActivityFields
            || !hours.match(request.formValue(kActivityFields[2]).value_or(QString())).hasMatch()
            || !endAt.match(request.formValue(kActivityFields[3]).value_or(QString())).hasMatch())
            return ZTFakeResponse::json(R"({"error": "Invalid task activity"})", 400);
        return created;
    }
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("TriggerApp"),
    .host = kHost,
    .instructions = QStringLiteral("User Token: ") + kUserToken + QStringLiteral(", API token: ")
        + kAPIKey,
    .install = [](ZTFakeServer &server) {
        // Static, as the handlers hold its address after install returns. A further install builds
        // a new fake with the default replies.
        static std::optional<FakeTriggerApp> trigger;
        trigger.emplace(server);
    }})

namespace {

class ZTTriggerAppTest : public ZTServiceTestCase {
protected:
    ZTTriggerAppTest()
    {
        server.route(kHost);
        // The user token goes in as the user name and the API key as the token. Swapped, both
        // comparisons in the fake would fail.
        fillInUsernameAndToken(*account, QString(), kUserToken, kAPIKey);
    }

    // The parent id is the one the loaded tree shows for the group of assigned tasks, which is a
    // plain list in the reply and has no id of its own. The task id ends up in the path of the
    // post.
    ZTIntegrationProjectPtr taskNode(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &taskID = QStringLiteral("17"))
    {
        return trackedNode(account, QStringLiteral("Fix"), QStringLiteral("----InternalID----"),
            taskID, seconds, text);
    }

    FakeTriggerApp trigger {server};
    std::shared_ptr<ZTTriggerAppIntegration> account =
        ZTIntegration::create<ZTTriggerAppIntegration>();
};

} // namespace

TEST_F(ZTTriggerAppTest, LoadsTheAssignedTasksFirstThenProjectsWithTheirOwnTasks)
{
    ZTDebugLog::setEnabled(true);
    const auto projects = account->loadRemoteProjects();
    // Groups of projects make no nodes; a project with a numeric id, without a
    // task list or without a task of its own is left out.
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Assigned Tasks [----InternalID----]"),
            QStringLiteral("  Fix [----InternalID----/17]"), QStringLiteral("Website (Acme) [42]"),
            QStringLiteral("  Design [42/101]"), QStringLiteral("Support (Acme) [45]"),
            QStringLiteral("  Calls [45/s-1]")}));
    for (const auto &project : projects)
        EXPECT_EQ(project->integration(), account);

    // One request brings the whole listing. The values are compared after decoding, so this shows
    // that &, =, # and + survived the query. As the secrets are part of the URL, the log is
    // searched for both below.
    const ZTFakeRequest request = onlyRequest(QStringLiteral("GET"), kSyncPath);
    EXPECT_EQ(request.queryValue(QStringLiteral("api_key")), kAPIKey);
    EXPECT_EQ(request.queryValue(QStringLiteral("token")), kUserToken);
    const QString log = ZTLogFileText();
    EXPECT_TRUE(log.contains(QLatin1String("Missing project name or ID or tasks in")));
    EXPECT_FALSE(log.contains(kAPIKey));
    EXPECT_FALSE(log.contains(kUserToken));
}

TEST_F(ZTTriggerAppTest, ListingsWithoutTasksOrProjects)
{
    struct Case {
        const char *what;
        QByteArray reply;
        QString outcome;
        QStringList tree;
    };
    // An empty list differs from a missing one. With both keys present but empty the load succeeds
    // without nodes, not even the group of assigned tasks; a missing key fails the load even if
    // the other part is good. Projects come as lists within a list, so a flat list counts as no
    // projects. The project id is the text "1" and the task's project_id the number 1, and the two
    // still have to match.
    const Case cases[] = {
        {"both empty", R"({"projects": [], "assigned_tasks": []})", ZTNoError, {}},
        {"no tasks assigned", R"({"projects": [[{"id": "1", "name_with_company": "A",
            "tasks": [{"id": 2, "title": "B", "project_id": 1}]}]], "assigned_tasks": []})",
            ZTNoError, {QStringLiteral("A [1]"), QStringLiteral("  B [1/2]")}},
        {"no assigned tasks", R"({"projects": [[{"id": "1", "name_with_company": "A",
            "tasks": [{"id": 2, "title": "B", "project_id": 1}]}]]})",
            QStringLiteral("No assigned tasks in server response."), {}},
        {"no projects", R"({"assigned_tasks": [{"id": 2, "title": "B"}]})",
            QStringLiteral("No projects in server response."), {}},
        {"projects not in groups", R"({"projects": [{"id": "1", "name_with_company": "A",
            "tasks": []}], "assigned_tasks": []})",
            QStringLiteral("No projects in server response."), {}},
    };
    for (const Case &c : cases) {
        trigger.sync = ZTFakeResponse::json(c.reply);
        // Declared outside the lambda and anew for each case, so after a throw it is still empty
        // and matches the empty tree expected.
        QList<ZTIntegrationProjectPtr> projects;
        EXPECT_EQ(
            ZTThrownFailureReason([&] { projects = account->loadRemoteProjects(); }), c.outcome)
            << c.what;
        EXPECT_EQ(tree(projects), c.tree) << c.what;
    }
}

TEST_F(ZTTriggerAppTest, FailedLoadsThrowAndReturnNothing)
{
    // A body that is not a JSON object and a good listing under status 500 share the outcome
    // ZTNoConnection, while an error member is shown in the service's words. The last lambda puts
    // the good listing back.
    expectFailedLoadsKeepTheTree(
        account, {QStringLiteral("Website (Acme)"), QStringLiteral("Design")},
        {
            {"wrong secrets", unauthorized(),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
            {"the service's explanation",
                ZTFakeResponse::json(R"({"error": "Account suspended"})", 422),
                QStringLiteral("Account suspended")},
            {"not JSON", ZTFakeResponse::text("<html>Down</html>", "text/html"), ZTNoConnection},
            {"a list", ZTFakeResponse::json("[]"), ZTNoConnection},
            {"a listing with an error status",
                ZTFakeResponse::json(R"({"projects": [], "assigned_tasks": []})", 500),
                ZTNoConnection},
        },
        [&](const ZTFakeResponse &reply) { trigger.sync = reply; },
        [&] { trigger.sync = ZTFakeResponse::fixture(QStringLiteral("TriggerApp/sync.json")); });
    expectFailsWithoutAReply(*account, taskNode(60, QStringLiteral("x")).get());
}

TEST_F(ZTTriggerAppTest, PostsATaskActivityInWireFormatWhateverTheUsersLocale)
{
    const ZTTestTimeZone berlin("Europe/Berlin");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(14, 5, 9)));
    {
        // German writes a decimal comma. Neither the duration nor the hours put in for %@ may pick
        // it up: 5400 seconds must be 1.50 in both places, not 1,50.
        const ZTGermanLocaleScope german;
        account->postTime(*taskNode(5400, QStringLiteral("Fixed %@ h & more = done")));
    }
    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"), kTimePath);
    EXPECT_EQ(request.formFieldNames(), kActivityFields);
    EXPECT_EQ(request.formValue(QStringLiteral("task_activity[duration]")), QStringLiteral("1.50"));
    // The end is the local wall time, here Berlin's, and carries no offset.
    EXPECT_EQ(request.formValue(QStringLiteral("task_activity[end_at]")),
        QStringLiteral("2017-03-03 14:05:09"));
    EXPECT_EQ(request.formValue(QStringLiteral("task_activity[notes]")),
        QStringLiteral("Fixed 1.50 h & more = done"));
}

TEST_F(ZTTriggerAppTest, HoursAndNotesOfARun)
{
    struct Case {
        quint64 seconds;
        std::optional<QString> text;
        QString hours;
        QString notes;
    };
    // Hours are seconds divided by 3600, rounded to two decimals: 1 second is about 0.0003 hours
    // and goes out as 0.00, 9000 seconds as 2.50. Both %@ of a text get the figure. A run without
    // text still sends the notes field, empty, because the fake insists on all five names.
    const Case cases[] = {
        {0, std::nullopt, QStringLiteral("0.00"), QString()},
        {1, QStringLiteral("%@"), QStringLiteral("0.00"), QStringLiteral("0.00")},
        {5400, QStringLiteral("%@ and %@"), QStringLiteral("1.50"),
            QStringLiteral("1.50 and 1.50")},
        {9000, QStringLiteral("Call"), QStringLiteral("2.50"), QStringLiteral("Call")},
    };
    for (const Case &c : cases) {
        account->postTime(*taskNode(c.seconds, c.text));
        const ZTFakeRequest request = server.lastRequest();
        EXPECT_EQ(request.formValue(QStringLiteral("task_activity[duration]")), c.hours)
            << c.seconds;
        EXPECT_EQ(request.formValue(QStringLiteral("task_activity[notes]")), c.notes) << c.seconds;
    }
}

TEST_F(ZTTriggerAppTest, AnActivityIsPostedWhenTheReplyHoldsIt)
{
    const auto node = taskNode(5400, QStringLiteral("Review"));
    // The presence of task_activity decides, so even a null value means posted. Without it an
    // error text refuses the post, also under status 200, whereas a null error says nothing and
    // leaves the 200 unconfirmed.
    expectPostOutcomes(
        *account, *node,
        {
            {"the documented reply",
                ZTFakeResponse::fixture(QStringLiteral("TriggerApp/task-activity.json")),
                ZTNoError},
            {"an empty activity", ZTFakeResponse::json(R"({"task_activity": null})"), ZTNoError},
            // A 200 without the activity: the service may hold it.
            {"no activity", ZTFakeResponse::json("{}"), ZTUnconfirmed(kHost)},
            // Its error without the activity made nothing, under any status.
            {"an error under 200", ZTFakeResponse::json(R"({"error": "Task is closed"})"),
                QStringLiteral("Task is closed")},
            {"a null error", ZTFakeResponse::json(R"({"error": null})"), ZTUnconfirmed(kHost)},
            {"the service's explanation",
                ZTFakeResponse::json(R"({"error": "Task is closed"})", 400),
                QStringLiteral("Task is closed")},
            {"wrong secrets", unauthorized(),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
            {"a server error", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
                ZTGenericError},
        },
        [&](const ZTFakeResponse &reply) { trigger.created = reply; }, QStringLiteral("POST"),
        kTimePath);
}

// The two refusals give the error once as text and once as an object with a message, and both must
// yield the same words. sentAmount points at the duration field, which holds hours and not
// seconds.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("TriggerApp"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTTriggerAppIntegration>();
            fixture.fillInUsernameAndToken(*account, QString(), kUserToken, kAPIKey);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Assigned Tasks"), QStringLiteral("Fix")},
    .method = QStringLiteral("POST"),
    .requestPath = kTimePath,
    .rule = QStringLiteral("Taken when the reply has \"task_activity\", whatever its value and "
                           "the status; without it an \"error\" member or an error status is "
                           "refused, another 2xx uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("TriggerApp/task-activity.json")),
    .refusals = {{ZTFakeResponse::json(R"({"error": "Task is closed"})"),
                     QStringLiteral("Task is closed")},
        {ZTFakeResponse::json(R"({"error": {"message": "Task is closed"}})"),
            QStringLiteral("Task is closed")}},
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::json(R"({"task_activity": null})"),
    .sentAmount = ZTPostingFakes::amountIn({QStringLiteral("task_activity[duration]")})})

TEST_F(ZTTriggerAppTest, ATaskIdStaysOneSegmentAndANodeWithoutOneSendsNothing)
{
    // The first has no id, the second an empty one. Either would leave a path without a task, so
    // both must be stopped before a request goes out.
    for (const auto &missing : {std::optional<QString>(), std::optional(QString())}) {
        const auto node = taskNode(60, QStringLiteral("x"), missing);
        ZTExpectCannotPost(
            *account, *node, server, QStringLiteral("Time can only be posted to a task."));
    }

    // The slashes, the question mark and the equals sign must be escaped. Left as they are,
    // 7/../8?x=1 could resolve to task 8 with the rest as a query, and the time would go to
    // another task. The path needs its own handler because the fake registers only task 17.
    server.on(QStringLiteral("POST"), QStringLiteral("/api/v1/tasks/7%2F..%2F8%3Fx%3D1/time"),
        ZTFakeResponse::json(R"({"task_activity": {}})"));
    account->postTime(*taskNode(60, QStringLiteral("x"), QStringLiteral("7/../8?x=1")));
    EXPECT_EQ(server.lastRequest().target, QStringLiteral("/api/v1/tasks/7%2F..%2F8%3Fx%3D1/time"));
}

TEST_F(ZTTriggerAppTest, AnAccountAtTheServicesHostWithAUserTokenAndAnAPIKey)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.triggerapp"));
    // The user name slot of the authentication holds the user token, so its label must say so.
    EXPECT_EQ(
        account->usernameAPITokenAuthentication()->usernameLabel(), QStringLiteral("User Token"));
    EXPECT_EQ(account->address(), kHost);
    EXPECT_FALSE(account->additionalSetupViewNibName());
    expectStoredFormRoundTrip(*account);
}

TEST_F(ZTTriggerAppTest, ARoadFromANewAccountToPostedTime)
{
    const ZTTestTimeZone utc("UTC");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(14, 5, 9)));
    // 2 hours 15 minutes are 8100 seconds, or 2.25 hours. Only the API key is handed to the
    // helper, so the user token is looked for in the log separately.
    ASSERT_TRUE(postAlongTheRoad(account, {QStringLiteral("Assigned Tasks"), QStringLiteral("Fix")},
        2 * 3600 + 15 * 60, QStringLiteral("Patched the gateway & rotated keys"), kAPIKey));
    EXPECT_FALSE(ZTLogFileText().contains(kUserToken));
    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"), kTimePath);
    EXPECT_EQ(request.formValue(QStringLiteral("task_activity[duration]")), QStringLiteral("2.25"));
    EXPECT_EQ(request.formValue(QStringLiteral("task_activity[notes]")),
        QStringLiteral("Patched the gateway & rotated keys"));
}

} // namespace ZTTriggerAppIntegrationTestFile
} // namespace
