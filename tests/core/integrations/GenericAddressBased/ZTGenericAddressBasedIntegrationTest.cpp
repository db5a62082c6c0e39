/*
 * Runs a ZTGenericAddressBasedIntegration against a fake server that holds canned replies and
 * answers by credentials, HTTP method and command. The fixture joins the two: a test changes a
 * reply or a setting, then loads, synchronizes or posts, and checks the resulting tree, the
 * failure text or the requests the server recorded. Replies and settings are read at the time of
 * the call, so they have to be changed before it. The same fake and the same account data are also
 * registered for use outside these tests. The last tests go through the stored form of an account,
 * from a hand-written database entry to a relaunch followed by a post.
 */
#include "../../ZTTestIntegrations.h"
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/address_based/GenericAddressBased/ZTGenericAddressBasedIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/log_entries/ZTTimeLogEntry.h"

#include "support/ZTHostileFiles.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTPaths.h"
#include "ztcore/ZTPropertyList.h"

#include <QDir>

namespace {
namespace ZTGenericAddressBasedIntegrationTestFile {

namespace {

using Scheme = ZTFakeServer::Scheme;

const QString kHost = QStringLiteral("time.example.com");
const QString kUser = QStringLiteral("anna");
// The colon and the non-ASCII letter are deliberate test data. Basic authentication joins the name
// and password with a colon, so "anna:s3cret:ü" has to be split at the first colon, and the last
// letter comes through only if both sides agree on its encoding.
const QString kPassword = QStringLiteral("s3cret:\u00fc");

// The message goes into the JSON text unescaped, so it must not contain quotes or backslashes.
// errorBody("No such project.") gives {"error": "No such project."}.
QByteArray errorBody(const char *message)
{
    return QByteArray(R"({"error": ")") + message + "\"}";
}

// Every command goes to one path: the entry is the one that posts time.
bool carriesEntry(const ZTFakeRequest &request)
{
    // A request without an action field has no value to compare and counts as no entry. The field
    // name is fixed here, so this does not recognise posts sent under the alternate name
    // "command".
    return request.queryValue(QStringLiteral("action")) == QLatin1String("post_time");
}

// A server of the generic protocol as docs/generic-json-protocol.md describes
// it: it checks what such a server checks and refuses anything else, so a
// wrong request fails the test.
class FakeGenericServer {
public:
    // Both handlers keep a pointer to this object, so it has to stay at the same address for as
    // long as the server may call them. The replies below are public members read at each request,
    // which lets a test swap one after construction.
    explicit FakeGenericServer(ZTFakeServer &server)
    {
        const auto handler = [this](const ZTFakeRequest &request) { return answer(request); };
        server.on(QStringLiteral("GET"), QStringLiteral("/"), handler);
        server.on(QStringLiteral("POST"), QStringLiteral("/"), handler);
    }

    // Name of the query field the command is read from. A request that uses another name has no
    // command here and ends in the 400 reply.
    QString field = QStringLiteral("action");
    ZTFakeResponse projects =
        ZTFakeResponse::fixture(QStringLiteral("GenericAddressBased/projects.json"));
    // Keys are the ids after decoding. The second one contains +, &, a space, a slash and a Greek
    // letter, so it is found only if the client escaped the id properly. Project 4 exists but has
    // an empty task list, which is a different case from an unknown id.
    QMap<QString, ZTFakeResponse> tasks {
        {QStringLiteral("1"),
            ZTFakeResponse::fixture(QStringLiteral("GenericAddressBased/tasks-1.json"))},
        {QStringLiteral("C++ & \u03b2/7"),
            ZTFakeResponse::fixture(QStringLiteral("GenericAddressBased/tasks-7.json"))},
        {QStringLiteral("4"), ZTFakeResponse::json(R"({"tasks": []})")}};
    ZTFakeResponse posted = ZTFakeResponse::json(R"({"id": 981})", 201);

private:
    // Credentials are checked first, so a wrong password gives 401 whatever the command is. After
    // that a known command must also come with its own HTTP method; a post_time sent as GET, for
    // instance, falls through to the 400 at the end.
    ZTFakeResponse answer(const ZTFakeRequest &request) const
    {
        if (request.basicCredentials() != std::pair {kUser, kPassword})
            return ZTFakeResponse::json(errorBody("Unknown user or wrong password."), 401);
        const auto command = request.queryValue(field);
        const bool get = request.method == QLatin1String("GET");
        if (command == QLatin1String("list_projects") && get)
            return projects;
        if (command == QLatin1String("list_tasks_for_project") && get) {
            // A missing id is looked up as an empty string, which is not a key in the default map,
            // so it gets the same 404 as an unknown project.
            return tasks.value(request.queryValue(QStringLiteral("id")).value_or(QString()),
                ZTFakeResponse::json(errorBody("No such project."), 404));
        }
        if (command == QLatin1String("post_time") && request.method == QLatin1String("POST")
            && isTime(request))
            return posted;
        return ZTFakeResponse::json(errorBody("Bad request."), 400);
    }

