/*
 * Drives the FreeAgent account through authorization, loading of contacts, projects and tasks, and
 * posting of time, against a fake of the service's API that keeps its own state. A test changes
 * the fake's lists, switches or queued replies, lets the account work, and then checks the
 * returned tree or thrown reason, the requests that arrived and the timeslips the fake took. The
 * fake holds a reference to an authorization server and asks it about the token of each call, so
 * that server has to be made first and live longer. The same fake also serves the running program
 * and the shared posting checks; there the two registrations meet in a static pointer that the
 * installation sets.
 */
#include "../../ZTTestIntegrations.h"
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/ZTPreferenceKeys.h"
#include "core/integrations/address_based/FreeAgent/ZTFreeAgentIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTFakePages.h"
#include "support/ZTGermanLocale.h"
#include "support/ZTGermanLocaleScope.h"
#include "support/ZTProcessEvents.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"

#include "ztcore/ZTAppSetup.h"
#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTNotificationCenter.h"
#include "ztcore/ZTString.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

#include <deque>

namespace {
namespace ZTFreeAgentIntegrationTestFile {

namespace {

// The host that the fixture routes to the fake server, and the default for resource(). The URLs in
// the fake's lists and the URLs expected in timeslips are therefore built from the same text.
const QString kHost = ZTFreeAgentIntegration::sandboxAPIHost;
// Given out by the fake for "users/me" and expected back as the "user" field of a timeslip, which
// shows that the account sends the URL it has just looked up.
const QString kUserURL = QStringLiteral("https://api.sandbox.freeagent.com/v2/users/1");
// The one outcome expected of three situations: an account that was never authorized, a token
// whose renewal is refused, and a token that looks current but gets a 401.
const QString kNotAuthorized = QStringLiteral(
    "You haven't authorized this account with FreeAgent. Edit this account and press the "
    "Authorize button.");
// Expected both for a level below 3 and for a user whose reply carries no level at all.
const QString kPermissionTooLow =
    QStringLiteral("You haven't set the API permission high enough for Vek. It has to be set to "
                   "Contacts & Projects or higher.");

// A resource URL of the API host.
QString resource(const QString &path, const QString &host = kHost)
{
    return QStringLiteral("https://") + host + QStringLiteral("/v2/") + path;
}

QVariantMap task(
    const QString &id, const QString &name, const QString &status = QStringLiteral("Active"))
{
    // A task says nothing about its project here. It belongs to the project under whose number it
    // is stored in the fake's hash of tasks.
    return {{QStringLiteral("url"), resource(QStringLiteral("tasks/") + id)},
        {QStringLiteral("name"), name}, {QStringLiteral("status"), status}};
}

// FreeAgent's API version 2 as far as the account uses it: every call needs the
// account's current bearer token; lists come in pages of "per_page" (at most 100)
// from page 1; a page past the end is an empty list. Timeslips are JSON objects
// of six strings, and the session cookie it hands out never goes with them.
class FakeFreeAgent {
public:
    // The handlers capture this object, so it must stay at its address for as long as the server
    // may get requests. Each of the five runs its answer through authorized(), so the token is
    // tested before a list is read or a timeslip is looked at.
    FakeFreeAgent(ZTFakeServer &server, const ZTFakeAuthorizationServer &authorization)
        : m_authorization(authorization)
    {
        server.on(QStringLiteral("GET"), QStringLiteral("/v2/users/me"),
            [this](const ZTFakeRequest &request) {
                // Capturing by reference is enough, as authorized() calls the answer before it
                // returns, while the request is still there.
                return authorized(request, [&] {
                    QVariantMap user {{QStringLiteral("url"), kUserURL},
                        {QStringLiteral("first_name"), QStringLiteral("Anna")}};
                    // Without a value the key is left out of the user altogether, which is another
                    // case for the account than a low number.
                    if (permissionLevel)
                        user.insert(QStringLiteral("permission_level"), *permissionLevel);
                    if (!userHasURL)
                        user.remove(QStringLiteral("url"));
                    ZTFakeResponse reply = json(QVariantMap {{QStringLiteral("user"), user}});
                    // The account looks up the user before each timeslip, so this cookie arrives
                    // just before the request that must not carry it. Without it the cookie check
                    // in timeslip() could not fail.
                    reply.withHeader("Set-Cookie", "_freeagent_session=s1; Path=/; Secure");
                    return reply;
                });
            });
        server.on(QStringLiteral("GET"), QStringLiteral("/v2/contacts"),
            [this](const ZTFakeRequest &request) {
                return authorized(request, [&] { return list(request, "contacts", contacts); });
            });
        server.on(QStringLiteral("GET"), QStringLiteral("/v2/projects"),
            [this](const ZTFakeRequest &request) {
                return authorized(request, [&] {
                    // A set reply comes after the token check but before the check of "view" and
                    // the paging, so it reaches the account whatever page it asked for.
                    if (projectsReply)
                        return *projectsReply;
                    // Makes a load that forgets the filter fail loudly, where a plain list would
                    // let it pass with finished projects mixed in.
                    if (request.queryValue(QStringLiteral("view")) != u"active")
                        return error("Only active projects are listed here.", 400);
                    return list(request, "projects", projects);
                });
            });
        server.on(QStringLiteral("GET"), QStringLiteral("/v2/tasks"),
            [this](const ZTFakeRequest &request) {
                return authorized(request, [&] {
                    // The value is the bare project number, such as "11", not the project's URL,
                    // and is the key of the hash. An unknown number gives an empty list and not an
                    // error, which is how project 14 comes to have no tasks.
                    const QString project =
                        request.queryValue(QStringLiteral("project")).value_or(QString());
                    return list(request, "tasks", tasks.value(project));
                });
            });
        server.on(QStringLiteral("POST"), QStringLiteral("/v2/timeslips"),
            [this](const ZTFakeRequest &request) {
                return authorized(request, [&] { return timeslip(request); });
            });
    }

