/*
 * Runs ZTTeamboxIntegration against an in-process fake of the service and checks what it loads,
 * posts, stores and reports on failure. FakeRedbooth registers its handlers on a ZTFakeServer,
 * asks the fake authorization server whether a request's token is valid, and answers from replies
 * set by a test before it falls back on fixture files. The tests share one already authorized
 * account and read the server's request record to see what was really sent. The two registrations
 * offer the same fake outside these tests, and the authorization server that install creates has
 * to exist before the posting account is made.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/address_based/Teambox/ZTTeamboxIntegration.h"

#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTKeychainAccess.h"
#include "ztcore/ZTLog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace {
namespace ZTTeamboxIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("redbooth.com");
const QString kCommentsPath = QStringLiteral("/api/3/comments");

// The fake authorization server is set up from the integration's own configuration, so the two
// agree by construction. The client ID and redirect are compared with literal values in
// AuthorizesAtTheServiceAndRenewsAnExpiredTokenOnce.
ZTOAuth2Configuration redboothConfiguration()
{
    return ZTTeamboxIntegration().authenticationConfiguration();
}

// Serves both as the fake's own answer to a request without a valid token and as a reply that
// tests set to play a token the service refuses.
ZTFakeResponse invalidToken()
{
    return ZTFakeResponse::json(R"({"error": "invalid_token"})", 401);
}

// The service as far as the account uses it: a bearer token of its authorization
// server on every request, lists of at most a hundred (bare or under "objects"),
// open tasks only, and a comment whose members have the documented types, made
// with a 201.
class FakeRedbooth {
public:
    // The handlers capture this, so the fake has to stay alive for as long as requests can reach
    // them. AnyFailingListFailsTheWholeLoad relies on a later fake on the same server taking over
    // the routes of an earlier one.
    FakeRedbooth(ZTFakeServer &server, const ZTFakeAuthorizationServer &authorization)
        : m_authorization(authorization)
    {
        server.on(QStringLiteral("GET"), QStringLiteral("/api/3/projects"),
            [this](const ZTFakeRequest &request) {
                return listing(request, QStringLiteral("projects"));
            });
        // The project's ID becomes part of the listing name: project_id=1 gives "task-lists-1",
        // which is both the key for answer() and the base name of the fixture file.
        server.on(QStringLiteral("GET"), QStringLiteral("/api/3/task_lists"),
            [this](const ZTFakeRequest &request) {
                return listing(request,
                    QLatin1String("task-lists-")
                        + request.queryValue(QStringLiteral("project_id")).value_or(QString()));
            });
        server.on(QStringLiteral("GET"), QStringLiteral("/api/3/tasks"),
            [this](const ZTFakeRequest &request) {
                // Checked before the token and the page size. A load that stopped asking for open
                // tasks would get a 400 here and fail, instead of passing with the same fixture.
                if (request.queryValue(QStringLiteral("archived")) != QStringLiteral("false"))
                    return ZTFakeResponse::json(R"({"error": "archived tasks asked for"})", 400);
                return listing(request,
                    QLatin1String("tasks-")
                        + request.queryValue(QStringLiteral("task_list_id")).value_or(QString()));
            });
        server.on(QStringLiteral("POST"), kCommentsPath,
            [this](const ZTFakeRequest &request) { return comment(request); });
    }

    // The name is the one the handlers build, such as "projects" or "tasks-41". A reply stays in
    // force until another is set for the same name, so a repeated request gets it too.
    void answer(const QString &listing, const ZTFakeResponse &reply)
    {
        const std::lock_guard lock(m_mutex);
        m_replies.insert(listing, reply);
    }

    // What a comment request gets once it has passed the token, content type and body checks in
    // comment(). Tests assign it directly to play other outcomes.
    ZTFakeResponse created = ZTFakeResponse::fixture(QStringLiteral("Redbooth/comment.json"), 201);

private:
    // The order matters: a reply set with answer() is reached only by a request with a valid token
    // and the right page size, so such a test can't hide a malformed request.
    ZTFakeResponse listing(const ZTFakeRequest &request, const QString &name)
    {
        if (!m_authorization.isAuthorized(request))
            return invalidToken();
        if (request.queryValue(QStringLiteral("per_page")) != QStringLiteral("100"))
            return ZTFakeResponse::json(R"({"error": "per_page"})", 400);
        const std::lock_guard lock(m_mutex);
        if (const auto found = m_replies.constFind(name); found != m_replies.constEnd())
            return *found;
        const QString fixture =
            QLatin1String(VEK_FIXTURES_DIR "/Redbooth/") + name + QLatin1String(".json");
        // A listing without a fixture file is an empty list, not an error, so a project without
        // task lists or a list without tasks needs no file.
        return QFile::exists(fixture)
            ? ZTFakeResponse::fixture(QLatin1String("Redbooth/") + name + QLatin1String(".json"))
            : ZTFakeResponse::json("[]");
    }

    // Validates before it answers, so a test that sets a successful reply still fails when the
    // comment sent is malformed.
    ZTFakeResponse comment(const ZTFakeRequest &request) const
    {
        if (!m_authorization.isAuthorized(request))
            return invalidToken();
        if (request.header(QStringLiteral("Content-Type")) != QStringLiteral("application/json"))
            return ZTFakeResponse::json(R"({"error": "JSON only"})", 415);
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // The types count as much as the presence: target_id "111" passes while the number 111
        // gives a 422. An empty string passes as body, which time posted without a text needs.
        // isDouble() holds for whole and fractional minutes alike.
        if (!body.value(QLatin1String("body")).isString()
            || !body.value(QLatin1String("minutes")).isDouble()
            || body.value(QLatin1String("target_type")) != QLatin1String("task")
            || !body.value(QLatin1String("target_id")).isString())
            return ZTFakeResponse::json(R"({"error": "invalid comment"})", 422);
        return created;
    }

    // Held by reference, so the authorization server must outlive this object. The declaration
    // order in ZTTeamboxTest and the reset in the install function both keep to that.
    const ZTFakeAuthorizationServer &m_authorization;
    std::mutex m_mutex;
    // Keyed by listing name and guarded by m_mutex, which answer() takes to write and listing() to
    // read.
    QMap<QString, ZTFakeResponse> m_replies;
};

// The served fake's authorization server, for the accounts that reach it.
std::optional<ZTFakeAuthorizationServer> &servedAuthorization()
{
    // Optional because the authorization server can't be built without a server, which is first at
    // hand in install. Until then it is empty and must not be dereferenced.
    static std::optional<ZTFakeAuthorizationServer> authorization;
    return authorization;
}

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Redbooth"),
    .host = kHost,
    .instructions = QStringLiteral("Press Authorize: the fake authorizes at once."),
    .install = [](ZTFakeServer &server) {
        static std::optional<FakeRedbooth> redbooth;
        // The old fake refers to the old authorization server, so it goes first; emplace on the
        // next line destroys that server when install runs again. The new fake is then built on
        // the new one.
        redbooth.reset();
        servedAuthorization().emplace(server, redboothConfiguration());
        redbooth.emplace(server, *servedAuthorization());
    }})

ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Redbooth"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTTeamboxIntegration>();
            // Dereferences the optional, so install must have run before an account is asked for.
            // Authorizing against that same server gives the account a token the served fake
            // accepts.
            fixture.authorize(*account, *servedAuthorization());
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website"), QStringLiteral("Backlog"), QStringLiteral("Search")},
    .method = QStringLiteral("POST"),
    .requestPath = kCommentsPath,
    .rule = QStringLiteral("Taken: status 201 with JSON. An error status is refused; another 2xx "
                           "is uncertain, as the comment may have been made."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("Redbooth/comment.json"), 201),
    .refusals = {{ZTFakeResponse::json(R"({"message": "Task is resolved"})", 422),
        QStringLiteral("Task is resolved")}}})

namespace {

// Gives each test a fresh server, fake and authorized account, so replies, tokens and recorded
// requests don't carry over through these members.
class ZTTeamboxTest : public ZTServiceTestCase {
protected:
    // The body runs after the member initializers below, so the account has been through
    // authorizedAccount() before this route is set.
    ZTTeamboxTest() { server.route(kHost); }

    // Builds a tracked node in project 1 and task list 11 without loading the tree. The task's own
    // ID travels as the additional ID and ends up as target_id; passing std::nullopt gives a node
    // that names no task, as a project or list does.
    ZTIntegrationProjectPtr taskNode(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &taskID = QStringLiteral("111"))
    {
        auto node = trackedNode(account, QStringLiteral("Login form"), QStringLiteral("1"),
            QStringLiteral("11"), seconds, text);
        node->setAdditionalID(taskID);
        return node;
    }

    // Leaves out the requests under /oauth2/ that authorizing the account has already made, so a
    // test can compare the complete sequence of API calls, in order and with their queries.
    QStringList targets() const
    {
        QStringList targets;
        for (const ZTFakeRequest &request : server.requests()) {
            if (request.path.startsWith(QLatin1String("/api/")))
                targets.append(request.target);
        }
        return targets;
    }

    // Members are initialized in the order they are declared: the fake takes a reference to the
    // authorization server, and the account is authorized against it. Reordering them would use
    // objects not yet built.
    ZTFakeAuthorizationServer authorization {server, redboothConfiguration()};
    FakeRedbooth redbooth {server, authorization};
    std::shared_ptr<ZTTeamboxIntegration> account =
        authorizedAccount<ZTTeamboxIntegration>(authorization);
};

} // namespace

// Projects 3 and 4 appear in the requests but not in the tree: project 3 leads to no task request,
// and list 41 of project 4 yields no task. Both had to be asked before they could be dropped.
TEST_F(ZTTeamboxTest, LoadsProjectsTaskListsAndTasksOfEitherListShape)
{
    // Must come before the load, as the last two checks read the log: it has to mention entries
    // without a name or ID, and must not contain the access token.
    ZTDebugLog::setEnabled(true);
    const auto projects = account->loadRemoteProjects();
    // Archived projects, and projects or lists left without a task, are left out.
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Website [1]"), QStringLiteral("  Sprint 1 [1/11]"),
            QStringLiteral("    Login form [1/11]"), QStringLiteral("  Backlog [1/12]"),
            QStringLiteral("    Search [1/12]")}));
    // An assertion that ends the test, because first() below requires a list that isn't empty.
    ASSERT_EQ(projects.size(), 1);
    const auto lists = projects.first()->subprojects();
    // A task node carries its list's ID, as "Login form [1/11]" shows, so its own ID 111 is held
    // separately. A list has no such ID, which is how posting tells it from a task.
    EXPECT_EQ(lists.at(0)->subprojects().first()->additionalID(), QStringLiteral("111"));
    EXPECT_EQ(lists.at(1)->subprojects().first()->additionalID(), QStringLiteral("121"));
    EXPECT_EQ(lists.at(0)->additionalID(), std::nullopt);

    // No request for a project that was skipped.
    EXPECT_EQ(targets(),
        (QStringList {QStringLiteral("/api/3/projects?per_page=100"),
            QStringLiteral("/api/3/task_lists?project_id=1&per_page=100"),
            QStringLiteral("/api/3/tasks?task_list_id=11&per_page=100&archived=false"),
            QStringLiteral("/api/3/tasks?task_list_id=12&per_page=100&archived=false"),
            QStringLiteral("/api/3/task_lists?project_id=3&per_page=100"),
            QStringLiteral("/api/3/task_lists?project_id=4&per_page=100"),
            QStringLiteral("/api/3/tasks?task_list_id=41&per_page=100&archived=false")}));
    for (const ZTFakeRequest &request : server.requests()) {
        if (request.path.startsWith(QLatin1String("/api/"))) {
            EXPECT_TRUE(authorization.isAuthorized(request)) << request.target.toStdString();
        }
    }
    EXPECT_TRUE(ZTLogFileText().contains(QLatin1String("Missing name or ID in")));
    EXPECT_FALSE(ZTLogFileText().contains(authorization.currentAccessToken()));
}

// The replies fail at different depths of the load, from the first request to the last, and each
// must make the whole call throw instead of returning the part already read.
TEST_F(ZTTeamboxTest, AnyFailingListFailsTheWholeLoad)
{
    // Expected where the reply is valid JSON of the wrong shape, down to the bare number 7. A
    // reply that doesn't parse, such as the HTML page, counts as no connection instead.
    const QString wrongItems = QStringLiteral("Can't load items, probably wrong credentials.");
    struct Case {
        const char *what;
        QString listing;
        ZTFakeResponse reply;
        QString outcome;
    };
    const Case cases[] = {
        {"a refused token", QStringLiteral("projects"), invalidToken(),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"the service's explanation", QStringLiteral("projects"),
            ZTFakeResponse::json(R"({"message": "Rate limit exceeded"})", 429),
            QStringLiteral("Rate limit exceeded")},
        // An error document where a list belongs: the tree stays as it was.
        {"an error document", QStringLiteral("projects"),
            ZTFakeResponse::json(R"({"error": "forbidden"})"), wrongItems},
        {"objects that are no list", QStringLiteral("task-lists-1"),
            ZTFakeResponse::json(R"({"objects": {"id": 11}})"), wrongItems},
        {"one element that is no object", QStringLiteral("tasks-12"),
            ZTFakeResponse::json(R"([{"id": 1, "name": "A"}, 2])"), wrongItems},
        // The last list of all: what came before is dropped too.
        {"the tasks of the last list", QStringLiteral("tasks-41"), ZTFakeResponse::json("7"),
            wrongItems},
        {"not JSON", QStringLiteral("projects"), ZTFakeResponse::text("<html/>", "text/html"),
            ZTNoConnection},
    };
    for (const Case &c : cases) {
        // A new fake for each case starts without set replies. With a shared one, the refused
        // "projects" list of the first case would still be in force when a later case sets
        // "task-lists-1", and that request would never be made.
        FakeRedbooth fresh(server, authorization);
        fresh.answer(c.listing, c.reply);
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.outcome)
            << c.what;
    }
}

// All cases go through "tasks-41" on the same fake, since answer() replaces the reply set by the
// case before. The three names are the path to a node in the tree that has to be kept.
TEST_F(ZTTeamboxTest, AFailedSynchronizationKeepsTheTree)
{
    // The very last list fails: the lists loaded before it are not taken for the tree.
    expectFailedSynchronizationsKeepTheTree(account,
        {QStringLiteral("Website"), QStringLiteral("Sprint 1"), QStringLiteral("Login form")},
        {
            {"an error document where a list belongs",
                ZTFakeResponse::json(R"({"error": "forbidden"})"),
                QStringLiteral("Can't load items, probably wrong credentials.")},
            {"a refused token", invalidToken(),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
            {"the service's explanation",
                ZTFakeResponse::json(R"({"message": "Rate limit exceeded"})", 429),
                QStringLiteral("Rate limit exceeded")},
            {"not JSON", ZTFakeResponse::text("<html/>", "text/html"), ZTNoConnection},
        },
        [&](const ZTFakeResponse &reply) { redbooth.answer(QStringLiteral("tasks-41"), reply); });
}

// Seconds become minutes without rounding: 5400 gives 90 and 90 gives 1.5. Every %@ in the text is
// replaced by the duration, so 90 seconds with "%@ and %@" gives "00:01:30 and 00:01:30". Without
// a text the body is sent as an empty string, not left out.
TEST_F(ZTTeamboxTest, PostsACommentWithTheMinutes)
{
    struct Case {
        quint64 seconds;
        std::optional<QString> text;
        double minutes;
        QString body;
    };
    const Case cases[] = {
        {5400, QStringLiteral("Fixed %@"), 90, QStringLiteral("Fixed 01:30:00")},
        {90, QStringLiteral("%@ and %@"), 1.5, QStringLiteral("00:01:30 and 00:01:30")},
        {60, std::nullopt, 1, QString()},
    };
    for (const Case &c : cases) {
        account->postTime(*taskNode(c.seconds, c.text));
        const ZTFakeRequest request = server.lastRequest();
        EXPECT_EQ(request.path, kCommentsPath);
        // Comparing whole objects also catches a member that doesn't belong there, which the
        // fake's own checks would let through.
        EXPECT_EQ(QJsonDocument::fromJson(request.body).object(),
            QJsonObject({{QStringLiteral("body"), c.body}, {QStringLiteral("minutes"), c.minutes},
                {QStringLiteral("target_type"), QStringLiteral("task")},
                {QStringLiteral("target_id"), QStringLiteral("111")}}))
            << c.seconds;
    }
}

// Separates a refusal, which is reported with the service's words, from an uncertain outcome,
// where the comment may exist and the user is told it is unconfirmed.
TEST_F(ZTTeamboxTest, OnlyA201WithAValueIsPostedTime)
{
    const QList<ZTReplyCase> cases = {
        // The status is read only after a value came back: the comment may be there.
        {"an empty 201", ZTFakeResponse::text("", "application/json", 201), ZTUnconfirmed(kHost)},
        {"a 201 that is not JSON", ZTFakeResponse::text("Created", "text/plain", 201),
            ZTUnconfirmed(kHost)},
        // Only 201 is success; another 2xx may still have made the comment.
        {"a 200 naming the comment",
            ZTFakeResponse::fixture(QStringLiteral("Redbooth/comment.json")), ZTUnconfirmed(kHost)},
        {"an error under 200", ZTFakeResponse::json(R"({"error": "Task is resolved"})"),
            ZTUnconfirmed(kHost)},
        {"the service's explanation",
            ZTFakeResponse::json(R"({"message": "Task is resolved"})", 422),
            QStringLiteral("Task is resolved")},
    };
    const auto node = taskNode(5400, QStringLiteral("Review"));
    const qsizetype sent = server.requestCount();
    expectPostOutcomes(
        *account, *node, cases, [&](const ZTFakeResponse &reply) { redbooth.created = reply; },
        QStringLiteral("POST"), kCommentsPath);
    // Five cases, five requests: an uncertain or refused post is not repeated, since sending it
    // again could record the same time twice.
    EXPECT_EQ(server.requestCount() - sent, cases.size());

    // A refused token is renewed and the comment sent once more, then the refusal stands.
    redbooth.created = invalidToken();
    // Counted beforehand because the cases above have posted to the same path. The 401 stays set,
    // so both the first attempt and the one after the renewal are refused, which makes exactly two
    // more.
    const qsizetype comments = server.requests(QStringLiteral("POST"), kCommentsPath).size();
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*node); }),
        QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                       "with Edit Account in the account's menu."));
    EXPECT_EQ(server.requests(QStringLiteral("POST"), kCommentsPath).size(), comments + 2);

    // A project or a task list has no task to comment on.
    ZTExpectCannotPost(*account, *taskNode(60, QStringLiteral("x"), std::nullopt), server,
        QStringLiteral("Time can only be posted to a task."));
    expectFailsWithoutAReply(*account, node.get());
}

// Loading and posting both have to stop before any request goes out, so the server's count must
// stay the same, token requests included.
TEST_F(ZTTeamboxTest, ANeverAuthorizedAccountSendsNothing)
{
    const auto unauthorized = ZTIntegration::create<ZTTeamboxIntegration>();
    const QString notAuthorized = QStringLiteral(
        "You haven't authorized this account with Redbooth. Edit this account and press the "
        "Authorize button.");
    const qsizetype before = server.requestCount();
    EXPECT_EQ(ZTThrownFailureReason([&] { unauthorized->loadRemoteProjects(); }), notAuthorized);
    // Built by hand because taskNode() ties its node to the authorized account of the test class.
    const auto node = trackedNode(unauthorized, QStringLiteral("Login form"), QStringLiteral("1"),
        QStringLiteral("11"), 60, QStringLiteral("x"));
    // With a task ID in place, the missing authorization is the only thing left to stop the post;
    // without one, the complaint could be about the missing task.
    node->setAdditionalID(QStringLiteral("111"));
    EXPECT_EQ(ZTThrownFailureReason([&] { unauthorized->postTime(*node); }), notAuthorized);
    EXPECT_EQ(server.requestCount(), before);
}

TEST_F(ZTTeamboxTest, AuthorizesAtTheServiceAndRenewsAnExpiredTokenOnce)
{
    // The user's browser was sent to the service with the program's client and redirect.
    ASSERT_EQ(browser.openedURLs().size(), 1);
    const QUrl opened = browser.openedURLs().first();
    EXPECT_EQ(opened.host(), kHost);
    EXPECT_EQ(opened.path(), QStringLiteral("/oauth2/authorize"));
    const QUrlQuery query(opened);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id")),
        QStringLiteral("a1c3e5f70b2d4f689e7c5a31f0d2b4c618e6a4c27d9b3f51c0e2a4b693f7d5b1"));
    // Fully decoded because the colon and slashes of the redirect may be percent-encoded in the
    // query.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
        QStringLiteral("vekredbooth://oauth"));
    EXPECT_FALSE(query.queryItemValue(QStringLiteral("state")).isEmpty());
    // Has to stay ahead of the loads below: the renewal posts to the same path, and after it this
    // would no longer be the only request there.
    const ZTFakeRequest traded =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/oauth2/token"));
    EXPECT_EQ(traded.formValue(QStringLiteral("grant_type")), QStringLiteral("authorization_code"));
    EXPECT_EQ(traded.formValue(QStringLiteral("client_secret")),
        QStringLiteral("5d7f9b1c3e0a2c4e6f8b0d2a4c6e8a0c2b4d6f8e0a1c3e5b7d9f1a3c5e7b9d0f"));
    EXPECT_EQ(
        traded.formValue(QStringLiteral("redirect_uri")), QStringLiteral("vekredbooth://oauth"));

    // The tokens are in the keychain only, never in the stored form.
    const QVariantMap stored = expectStoredFormRoundTrip(*account);
    const QString storedText = QString::fromUtf8(QJsonDocument::fromVariant(stored).toJson());
    EXPECT_FALSE(storedText.contains(authorization.currentAccessToken()));
    EXPECT_FALSE(storedText.contains(authorization.currentRefreshToken()));
    EXPECT_EQ(account->OAuth2Authentication()->code(), account->account()->identifier());

    // The token is still fresh here, so this load must not renew it.
    account->loadRemoteProjects();
    EXPECT_EQ(authorization.refreshCount(), 0);
    // Two hours on, the access token has expired. The first load renews it, and the second has to
    // use the stored new token, so two loads give one renewal and not two.
    ZTClock::setFixedTime(QDateTime::currentDateTime().addSecs(2 * 3600));
    account->loadRemoteProjects();
    account->loadRemoteProjects();
    EXPECT_EQ(authorization.refreshCount(), 1);
    const auto refreshes = server.requests(QStringLiteral("POST"), QStringLiteral("/oauth2/token"));
    // The first request in this list is the trade of the authorization code, so the renewal is the
    // last.
    EXPECT_EQ(
        refreshes.last().formValue(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));
    EXPECT_TRUE(authorization.isAuthorized(server.lastRequest()));
}

TEST_F(ZTTeamboxTest, ARefusedRenewalAsksForANewAuthorization)
{
    // The service no longer takes the refresh token (400 invalid_grant).
    authorization.setRefreshFails(true);
    // Makes the access token expire, so that the load and the post each need the renewal that is
    // now refused.
    ZTClock::setFixedTime(QDateTime::currentDateTime().addSecs(2 * 3600));
    const QString authorizeAgain = QStringLiteral(
        "You haven't authorized this account with Redbooth. Edit this account and press the "
        "Authorize button.");
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), authorizeAgain);
    const auto node = taskNode(60, QStringLiteral("x"));
    const qsizetype comments = server.requests(QStringLiteral("POST"), kCommentsPath).size();
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*node); }), authorizeAgain);
    // The post must end at the failed renewal and not go out with the expired token, so the number
    // of comment requests is unchanged.
    EXPECT_EQ(server.requests(QStringLiteral("POST"), kCommentsPath).size(), comments);
}

TEST_F(ZTTeamboxTest, ANewAccountIsAtTheServicesHost)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.teambox"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("Redbooth"));
    EXPECT_EQ(account->address(), kHost);
    EXPECT_EQ(account->URLScheme(), QStringLiteral("https"));
    // The renewal tests depend on this: a token regarded as lasting for ever would not be renewed
    // when the clock moves on.
    EXPECT_FALSE(account->authenticationConfiguration().tokenNeverExpires());
}

// Takes the task from the loaded tree instead of building a node, so it shows that the ID read by
// the load is the one posted: Search has ID 121. The 45 * 60 seconds arrive as 45 minutes, and the
// text has no %@, so it is sent unchanged.
TEST_F(ZTTeamboxTest, ARoadFromANewAccountToPostedTime)
{
    ASSERT_TRUE(postAlongTheRoad(account,
        {QStringLiteral("Website"), QStringLiteral("Backlog"), QStringLiteral("Search")}, 45 * 60,
        QStringLiteral("Ranked the results"), authorization.currentAccessToken()));
    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"), kCommentsPath);
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object(),
        QJsonObject({{QStringLiteral("body"), QStringLiteral("Ranked the results")},
            {QStringLiteral("minutes"), 45},
            {QStringLiteral("target_type"), QStringLiteral("task")},
            {QStringLiteral("target_id"), QStringLiteral("121")}}));
}

} // namespace ZTTeamboxIntegrationTestFile
} // namespace