    // Decides whether a post has the form the protocol asks for. A false result turns into the 400
    // reply, so a malformed post shows up as a failed post in the test.
    static bool isTime(const ZTFakeRequest &request)
    {
        const QString json = QStringLiteral("application/json");
        // The comparison is exact: a Content-Type with a charset added would be refused too.
        if (request.header(QStringLiteral("Content-Type")) != json
            || request.header(QStringLiteral("Accept")) != json)
            return false;
        const QVariant body = request.json();
        if (body.typeId() != QMetaType::QVariantMap)
            return false;
        const QVariantMap members = body.toMap();
        // Numbers are refused as well as nested values: hours must arrive as "1.5", not as 1.5.
        for (const QVariant &value : members) {
            if (value.typeId() != QMetaType::QString)
                return false;
        }
        // task_id is not demanded, because an account that synchronizes projects only posts
        // without one. Tests that expect a task_id compare the whole body instead.
        return members.contains(QStringLiteral("project_id"))
            && members.contains(QStringLiteral("description"))
            && members.contains(QStringLiteral("hours"));
    }
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Generic"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kHost + QStringLiteral(", user name: ") + kUser
        + QStringLiteral(", password: ") + kPassword,
    .install = [](ZTFakeServer &server) {
        // Static because the handlers point into the object after this function has returned. A
        // further install destroys the old fake and builds a fresh one in the same place, so
        // replies changed earlier do not carry over.
        static std::optional<FakeGenericServer> generic;
        generic.emplace(server);
    }})

namespace {

// Common ground of the tests: an account filled in with the credentials the fake accepts, and SSL
// switched to match the scheme the server was built with. The default is https; the parameterized
// fixture below passes the scheme in.
class ZTGenericTest : public ZTServiceTestCase {
protected:
    explicit ZTGenericTest(Scheme scheme = Scheme::https)
        : ZTServiceTestCase(scheme)
    {
        server.route(kHost);
        account->setSSLEnabled(scheme == Scheme::https);
    }

    // A task of the account's, as a load builds it, with the time and text of a run.
    ZTIntegrationProjectPtr task(quint64 seconds, const std::optional<QString> &text)
    {
        auto project = ZTIntegrationProject::create(QStringLiteral("Website"), QStringLiteral("1"));
        project->setIntegration(account);
        // The arguments are name, project id and task id, so this task appears in a tree as
        // "Design [1/11]" and posts project_id "1" with task_id "11".
        auto task = ZTIntegrationProject::create(
            QStringLiteral("Design"), QStringLiteral("1"), QStringLiteral("11"));
        project->addSubproject(task);
        task->setTime(seconds);
        // Without a text no log entry is added at all, while an empty text still adds one.
        if (text) {
            auto entry = std::make_shared<ZTTimeLogEntry>(task);
            entry->setText(*text);
            task->addLogEntry(entry);
        }
        // The caller receives just the task, so the fixture holds on to its project until the test
        // ends. Otherwise the local pointer would give up its reference on return.
        m_keptProjects.append(project);
        return task;
    }