    // Each entry stands for one way of naming. An organisation wins over its person, so "Ann Lee"
    // never shows; "Bo" and "Berg" are joined; a last name alone is enough. The entry with only a
    // URL, the one with only a name, and "Idle Ltd", which has no project, must all stay out of
    // the loaded tree.
    QVariantList contacts {
        QVariantMap {{QStringLiteral("url"), resource(QStringLiteral("contacts/1"))},
            {QStringLiteral("organisation_name"), QStringLiteral("Acme & Sons")},
            {QStringLiteral("first_name"), QStringLiteral("Ann")},
            {QStringLiteral("last_name"), QStringLiteral("Lee")}},
        QVariantMap {{QStringLiteral("url"), resource(QStringLiteral("contacts/2"))},
            {QStringLiteral("first_name"), QStringLiteral("Bo")},
            {QStringLiteral("last_name"), QStringLiteral("Berg")}},
        QVariantMap {{QStringLiteral("url"), resource(QStringLiteral("contacts/3"))},
            {QStringLiteral("last_name"), QStringLiteral("Solo")}},
        QVariantMap {{QStringLiteral("url"), resource(QStringLiteral("contacts/4"))}},
        QVariantMap {{QStringLiteral("organisation_name"), QStringLiteral("No URL")}},
        QVariantMap {{QStringLiteral("url"), resource(QStringLiteral("contacts/5"))},
            {QStringLiteral("organisation_name"), QStringLiteral("Idle Ltd")}},
    };
    // Projects 11, 12 and 15 belong to listed contacts, and 13 names none, so it goes under "No
    // Client Assigned". Project 14 names a contact that is not listed and has no tasks: its tasks
    // are asked for, but it is not in the expected trees. Project 16 has no name, and its tasks
    // are not even asked for.
    QVariantList projects {
        QVariantMap {{QStringLiteral("url"), resource(QStringLiteral("projects/11"))},
            {QStringLiteral("name"), QStringLiteral("Website")},
            {QStringLiteral("contact"), resource(QStringLiteral("contacts/1"))}},
        QVariantMap {{QStringLiteral("url"), resource(QStringLiteral("projects/12"))},
            {QStringLiteral("name"), QStringLiteral("App")},
            {QStringLiteral("contact"), resource(QStringLiteral("contacts/2"))}},
        QVariantMap {{QStringLiteral("url"), resource(QStringLiteral("projects/13"))},
            {QStringLiteral("name"), QStringLiteral("Internal")}},
        QVariantMap {{QStringLiteral("url"), resource(QStringLiteral("projects/14"))},
            {QStringLiteral("name"), QStringLiteral("Ghost client")},
            {QStringLiteral("contact"), resource(QStringLiteral("contacts/999"))}},
        QVariantMap {{QStringLiteral("url"), resource(QStringLiteral("projects/15"))},
            {QStringLiteral("name"), QStringLiteral("Solo work")},
            {QStringLiteral("contact"), resource(QStringLiteral("contacts/3"))}},
        QVariantMap {{QStringLiteral("url"), resource(QStringLiteral("projects/16"))}},
    };
    // By project number.
    QHash<QString, QVariantList> tasks {
        {QStringLiteral("11"),
            {task(QStringLiteral("1"), QStringLiteral("Design")),
                task(QStringLiteral("2"), QStringLiteral("Old"), QStringLiteral("Completed")),
                task(QStringLiteral("3"), QStringLiteral("Lower case"), QStringLiteral("active")),
                QVariantMap {{QStringLiteral("name"), QStringLiteral("No URL")},
                    {QStringLiteral("status"), QStringLiteral("Active")}}}},
        {QStringLiteral("12"), {task(QStringLiteral("4"), QStringLiteral("Build"))}},
        {QStringLiteral("13"), {task(QStringLiteral("5"), QStringLiteral("Admin"))}},
        {QStringLiteral("15"), {task(QStringLiteral("6"), QStringLiteral("Write"))}},
    };
    // The tests take 3 as the lowest level that may load, so the default lets the other tests
    // through with nothing to spare.
    std::optional<qint64> permissionLevel = 3;
    bool userHasURL = true;
    // Makes each list answer as if the first page had been asked for, so a caller that waits for
    // an empty page would go on forever.
    bool ignoresPage = false;
    // A revoked grant: every token is refused.
    bool revoked = false;
    // Stays in force for all project requests until it is reset, unlike the queued timeslip
    // replies, which are used up one by one.
    std::optional<ZTFakeResponse> projectsReply;
    // What the next timeslips get, in order: nothing takes the timeslip.
    std::deque<std::optional<ZTFakeResponse>> timeslipReplies;
    // Called as each timeslip arrives, before it is answered.
    std::function<void()> onTimeslip;
    // Each timeslip taken: its six fields.
    QList<QVariantMap> timeslips;

    // Static and public, because the posting registration and the tests build refusals with it
    // where no fake is at hand. The message goes into the JSON as it is, so it must hold no quotes
    // or backslashes. The status is the caller's choice: the service's explanation may also come
    // under 200.
    static ZTFakeResponse error(const QByteArray &message, int status)
    {
        return ZTFakeResponse::json(R"({"errors":[{"message":")" + message + R"("}]})", status);
    }

private:
    // The value has to be a map or a list, since QJsonDocument makes an empty document of anything
    // else.
    static ZTFakeResponse json(const QVariant &value, int status = 200)
    {
        return ZTFakeResponse::json(QJsonDocument::fromVariant(value).toJson(), status);
    }

    // The answer runs only after the token has passed, so a refused call changes nothing. The test
    // of a revoked grant relies on this when it finds no timeslip taken.
    ZTFakeResponse authorized(
        const ZTFakeRequest &request, const std::function<ZTFakeResponse()> &answer) const
    {
        // The revoked switch is tested first and beats a token that the authorization server would
        // still accept. The two then disagree, as after a user withdraws the grant while the
        // token's hour is still running.
        if (revoked || !m_authorization.isAuthorized(request))
            return error("Access token not recognised", 401);
        return answer();
    }

    // Cuts the asked page out of the items and wraps it under the given key. With 100 items and
    // "per_page=100", page 1 holds them all and page 2 is an empty list under the same key, which
    // tells the account that it has reached the end.
    ZTFakeResponse list(const ZTFakeRequest &request, const char *key, const QVariantList &items)
    {
        auto pages = ZTFakePages::byNumber(QStringLiteral("page"), QStringLiteral("per_page"), 25);
        pages.setMaximumSize(100);
        pages.setIgnoresPosition(ignoresPage);
        const auto window = pages.window(request);
        // A request that gives no usable page gets an error. An empty list would read as the end
        // and hide the mistake.
        if (!window)
            return error("Bad paging", 400);
        return json(QVariantMap {{QString::fromLatin1(key), window->of(items)}});
    }

    // The order matters: the hook, then the headers and the form of the body, then a queued reply,
    // and last the recording. A malformed timeslip therefore gets its own error and leaves the
    // queue as it was, and one answered from the queue is not recorded, even when that reply
    // confirms it.
    ZTFakeResponse timeslip(const ZTFakeRequest &request)
    {
        // Runs ahead of all checks and queued replies, so it also sees timeslips that are about to
        // be refused. With one of two days refused once, it is called three times while two
        // timeslips are recorded.
        if (onTimeslip)
            onTimeslip();
        EXPECT_FALSE(request.header(QStringLiteral("Cookie"))) << "a cookie went with a timeslip";
        if (request.header(QStringLiteral("Content-Type")) != u"application/json"
            || request.header(QStringLiteral("Accept")) != u"application/json")
            return error("JSON only", 415);
        const QVariantMap fields = request.json().toMap().value(QStringLiteral("timeslip")).toMap();
        const QStringList expected {QStringLiteral("comment"), QStringLiteral("dated_on"),
            QStringLiteral("hours"), QStringLiteral("project"), QStringLiteral("task"),
            QStringLiteral("user")};
        // The keys of a QVariantMap come out sorted, so the expected names have to stand in
        // alphabetical order. Comparing the whole lists refuses a missing field as well as an
        // extra one.
        if (fields.keys() != expected)
            return error("Malformed timeslip", 422);
        for (const QVariant &value : fields) {
            // Hours sent as the JSON number 1.5 would arrive as a double and be refused here;
            // "1.5000000" as text passes.
            if (value.typeId() != QMetaType::QString)
                return error("Every field is text", 422);
        }
        if (!timeslipReplies.empty()) {
            // Copied out of the queue, because a reference to the front would dangle once it is
            // popped.
            const auto reply = timeslipReplies.front();
            timeslipReplies.pop_front();
            // An empty place in the queue falls through to the recording below. The queue
            // {nothing, error} thus takes the first day and refuses the second, and a timeslip
            // sent after that is taken again.
            if (reply)
                return *reply;
        }
        timeslips.append(fields);
        // What confirms the timeslip to the account is the "timeslip" object in the body. The
        // posting tests send the same object under 500 and expect it to count too.
        return json(
            QVariantMap {{QStringLiteral("timeslip"),
                QVariantMap {{QStringLiteral("url"), resource(QStringLiteral("timeslips/9"))}}}},
            201);
    }

