/*
 * Runs an Apollo account against a scripted server and checks what it sends and how it takes the
 * replies. The fake checks credentials and the shape of a time entry, then gives canned replies
 * that a test may swap before the next request. Loading asks for the projects, then for the task
 * lists of those not archived; posting asks for the user's id first and puts it in the entry. The
 * fixture ties the fake and a filled-in account to one server, and two registrations at namespace
 * level offer the same fake and account to code that works across services.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/address_based/Apollo/ZTApolloIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestTimeZone.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace {
namespace ZTApolloIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("api.apollohq.com");
// The token holds characters with a meaning in URLs and form bodies (+, /, =, &), so the
// comparison in checked() fails if the account escapes or changes it on the way.
const QString kToken = QStringLiteral("1kdye8r7+43/kd=&x");
// Beyond a double's exact range: the id must go back digit for digit.
const QByteArray kUserID = "9007199254740993";

// The answer for wrong credentials, also used as a reply in the failure cases. Those expect the
// account's own advice about the password or token, not the error text given here.
ZTFakeResponse unauthorized()
{
    return ZTFakeResponse::json("{\"error\": \"Invalid API token\"}", 401);
}

// Apollo as far as the account uses it: Basic credentials with the token as
// user name on every request, JSON both ways, and time entries whose seconds
// are a text and whose user is the id "/me" gave, of the same JSON type.
class FakeApollo {
public:
    // The handlers keep a pointer to this object and read its reply members at request time. A
    // test can therefore assign a new reply after construction, but the object must stay in place
    // as long as the server may call the handlers.
    explicit FakeApollo(ZTFakeServer &server)
    {
        server.on(QStringLiteral("GET"), QStringLiteral("/v1/projects"),
            [this](const ZTFakeRequest &request) { return checked(request, projects); });
        // These are the projects whose lists the account is expected to ask for. The archived
        // project has no route here.
        for (const QString &project :
            {QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("8")}) {
            // A reply put in taskLists for the project goes before its fixture, so a test can
            // break one project and leave the others working. The id is captured by value because
            // the loop variable is gone when the request comes.
            server.on(QStringLiteral("GET"),
                QLatin1String("/v1/projects/") + project + QLatin1String("/taskLists"),
                [this, project](const ZTFakeRequest &request) {
                    return checked(request,
                        taskLists.value(project,
                            ZTFakeResponse::fixture(
                                QLatin1String("Apollo/taskLists-") + project + ".json")));
                });
        }
        server.on(QStringLiteral("GET"), QStringLiteral("/v1/me"),
            [this](const ZTFakeRequest &request) { return checked(request, me); });
        // Task 42 is the one most tests post to, and 121 lies in another project and is reached by
        // the walk from a new account.
        for (const QString &task : {QStringLiteral("42"), QStringLiteral("121")}) {
            server.on(QStringLiteral("POST"),
                QLatin1String("/v1/tasks/") + task + QLatin1String("/timeEntries"),
                [this](const ZTFakeRequest &request) { return timeEntry(request); });
        }
    }

    ZTFakeResponse projects = ZTFakeResponse::fixture(QStringLiteral("Apollo/projects.json"));
    // Empty by default, which means that the fixtures answer.
    QMap<QString, ZTFakeResponse> taskLists;
    ZTFakeResponse me = ZTFakeResponse::fixture(QStringLiteral("Apollo/me.json"));
    ZTFakeResponse posted = ZTFakeResponse::fixture(QStringLiteral("Apollo/time-entry.json"), 201);

private:
    // Answers 401 if the credentials are missing, the user name is not the token or the password
    // is empty. What the password says does not matter, only that there is one.
    static ZTFakeResponse checked(const ZTFakeRequest &request, const ZTFakeResponse &answer)
    {
        const auto credentials = request.basicCredentials();
        if (!credentials || credentials->first != kToken || credentials->second.isEmpty())
            return unauthorized();
        return answer;
    }

    // Checks the entry from the outside in and gives each refusal its own text, so a failing test
    // tells which rule was broken. The credentials come last: a malformed entry gets 422 even with
    // a wrong token.
    ZTFakeResponse timeEntry(const ZTFakeRequest &request) const
    {
        const auto invalid = [](const char *why) {
            return ZTFakeResponse::json(QByteArray("{\"error\": \"") + why + "\"}", 422);
        };
        if (request.header(QStringLiteral("Content-Type")) != QStringLiteral("application/json"))
            return invalid("JSON only");
        const QVariantMap entry =
            request.json().toMap().value(QStringLiteral("time-entry")).toMap();
        // The keys of a QVariantMap come sorted, so this list must stay in alphabetical order. The
        // comparison then refuses a missing key as well as an extra one.
        const QStringList keys {QStringLiteral("date"), QStringLiteral("notes"),
            QStringLiteral("seconds"), QStringLiteral("user-id")};
        if (request.json().toMap().size() != 1 || entry.keys() != keys)
            return invalid("Invalid time entry");
        const QVariant seconds = entry.value(QStringLiteral("seconds"));
        // The type is checked besides the digits because a JSON number such as 3600 would turn
        // into matching text in toString().
        if (seconds.typeId() != QMetaType::QString
            || !QRegularExpression(QStringLiteral("^\\d+$")).match(seconds.toString()).hasMatch())
            return invalid("Seconds must be a text of digits");
        if (!QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d$"))
                 .match(entry.value(QStringLiteral("date")).toString())
                 .hasMatch())
            return invalid("Invalid date");
        // Looks at the raw bytes, since a parser that keeps numbers as doubles would turn
        // 9007199254740993 into 9007199254740992. The digits must follow the colon directly, so an
        // id sent as text, with a quote there, is refused too.
        if (!request.body.contains(QByteArray(QByteArray("\"user-id\":") + kUserID)))
            return invalid("Unknown user");
        return checked(request, posted);
    }
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Apollo"),
    .host = kHost,
    .instructions = QStringLiteral("API token: ") + kToken,
    .install = [](ZTFakeServer &server) {
        // Static because the handlers point into the fake after this function returns. Each
        // install destroys the former fake and builds one for the given server.
        static std::optional<FakeApollo> apollo;
        apollo.emplace(server);
    }})

namespace {

// Joins one fake and one account to the server of the base class. The fake has to be built from
// that server, so it is a member here and its routes exist before the constructor body runs.
class ZTApolloTest : public ZTServiceTestCase {
protected:
    ZTApolloTest()
    {
        server.route(kHost);
        // The address stays empty because the account brings its own host.
        fillInAPIToken(*account, QString(), kToken);
    }

    // Builds the node of a task with the ids the fixtures use: project 3, task list 7 and, as the
    // additional id, the task. Without the additional id the same node would be a task list, which
    // cannot take time.
    ZTIntegrationProjectPtr task(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &taskID = QStringLiteral("42"))
    {
        auto node = trackedNode(account, QStringLiteral("Write copy"), QStringLiteral("3"),
            QStringLiteral("7"), seconds, text);
        node->setAdditionalID(taskID);
        return node;
    }

    // Posts for task 42 only; one sent to another task would not be found here.
    QList<ZTFakeRequest> posts() const
    {
        return server.requests(QStringLiteral("POST"), QStringLiteral("/v1/tasks/42/timeEntries"));
    }

    FakeApollo apollo {server};
    std::shared_ptr<ZTApolloIntegration> account = ZTIntegration::create<ZTApolloIntegration>();
};

} // namespace

// Follows a whole load: the resulting tree, the task ids, the requests in their order and the log.
TEST_F(ZTApolloTest, LoadsActiveProjectsWithTheirTaskListsAndTasks)
{
    ZTDebugLog::setEnabled(true);
    // The load is expected to work in full with this switch off.
    account->setSSLEnabled(false);
    const auto projects = account->loadRemoteProjects();
    // Only the exact status "archived" skips; tasks are never filtered by status.
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Website [3]"), QStringLiteral("  Launch [3/7]"),
            QStringLiteral("    Write copy [3/7]"), QStringLiteral("    Old task [3/7]"),
            QStringLiteral("Mobile <app> & more [5]"), QStringLiteral("  Backlog [5/12]"),
            QStringLiteral("    Push notices [5/12]")}));
    // In the tree a task shows the ids of its list, so both tasks of Launch read [3/7]. The
    // additional id is what tells them apart and what a post puts in its path.
    QStringList tasks;
    for (const auto &task : projects.first()->subprojects().first()->subprojects()) {
        tasks.append(task->additionalID().value_or(QStringLiteral("(none)")));
        EXPECT_EQ(task->integration(), account);
    }
    EXPECT_EQ(tasks, (QStringList {QStringLiteral("42"), QStringLiteral("43")}));

    // The archived project is skipped before its lists are asked for.
    QStringList paths;
    for (const ZTFakeRequest &request : server.requests()) {
        paths.append(request.path);
        EXPECT_EQ(request.basicCredentials()->first, kToken);
    }
    // One request for the projects, then one for each project that is not archived, in the order
    // of the list. Project 8 is asked for its lists although the tree above has no row for it.
    EXPECT_EQ(paths,
        (QStringList {QStringLiteral("/v1/projects"), QStringLiteral("/v1/projects/3/taskLists"),
            QStringLiteral("/v1/projects/5/taskLists"),
            QStringLiteral("/v1/projects/8/taskLists")}));
    // What was left out of the tree must be explained in the log, and the token must not get into
    // it.
    const QString log = ZTLogFileText();
    EXPECT_TRUE(
        log.contains(QLatin1String("Skipping project Old site as its status is archived.")));
    EXPECT_TRUE(
        log.contains(QLatin1String("Skipping task list Shelved as its status is archived.")));
    EXPECT_TRUE(log.contains(QLatin1String("Task list dictionary doesn't contain tasks")));
    EXPECT_FALSE(log.contains(kToken));
}

// Both replies are sound documents, so the result is an empty list and not a failure. Project 1
// has no task list route in the fake; being archived, it needs none.
TEST_F(ZTApolloTest, NoProjectsOrOnlyArchivedOnesIsAnEmptyList)
{
    for (const QByteArray &body : {QByteArray("{\"projects\": []}"),
             QByteArray(
                 "{\"projects\": [{\"id\": 1, \"name\": \"A\", \"status\": \"archived\"}]}")}) {
        apollo.projects = ZTFakeResponse::json(body);
        EXPECT_TRUE(account->loadRemoteProjects().isEmpty()) << body.toStdString();
    }
}

TEST_F(ZTApolloTest, FailedLoadsThrowAndReturnNothing)
{
    // Valid JSON of the wrong shape is a generic error, while a reply that cannot be parsed counts
    // as no connection. An error text from the service is passed on, except under 401, where the
    // account gives its own advice.
    const QList<ZTReplyCase> cases {
        {"a wrong token", unauthorized(),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        // Another document is no empty list, which would drop every project.
        {"no projects", ZTFakeResponse::json("{\"count\": 3}"), ZTGenericError},
        {"projects of another kind", ZTFakeResponse::json("{\"projects\": \"none\"}"),
            ZTGenericError},
        {"a malformed reply", ZTFakeResponse::json("{\"projects\": ["), ZTNoConnection},
        {"the service's explanation",
            ZTFakeResponse::json("{\"error\": \"Rate limit exceeded\"}", 429),
            QStringLiteral("Rate limit exceeded")},
        {"a server error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTNoConnection},
    };
    expectLoadOutcomes(
        *account, cases, [&](const ZTFakeResponse &reply) { apollo.projects = reply; });
    expectFailsWithoutAReply(*account, task(60, QStringLiteral("x")).get());
}

// A load is all or nothing: one unreadable project makes the whole load throw, and a
// synchronization then leaves the stored tree as it was.
TEST_F(ZTApolloTest, AProjectWhoseListsCannotBeReadFailsTheLoadAndKeepsTheStoredTree)
{
    ZTIntegrationCenter::shared().addIntegration(account);
    synchronize(account);
    const QStringList loaded = tree(*account);
    // An assertion, because comparing with an empty tree further down would prove nothing. The
    // seven rows are those of the first test.
    ASSERT_EQ(loaded.size(), 7);

    struct Case {
        const char *what;
        ZTFakeResponse reply;
        // No value stands for ZTGenericError, filled in where the case is compared.
        std::optional<QString> reason;
    };
    const Case cases[] = {
        // Skipping the project would drop its tasks from the stored tree.
        {"no task lists", ZTFakeResponse::json("{\"tasks\": []}"), std::nullopt},
        {"an error status", ZTFakeResponse::json("{\"error\": \"Project not found\"}", 404),
            QStringLiteral("Project not found")},
        {"a server error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTNoConnection},
    };
    for (const Case &c : cases) {
        // Project 3 is asked first and still answers from its fixture, so the failure comes after
        // part of the tree has been read.
        apollo.taskLists.insert(QStringLiteral("5"), c.reply);
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }),
            c.reason.value_or(ZTGenericError))
            << c.what;
        // Queues the answer to an alert before the synchronization that is going to fail.
        alerts.enqueueButton(0);
        synchronize(account);
        EXPECT_EQ(tree(*account), loaded) << c.what;
    }
}

TEST_F(ZTApolloTest, PostsATimeEntryWithTheUserIdAsItCame)
{
    // Tokyo is nine hours ahead of UTC: 20:05:09 on 3 March is 05:05:09 on 4 March there, and the
    // entry must carry the local day.
    const ZTTestTimeZone tokyo("Asia/Tokyo");
    // Already the next day in Tokyo.
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(20, 5, 9), Qt::UTC));
    struct Case {
        quint64 seconds;
        std::optional<QString> text;
        QByteArray entry;
    };
    // Each %@ in the text becomes the duration, so 3600 seconds read 01:00:00 twice. A missing
    // text is sent as empty notes, zero seconds are still posted, 5430 seconds go out unrounded,
    // and the accented letter goes as its two UTF-8 bytes.
    const Case cases[] = {
        {3600, QStringLiteral("Review %@ of %@"),
            "{\"date\":\"2017-03-04\",\"notes\":\"Review 01:00:00 of "
            "01:00:00\",\"seconds\":\"3600\","
            "\"user-id\":"
                + kUserID + "}"},
        {0, std::nullopt,
            "{\"date\":\"2017-03-04\",\"notes\":\"\",\"seconds\":\"0\",\"user-id\":" + kUserID
                + "}"},
        {5430, QStringLiteral("<&>%+\u00e9"),
            "{\"date\":\"2017-03-04\",\"notes\":\"<&>%+\xc3\xa9\",\"seconds\":\"5430\",\"user-"
            "id\":"
                + kUserID + "}"},
    };
    {
        // The German locale must leave no trace in the date, the duration or the seconds.
        const ZTGermanLocaleScope german;
        for (const Case &c : cases) {
            EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*task(c.seconds, c.text)); }),
                ZTNoError);
            // Compared byte for byte, so the order of the keys and the lack of spaces count as
            // well.
            EXPECT_EQ(server.lastRequest().body.toStdString(),
                QByteArray("{\"time-entry\":" + c.entry + "}").toStdString());
        }
    }
    const ZTFakeRequest request = server.lastRequest();
    EXPECT_EQ(request.header(QStringLiteral("Accept")), QStringLiteral("application/json"));
    // Each post asks who the user is.
    EXPECT_EQ(server.requests(QStringLiteral("GET"), QStringLiteral("/v1/me")).size(), 3);

    // The same digits as a JSON text. The account sends them back as text, the fake finds a quote
    // where the digits should start, and its refusal shows that the type went through unchanged.
    apollo.me = ZTFakeResponse::json("{\"user\": {\"id\": \"" + kUserID + "\"}}");
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*task(60, QStringLiteral("x"))); }),
        QStringLiteral("Unknown user"))
        << "the fake refuses a user id of another type";
}

TEST_F(ZTApolloTest, OnlyATaskIsPostedAndOnlyForAKnownUser)
{
    // A task list: not even the user is asked.
    ZTExpectCannotPost(*account,
        *trackedNode(account, QStringLiteral("Launch"), QStringLiteral("3"), QStringLiteral("7"),
            60, QStringLiteral("x")),
        server, QStringLiteral("Time can only be posted to a task."));

    // An id that is missing or null must stop the post, as an entry without its user would be
    // worthless.
    const QList<ZTReplyCase> cases {
        {"no user", ZTFakeResponse::json("{\"user\": {}}"), QStringLiteral("Cannot load user ID.")},
        {"a null id", ZTFakeResponse::json("{\"user\": {\"id\": null}}"),
            QStringLiteral("Cannot load user ID.")},
        {"a wrong token", unauthorized(),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
    };
    // The request watched is the one for the user, since that is where these posts end.
    expectPostOutcomes(
        *account, *task(60, QStringLiteral("x")), cases,
        [&](const ZTFakeResponse &reply) { apollo.me = reply; }, QStringLiteral("GET"),
        QStringLiteral("/v1/me"));
    EXPECT_TRUE(posts().isEmpty());
}

// Separates a refusal from an uncertain outcome. An error status means the time was not taken; a
// success status without a JSON object leaves that open and is reported as unconfirmed. An HTML
// page under 500 is a generic error here, though a load reports the same page as no connection.
TEST_F(ZTApolloTest, AnyJSONObjectWithASuccessStatusTakesThePost)
{
    const QList<ZTReplyCase> cases {
        // The service may hold an entry it did not answer for.
        {"an empty success", ZTFakeResponse::text("", "application/json", 200),
            ZTUnconfirmed(kHost)},
        {"a success that is not JSON", ZTFakeResponse::text("Created", "text/plain", 201),
            ZTUnconfirmed(kHost)},
        {"a list", ZTFakeResponse::json("[]", 201), ZTUnconfirmed(kHost)},
        {"a refusal", ZTFakeResponse::json("{}", 422), ZTGenericError},
        {"the service's explanation", ZTFakeResponse::json("{\"error\": \"Task is closed\"}", 422),
            QStringLiteral("Task is closed")},
        {"a server error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTGenericError},
    };
    expectPostOutcomes(
        *account, *task(5400, QStringLiteral("Review")), cases,
        [&](const ZTFakeResponse &reply) { apollo.posted = reply; }, QStringLiteral("POST"),
        QStringLiteral("/v1/tasks/42/timeEntries"));
}

// The path names the nodes from project to task as the fixtures have them. It must end at the task
// whose id is in the request path: Write copy is task 42.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Apollo"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTApolloIntegration>();
            fixture.fillInAPIToken(*account, QString(), kToken);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website"), QStringLiteral("Launch"), QStringLiteral("Write copy")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/v1/tasks/42/timeEntries"),
    .rule = QStringLiteral("Any 2xx with a JSON object is taken, its content unread; an error "
                           "status is refused, another 2xx uncertain."),
    .confirmation = ZTFakeResponse::json("{}", 201),
    .refusals = {{ZTFakeResponse::json("{\"error\": \"Task is closed\"}", 422),
        QStringLiteral("Task is closed")}}})

TEST_F(ZTApolloTest, AFixedHostOverHTTPSAndNothingElseStored)
{
    // These texts identify the account outside this class; the address includes the version path
    // that every route of the fake starts with.
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.apollo"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("Apollo"));
    EXPECT_EQ(account->address(), QStringLiteral("api.apollohq.com/v1"));
    EXPECT_EQ(account->URLScheme(), QStringLiteral("https"));
    EXPECT_FALSE(account->additionalSetupViewNibName());
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    const QVariantMap stored = expectStoredFormRoundTrip(*account);
    // The class is stored by name, so this text is part of the format of saved accounts.
    EXPECT_EQ(
        stored.value(ZTIntegrationClassDefaultsKey), QStringLiteral("Vek.ZTApolloIntegration"));
}

// Goes the whole way with a task of project 5. Two hours are 7200 seconds, which must arrive as
// text at the path of task 121.
TEST_F(ZTApolloTest, ARoadFromANewAccountToPostedTime)
{
    ASSERT_TRUE(postAlongTheRoad(account,
        {QStringLiteral("Mobile <app> & more"), QStringLiteral("Backlog"),
            QStringLiteral("Push notices")},
        2 * 3600, QStringLiteral("Sent the notices"), kToken));
    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/v1/tasks/121/timeEntries"));
    EXPECT_EQ(request.json()
                  .toMap()
                  .value(QStringLiteral("time-entry"))
                  .toMap()
                  .value(QStringLiteral("seconds")),
        QStringLiteral("7200"));
}

} // namespace ZTApolloIntegrationTestFile
} // namespace