    // Returns the query strings in the order the requests were recorded and still escaped, so a
    // test can check the escaping itself and not just the decoded value.
    QStringList queries() const
    {
        QStringList queries;
        for (const ZTFakeRequest &request : server.requests())
            queries.append(request.query);
        return queries;
    }

    // Built from the server of the base class, which exists before any member here. The
    // constructor body runs after both members are set up, so it can already use the account.
    FakeGenericServer generic {server};
    std::shared_ptr<ZTGenericAddressBasedIntegration> account =
        newAccount<ZTGenericAddressBasedIntegration>(kHost, kUser, kPassword);

private:
    QList<ZTIntegrationProjectPtr> m_keptProjects;
};

class ZTGenericSchemeTest : public ZTGenericTest, public ::testing::WithParamInterface<Scheme> {
protected:
    // GoogleTest sets the parameter before it builds the fixture, so GetParam() can be used this
    // early.
    ZTGenericSchemeTest()
        : ZTGenericTest(GetParam())
    {
    }
};

// Runs the TEST_P below twice, once over http and once over https.
INSTANTIATE_TEST_SUITE_P(
    Schemes, ZTGenericSchemeTest, ::testing::Values(Scheme::http, Scheme::https));

} // namespace

TEST_P(ZTGenericSchemeTest, LoadsProjectsWithTheirTasksAndSkipsWhatItCannotUse)
{
    // Has to be on before the load, because the skipped projects leave their trace in the log that
    // is read afterwards.
    ZTDebugLog::setEnabled(true);
    const auto projects = account->loadRemoteProjects();
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Website [1]"), QStringLiteral("  Design [1/11]"),
            QStringLiteral("  Development [1/12]"),
            QStringLiteral("Mobile & Apps [C++ & \u03b2/7]"),
            QStringLiteral("  iOS [C++ & \u03b2/7/71]")}));
    // Checks the links as well as the names: a task must lead back to its project, and both to the
    // account they were loaded for.
    for (const auto &project : projects) {
        EXPECT_EQ(project->integration(), account);
        for (const auto &child : project->subprojects()) {
            EXPECT_EQ(child->integration(), account);
            EXPECT_EQ(child->parentProject(), project);
        }
    }
    // A plain id travels as it is; any other is escaped, so it cannot change the query.
    EXPECT_EQ(queries(),
        (QStringList {QStringLiteral("action=list_projects"),
            QStringLiteral("action=list_tasks_for_project&id=1"),
            QStringLiteral("action=list_tasks_for_project&id=C%2B%2B%20%26%20%CE%B2%2F7"),
            QStringLiteral("action=list_tasks_for_project&id=4")}));
    const QString log = ZTLogFileText();
    EXPECT_TRUE(log.contains(QLatin1String(R"(Missing name or ID in {"name":"Without an id"})")));
    EXPECT_TRUE(
        log.contains(QLatin1String("Skipping project Without tasks since it has no tasks.")));
    EXPECT_FALSE(log.contains(kPassword));
}