    // Only a reference: whoever makes the fake has to make the authorization server before it and
    // keep it alive.
    const ZTFakeAuthorizationServer &m_authorization;
};

} // namespace

namespace {
// The served fake's authorization server, for the accounts that reach it.
const ZTFakeAuthorizationServer *servedAuthorization = nullptr;
} // namespace

// The installation runs with the production host, while the posting registration below makes its
// account for the testing host and routes that host to the same fake. Both use the one
// authorization server that the installation leaves behind in servedAuthorization.
ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("FreeAgent"),
    .host = ZTFreeAgentIntegration::productionAPIHost,
    .instructions = QStringLiteral("Press Authorize; the approval page answers at once"),
    .install = [](ZTFakeServer &server) {
        // The running program reaches the production host.
        static std::optional<ZTFakeAuthorizationServer> authorization;
        // Static, because the handlers registered on the server point into these objects long
        // after the installation has returned. Being optional, they can be built anew with fresh
        // lists when another server is installed.
        static std::optional<FakeFreeAgent> freeAgent;
        // The authorization server goes first, since the fake takes a reference to it. Both are
        // rebuilt in the same static storage, so addresses taken from an earlier installation
        // point to the new objects.
        authorization.emplace(server, ZTFreeAgentIntegration::configuration(false));
        authorization->setExpiresIn(std::nullopt);
        freeAgent.emplace(server, *authorization);
        // Until this line has run the pointer is null, and no account can be authorized through
        // the posting registration.
        servedAuthorization = &*authorization;
    }})

ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("FreeAgent"),
    .account =
        [](ZTPostingFixture &fixture) {
            // The tests run in testing mode: the account reaches the sandbox host.
            fixture.fake().route(ZTFreeAgentIntegration::APIHost());
            auto account = ZTIntegration::create<ZTFreeAgentIntegration>();
            // Needs the fake to be installed already, as the pointer is dereferenced without a
            // test.
            fixture.authorize(*account, *servedAuthorization);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Bo Berg"), QStringLiteral("App"), QStringLiteral("Build")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/v2/timeslips"),
    .rule = QStringLiteral(
        "Taken when the reply has \"timeslip\", whatever the status; refused when it carries "
        "\"errors\" instead, or without it under an error status; another 2xx is uncertain."),
    .confirmation = ZTFakeResponse::json(R"({"timeslip": {"url": "x"}})", 201),
    .confirmationWithExtras = ZTFakeResponse::json(
        R"({"timeslip": {"url": "x"}, "errors": []})", 201),
    .refusals = {{FakeFreeAgent::error("Task is completed", 200),
                     QStringLiteral("Task is completed")},
        {FakeFreeAgent::error("Dated on is not a date", 422),
            QStringLiteral("Dated on is not a date")}},
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::json(R"({"timeslip": {}})", 201)})

namespace {

// Each test gets a new fake with full lists and its own authorization server, so changes to one
// test's fake do not reach the next. The shared center, the clock and the preferences are outside
// the fixture's members, and tests that change them have to mind that themselves.
class ZTFreeAgentTest : public ZTServiceTestCase {
protected:
    // The body runs after the members are built, so the handlers of the authorization server and
    // of the fake are registered by the time the host is routed.
    ZTFreeAgentTest() { server.route(kHost); }

    // Goes through the approval against this fixture's authorization server, so it opens one page
    // in the fake browser. Tests that save or relaunch add the account to the center themselves.
    std::shared_ptr<ZTFreeAgentIntegration> authorized()
    {
        return authorizedAccount<ZTFreeAgentIntegration>(authorization);
    }

    // The tree with the host's part of every URL left out.
    static QStringList shortTree(const QList<ZTIntegrationProjectPtr> &projects)
    {
        // Removes the prefix at each place where it occurs. An id made of a contact and a project
        // holds it twice and shrinks to "contacts/1/projects/11".
        return tree(projects).replaceInStrings(resource(QString()), QString());
    }

    // The API requests since the index, as "path?query".
    QStringList apiRequests(qsizetype from = 0) const
    {
        // Token and approval calls are left out, so a renewal in between does not shift the
        // expected list. The method stands in front of each target, as in "GET
        // /v2/contacts?page=1&per_page=100". Callers pass the request count taken before the step
        // they look at.
        QStringList targets;
        for (const ZTFakeRequest &request : server.requests().mid(from)) {
            if (request.path.startsWith(QLatin1String("/v2/"))
                && !request.path.startsWith(QLatin1String("/v2/token_endpoint"))
                && !request.path.startsWith(QLatin1String("/v2/approve_app")))
                targets.append(request.method + QLatin1Char(' ') + request.target);
        }
        return targets;
    }

    // An authorized account in the center, synchronized, and its task "Design".
    struct Synchronized {
        // The task is null when the path is not found in the tree, so the tests assert it before
        // they use it.
        std::shared_ptr<ZTFreeAgentIntegration> account;
        ZTIntegrationProjectPtr design;
    };
    Synchronized synchronizedInCenter()
    {
        // The account stays in the shared center after this returns. Each test that calls this
        // takes it out again at its end.
        auto account = authorized();
        ZTIntegrationCenter::shared().addIntegration(account);
        synchronize(account);
        auto design = node(*account,
            {QStringLiteral("Acme & Sons"), QStringLiteral("Website"), QStringLiteral("Design")});
        return {account, design};
    }

    // Builds a node by hand, with no load before it, so the requests a test counts are those of
    // the post alone. The flag has to agree with the account's contacts switch, because that
    // switch decides in which id the post looks for the task.
    ZTIntegrationProjectPtr taskNode(const std::shared_ptr<ZTFreeAgentIntegration> &account,
        quint64 seconds, const std::optional<QString> &text, bool withContacts = true)
    {
        // With contacts the first two ids are the contact and the project; without them they move
        // up one level and are the project and the task.
        auto node = trackedNode(account, QStringLiteral("Design"),
            withContacts ? resource(QStringLiteral("contacts/1"))
                         : resource(QStringLiteral("projects/11")),
            withContacts ? resource(QStringLiteral("projects/11"))
                         : resource(QStringLiteral("tasks/1")),
            seconds, text);
        // Two ids are taken by contact and project, so the task needs the third. Without this line
        // such a node is refused for want of a task.
        if (withContacts)
            node->setAdditionalID(resource(QStringLiteral("tasks/1")));
        return node;
    }

    // Members are built in the order they are declared, so this has to stay above the fake that
    // refers to it. The true flag gives the sandbox configuration, which matches the host routed
    // in the constructor.
    ZTFakeAuthorizationServer authorization {server, ZTFreeAgentIntegration::configuration(true)};
    FakeFreeAgent freeAgent {server, authorization};
};

} // namespace

// Follows the approval from the opened page to the trade of the code, and then checks that the
// grant survives being saved and read again.
TEST_F(ZTFreeAgentTest, AuthorizesWithItsOwnClientAndIsFoundAgainAfterARestart)
{
    const auto account = authorized();
    ASSERT_TRUE(account->account());

    // The approval page of the sandbox, for the program's client, with a state.
    ASSERT_EQ(browser.openedURLs().size(), 1);
    const QUrl approval = browser.openedURLs().first();
    EXPECT_EQ(approval.host(), kHost);
    EXPECT_EQ(approval.path(), QStringLiteral("/v2/approve_app"));
    const QUrlQuery query(approval);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id")),
        QStringLiteral("Qm7TzR2pLx9VwK4cYs8NdJ"));
    // Decoded in full, because the colon and slashes of the address may be percent-encoded in the
    // query, while the expected text is plain.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
        QStringLiteral("vekfreeagent://oauth"));
    EXPECT_FALSE(query.queryItemValue(QStringLiteral("state")).isEmpty());

    // The code traded with the client's id and secret in Basic, not in the form.
    const ZTFakeRequest exchange =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/v2/token_endpoint"));
    EXPECT_EQ(exchange.basicCredentials(),
        std::pair(
            QStringLiteral("Qm7TzR2pLx9VwK4cYs8NdJ"), QStringLiteral("Hb3WqE6tUo1ZrM5vXa0GfP")));
    EXPECT_EQ(
        exchange.formValue(QStringLiteral("grant_type")), QStringLiteral("authorization_code"));
    EXPECT_EQ(
        exchange.formValue(QStringLiteral("redirect_uri")), QStringLiteral("vekfreeagent://oauth"));
    EXPECT_FALSE(exchange.formValue(QStringLiteral("client_secret")));

    ZTIntegrationCenter::shared().addIntegration(account);
    ZTIntegrationCenter::shared().save();
    // The account has to be in the center and saved before this, since the relaunch can only bring
    // back what was stored. After it, the test goes on with the account found in the center and
    // not with the earlier object.
    ZTRelaunch();
    const auto accounts = ZTIntegrationCenter::shared().integrations();
    ASSERT_EQ(accounts.size(), 1);
    const auto reloaded = std::dynamic_pointer_cast<ZTFreeAgentIntegration>(accounts.first());
    ASSERT_TRUE(reloaded);
    // Twelve lines: three contacts and "No Client Assigned", each with one project and one task.
    EXPECT_EQ(shortTree(reloaded->loadRemoteProjects()).size(), 12);
    // Shows that the token came back along with the account, as the last request of the load
    // carries one that the authorization server accepts.
    EXPECT_TRUE(authorization.isAuthorized(server.lastRequest()));
}

