/*
 * Runs a TargetProcess account against an in-process fake server and checks what it loads, what it
 * posts and how it reacts to bad replies. The fake refuses requests that are not shaped as
 * expected, so a malformed request shows up as a failed load or post. Its lists and canned replies
 * are read at the moment of each request, so a test changes them first and then calls the account.
 * Loading asks for users, entity states, assignables and projects in that order, and posting sends
 * one time record. The same fake is also registered for use outside these tests, together with a
 * description of which replies confirm or refuse a post.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/address_based/TargetProcess/ZTTargetProcessIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTFakePages.h"
#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"

#include <QJsonDocument>

namespace {
namespace ZTTargetProcessIntegrationTestFile {

namespace {

using Scheme = ZTFakeServer::Scheme;

const QString kHost = QStringLiteral("targetprocess.example.com");
const QString kUser = QStringLiteral("anna@example.com");
// The colon, the space, the ampersand and the non-ASCII letter must all survive Basic
// authentication. The receiver splits the decoded text at the first colon, so one inside the
// password is allowed while one in the user name would not be.
const QString kPassword = QStringLiteral("p&ss w\u00f6rd:1");
// Compared as a whole string by the fake, so even another order of the same names is answered with
// a bad request.
const QString kInclude = QStringLiteral("[AssignedUser,Name,EntityType,EntityState]");

// Text that does not parse to a JSON array ends as an empty list here, not as an error. A broken
// fixture therefore shows up later, as missing users or items in a tree.
QVariantList fixtureList(const char *name)
{
    return QJsonDocument::fromJson(
        ZTReadTestFile(QStringLiteral(VEK_FIXTURES_DIR "/TargetProcess/") + QLatin1String(name)))
        .toVariant()
        .toList();
}

// The body is HTML on purpose: there is no JSON message to show, so the account has to derive its
// text from the 401.
ZTFakeResponse accessDenied()
{
    return ZTFakeResponse::text("<html><body>Unauthorized</body></html>", "text/html", 401);
}

// The message is pasted into the JSON unescaped, so it must hold no quotes or backslashes. Callers
// pass 200 as the status to get the same refusal document under a success status.
ZTFakeResponse badRequest(const char *message, int status = 400)
{
    return ZTFakeResponse::json(
        QByteArray(R"({"Status": "BadRequest", "Message": ")") + message + "\"}", status);
}

// A TargetProcess server as far as the account uses it: Basic credentials and the JSON
// content type on every request, lists in windows of "take" items (at most 999) after
// "skip" ones, the assignables with their references included, and time records whose
// "Spent" is a number and whose item or project is named by an integer id.
class FakeTargetProcess {
public:
    // The handlers keep this object's address and pointers to its lists, so it must stay in place
    // for as long as the server may call them. In return, a list that is replaced later is served
    // from the next request on.
    explicit FakeTargetProcess(ZTFakeServer &server)
    {
        // The key serves twice: as the last part of the path and as the key under which a test
        // puts a canned reply into replies.
        const QMap<QString, QVariantList *> lists {{QStringLiteral("Users"), &users},
            {QStringLiteral("EntityStates"), &states},
            {QStringLiteral("Assignables"), &assignables}, {QStringLiteral("Projects"), &projects}};
        for (auto list = lists.begin(); list != lists.end(); ++list) {
            const QString endpoint = list.key();
            QVariantList *items = list.value();
            server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/") + endpoint,
                [this, endpoint, items](const ZTFakeRequest &request) {
                    // Credentials and content type are checked before a canned reply is
                    // considered, so a test of a failing list still proves that the request itself
                    // was signed properly.
                    if (const auto refusal = refused(request))
                        return *refusal;
                    // A canned reply skips the paging and include checks of page().
                    if (replies.contains(endpoint))
                        return replies.value(endpoint);
                    return page(endpoint, *items, request);
                });
        }
        server.on(QStringLiteral("POST"), QStringLiteral("/api/v1/Times"),
            [this](const ZTFakeRequest &request) {
                if (const auto refusal = refused(request))
                    return *refusal;
                return timeRecord(request);
            });
    }

    QVariantList users = fixtureList("users.json");
    QVariantList states = fixtureList("states.json");
    QVariantList assignables = fixtureList("assignables.json");
    QVariantList projects = fixtureList("projects.json");
    // Replaces the list's pages.
    QMap<QString, ZTFakeResponse> replies;
    // When set, the position asked for is disregarded, which lets a test check that paging ends
    // even if the server never moves on.
    bool ignoresSkip = false;
    // Without a value, a well-formed record gets the default 201 with id 501. The record is
    // validated first in either case, so a malformed one never reaches this reply.
    std::optional<ZTFakeResponse> recordReply;

private:
    // Returns a reply when the request must be turned away and nothing when it may go on. Wrong
    // credentials give 401 before the content type is looked at, and a wrong content type gives
    // 415, so the two mistakes can be told apart.
    static std::optional<ZTFakeResponse> refused(const ZTFakeRequest &request)
    {
        if (request.basicCredentials() != std::pair {kUser, kPassword})
            return accessDenied();
        if (request.header(QStringLiteral("Content-Type")) != QStringLiteral("application/json"))
            return badRequest("Unsupported content type", 415);
        return std::nullopt;
    }

    // Cuts the requested window out of the list and wraps it as "Items". A request that leaves out
    // "take" or "skip" is refused instead of being given defaults, so the account has to state
    // both on each page.
    ZTFakeResponse page(
        const QString &endpoint, const QVariantList &items, const ZTFakeRequest &request) const
    {
        auto pages = ZTFakePages::byOffset(QStringLiteral("skip"), QStringLiteral("take"), 25);
        pages.setMaximumSize(999);
        pages.setIgnoresPosition(ignoresSkip);
        const auto window = pages.window(request);
        // The include parameter is demanded for assignables alone; for the other endpoints this is
        // true from the start.
        const bool include = endpoint != QLatin1String("Assignables")
            || request.queryValue(QStringLiteral("include")) == kInclude;
        if (!window || !request.queryValue(QStringLiteral("take"))
            || !request.queryValue(QStringLiteral("skip")) || !include)
            return badRequest("Bad paging or include");
        const QVariantMap reply {{QStringLiteral("Items"), window->of(items)}};
        return ZTFakeResponse::json(QJsonDocument::fromVariant(reply).toJson());
    }

    // Checks the shape of a posted record strictly before answering, so that a wrong type or a
    // stray key fails the post instead of being tolerated.
    ZTFakeResponse timeRecord(const ZTFakeRequest &request) const
    {
        const QVariantMap record = request.json().toMap();
        const QStringList allowed {QStringLiteral("Assignable"), QStringLiteral("Description"),
            QStringLiteral("Project"), QStringLiteral("Spent")};
        // A record names its target under one of two keys. When neither is present, the target is
        // an invalid variant, its map has no keys, and the check below refuses it.
        const bool toItem = record.contains(QStringLiteral("Assignable"));
        const QVariant target =
            record.value(toItem ? QStringLiteral("Assignable") : QStringLiteral("Project"));
        // Qt turns a whole JSON number such as 0 into LongLong and one such as 1.5 into Double, so
        // both are accepted as hours. A quoted number would arrive as a string and be refused.
        const auto spent = record.value(QStringLiteral("Spent")).typeId();
        const QStringList keys = record.keys();
        // Three keys out of four allowed ones, with a text description and a numeric "Spent"
        // required, leave room for just one target. A record naming both an assignable and a
        // project would lack one of the other two and fail.
        if (record.size() != 3
            || std::any_of(keys.begin(), keys.end(),
                [&](const QString &key) { return !allowed.contains(key); })
            || record.value(QStringLiteral("Description")).typeId() != QMetaType::QString
            || (spent != QMetaType::Double && spent != QMetaType::LongLong)
            || target.toMap().keys() != QStringList {QStringLiteral("Id")}
            || target.toMap().value(QStringLiteral("Id")).typeId() != QMetaType::LongLong)
            return badRequest("The time record is malformed.");
        return recordReply.value_or(ZTFakeResponse::json(
            R"({"Id": 501, "Spent": 1.5, "User": {"Id": 4}, "ResourceType": "Time"})", 201));
    }
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("TargetProcess"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kHost + QStringLiteral(", user name: ") + kUser
        + QStringLiteral(", password: ") + kPassword,
    .install = [](ZTFakeServer &server) {
        // Static because the handlers installed in the server refer to the object after this
        // function has returned. Installing again destroys the previous object, so handlers from
        // an earlier install must not be called afterwards.
        static std::optional<FakeTargetProcess> targetProcess;
        targetProcess.emplace(server);
    }})

namespace {

// Joins the fake server, the service behind it and an account with matching credentials. The
// scheme is a constructor argument because the base class needs it before the members are built.
class ZTTargetProcessTest : public ZTServiceTestCase {
protected:
    explicit ZTTargetProcessTest(Scheme scheme = Scheme::https)
        : ZTServiceTestCase(scheme)
    {
        server.route(kHost);
        // The account's own switch has to agree with the scheme the server was started with.
        account->setSSLEnabled(scheme == Scheme::https);
    }

    // Builds a node with tracked time, by default bug 1234. Passing no identifier gives a node
    // that stands for a category, to which time cannot be posted.
    ZTIntegrationProjectPtr item(quint64 seconds, const std::optional<QString> &text,
        const QString &category = QStringLiteral("Bugs"),
        const std::optional<QString> &identifier = QStringLiteral("1234"))
    {
        return trackedNode(
            account, QStringLiteral("Login fails"), category, identifier, seconds, text);
    }

    // Reads the latest request whatever it was, so call it directly after the post in question.
    QVariantMap posted() const { return server.lastRequest().json().toMap(); }

    // Collects the "skip" values of all requests to the endpoint so far, in order and across
    // several loads. A request without the parameter gives an empty string, which differs from an
    // explicit "0".
    QStringList skipsAsked(const QString &endpoint) const
    {
        QStringList skips;
        for (const ZTFakeRequest &request :
            server.requests(QStringLiteral("GET"), QStringLiteral("/api/v1/") + endpoint))
            skips.append(request.queryValue(QStringLiteral("skip")).value_or(QString()));
        return skips;
    }

    FakeTargetProcess targetProcess {server};
    std::shared_ptr<ZTTargetProcessIntegration> account =
        newAccount<ZTTargetProcessIntegration>(kHost, kUser, kPassword);
};

class ZTTargetProcessOverHTTPTest : public ZTTargetProcessTest {
protected:
    ZTTargetProcessOverHTTPTest()
        : ZTTargetProcessTest(Scheme::http)
    {
    }
};

// A minimal assignable of type Task, assigned to user 4 unless told otherwise. With another
// assignee, such as 7, it must not appear in the tree of the account's user.
QVariantMap task(int id, int assignee = 4)
{
    return {{QStringLiteral("Id"), id}, {QStringLiteral("Name"), QStringLiteral("Task %1").arg(id)},
        {QStringLiteral("EntityType"),
            QVariantMap {{QStringLiteral("Name"), QStringLiteral("Task")}}},
        {QStringLiteral("EntityState"), QVariantMap {{QStringLiteral("Id"), 10}}},
        {QStringLiteral("AssignedUser"),
            QVariantMap {{QStringLiteral("Items"),
                QVariantList {QVariantMap {{QStringLiteral("Id"), assignee}}}}}}};
}

// Each line is a name followed by its identifiers. A category uses its name as its identifier,
// while items and projects carry the numeric id that is later posted. The categories stand in
// alphabetical order, but the projects do not: Webshop (20) comes before Closed but active (22).
const QStringList kLoadedTree {QStringLiteral("Bugs [Bugs]"),
    QStringLiteral("  Login fails on Safari [Bugs/1234]"), QStringLiteral("Features [Features]"),
    QStringLiteral("  Checkout in one step [Features/1235]"), QStringLiteral("Projects [Projects]"),
    QStringLiteral("  Webshop [Projects/20]"), QStringLiteral("  Closed but active [Projects/22]"),
    QStringLiteral("  Mobile app [Projects/24]"), QStringLiteral("Stories [Stories]"),
    QStringLiteral("  As a buyer I see my orders [Stories/1236]"), QStringLiteral("Tasks [Tasks]"),
    QStringLiteral("  Write the release notes [Tasks/1246]")};

} // namespace

TEST_F(ZTTargetProcessTest, ListsTheUsersOpenItemsAndTheOpenProjectsOfOthersByCategory)
{
    // Switched on before the load because the checks at the end read what the load wrote to the
    // log.
    ZTDebugLog::setEnabled(true);
    const auto categories = account->loadRemoteProjects();
    EXPECT_EQ(tree(categories), kLoadedTree);
    for (const auto &category : categories) {
        EXPECT_EQ(category->integration(), account);
        for (const auto &child : category->subprojects()) {
            EXPECT_EQ(child->parentProject(), category);
            EXPECT_EQ(child->integration(), account);
        }
    }

    // Four requests for a small account, each for the first window of 999.
    const QList<ZTFakeRequest> requests = server.requests();
    // An assertion, not an expectation, so that a wrong number of requests ends the test before
    // the details are compared.
    ASSERT_EQ(requests.size(), 4);
    QStringList paths;
    for (const ZTFakeRequest &request : requests) {
        paths.append(request.path);
        EXPECT_EQ(request.queryValue(QStringLiteral("take")), QStringLiteral("999"));
        EXPECT_EQ(request.queryValue(QStringLiteral("skip")), QStringLiteral("0"));
    }
    // The order counts: the user is looked up first, so that a load for an unknown user can stop
    // before asking for anything else.
    EXPECT_EQ(paths,
        (QStringList {QStringLiteral("/api/v1/Users"), QStringLiteral("/api/v1/EntityStates"),
            QStringLiteral("/api/v1/Assignables"), QStringLiteral("/api/v1/Projects")}));

    const QString log = ZTLogFileText();
    // The fixtures contain entries with unknown or missing parts. Each kind is left out of the
    // tree with a line in the log, and the load as a whole still succeeds.
    for (const char *line : {"Couldn't find entity state for ID 99", "Can't find state ID in ",
             "Can't find item dicts in ", "Missing name or ID in ", "Unknown entity type "})
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line;
    // With logging on, the password must not end up in the log file in plain form.
    EXPECT_FALSE(log.contains(kPassword));
}

TEST_F(ZTTargetProcessOverHTTPTest, UsesPlainHTTPWhenSSLIsOff)
{
    // Both loading and posting are tried, since either would fail the test by throwing if it could
    // not reach the server over plain HTTP.
    EXPECT_EQ(tree(account->loadRemoteProjects()), kLoadedTree);
    account->postTime(*item(60, QStringLiteral("x")));
    EXPECT_EQ(server.lastRequest().path, QStringLiteral("/api/v1/Times"));
}

TEST_F(ZTTargetProcessTest, TheUserIsFoundByExactEmailOrLoginOrTheLoadStops)
{
    const QString notFound = QStringLiteral("Couldn't find you on the user list.");
    struct Case {
        const char *what;
        QVariantList users;
        QString outcome;
    };
    // Both the e-mail and the login match the account except for their letter case, which must not
    // be enough.
    const QVariantMap byCase {{QStringLiteral("Id"), 3}, {QStringLiteral("Email"), kUser.toUpper()},
        {QStringLiteral("Login"), QStringLiteral("ANNA@example.com")}};
    // Placed before a complete match in its case, to show that the first matching user decides:
    // without an id the load fails instead of going on to the next entry.
    const QVariantMap withoutId {{QStringLiteral("Login"), kUser}};
    const QVariantMap byEmail {{QStringLiteral("Id"), 4}, {QStringLiteral("Email"), kUser}};
    const Case cases[] = {
        {"no users", {}, notFound},
        {"only another letter case", {byCase}, notFound},
        {"the match without an id", {withoutId, byEmail}, notFound},
        {"by e-mail", {byCase, byEmail}, ZTNoError},
    };
    for (const Case &c : cases) {
        targetProcess.users = c.users;
        // The server counts across all cases, so each one compares against the count just before
        // its own load.
        const qsizetype before = server.requestCount();
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.outcome)
            << c.what;
        if (c.outcome != ZTNoError) {
            EXPECT_EQ(server.requestCount(), before + 1) << c.what << ": nothing after the users";
        }
    }
}

TEST_F(ZTTargetProcessTest, ListsArePagedSoNoUserOrItemPastTheFirstPageIsLost)
{
    // 1,500 users with the account's at position 1,000, and its task past the 999th item.
    QVariantList users;
    // The ids run from 1000 to 2499, which keeps them clear of the account's own id 4.
    for (int i = 0; i < 1500; ++i)
        users.append(QVariantMap {{QStringLiteral("Id"), 1000 + i},
            {QStringLiteral("Login"), QStringLiteral("user%1").arg(i)}});
    // Index 999 is the first entry beyond a window of 999, so this user is found only if a second
    // page is requested. The match is made through the login here, as there is no e-mail.
    users[999] = QVariantMap {{QStringLiteral("Id"), 4}, {QStringLiteral("Login"), kUser}};
    targetProcess.users = users;
    QVariantList assignables;
    // These 999 tasks fill the first window exactly and belong to user 7. The account's own task
    // is the single item of the second window.
    for (int i = 0; i < 999; ++i)
        assignables.append(task(5000 + i, 7));
    assignables.append(task(6000));
    targetProcess.assignables = assignables;
    // An empty list also proves that no Projects category appears when there is nothing to put in
    // it.
    targetProcess.projects = {};

    EXPECT_EQ(tree(account->loadRemoteProjects()),
        (QStringList {
            QStringLiteral("Tasks [Tasks]"), QStringLiteral("  Task 6000 [Tasks/6000]")}));
    // The second window holds the remaining 501 users, fewer than the 999 asked for, so no third
    // request follows.
    EXPECT_EQ(skipsAsked(QStringLiteral("Users")),
        (QStringList {QStringLiteral("0"), QStringLiteral("999")}));
    EXPECT_EQ(skipsAsked(QStringLiteral("Assignables")),
        (QStringList {QStringLiteral("0"), QStringLiteral("999")}));
    // The states fit into one window, and a short first page must end the walk at once.
    EXPECT_EQ(skipsAsked(QStringLiteral("EntityStates")), QStringList {QStringLiteral("0")});

    // A server that ignores "skip" repeats the first page: the walk stops there.
    targetProcess.ignoresSkip = true;
    // The repeated page covers indexes 0 to 998 again and so never contains the user at index 999.
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }),
        QStringLiteral("Couldn't find you on the user list."));
    const QStringList skips = skipsAsked(QStringLiteral("Users"));
    // The request history still holds the two user pages of the first load, which are dropped
    // before comparing.
    EXPECT_EQ(skips.mid(2), (QStringList {QStringLiteral("0"), QStringLiteral("999")}));
}

namespace {

// Shared by the load and the synchronization tests. A reply that is not a JSON object counts as no
// connection, an object with a message shows that message even under 200, and an object whose
// "Items" is no list counts as an invalid response.
QList<ZTReplyCase> jsonListFailures()
{
    const QString invalid = QStringLiteral("Invalid response received from Target Process.");
    return {
        {"a wrong password", accessDenied(),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"an HTML error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTNoConnection},
        {"an error object under 200",
            ZTFakeResponse::json(R"({"Status": "InternalServerError", "Message": "Busy"})"),
            QStringLiteral("Busy")},
        {"a login page", ZTFakeResponse::fixture(QStringLiteral("TargetProcess/login.html")),
            ZTNoConnection},
        {"a cut-off reply", ZTFakeResponse::json(R"({"Items": [{"Id": 1, "Na)"), ZTNoConnection},
        {"items that are no list", ZTFakeResponse::json(R"({"Items": {"Id": 1}})"), invalid},
        {"a list at the top", ZTFakeResponse::json(R"([{"Id": 1}])"), ZTNoConnection},
        {"an explained refusal", badRequest("Invalid take"), QStringLiteral("Invalid take")},
    };
}

} // namespace

TEST_F(ZTTargetProcessTest, FailedListsFailTheLoad)
{
    for (const QString &endpoint :
        {QStringLiteral("Users"), QStringLiteral("Assignables"), QStringLiteral("Projects")}) {
        expectLoadOutcomes(*account, jsonListFailures(), [&](const ZTFakeResponse &reply) {
            // Assigning a whole new map also removes the reply of the previous endpoint, so that
            // just one list fails at a time.
            targetProcess.replies = {{endpoint, reply}};
        });
    }
    // Without this, the last canned reply for the projects would remain in force for what follows.
    targetProcess.replies.clear();
    expectFailsWithoutAReply(*account, item(60, QStringLiteral("x")).get());
}

TEST_F(ZTTargetProcessTest, AFailedSynchronizationKeepsTheTree)
{
    // The path names a task that has to be in the stored tree already, so the helper has something
    // that a failed synchronization could wrongly remove.
    expectFailedSynchronizationsKeepTheTree(account,
        {QStringLiteral("Tasks"), QStringLiteral("Write the release notes")}, jsonListFailures(),
        [&](const ZTFakeResponse &reply) {
            // Replacing the assignables alone lets the earlier requests succeed, so the failure
            // comes in the middle of the synchronization.
            targetProcess.replies = {{QStringLiteral("Assignables"), reply}};
        });
}

TEST_F(ZTTargetProcessTest, PostsATimeRecordInHoursWhateverTheUsersLocale)
{
    {
        // A German locale writes 1.5 with a comma, which would break both the JSON number and the
        // hours put into the description. The scope covers just the post, so the checks run under
        // the normal locale.
        const ZTGermanLocaleScope german;
        account->postTime(*item(5400, QStringLiteral("Review (%@ h) & <more> \u00fc")));
    }
    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/api/v1/Times"));
    EXPECT_EQ(request.basicCredentials(), std::pair(kUser, kPassword));
    // Both sides are compared as parsed values, so the order of keys and the spacing do not
    // matter.
    const QVariant expected =
        QJsonDocument::fromJson(ZTReadTestFile(VEK_FIXTURES_DIR "/TargetProcess/time.json"))
            .toVariant();
    EXPECT_EQ(request.json(), expected);
    // Variants with different numeric types compare as equal when their values match, so the types
    // need checks of their own.
    EXPECT_EQ(posted().value(QStringLiteral("Spent")).typeId(), QMetaType::Double);
    EXPECT_EQ(
        posted().value(QStringLiteral("Assignable")).toMap().value(QStringLiteral("Id")).typeId(),
        QMetaType::LongLong);
}

TEST_F(ZTTargetProcessTest, AProjectTakesTimeAsAProjectAndACategoryTakesNone)
{
    struct Case {
        const char *what;
        ZTIntegrationProjectPtr node;
        QVariantMap record;
    };
    // No time and no text give an empty description and 0 hours. For 90 seconds, "Spent" is 90 /
    // 3600 = 0.025 exactly, while the placeholder in the text becomes the rounded "0.03".
    const Case cases[] = {
        {"a project", item(0, std::nullopt, QStringLiteral("Projects"), QStringLiteral("20")),
            {{QStringLiteral("Description"), QString()}, {QStringLiteral("Spent"), 0},
                {QStringLiteral("Project"), QVariantMap {{QStringLiteral("Id"), 20}}}}},
        {"a story", item(90, QStringLiteral("%@"), QStringLiteral("Stories"), QStringLiteral("7")),
            {{QStringLiteral("Description"), QStringLiteral("0.03")},
                {QStringLiteral("Spent"), 0.025},
                {QStringLiteral("Assignable"), QVariantMap {{QStringLiteral("Id"), 7}}}}},
    };
    for (const Case &c : cases) {
        account->postTime(*c.node);
        // Going through JSON documents puts the plain integers of the expected map and the parsed
        // numbers of the request on the same footing.
        EXPECT_EQ(QJsonDocument::fromVariant(posted()), QJsonDocument::fromVariant(c.record))
            << c.what;
    }

    // The missing identifier is what marks the node as a category.
    ZTExpectCannotPost(*account,
        *item(60, QStringLiteral("x"), QStringLiteral("Bugs"), std::nullopt), server,
        QStringLiteral("Time can only be posted to a work item or a project, not to a category."));
}

TEST_F(ZTTargetProcessTest, APostIsTakenWhenTheReplyHoldsTheRecordAndRefusedByAnErrorStatus)
{
    // What decides is whether the reply has an "Id". Without one, an error status or an explaining
    // message means refused, and any other success leaves it open whether the record exists.
    const QList<ZTReplyCase> cases {
        // The server may hold a record it did not name.
        {"an empty 201", ZTFakeResponse::text("", "application/json", 201), ZTUnconfirmed(kHost)},
        {"an XML reply", ZTFakeResponse::xml("<Time Id=\"7\"/>", 201), ZTUnconfirmed(kHost)},
        {"a record without an id", ZTFakeResponse::json(R"({"Spent": 1.5})"), ZTUnconfirmed(kHost)},
        // The server's status document without an "Id" made nothing, under any status.
        {"a message under 200", badRequest("Spent time cannot be added to a closed entity", 200),
            QStringLiteral("Spent time cannot be added to a closed entity")},
        {"an explained refusal", badRequest("Spent must be positive"),
            QStringLiteral("Spent must be positive")},
        {"a server error", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTGenericError},
        {"a wrong password", accessDenied(),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
    };
    // The same 5400 seconds are posted for each case, and only the server's answer changes.
    expectPostOutcomes(
        *account, *item(5400, QStringLiteral("Review")), cases,
        [&](const ZTFakeResponse &reply) { targetProcess.recordReply = reply; },
        QStringLiteral("POST"), QStringLiteral("/api/v1/Times"));
    // Taken: the time goes with these (the posting workflow resets it).
    const QList<ZTReplyCase> taken {
        {"the new record", ZTFakeResponse::json(R"({"Id": 0})", 201), ZTNoError},
        {"a record whose id is null", ZTFakeResponse::json(R"({"Id": null})", 201), ZTNoError},
    };
    // The key has to be present, but its value is not examined: both 0 and null count as a created
    // record.
    expectPostsTaken(
        taken, [&](const ZTFakeResponse &reply) { targetProcess.recordReply = reply; },
        [&] { account->postTimeTo(*item(5400, QStringLiteral("Review"))); });
}

// Describes posting to TargetProcess for tests shared between services. The path must exist in the
// fixtures' tree and lead to an item that takes time. The rule is prose, so it has to be kept in
// step with the replies and flags beside it.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("TargetProcess"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTTargetProcessIntegration>();
            fixture.fillIn(*account, kHost, kUser, kPassword);
            account->setSSLEnabled(true);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Bugs"), QStringLiteral("Login fails on Safari")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/api/v1/Times"),
    .rule = QStringLiteral("Taken when the reply has \"Id\", whatever its value and the status; "
                           "without it an error status is refused, another 2xx uncertain."),
    .confirmation = ZTFakeResponse::json(R"({"Id": 501, "ResourceType": "Time"})", 201),
    .refusals = {{badRequest("Spent time cannot be added to a closed entity"),
                     QStringLiteral("Spent time cannot be added to a closed entity")},
        // The same document under 200.
        {badRequest("Spent time cannot be added to a closed entity", 200),
            QStringLiteral("Spent time cannot be added to a closed entity")}},
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::json(R"({"Id": null, "ResourceType": "Time"})", 201)})

TEST_F(ZTTargetProcessTest, AnAccountAtItsOwnAddressWithTheSSLChoice)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.targetprocess"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("TargetProcess"));
    // The SSL switch is offered in the setup because this service can also be reached over plain
    // HTTP.
    EXPECT_FALSE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("address"))
                    .placeholder.endsWith(QLatin1String(".tpondemand.com")));
    EXPECT_EQ(account->setupView()->forms().size(), 2) << "no form of its own";
    const QVariantMap stored = expectStoredFormRoundTrip(*account);
    // Pins the class name that is written with a stored account, so a change to it does not go
    // unnoticed.
    EXPECT_EQ(stored.value(ZTIntegrationClassDefaultsKey),
        QStringLiteral("Vek.ZTTargetProcessIntegration"));
}

TEST_F(ZTTargetProcessTest, ARoadFromANewAccountToPostedTime)
{
    // 2 hours and 15 minutes are 8100 seconds, or 2.25 hours. The placeholder in the text turns
    // into the same figure, and since the chosen node is a project, the record names "Project"
    // with id 20 instead of an assignable.
    ASSERT_TRUE(postAlongTheRoad(account, {QStringLiteral("Projects"), QStringLiteral("Webshop")},
        2 * 3600 + 15 * 60, QStringLiteral("Planning %@ h"), kPassword));
    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/api/v1/Times"));
    EXPECT_EQ(QJsonDocument::fromJson(request.body),
        QJsonDocument::fromJson(
            R"({"Description": "Planning 2.25 h", "Spent": 2.25, "Project": {"Id": 20}})"));
}

} // namespace ZTTargetProcessIntegrationTestFile
} // namespace