TEST_F(ZTGenericTest, IdsOfEveryKindBecomeText)
{
    struct Case {
        const char *id;
        const char *expected; // nullptr: the element is skipped
    };
    // 9007199254740993 is 2^53 + 1, which a double cannot hold; read as one it would come back
    // ending in 992. An empty string is still an id and gives "P4 []", whereas null, an object and
    // a list count as no id and drop the project.
    const Case cases[] = {{"7", "7"}, {R"("7")", "7"}, {"9007199254740993", "9007199254740993"},
        {"1.5", "1.5"}, {R"("")", ""}, {"true", "true"}, {"null", nullptr}, {"{}", nullptr},
        {"[1]", nullptr}};
    QByteArray reply = R"({"projects": [)";
    QStringList expected;
    int index = 0;
    for (const Case &c : cases) {
        // The index goes up while the name is made, so it is already 1 when the first element is
        // written. That is why the comma test below asks for more than 1.
        const QString name = QStringLiteral("P%1").arg(index++);
        reply += QByteArray(index > 1 ? "," : "") + R"({"name": ")" + name.toUtf8() + R"(", "id": )"
            + c.id + "}";
        if (c.expected)
            expected.append(name + QLatin1String(" [") + QString::fromUtf8(c.expected) + u']');
    }
    generic.projects = ZTFakeResponse::json(reply + "]}");
    // Without this the load would go on to ask for the tasks of ids such as "7", which the fake
    // does not know and would answer with 404.
    account->setValueForKey(QStringLiteral("synchronizesProjectsOnly"), true);
    EXPECT_EQ(tree(account->loadRemoteProjects()), expected);
}

TEST_F(ZTGenericTest, ProjectsOnlyListsOnceAndPostsWithoutATask)
{
    account->setValueForKey(QStringLiteral("synchronizesProjectsOnly"), true);
    const auto projects = account->loadRemoteProjects();
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Website [1]"),
            QStringLiteral("Mobile & Apps [C++ & \u03b2/7]"),
            QStringLiteral("Without tasks [4]")}));
    EXPECT_EQ(server.requestCount(), 1);

    // 900 seconds are 900 / 3600 = 0.25 hours. The project itself takes the time in this mode, and
    // the body compared below has no task_id member at all.
    projects.first()->setTime(900);
    account->postTime(*projects.first());
    // No run recorded: the description is empty.
    EXPECT_EQ(server.lastRequest().json(),
        QVariant(QVariantMap {{QStringLiteral("project_id"), QStringLiteral("1")},
            {QStringLiteral("description"), QString()},
            {QStringLiteral("hours"), QStringLiteral("0.25")}}));
}

TEST_F(ZTGenericTest, TheAlternateFieldNameCarriesEveryCommand)
{
    // The fake and the account have to change together. If just one of them did, the fake would
    // find no command and refuse the first request.
    generic.field = QStringLiteral("command");
    account->setValueForKey(QStringLiteral("usesAlternateActionFieldName"), true);
    account->loadRemoteProjects();
    account->postTime(*task(60, QStringLiteral("Call")));
    EXPECT_EQ(queries(),
        (QStringList {QStringLiteral("command=list_projects"),
            QStringLiteral("command=list_tasks_for_project&id=1"),
            QStringLiteral("command=list_tasks_for_project&id=C%2B%2B%20%26%20%CE%B2%2F7"),
            QStringLiteral("command=list_tasks_for_project&id=4"),
            QStringLiteral("command=post_time")}));
}

TEST_F(ZTGenericTest, PostsATasksTimeWithItsProject)
{
    // The text mixes a placeholder with characters that need care in JSON. %@ is replaced by the
    // run's duration, 5400 seconds or 01:30:00, and the same time is sent as 5400 / 3600 = 1.5
    // hours.
    account->postTime(*task(5400, QStringLiteral("Worked %@ on \"header\" & footer, \u00fc")));
    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"), QStringLiteral("/"));
    EXPECT_EQ(request.query, QStringLiteral("action=post_time"));
    EXPECT_EQ(request.json(),
        QVariant(QVariantMap {{QStringLiteral("project_id"), QStringLiteral("1")},
            {QStringLiteral("task_id"), QStringLiteral("11")},
            {QStringLiteral("description"),
                QStringLiteral("Worked 01:30:00 on \"header\" & footer, \u00fc")},
            {QStringLiteral("hours"), QStringLiteral("1.5")}}));
}