TEST_F(ZTFreeAgentTest, HostsAndClientsFollowTheTestingMode)
{
    struct Case {
        bool testing;
        QString host;
        QString identifier;
    };
    const Case cases[] = {
        {true, QStringLiteral("api.sandbox.freeagent.com"),
            QStringLiteral("com.quorvane.vek.freeagent_sandbox")},
        {false, QStringLiteral("api.freeagent.com"), QStringLiteral("com.quorvane.vek.freeagent")},
    };
    // One account serves both cases and is made before the first, which proves that the host and
    // the client are worked out at each call and not kept from its creation.
    const auto account = ZTIntegration::create<ZTFreeAgentIntegration>();
    for (const Case &c : cases) {
        ZTAppSetup::setTestingMode(c.testing);
        EXPECT_EQ(ZTFreeAgentIntegration::APIHost(), c.host);
        EXPECT_EQ(account->address(), c.host);
        // The sandbox has its own identifier, so its credentials are named apart from those of the
        // production host. The identifier of the integration itself has no such suffix, in testing
        // mode either.
        EXPECT_EQ(account->authenticationIdentifier(), c.identifier);
        const ZTOAuth2Configuration configuration = account->authenticationConfiguration();
        EXPECT_EQ(configuration.name(), c.identifier);
        EXPECT_EQ(configuration.authorizationBaseURL(),
            QUrl(QStringLiteral("https://") + c.host + QStringLiteral("/v2/approve_app")));
        EXPECT_EQ(configuration.tokenEndpointURL(),
            QUrl(QStringLiteral("https://") + c.host + QStringLiteral("/v2/token_endpoint")));
        EXPECT_EQ(configuration.redirectURI(), QStringLiteral("vekfreeagent://oauth"));
        EXPECT_EQ(configuration.clientAuthentication(),
            ZTOAuth2Configuration::ClientAuthentication::httpBasic);
        EXPECT_FALSE(configuration.tokenNeverExpires());
        EXPECT_EQ(
            account->connectivityProbeURL(), QUrl(QStringLiteral("https://") + c.host + u'/'));
    }
    // The mode is global, so it is put back for the tests that run after this one.
    ZTAppSetup::setTestingMode(true);
}

TEST_F(ZTFreeAgentTest, LoadsActiveTasksUnderProjectsAndContacts)
{
    // Switched on before the load, because the checks at the end read what the load wrote about
    // the entries it skipped.
    ZTDebugLog::setEnabled(true);
    const auto account = authorized();
    struct Case {
        bool withContacts;
        QStringList tree;
    };
    const Case cases[] = {
        // Contacts in their order, the projects of no loaded contact last.
        {true,
            {QStringLiteral("Acme & Sons [contacts/1]"),
                QStringLiteral("  Website [contacts/1/projects/11]"),
                QStringLiteral("    Design [contacts/1/projects/11]"),
                QStringLiteral("Bo Berg [contacts/2]"),
                QStringLiteral("  App [contacts/2/projects/12]"),
                QStringLiteral("    Build [contacts/2/projects/12]"),
                QStringLiteral("Solo [contacts/3]"),
                QStringLiteral("  Solo work [contacts/3/projects/15]"),
                QStringLiteral("    Write [contacts/3/projects/15]"),
                QStringLiteral("No Client Assigned [---QVNoClientAssignedID---]"),
                QStringLiteral("  Internal [---QVNoClientAssignedID---/projects/13]"),
                QStringLiteral("    Admin [---QVNoClientAssignedID---/projects/13]")}},
        {false,
            {QStringLiteral("Website [projects/11]"),
                QStringLiteral("  Design [projects/11/tasks/1]"),
                QStringLiteral("App [projects/12]"),
                QStringLiteral("  Build [projects/12/tasks/4]"),
                QStringLiteral("Internal [projects/13]"),
                QStringLiteral("  Admin [projects/13/tasks/5]"),
                QStringLiteral("Solo work [projects/15]"),
                QStringLiteral("  Write [projects/15/tasks/6]")}},
    };
    for (const Case &c : cases) {
        // The same account loads twice, so the switch has to take effect at the next load without
        // a new account.
        account->setValueForKey(
            QStringLiteral("includesContactsInProjectHierarchy"), c.withContacts);
        const auto projects = account->loadRemoteProjects();
        EXPECT_EQ(shortTree(projects), c.tree) << c.withContacts;
        // The task lies one level deeper with contacts, under contact and project, and directly
        // under the project without them.
        const auto design = c.withContacts
            ? projects.first()->subprojects().first()->subprojects().first()
            : projects.first()->subprojects().first();
        // With contacts the task shows the same two ids as its project in the tree, so only this
        // third id tells them apart. Without contacts the task's URL is already the second id, and
        // the third stays empty.
        EXPECT_EQ(design->additionalID(),
            c.withContacts ? std::optional(resource(QStringLiteral("tasks/1"))) : std::nullopt);
        EXPECT_EQ(design->integration(), account);
    }

    const QString log = ZTLogFileText();
    // The status is compared with its case: "active" is skipped just as "Completed" is, and only
    // "Active" loads.
    EXPECT_TRUE(log.contains(
        QLatin1String("Skipping task Lower case as its status isn't active (active)")));
    EXPECT_TRUE(log.contains(QLatin1String("No name or URL in ")));
    EXPECT_TRUE(log.contains(QLatin1String("taskDict is missing required information - ")));
    // Debug logging is on during the authorization too, so this covers the token reply as well as
    // the requests of both loads.
    EXPECT_FALSE(log.contains(authorization.currentAccessToken()));
}

// Fixes the order of a load: the user, the contacts to their end, one page of projects, the tasks
// of each project on that page, and only then the next page of projects. That makes fourteen
// requests: one, two, one, nine for the tasks, and one.
TEST_F(ZTFreeAgentTest, AsksForEachListPageByPageUntilAnEmptyPage)
{
    const auto account = authorized();
    // Taken after the authorization, so the list begins with the load's own requests.
    const qsizetype before = server.requestCount();
    account->loadRemoteProjects();
    const QString pages = QStringLiteral("&page=%1&per_page=100");
    QStringList expected {QStringLiteral("GET /v2/users/me"),
        QStringLiteral("GET /v2/contacts?page=1&per_page=100"),
        QStringLiteral("GET /v2/contacts?page=2&per_page=100"),
        QStringLiteral("GET /v2/projects?view=active&page=1&per_page=100")};
    // Project 16 is missing here because it has no name and is dropped before its tasks are asked
    // for. Project 14 is there although it ends up in no tree, since its lack of tasks is known
    // only after asking.
    for (const QString &project : {QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13"),
             QStringLiteral("14"), QStringLiteral("15")}) {
        expected.append(QStringLiteral("GET /v2/tasks?project=") + project + pages.arg(1));
        // A project without tasks ends at its first page.
        if (project != u"14")
            expected.append(QStringLiteral("GET /v2/tasks?project=") + project + pages.arg(2));
    }
    expected.append(QStringLiteral("GET /v2/projects?view=active&page=2&per_page=100"));
    EXPECT_EQ(apiRequests(before), expected);
}