TEST_F(ZTGenericTest, AProjectWithTasksTakesNoTimeItself)
{
    // The account keeps its default setting here, under which time belongs to tasks. With
    // synchronizesProjectsOnly on, a project like this one accepts time, as the test further up
    // shows.
    auto project = ZTIntegrationProject::create(QStringLiteral("Website"), QStringLiteral("1"));
    project->setIntegration(account);
    project->setTime(600);
    ZTExpectCannotPost(*account, *project, server,
        QStringLiteral("Time can only be posted to a task of this project."));
}

TEST_F(ZTGenericTest, APostIsTakenOnAnyJSONUnderA2xxAndRefusedOnlyByItsStatus)
{
    const QString none = ZTNoError;
    const QString postingError = ZTGenericError;
    const QString unconfirmed = ZTUnconfirmed(kHost);
    // Three outcomes are told apart: taken, refused with a reason, and unconfirmed. The last
    // matters because a user who posts again after an unclear reply could record the same time
    // twice.
    const QList<ZTReplyCase> cases {
        {"created, an empty object", ZTFakeResponse::json("{}", 201), none},
        {"any JSON value", ZTFakeResponse::json("[1]"), none},
        // A 2xx that is no JSON: the server may hold the time.
        {"an empty body", ZTFakeResponse::text("", "application/json"), unconfirmed},
        {"a truncated reply", ZTFakeResponse::json(R"({"id": )", 201), unconfirmed},
        // Only the status refuses: the body is not read beyond its being JSON.
        {"an error member under 200", ZTFakeResponse::json(errorBody("The project is archived.")),
            none},
        {"the server's explanation",
            ZTFakeResponse::json(errorBody("The project is archived."), 422),
            QStringLiteral("The project is archived.")},
        {"an error without one", ZTFakeResponse::json(R"({"status": "failed"})", 500),
            postingError},
    };
    // The callback puts the reply of a case into the fake. The count checked below equals the
    // number of cases, so a post that was refused or left unconfirmed must not be sent a second
    // time.
    expectPostOutcomes(
        *account, *task(5400, QStringLiteral("Call")), cases,
        [&](const ZTFakeResponse &reply) { generic.posted = reply; }, QStringLiteral("POST"),
        QStringLiteral("/"), carriesEntry);
    // Nothing but the entries was sent.
    EXPECT_EQ(server.requestCount(), cases.size());
}

// Describes how to post to this service and what its replies mean. The confirmation with extras
// carries an "error" member under 201 and still counts as taken, which follows from the rule that
// the status alone refuses.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Generic"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTGenericAddressBasedIntegration>();
            fixture.fillIn(*account, kHost, kUser, kPassword);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website"), QStringLiteral("Design")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/"),
    .carriesEntry = carriesEntry,
    .rule = QStringLiteral("Any 2xx carrying JSON is taken, its content unread; an error status is "
                           "refused, another 2xx uncertain."),
    .confirmation = ZTFakeResponse::json(R"({"id": 981})", 201),
    .confirmationWithExtras = ZTFakeResponse::json(
        R"({"id": 981, "error": "rounded to 15 min"})", 201),
    .refusals = {{ZTFakeResponse::json(errorBody("The project is archived."), 422),
                     QStringLiteral("The project is archived.")},
        {ZTFakeResponse::text("<html>Internal error</html>", "text/html", 500),
            QStringLiteral("Did not receive a valid JSON response.")}}})

TEST_F(ZTGenericTest, FailedLoadsThrowAndReturnNothing)
{
    using Setup = std::function<void(FakeGenericServer &, ZTGenericAddressBasedIntegration &)>;
    struct Case {
        const char *what;
        Setup setup;
        QString reason;
    };
    const QString noConnection = QStringLiteral("Vek cannot load data for this integration.");
    const QString noProjects = QStringLiteral("Returned dictionary doesn't contain any projects.");
    // Builds a setup that replaces the project list reply. The inner lambda copies body and
    // status, because it runs later in the loop, when the arguments given here no longer exist.
    const auto projects = [](const QByteArray &body, int status = 200) {
        return [=](FakeGenericServer &fake, ZTGenericAddressBasedIntegration &) {
            fake.projects = ZTFakeResponse::json(body, status);
        };
    };
    const Case cases[] = {
        {"not an object", projects("[]"), QStringLiteral("Returned object isn't a dictionary.")},
        {"no projects", projects(R"({"items": []})"), noProjects},
        {"a reply nested 100,000 deep", projects(ZTDeepJson(50000)), noConnection},
        {"projects not a list", projects(R"({"projects": "none"})"), noProjects},
        {"a text among the projects", projects(R"({"projects": [{"id": 1, "name": "A"}, "B"]})"),
            noProjects},
        {"tasks not an object",
            [](FakeGenericServer &fake, ZTGenericAddressBasedIntegration &) {
                // Project 1 is the first whose tasks are requested, so the load fails right after
                // the project list.
                fake.tasks[QStringLiteral("1")] = ZTFakeResponse::json(R"("none")");
            },
            QStringLiteral("Returned tasks object isn't a dictionary.")},
        {"no tasks for the third project",
            [](FakeGenericServer &fake, ZTGenericAddressBasedIntegration &) {
                // Project 4 is asked last, after two projects have loaded properly, and the load
                // must still throw instead of returning those two. A missing "tasks" member is an
                // error, unlike the empty list that just gets the project skipped.
                fake.tasks[QStringLiteral("4")] = ZTFakeResponse::json(R"({"items": []})");
            },
            QStringLiteral("Returned dictionary doesn't contain any tasks.")},
        // An error status is never an empty list, which would drop every project.
        {"an empty list with an error status", projects(R"({"projects": []})", 500), noConnection},
        {"the server's explanation", projects(errorBody("Down for maintenance."), 503),
            QStringLiteral("Down for maintenance.")},
        {"an error document under 200", projects(errorBody("API key expired")),
            QStringLiteral("API key expired")},
        {"no access", projects("", 403),
            QStringLiteral("Your account may not do this. Check its permissions, and that the "
                           "feature (module) is enabled for it on the service.")},
        {"a login page",
            [](FakeGenericServer &fake, ZTGenericAddressBasedIntegration &) {
                fake.projects = ZTFakeResponse::fixture(QStringLiteral("Harvest/login.html"));
            },
            noConnection},
        {"a wrong password",
            [](FakeGenericServer &, ZTGenericAddressBasedIntegration &account) {
                fillIn(account, kHost, kUser, QStringLiteral("wrong"));
            },
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
    };
    for (const Case &c : cases) {
        // A new fake for each case starts again from the default replies, so a reply replaced in
        // one case does not leak into the next. The credentials are also filled in again, and both
        // must come before the setup, which may change either.
        FakeGenericServer fake(server);
        fillIn(*account, kHost, kUser, kPassword);
        account->setSSLEnabled(true);
        c.setup(fake, *account);
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.reason)
            << c.what;
    }
    // The last case left a wrong password in the account, so it is restored before the check
    // without a reply.
    fillIn(*account, kHost, kUser, kPassword);
    expectFailsWithoutAReply(*account);
}

TEST_F(ZTGenericTest, AFailedSynchronizationKeepsTheTreeAndSaysWhy)
{
    ZTIntegrationCenter::shared().addIntegration(account);
    synchronize(account);
    const QStringList loaded = tree(*account);
    // Five lines: Website with its two tasks, and Mobile & Apps with one.
    ASSERT_EQ(loaded.size(), 5);
    // Time that exists only on this side. If the failed synchronization rebuilt the tree, even
    // with the same names, the 600 seconds would be lost.
    node(*account, {QStringLiteral("Website"), QStringLiteral("Design")})->setTime(600);

    // The body is a valid empty list, so a client that ignored the status would take it to mean
    // that no projects are left.
    generic.projects = ZTFakeResponse::json(R"({"projects": []})", 500);
    // The answer has to be queued before the synchronization, which shows its alert while it runs.
    alerts.enqueueButton(0);
    synchronize(account);
    EXPECT_EQ(tree(*account), loaded);
    EXPECT_EQ(node(*account, {QStringLiteral("Website"), QStringLiteral("Design")})->time(), 600u);
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_EQ(alerts.shownAlerts().first().messageText,
        account->name() + QLatin1String(" could not update the project list."));
    EXPECT_EQ(alerts.shownAlerts().first().informativeText,
        QStringLiteral("Vek cannot load data for this integration."));
}