TEST_F(ZTFreeAgentTest, ExactlyAFullPageAsksForTheNextAndAServerIgnoringPagesStops)
{
    const auto account = authorized();
    account->setValueForKey(QStringLiteral("includesContactsInProjectHierarchy"), false);
    // Projects 101 to 200, each with one task of the same number. No URL comes twice, so a repeat
    // in the result can only come from a repeated page.
    QVariantList many;
    for (int i = 1; i <= 100; ++i) {
        many.append(QVariantMap {
            {QStringLiteral("url"), resource(QStringLiteral("projects/%1").arg(i + 100))},
            {QStringLiteral("name"), QStringLiteral("P%1").arg(i)}});
        freeAgent.tasks.insert(
            QString::number(i + 100), {task(QString::number(i + 100), QStringLiteral("T"))});
    }
    freeAgent.projects = many;
    struct Case {
        bool ignoresPage;
        QStringList projectPages;
        qsizetype loaded;
    };
    // In the first case 100 projects fill page 1 exactly, so the account cannot know that it is
    // done until page 2 comes back empty.
    const Case cases[] = {
        {false, {QStringLiteral("1"), QStringLiteral("2")}, 100},
        // The second page repeats the first: without the test for new URLs this never ends.
        {true, {QStringLiteral("1"), QStringLiteral("2")}, 100},
    };
    for (const Case &c : cases) {
        freeAgent.ignoresPage = c.ignoresPage;
        const qsizetype before = server.requestCount();
        const auto projects = account->loadRemoteProjects();
        QStringList pages;
        for (const ZTFakeRequest &request : server.requests().mid(before)) {
            if (request.path == u"/v2/projects")
                pages.append(request.queryValue(QStringLiteral("page")).value_or(QString()));
        }
        EXPECT_EQ(pages, c.projectPages) << c.ignoresPage;
        EXPECT_EQ(projects.size(), c.loaded) << c.ignoresPage;
        // In the second case the task lists repeat their page as well, so a single task shows that
        // a repeated one was dropped and not added to the project again.
        for (const auto &project : projects)
            EXPECT_EQ(project->subprojects().size(), 1) << "no task twice";
    }

    // Contacts too: the repeated page ends the list, and no contact comes twice.
    account->setValueForKey(QStringLiteral("includesContactsInProjectHierarchy"), true);
    // Keeps P1 to P3 and gives only P2 a contact. P2 is second in the project list but comes first
    // in the tree, as contacts go before the projects without one. The fake still ignores the page
    // from the last case above.
    freeAgent.projects = many.mid(0, 3);
    freeAgent.projects[1] =
        QVariantMap {{QStringLiteral("url"), resource(QStringLiteral("projects/102"))},
            {QStringLiteral("name"), QStringLiteral("P2")},
            {QStringLiteral("contact"), resource(QStringLiteral("contacts/2"))}};
    const qsizetype before = server.requestCount();
    EXPECT_EQ(shortTree(account->loadRemoteProjects()),
        (QStringList {QStringLiteral("Bo Berg [contacts/2]"),
            QStringLiteral("  P2 [contacts/2/projects/102]"),
            QStringLiteral("    T [contacts/2/projects/102]"),
            QStringLiteral("No Client Assigned [---QVNoClientAssignedID---]"),
            QStringLiteral("  P1 [---QVNoClientAssignedID---/projects/101]"),
            QStringLiteral("    T [---QVNoClientAssignedID---/projects/101]"),
            QStringLiteral("  P3 [---QVNoClientAssignedID---/projects/103]"),
            QStringLiteral("    T [---QVNoClientAssignedID---/projects/103]")}));
    // Counts over the whole test, which works because the loads before had contacts switched off.
    // The two requests are the first page and the repeat that ends the list.
    EXPECT_EQ(server.requests(QStringLiteral("GET"), QStringLiteral("/v2/contacts")).size(), 2);
    EXPECT_GT(server.requestCount(), before);
}

TEST_F(ZTFreeAgentTest, ANeverAuthorizedAccountSendsNothing)
{
    // Created without authorized(), so it has no token, and both the load and the post have to
    // stop before the lookup of the user.
    const auto account = ZTIntegration::create<ZTFreeAgentIntegration>();
    const auto node = taskNode(account, 600, QStringLiteral("x"));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), kNotAuthorized);
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*node); }), kNotAuthorized);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(node->time(), 600u);
}

TEST_F(ZTFreeAgentTest, AnExpiredTokenIsRenewedAndARefusedOneAsksToAuthorizeAgain)
{
    const auto account = authorized();
    const auto node = taskNode(account, 600, QStringLiteral("x"));

    // Past the hour: renewed once, the refresh token rotated.
    ZTClock::setFixedTime(QDateTime::currentDateTime().addSecs(2 * 3600));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), ZTNoError);
    // One renewal serves the whole load, although a load makes many requests.
    EXPECT_EQ(authorization.refreshCount(), 1);
    EXPECT_EQ(authorization.currentRefreshToken(), QStringLiteral("refresh-2"));

    // A refused renewal, and a grant the user revoked, are no permission problem.
    ZTClock::setFixedTime(QDateTime::currentDateTime().addSecs(4 * 3600));
    // Both clock settings count from the real time, not from the one fixed before. The clock now
    // stands two hours past the renewal, so the renewed token has run out as well and another
    // renewal is due.
    authorization.setRefreshFails(true);
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), kNotAuthorized);
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*node); }), kNotAuthorized);

    // With renewals working again the refusal has to come from the API itself, as a 401 to a token
    // that the account holds for current.
    authorization.setRefreshFails(false);
    freeAgent.revoked = true;
    const qsizetype before = server.requestCount();
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), kNotAuthorized);
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*node); }), kNotAuthorized);
    EXPECT_TRUE(freeAgent.timeslips.isEmpty());
    // Sets this case apart from an account that was never authorized: requests did go out, and the
    // answer to them led to the same message.
    EXPECT_GT(server.requestCount(), before);
    // Two posts have failed by now, and neither may cost the user any tracked time.
    EXPECT_EQ(node->time(), 600u);
}

TEST_F(ZTFreeAgentTest, APermissionLevelBelowContactsAndProjectsFailsTheLoad)
{
    const auto account = authorized();
    struct Case {
        std::optional<qint64> level;
        QString outcome;
    };
    // A missing level is treated like a low one, so the load does not go ahead on a permission it
    // cannot see.
    const Case cases[] = {
        {2, kPermissionTooLow},
        {3, ZTNoError},
        {8, ZTNoError},
        {std::nullopt, kPermissionTooLow},
    };
    for (const Case &c : cases) {
        freeAgent.permissionLevel = c.level;
        const qsizetype before = server.requestCount();
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.outcome)
            << c.level.value_or(-1);
        if (c.outcome != ZTNoError) {
            // The one request is the lookup of the user. The permission is tested before any list
            // is asked for, so the user gets this message and not the error of some list.
            EXPECT_EQ(server.requestCount(), before + 1) << "no list after the refusal";
        }
    }
}

TEST_F(ZTFreeAgentTest, FailedLoadsThrowAndReturnNothing)
{
    const auto account = authorized();
    // The explanation may lie in a list of errors or in a single object under "error", and both
    // have to reach the user. A reply of the wrong shape must fail with a message of its own,
    // since reading it as an empty list would look like an account without projects.
    const ZTReplyCase cases[] = {
        {"the service's explanation", FakeFreeAgent::error("Project limit exceeded", 422),
            QStringLiteral("Project limit exceeded")},
        {"a single error",
            ZTFakeResponse::json(R"({"errors":{"error":{"message":"Down for maintenance"}}})", 503),
            QStringLiteral("Down for maintenance")},
        {"no projects list", ZTFakeResponse::json(R"({"project":[]})"),
            QStringLiteral("Can't find projects in response. Make sure you have enabled API access "
                           "in FreeAgent's settings.")},
        {"a list of something else", ZTFakeResponse::json(R"({"projects":[1,2]})"),
            QStringLiteral("Can't find projects in response. Make sure you have enabled API access "
                           "in FreeAgent's settings.")},
        {"not an object", ZTFakeResponse::json("[]"),
            QStringLiteral("FreeAgent returned invalid response object.")},
        {"a page that is not JSON", ZTFakeResponse::text("<html>Oops</html>", "text/html"),
            QStringLiteral("FreeAgent returned invalid response object.")},
    };
    // The contacts have loaded by the time the projects fail, so this also shows that a
    // half-finished load returns no part of the tree.
    for (const ZTReplyCase &c : cases) {
        freeAgent.projectsReply = c.reply;
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.outcome)
            << c.what;
    }
    freeAgent.projectsReply.reset();

    // A missing list of contacts or tasks fails too, never reading as no contacts.
    freeAgent.contacts = {};
    // Answers in place of the fake's own handler from here to the end of the test, and without a
    // token check. The list is under the wrong key, which is not the same as an empty "contacts"
    // list.
    server.on(QStringLiteral("GET"), QStringLiteral("/v2/contacts"),
        ZTFakeResponse::json(R"({"contact":{}})"));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }),
        QStringLiteral("Response contains no clients."));
    // Contacts are switched off because their route stays broken. Otherwise the load would stop
    // there and never reach the tasks.
    account->setValueForKey(QStringLiteral("includesContactsInProjectHierarchy"), false);
    server.on(QStringLiteral("GET"), QStringLiteral("/v2/tasks"),
        ZTFakeResponse::json(R"({"tasks":null})"));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }),
        QStringLiteral("Response contains no tasks."));

    expectFailsWithoutAReply(*account, taskNode(account, 60, QStringLiteral("x")).get());
}

TEST_F(ZTFreeAgentTest, PostsTimeslipsOfADayAtMostInWireFormatWhateverTheLocale)
{
    ASSERT_TRUE(ZTMakeGermanLocaleAvailable());
    const auto account = authorized();
    struct Case {
        quint64 seconds;
        QStringList hours;
    };
    // Time is cut into days of 86400 seconds and written as hours with seven decimals. 86401
    // seconds are one full day and one second, 1/3600 = 0.0002778. Exactly 86400 gives one
    // timeslip with no empty one behind it, and no time gives none.
    const Case cases[] = {
        {0, {}},
        {5400, {QStringLiteral("1.5000000")}},
        {86400, {QStringLiteral("24.0000000")}},
        {86401, {QStringLiteral("24.0000000"), QStringLiteral("0.0002778")}},
        {90000, {QStringLiteral("24.0000000"), QStringLiteral("1.0000000")}},
        {2 * 86400, {QStringLiteral("24.0000000"), QStringLiteral("24.0000000")}},
    };
    // The offset has no colon, as in "+0100". Only the form is checked, since the date itself
    // depends on when the test runs.
    const QRegularExpression date(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}[+-]\\d{4}$"));
    for (const Case &c : cases) {
        freeAgent.timeslips.clear();
        const qsizetype before = server.requestCount();
        {
            // German writes decimals with a comma, so a number formatted by the locale would come
            // out as "1,5000000". The scope ends with the post, so the test's own checks run
            // outside it.
            const ZTGermanLocaleScope german;
            account->postTime(*taskNode(account, c.seconds, QStringLiteral("Spent %@ h & %@")));
        }
        QStringList hours;
        for (const QVariantMap &timeslip : freeAgent.timeslips) {
            hours.append(timeslip.value(QStringLiteral("hours")).toString());
            // Each "%@" in the text is replaced by the hours of that very timeslip, not by the
            // whole time. For 90000 seconds the first comment says 24.0000000 and the second
            // 1.0000000.
            EXPECT_EQ(timeslip.value(QStringLiteral("comment")).toString(),
                QStringLiteral("Spent ") + hours.last() + QStringLiteral(" h & ") + hours.last());
            EXPECT_EQ(timeslip.value(QStringLiteral("user")), kUserURL);
            EXPECT_EQ(timeslip.value(QStringLiteral("task")), resource(QStringLiteral("tasks/1")));
            EXPECT_EQ(
                timeslip.value(QStringLiteral("project")), resource(QStringLiteral("projects/11")));
            EXPECT_TRUE(
                date.match(timeslip.value(QStringLiteral("dated_on")).toString()).hasMatch())
                << timeslip.value(QStringLiteral("dated_on")).toString().toStdString();
        }
        EXPECT_EQ(hours, c.hours) << c.seconds;
        // Each timeslip after its own lookup of the user.
        QStringList expected;
        // One pair of requests for each day. For zero seconds the list is empty, so not even the
        // user is looked up.
        for (qsizetype i = 0; i < c.hours.size(); ++i)
            expected << QStringLiteral("GET /v2/users/me") << QStringLiteral("POST /v2/timeslips");
        EXPECT_EQ(apiRequests(before), expected) << c.seconds;
    }

    // Without contacts the node's own ids are the project and the task; a text without "%@"
    // goes as it is, and no text is an empty comment.
    account->setValueForKey(QStringLiteral("includesContactsInProjectHierarchy"), false);
    freeAgent.timeslips.clear();
    // The switch on the account and the flag of the node both say "without contacts". 2700 seconds
    // are three quarters of an hour.
    account->postTime(*taskNode(account, 2700, QStringLiteral("Plain"), false));
    account->postTime(*taskNode(account, 2700, std::nullopt, false));
    ASSERT_EQ(freeAgent.timeslips.size(), 2);
    EXPECT_EQ(freeAgent.timeslips[0].value(QStringLiteral("comment")), QStringLiteral("Plain"));
    EXPECT_EQ(freeAgent.timeslips[0].value(QStringLiteral("hours")), QStringLiteral("0.7500000"));
    EXPECT_EQ(freeAgent.timeslips[0].value(QStringLiteral("project")),
        resource(QStringLiteral("projects/11")));
    EXPECT_EQ(
        freeAgent.timeslips[0].value(QStringLiteral("task")), resource(QStringLiteral("tasks/1")));
    EXPECT_EQ(freeAgent.timeslips[1].value(QStringLiteral("comment")), QString());
}

TEST_F(ZTFreeAgentTest, ANodeWithoutATaskIsRefusedBeforeAnyTimeslip)
{
    const auto account = authorized();
    // Two messages, so that the user's report tells which of the two ids was empty.
    const QString noSubproject =
        QStringLiteral("The project you are posting to doesn't have a task ID (subproject ID).");
    const QString noAdditional =
        QStringLiteral("The project you are posting to doesn't have a task ID (additional ID).");
    struct Case {
        const char *what;
        bool withContacts;
        std::optional<QString> subprojectID;
        std::optional<QString> additionalID;
        QString outcome;
    };
    // The project's own level is tested first: a contact lacks both ids and gets the subproject
    // message. A project under a contact has its second id filled and fails only at the third.
    const Case cases[] = {
        {"a contact", true, std::nullopt, std::nullopt, noSubproject},
        {"a project under a contact", true, resource(QStringLiteral("projects/11")), std::nullopt,
            noAdditional},
        {"a project alone", false, std::nullopt, std::nullopt, noSubproject},
        // Loaded without contacts, posted after the switch went on.
        {"a task loaded without contacts", true, resource(QStringLiteral("tasks/1")), std::nullopt,
            noAdditional},
    };
    for (const Case &c : cases) {
        account->setValueForKey(
            QStringLiteral("includesContactsInProjectHierarchy"), c.withContacts);
        auto node = trackedNode(account, QStringLiteral("Node"),
            resource(QStringLiteral("contacts/1")), c.subprojectID, 600, QStringLiteral("x"));
        // Set after the node is made, and an empty value is meant: it leaves the node without a
        // task in its third id.
        node->setAdditionalID(c.additionalID);
        SCOPED_TRACE(c.what);
        const ZTGermanLocaleScope german;
        ZTExpectCannotPost(*account, *node, server, c.outcome);
    }
}