TEST_F(ZTGenericTest, SettingsAreStoredWithTheAccount)
{
    account->setValueForKey(QStringLiteral("synchronizesProjectsOnly"), true);
    const QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(stored.value(ZTIntegrationClassDefaultsKey),
        QStringLiteral("Vek.ZTGenericAddressBasedIntegration"));
    EXPECT_EQ(stored.value(ZTGenericAddressBasedIntegrationSynchronizeProjectsOnlyKey), true);
    EXPECT_EQ(stored.value(ZTGenericAddressBasedIntegrationUsesAlternateActionFieldNameKey), false);

    // The stored class name decides which type is built, so the cast also checks that the entry
    // leads back to this integration.
    const auto rebuilt = std::dynamic_pointer_cast<ZTGenericAddressBasedIntegration>(
        ZTIntegration::integrationWithDictionary(stored));
    ASSERT_TRUE(rebuilt);
    EXPECT_TRUE(rebuilt->setting(ZTGenericAddressBasedIntegration::synchronizesProjectsOnly));
    EXPECT_FALSE(rebuilt->setting(ZTGenericAddressBasedIntegration::usesAlternateActionFieldName));
    EXPECT_EQ(rebuilt->address(), kHost);

    // An entry from before either setting existed: both off.
    QVariantMap older = stored;
    older.remove(ZTGenericAddressBasedIntegrationSynchronizeProjectsOnlyKey);
    older.remove(ZTGenericAddressBasedIntegrationUsesAlternateActionFieldNameKey);
    const auto fromOlder = std::dynamic_pointer_cast<ZTGenericAddressBasedIntegration>(
        ZTIntegration::integrationWithDictionary(older));
    ASSERT_TRUE(fromOlder);
    EXPECT_FALSE(fromOlder->setting(ZTGenericAddressBasedIntegration::synchronizesProjectsOnly));
    EXPECT_FALSE(
        fromOlder->setting(ZTGenericAddressBasedIntegration::usesAlternateActionFieldName));
}

TEST_F(ZTGenericTest, IsOfferedWithItsFormsAndTheSSLChoice)
{
    const auto classes = ZTIntegrationCenter::shared().availableIntegrationClasses();
    const auto record = std::find_if(classes.begin(), classes.end(), [](const auto &record) {
        return record.storedName == QLatin1String("Vek.ZTGenericAddressBasedIntegration");
    });
    ASSERT_NE(record, classes.end());
    EXPECT_EQ(record->members.integrationName(), QStringLiteral("Generic"));
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.generic"));

    using Form = ZTSetupView::Form;
    // The order of the forms is part of the comparison. The third one also carries the account's
    // settings.
    EXPECT_EQ(account->setupView()->forms(),
        (QList<Form> {{QStringLiteral("AddressBased"), ZTSetupView::Owner::integration},
            {QStringLiteral("UserPasswordAuthentication"), ZTSetupView::Owner::authentication},
            {QStringLiteral("Generic"), ZTSetupView::Owner::integration, account->settings()}}));
    EXPECT_TRUE(account->boundKeys().contains(QStringLiteral("usesAlternateActionFieldName")));
    EXPECT_FALSE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_EQ(account->setupFieldAttributes(QStringLiteral("address")).placeholder,
        QStringLiteral("Your URL without trailing /"));
}