TEST_F(ZTFreeAgentTest, ATimeslipIsDoneWhenTheReplyHoldsItAndARefusedOneIsNot)
{
    const auto account = authorized();
    // The body decides before the status does. A "timeslip" counts as done under 500, and "errors"
    // count as refused under 200. Only a success that holds neither leaves the outcome open.
    const QList<ZTReplyCase> cases = {
        // Without the timeslip the service may hold it: it is never sent blindly again.
        {"a 201 without the timeslip", ZTFakeResponse::json("{}", 201), ZTUnconfirmed(kHost)},
        {"an empty success", ZTFakeResponse::text("", "application/json", 200),
            ZTUnconfirmed(kHost)},
        {"the service's explanation", FakeFreeAgent::error("Dated on is not a date", 422),
            QStringLiteral("Dated on is not a date")},
        {"the service's explanation under 200", FakeFreeAgent::error("Task is completed", 200),
            QStringLiteral("Task is completed")},
        {"a server error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTGenericError},
        // The timeslip is there whatever the status says: trying again would make a second.
        {"the timeslip under an error status",
            ZTFakeResponse::json(R"({"timeslip": {"url": "x"}})", 500), ZTNoError},
        {"a forbidden project", ZTFakeResponse::text("", "application/json", 403),
            QStringLiteral("Your account may not do this. Check its permissions, and that the "
                           "feature (module) is enabled for it on the service.")},
    };
    // Less than a day, so each case sends one timeslip and uses one reply.
    const auto node = taskNode(account, 5400, QStringLiteral("Review"));
    // The queue is replaced for each case, not added to, so a reply left over from one case cannot
    // answer the next.
    expectPostOutcomes(
        *account, *node, cases,
        [&](const ZTFakeResponse &reply) { freeAgent.timeslipReplies = {reply}; },
        QStringLiteral("POST"), QStringLiteral("/v2/timeslips"));
}

TEST_F(ZTFreeAgentTest, TryingAgainAfterARefusedDaySendsOnlyTheRest)
{
    const auto [account, design] = synchronizedInCenter();
    ASSERT_TRUE(design);
    // 25 hours, which go out as 24 and 1.
    design->setTime(90000);

    // The second day is refused once; the first, taken, is not sent again.
    freeAgent.timeslipReplies = {std::nullopt, FakeFreeAgent::error("Try later", 503)};
    // Reads the node's time while a timeslip is under way. A reset or a part taken off after the
    // first day would show up here as a smaller number.
    QList<quint64> heldAtEachTimeslip;
    freeAgent.onTimeslip = [&] { heldAtEachTimeslip.append(design->time()); };
    // Answers are used in the order in which they are queued: first the title asked before the
    // post, then the button of the refusal.
    alerts.enqueueText(QStringLiteral("Launch"));
    alerts.enqueueButton(1); // "Try Again"
    design->postTime();

    QStringList hours;
    for (const QVariantMap &timeslip : freeAgent.timeslips)
        hours.append(timeslip.value(QStringLiteral("hours")).toString());
    EXPECT_EQ(hours, (QStringList {QStringLiteral("24.0000000"), QStringLiteral("1.0000000")}));
    // The time stays whole until the post is done.
    EXPECT_EQ(heldAtEachTimeslip, (QList<quint64> {90000, 90000, 90000}));
    // The title and the refusal. Trying again does not ask for the title a second time.
    ASSERT_EQ(alerts.shownAlerts().size(), 2);
    // The refusal says what the service holds already: not a failure of the whole time.
    EXPECT_EQ(alerts.shownAlerts().last().messageText,
        QStringLiteral("Could not post time for 'Design'. Try later. FreeAgent took 24:00:00 of "
                       "the 25:00:00 in timeslips before this one; they are not sent again."));
    EXPECT_TRUE(notifications->messages().contains(QStringLiteral("Posted successfully")));
    ZTIntegrationCenter::shared().removeIntegration(account);
}

// Each day's timeslip is taken on its own confirmation, whatever the status of its
// reply: the post goes on to the next day and no day is offered again.
TEST_F(ZTFreeAgentTest, ADayConfirmedUnderAnErrorStatusIsTakenAndNotSentAgain)
{
    const auto [account, design] = synchronizedInCenter();
    ASSERT_TRUE(design);
    // With this preference the time goes back to zero after a finished post, which gives the test
    // a mark that the whole post was done and not just one day of it.
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::ResetTimerUponPosting());
    // Puts the preference back however the test is left, so that it does not reset timers in other
    // tests.
    const auto keptAsBefore = qScopeGuard([] {
        ZTPreferences::shared().setBoolean(false, ZTPreferenceKeys::ResetTimerUponPosting());
    });
    const ZTFakeResponse confirmedUnder500 =
        ZTFakeResponse::json(R"({"timeslip": {"url": "https://api.example/v2/timeslips/9"}})", 500);
    // Names the day that gets the odd reply. For 1 the reply is first in the queue; for 2 an empty
    // place before it lets the first day be taken as usual.
    for (const int day : {1, 2}) {
        SCOPED_TRACE(day);
        // Both rounds post the same 90000 seconds. Forgetting the last post avoids the question
        // whether to post it again, and clearing the steps keeps days taken in the first round
        // from being counted in the second.
        design->setLastPost(std::nullopt);
        design->postingSteps().clear();
        design->setTime(90000);
        freeAgent.timeslipReplies.clear();
        if (day == 2)
            freeAgent.timeslipReplies.push_back(std::nullopt);
        freeAgent.timeslipReplies.push_back(confirmedUnder500);
        // Requests, alerts and notices pile up over the rounds, so each round compares with the
        // counts at its start.
        const qsizetype sent =
            countRequests(QStringLiteral("POST"), QStringLiteral("/v2/timeslips"));
        const qsizetype shown = alerts.shownAlerts().size();
        const qsizetype notices = notifications->messages().size();
        alerts.enqueueText(QStringLiteral("Launch"));

        design->postTime();

        EXPECT_EQ(alerts.pendingAnswers(), 0);
        // Only the title was asked: no failure, no "Try Again".
        EXPECT_EQ(alerts.shownAlerts().size() - shown, 1);
        EXPECT_EQ(countRequests(QStringLiteral("POST"), QStringLiteral("/v2/timeslips")) - sent, 2)
            << "a day went out twice or not at all";
        EXPECT_EQ(notifications->messages().mid(notices),
            QStringList {QStringLiteral("Posted successfully")});
        EXPECT_EQ(design->time(), 0u);
    }
    ZTIntegrationCenter::shared().removeIntegration(account);
}

// Time lowered below the days the service took of a post cannot go out: the
// refusal says so, naming the project as every notice shows a name.
TEST_F(ZTFreeAgentTest, LessTimeThanTheDaysTakenIsRefusedNamingTheProjectAsShown)
{
    const auto [account, design] = synchronizedInCenter();
    ASSERT_TRUE(design);
    // 230 characters, well beyond what a notice shows in full, so the shortened name and the real
    // one differ.
    const QString longName = QStringLiteral("Design of the new shop ").repeated(10);
    design->setName(longName);
    // Two full days, of which the fake takes the first. That leaves 24 hours recorded as held by
    // the service.
    design->setTime(2 * 86400);
    // Day 1 taken, day 2 refused, and the user leaves it at that.
    freeAgent.timeslipReplies = {std::nullopt, FakeFreeAgent::error("Try later", 503)};
    alerts.enqueueText(QStringLiteral("Launch"));
    alerts.enqueueButton(0); // "OK"
    design->postTime();
    ASSERT_EQ(freeAgent.timeslips.size(), 1);

    // One hour is less than the 24 already held, so no rest is left that could be sent.
    design->setTime(3600);
    const qsizetype sent = countRequests(QStringLiteral("POST"), QStringLiteral("/v2/timeslips"));
    // Calls the account directly and not the node's own post, so the reason is thrown to the test
    // and no title is asked for.
    const QString reason = ZTThrownFailureReason([&] { account->postTimeTo(*design); });
    EXPECT_TRUE(reason.startsWith(QStringLiteral("FreeAgent already holds 24:00:00 from an "
                                                 "earlier post of '")
        + ZTString::elided(longName) + QStringLiteral("', more than the 01:00:00")))
        << reason.toStdString();
    EXPECT_FALSE(reason.contains(longName));
    // The refusal comes before any request, so the service's 24 hours stay as they were.
    EXPECT_EQ(countRequests(QStringLiteral("POST"), QStringLiteral("/v2/timeslips")), sent);
    EXPECT_EQ(design->time(), 3600u);
    ZTIntegrationCenter::shared().removeIntegration(account);
}

// A day the service took is kept with the node on disk: after a restart the same
// time goes on from the day that was refused, without a question.
TEST_F(ZTFreeAgentTest, ADayTakenBeforeARestartIsNotSentAgain)
{
    const auto account = authorized();
    ZTIntegrationCenter::shared().addIntegration(account);
    synchronize(account);
    const QStringList path {
        QStringLiteral("Acme & Sons"), QStringLiteral("Website"), QStringLiteral("Design")};
    const auto design = node(*account, path);
    ASSERT_TRUE(design);
    design->setTime(90000);

    // Day 1 taken, day 2 refused, and the user leaves it at that.
    freeAgent.timeslipReplies = {std::nullopt, FakeFreeAgent::error("Try later", 503)};
    alerts.enqueueText(QStringLiteral("Launch"));
    alerts.enqueueButton(0); // "OK"
    design->postTime();
    ASSERT_EQ(freeAgent.timeslips.size(), 1);
    // The node keeps the full 25 hours, although one day is taken. What the service holds is
    // recorded beside the time, not subtracted from it.
    EXPECT_EQ(design->time(), 90000u);

    // Writes the taken day along with the node. Without it the relaunch would bring back a node
    // that knows nothing of day 1.
    ZTIntegrationCenter::shared().save();
    ZTRelaunch();
    ZTIntegrationPtr restarted;
    for (const ZTIntegrationPtr &candidate : ZTIntegrationCenter::shared().integrations()) {
        // The relaunch makes new objects, so the account is found by its id, which is the same
        // before and after, and not by its pointer.
        if (candidate->integrationID() == account->integrationID())
            restarted = candidate;
    }
    ASSERT_TRUE(restarted);
    const auto reloaded = node(*restarted, path);
    ASSERT_TRUE(reloaded);
    ASSERT_EQ(reloaded->time(), 90000u);

    // The fake lives on through the relaunch and still lists day 1, so it is emptied to count only
    // what goes out from here.
    freeAgent.timeslips.clear();
    freeAgent.timeslipReplies.clear();
    alerts.enqueueText(QStringLiteral("Launch"));
    reloaded->postTime();
    EXPECT_EQ(alerts.pendingAnswers(), 0);
    ASSERT_EQ(freeAgent.timeslips.size(), 1) << "day 1 was sent again";
    // 90000 less the 86400 already taken leaves 3600 seconds, one hour.
    EXPECT_EQ(
        freeAgent.timeslips.first().value(QStringLiteral("hours")), QStringLiteral("1.0000000"));
    EXPECT_TRUE(notifications->messages().contains(QStringLiteral("Posted successfully")));
    ZTIntegrationCenter::shared().removeIntegration(restarted);
}

// Time tracked after a day was taken changes the total, not what the service holds:
// only the rest goes out, with no question, also after a restart. Once the time was
// reset, what is tracked anew is new and goes out whole.
TEST_F(ZTFreeAgentTest, ADayTakenIsNotSentAgainWhenTheTimeChanges)
{
    struct Case {
        const char *what;
        std::function<void(ZTIntegrationProject &node)> change;
        bool restart;
        QStringList hours;
    };
    // 172800 and 600 seconds make 173400. Less the day taken, 87000 are left, which go out as 24
    // hours and 600/3600 = 0.1666667.
    const auto tenMoreMinutes = [](ZTIntegrationProject &node) { node.setTime(node.time() + 600); };
    const Case cases[] = {
        {"ten more minutes", tenMoreMinutes, false,
            {QStringLiteral("24.0000000"), QStringLiteral("0.1666667")}},
        {"ten more minutes, then a restart", tenMoreMinutes, true,
            {QStringLiteral("24.0000000"), QStringLiteral("0.1666667")}},
        {"a reset, then two new hours",
            [](ZTIntegrationProject &node) {
                // Passing through zero is what makes the time new. Setting 7200 straight away
                // would be less than the 24 hours held and would be refused, as in the test of
                // less time than the days taken.
                node.setTime(0);
                node.setTime(7200);
            },
            true, {QStringLiteral("2.0000000")}},
    };
    const QStringList path {
        QStringLiteral("Acme & Sons"), QStringLiteral("Website"), QStringLiteral("Design")};
    ZTIntegrationPtr account = authorized();
    ZTIntegrationCenter::shared().addIntegration(account);
    synchronize(account);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto design = node(*account, path);
        ASSERT_TRUE(design);
        // The case before posted the same total: no question of posting it again here.
        design->setLastPost(std::nullopt);
        // Two full days, so that a day is still open after the first is taken, whichever way the
        // time then changes.
        design->setTime(2 * 86400);

        // Day 1 taken, day 2 refused, and the user leaves it at that.
        freeAgent.timeslips.clear();
        freeAgent.timeslipReplies = {std::nullopt, FakeFreeAgent::error("Try later", 503)};
        alerts.enqueueText(QStringLiteral("Launch"));
        alerts.enqueueButton(0); // "OK"
        design->postTime();
        ASSERT_EQ(freeAgent.timeslips.size(), 1);

        c.change(*design);
        // The saved state has to include the changed time, so the change comes before the save.
        if (c.restart) {
            ZTIntegrationCenter::shared().save();
            ZTRelaunch();
            const auto integrations = ZTIntegrationCenter::shared().integrations();
            const auto again = std::find_if(
                integrations.cbegin(), integrations.cend(), [&](const ZTIntegrationPtr &candidate) {
                    return candidate->integrationID() == account->integrationID();
                });
            ASSERT_NE(again, integrations.cend());
            // Replaces the account for the following cases too, and the node is looked up again in
            // its tree, as the earlier objects belong to the time before the relaunch.
            account = *again;
            design = node(*account, path);
            ASSERT_TRUE(design);
        }

        // Drops the day taken by the first post, so the hours compared below are those of the
        // second post alone. The reply queue needs no clearing, as the first post has used both
        // places.
        freeAgent.timeslips.clear();
        alerts.enqueueText(QStringLiteral("Launch"));
        const qsizetype notices = notifications->messages().size();
        design->postTime();
        EXPECT_EQ(alerts.pendingAnswers(), 0);
        QStringList hours;
        for (const QVariantMap &timeslip : freeAgent.timeslips)
            hours.append(timeslip.value(QStringLiteral("hours")).toString());
        EXPECT_EQ(hours, c.hours);
        EXPECT_EQ(notifications->messages().mid(notices),
            QStringList {QStringLiteral("Posted successfully")});
    }
    ZTIntegrationCenter::shared().removeIntegration(account);
}