TEST_F(ZTGenericTest, AnAccountWrittenIntoTheDatabaseByHandLoads)
{
    // Differs from what the application stores itself: another class name, an address with scheme
    // and trailing slash, and no entry for the alternate field name. It must load all the same and
    // reach the fake, which answers under the plain host name.
    const QVariantMap entry {
        {ZTIntegrationClassDefaultsKey, QStringLiteral("QVGenericAddressBasedIntegration")},
        {ZTIntegrationUIDDefaultsKey, QStringLiteral("by-hand")},
        {ZTIntegrationNameDefaultsKey, QStringLiteral("Our server")},
        {QStringLiteral("QVIntegrationAddress"), QStringLiteral("https://time.example.com/")},
        {QStringLiteral("QVIntegrationUseSSL"), true},
        {ZTGenericAddressBasedIntegrationSynchronizeProjectsOnlyKey, true},
        {ZTIntegrationAuthenticationDefaultsKey,
            QVariantMap {{QStringLiteral("QVAuthenticationUsername"), kUser}}}};
    QDir().mkpath(ZTPaths::applicationSupportDirectory());
    ASSERT_TRUE(ZTPropertyList::write(
        ZTPaths::applicationSupportDirectory() + QStringLiteral("/Integrations.vdb"),
        QVariantMap {{QStringLiteral("by-hand"), entry}}));
    // No password is stored for it: the launch names it.
    ZTScriptedAlertAnswer notice;
    // Queued before the accounts are first requested below, since that is what reads the database
    // in this test and brings up the notice.
    notice.expectedMessage = QStringLiteral("Vek could not read its stored passwords.");
    alerts.enqueue(notice);

    const auto accounts = ZTIntegrationCenter::shared().integrations();
    ASSERT_EQ(accounts.size(), 1);
    const auto loaded = accounts.first();
    EXPECT_EQ(loaded->name(), QStringLiteral("Our server"));
    // The file holds no password: the user types it into the account's form.
    loaded->authentication()->setValueForKey(QStringLiteral("password"), kPassword);
    synchronize(loaded);
    // The account's tree is in name order, so Mobile & Apps comes before Website.
    // loadRemoteProjects keeps the order of the server, as the projects-only test shows.
    EXPECT_EQ(tree(*loaded),
        (QStringList {QStringLiteral("Mobile & Apps [C++ & \u03b2/7]"),
            QStringLiteral("Website [1]"), QStringLiteral("Without tasks [4]")}));
}

TEST_F(ZTGenericTest, ARoadFromANewAccountToPostedTime)
{
    ZTIntegrationCenter::shared().addIntegration(account);
    synchronize(account);

    // The next start finds the account in the database and its password in the keychain.
    ZTRelaunch();
    // From here on the test uses the account read back from storage, not the fixture's object, so
    // the post succeeds only if address, settings and password survived the relaunch.
    const auto accounts = ZTIntegrationCenter::shared().integrations();
    ASSERT_EQ(accounts.size(), 1);
    const auto reloaded = accounts.first();
    synchronize(reloaded);
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(14, 5, 9)));
    ASSERT_TRUE(postAlongTheRoad(reloaded, {QStringLiteral("Website"), QStringLiteral("Design")},
        5400, QStringLiteral("Header & footer \"v2\""), kPassword));

    // The post is the last request recorded. Its text has no placeholder and must arrive
    // unchanged, quotes and ampersand included, with 5400 seconds again sent as "1.5".
    const ZTFakeRequest request = server.lastRequest();
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.target, QStringLiteral("/?action=post_time"));
    EXPECT_EQ(request.basicCredentials(), std::pair(kUser, kPassword));
    EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    EXPECT_EQ(request.json(),
        QVariant(QVariantMap {{QStringLiteral("project_id"), QStringLiteral("1")},
            {QStringLiteral("task_id"), QStringLiteral("11")},
            {QStringLiteral("description"), QStringLiteral("Header & footer \"v2\"")},
            {QStringLiteral("hours"), QStringLiteral("1.5")}}));
}

} // namespace ZTGenericAddressBasedIntegrationTestFile
} // namespace