TEST_F(ZTFreeAgentTest, TheContactsSwitchIsStoredAndTheFormsAreOffered)
{
    const auto account = authorized();
    // The same without a sandbox suffix although the tests run in testing mode; only the
    // identifier of the authentication changes with the host.
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.freeagent"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("FreeAgent"));
    // A new account has contacts switched on, while a stored entry without the key reads as off at
    // the end of this test. The default therefore has to be written out when the account is saved.
    EXPECT_TRUE(account->setting(ZTFreeAgentIntegration::includesContactsInProjectHierarchy));
    using Form = ZTSetupView::Form;
    const auto forms = account->setupView()->forms();
    ASSERT_EQ(forms.size(), 3);
    EXPECT_EQ(forms[1].name, QStringLiteral("OAuth2Authentication"));
    // The last form belongs to the integration itself and shows the account's own settings, among
    // them the contacts switch.
    EXPECT_EQ(forms[2],
        (Form {QStringLiteral("FreeAgent"), ZTSetupView::Owner::integration, account->settings()}));

    // Stored and read back once with the switch on and once with it off, so a value that is simply
    // left out when false would be noticed.
    QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(stored.value(ZTFreeAgentIncludesContactsInProjectHierarchyKey), true);
    account->setValueForKey(QStringLiteral("includesContactsInProjectHierarchy"), false);
    stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(stored.value(ZTFreeAgentIncludesContactsInProjectHierarchyKey), false);

    // An entry without the key reads as off, as the dictionary reads a missing flag.
    stored.remove(ZTFreeAgentIncludesContactsInProjectHierarchyKey);
    // The cast gives null for any other kind of integration, so the assertion below also checks
    // that the dictionary leads back to the right type.
    const auto older = std::dynamic_pointer_cast<ZTFreeAgentIntegration>(
        ZTIntegration::integrationWithDictionary(stored));
    ASSERT_TRUE(older);
    EXPECT_FALSE(older->setting(ZTFreeAgentIntegration::includesContactsInProjectHierarchy));
}

TEST_F(ZTFreeAgentTest, ARoadFromANewAccountToPostedTime)
{
    const auto account = authorized();
    // The path is given in names, as a user would pick it, and goes through contact 2 and project
    // 12 to task 4.
    ASSERT_TRUE(postAlongTheRoad(account,
        {QStringLiteral("Bo Berg"), QStringLiteral("App"), QStringLiteral("Build")}, 5400,
        QStringLiteral("Shipped"), authorization.currentAccessToken()));
    ASSERT_EQ(freeAgent.timeslips.size(), 1);
    // The timeslip carries URLs and no names, so the task's URL is the proof that the names led to
    // the right node. 5400 seconds are an hour and a half.
    EXPECT_EQ(
        freeAgent.timeslips[0].value(QStringLiteral("task")), resource(QStringLiteral("tasks/4")));
    EXPECT_EQ(freeAgent.timeslips[0].value(QStringLiteral("hours")), QStringLiteral("1.5000000"));
}

} // namespace ZTFreeAgentIntegrationTestFile
} // namespace
