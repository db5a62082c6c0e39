/*
 * Runs a Paymo account object against a fake of the service that lives in the test process, and
 * checks what it lists, posts, stores and reports when something fails. FakePaymo installs
 * handlers for both interfaces on the test server and keeps their replies, counters and live
 * tokens in plain members. A test picks the interface through the account's version setting,
 * changes a reply if it needs to, lets the account load or post, and then looks at the recorded
 * requests and the thrown reason. The same fake is also registered with a typable password, and
 * two posting fakes describe when an entry counts as taken on each interface.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTUsernamePasswordAPITokenAuthentication.h"
#include "core/integrations/address_based/Paymo/ZTPaymoIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestHome.h"
#include "support/ZTTestTimeZone.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPropertyList.h"

#include <QSet>

namespace {
namespace ZTPaymoIntegrationTestFile {

namespace {

// User, password and key hold characters that have a meaning in a query. Sent raw, the & in the
// password would end its parameter early: the fake would read the names api_key,username,password
// and a fourth one starting with ss, and refuse the login.
const QString kUser = QStringLiteral("anna@example.com");
const QString kPassword = QStringLiteral("p&ss w\u00f6rd");
const QString kKey = QStringLiteral("k3y+/=&9");
const QString kV3 = ZTPaymoIntegration::version3Host;
const QString kV2 = ZTPaymoIntegration::version2Host;

// Gives the parameter names in the order they were sent, joined by commas: api_key=a&username=b
// becomes api_key,username. Each item is cut at its first equals sign, so a name without a value
// is kept whole, and empty items between two & are dropped. Values play no part and nothing is
// decoded.
QString queryNames(const ZTFakeRequest &request)
{
    QStringList names;
    for (const QString &item : request.query.split(u'&', Qt::SkipEmptyParts))
        names.append(item.section(u'=', 0, 0));
    return names.join(u',');
}

// Both interfaces of the service. The current one wants the user's name and
// password on every request; the older one a login with the API key, user name
// and password, whose token is good until its logout. Calls take their
// parameters in the documented order and refuse the rest.
class FakePaymo {
public:
    // The handlers capture this and read the reply members when a request arrives, so a test can
    // change a reply at any time after construction. The fake must therefore stay at its address
    // for as long as the server may call it.
    explicit FakePaymo(ZTFakeServer &server, const QString &password = kPassword)
        : m_password(password)
    {
        // Fills the reply members before a handler can read them; the handlers themselves are
        // installed once and outlive later resets.
        reset();
        const QString get = QStringLiteral("GET");
        server.on(get, QStringLiteral("/api/projects"), [this](const ZTFakeRequest &request) {
            return signedIn3(request) ? projects3 : unauthorized3();
        });
        // The slash in the id a/b stays encoded as %2F, so the id is one path segment. An
        // unencoded request would go to /api/projects/a/b, for which no handler is installed here.
        for (const auto &[path, fixture] : std::initializer_list<std::pair<QString, QString>> {
                 {QStringLiteral("/api/projects/4711"), QStringLiteral("Paymo/tasks-4711.json")},
                 {QStringLiteral("/api/projects/14"), QStringLiteral("Paymo/tasks-14.json")},
                 {QStringLiteral("/api/projects/a%2Fb"), QStringLiteral("Paymo/tasks-odd.json")}}) {
            // The fixture name is copied into the handler because the list it comes from is gone
            // once the loop ends.
            server.on(get, path, [this, fixture](const ZTFakeRequest &request) {
                if (!signedIn3(request))
                    return unauthorized3();
                // The sign-in is judged before the query, so a wrong password gives a 401 even
                // when the query is wrong too.
                if (request.query != QLatin1String("include=tasks"))
                    return ZTFakeResponse::json(R"({"message":"Unknown include"})", 400);
                // A reply set in tasks3 answers for all three projects; while it is empty, each
                // path serves its own fixture.
                return tasks3.value_or(ZTFakeResponse::fixture(fixture));
            });
        }
        server.on(QStringLiteral("POST"), QStringLiteral("/api/entries"),
            [this](const ZTFakeRequest &request) {
                if (!signedIn3(request))
                    return unauthorized3();
                const QString body = QString::fromUtf8(request.body);
                const QStringList fields = body.split(u'&');
                QStringList names;
                for (const QString &field : fields)
                    names.append(field.section(u'=', 0, 0));
                // The names must match in number and order, so an additional, missing or moved
                // field gets the 400. Values are not judged here; the tests compare the body
                // themselves.
                if (request.header(QStringLiteral("Content-Type"))
                        != QLatin1String("application/x-www-form-urlencoded")
                    || names
                        != QStringList {QStringLiteral("task_id"), QStringLiteral("date"),
                            QStringLiteral("duration")})
                    return ZTFakeResponse::fixture(QStringLiteral("Paymo/error.json"), 400);
                return entry3;
            });

        server.on(
            get, QStringLiteral("/service/paymo.auth.login"), [this](const ZTFakeRequest &request) {
                // Counted before any check, so refused logins count as well. The token takes its
                // number from this counter: the first login after a reset gets tok-1, and a
                // refused login uses up a number.
                ++logins;
                if (queryNames(request) != QLatin1String("api_key,username,password"))
                    return failure("Missing parameters");
                if (request.queryValue(QStringLiteral("api_key")) != kKey
                    || request.queryValue(QStringLiteral("username")) != kUser
                    || request.queryValue(QStringLiteral("password")) != m_password)
                    return failure("Invalid login");
                // A prepared reply is used only after the credentials were accepted, and no token
                // goes live with it. That is why a test with such a reply expects no logout.
                if (loginReply)
                    return *loginReply;
                const QString token = QStringLiteral("tok-%1").arg(logins);
                liveTokens.insert(token);
                return ZTFakeResponse::xml(
                    "<response status=\"ok\"><token>" + token.toUtf8() + "</token></response>");
            });
        server.on(get, QStringLiteral("/service/paymo.auth.logout"),
            [this](const ZTFakeRequest &request) {
                // Counts attempts, also those with a dead token. Whether a logout really ended a
                // login shows in liveTokens.
                ++logouts;
                if (!call(request, "api_key,auth_token"))
                    return failure("Invalid token");
                // The value can be read without a check because call() returned true, which takes
                // a token that is in liveTokens. The token is dropped before the reply is chosen,
                // so it is gone even where logoutReply is an error.
                liveTokens.remove(*request.queryValue(QStringLiteral("auth_token")));
                return logoutReply;
            });
        server.on(get, QStringLiteral("/service/paymo.projects.getList"),
            [this](const ZTFakeRequest &request) {
                return call(request, "api_key,auth_token") ? projects2 : failure("Invalid token");
            });
        server.on(get, QStringLiteral("/service/paymo.tasks.findByProject"),
            [this](const ZTFakeRequest &request) {
                // The names checked here include project_id, so the value is present when it is
                // read below.
                if (!call(request, "api_key,auth_token,project_id"))
                    return failure("Invalid token");
                if (tasks2)
                    return *tasks2;
                const QString id = *request.queryValue(QStringLiteral("project_id"));
                // Project 21 is answered from Paymo/tasks-21.xml. An id that is no number becomes
                // 0 through toInt.
                return ZTFakeResponse::fixture(
                    QStringLiteral("Paymo/tasks-%1.xml").arg(id.toInt()));
            });
        server.on(QStringLiteral("POST"), QStringLiteral("/service/paymo.entries.add"),
            [this](const ZTFakeRequest &request) {
                // All fields travel in the query although the method is POST, so a body is refused
                // just like a wrong parameter list.
                if (!call(
                        request, "api_key,auth_token,start,end,task_id,added_manually,description")
                    || !request.body.isEmpty())
                    return failure("Invalid parameters");
                return entry2;
            });
    }

    // Back to the documented answers, nobody signed in.
    void reset()
    {
        // The optional replies are emptied rather than filled, which hands the choice back to the
        // handlers: a fixture per project, or a fresh token per login. With the counter back at
        // zero, the next token is tok-1 again.
        projects3 = ZTFakeResponse::fixture(QStringLiteral("Paymo/projects.json"));
        tasks3.reset();
        entry3 = ZTFakeResponse::fixture(QStringLiteral("Paymo/entries.json"), 201);
        loginReply.reset();
        logoutReply = ZTFakeResponse::xml("<response status=\"ok\"/>");
        projects2 = ZTFakeResponse::fixture(QStringLiteral("Paymo/projects.xml"));
        tasks2.reset();
        entry2 = ZTFakeResponse::fixture(QStringLiteral("Paymo/entry.xml"));
        logins = 0;
        logouts = 0;
        liveTokens.clear();
    }

    // Members ending in 3 answer the interface with the sign-in on each request, the others the
    // one with tokens. An empty optional means that the handler works out its reply from the
    // request; the plain members hold the very reply that is sent.
    ZTFakeResponse projects3;
    std::optional<ZTFakeResponse> tasks3;
    ZTFakeResponse entry3;
    std::optional<ZTFakeResponse> loginReply;
    ZTFakeResponse logoutReply;
    ZTFakeResponse projects2;
    std::optional<ZTFakeResponse> tasks2;
    ZTFakeResponse entry2;
    int logins = 0;
    int logouts = 0;
    // Tokens given out and not yet logged out. An empty set after a call shows that no login was
    // left open, which equal counters alone would not prove.
    QSet<QString> liveTokens;

private:
    QString m_password;

    bool signedIn3(const ZTFakeRequest &request) const
    {
        return request.basicCredentials() == std::pair {kUser, m_password};
    }
    static ZTFakeResponse unauthorized3()
    {
        return ZTFakeResponse::json(R"({"message":"Unauthorized"})", 401);
    }
    // The message goes into the XML attribute as it is, so callers must pass text without quotes,
    // & or angle brackets.
    static ZTFakeResponse failure(const QByteArray &message)
    {
        return ZTFakeResponse::xml("<response status=\"fail\"><error code=\"100\" message=\""
            + message + "\"/></response>");
    }
    // Accepts a call when its parameter names are exactly the given ones in that order, the key is
    // right and the token is live. A missing token is looked up as an empty string, which is never
    // in the set because the login handler makes only tokens of the form tok-1.
    bool call(const ZTFakeRequest &request, const char *names) const
    {
        return queryNames(request) == QLatin1String(names)
            && request.queryValue(QStringLiteral("api_key")) == kKey
            && liveTokens.contains(
                request.queryValue(QStringLiteral("auth_token")).value_or(QString()));
    }
};

// A password a person can type with any keyboard layout.
const QString kTypedPassword = QStringLiteral("p&ss word");

} // namespace

// Registers the fake under both hosts, so one instance serves either version of the account. The
// instructions spell out the credentials the fake will accept, with the typable password in place
// of the one the tests use.
ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Paymo"),
    .host = ZTPaymoIntegration::version3Host,
    .instructions = QStringLiteral("API version 3; username: ") + kUser
        + QStringLiteral(", password: ") + kTypedPassword + QStringLiteral(", API token: ") + kKey,
    .install =
        [](ZTFakeServer &server) {
            // Static, because the server's handlers point into the fake after this function has
            // returned. Each install replaces the previous fake, so its replies, counters and
            // tokens start afresh.
            static std::optional<FakePaymo> paymo;
            paymo.emplace(server, kTypedPassword);
        },
    .otherHosts = {ZTPaymoIntegration::version2Host}})

namespace {

// Base of the tests below: a server with the fake installed and an account with user, password and
// key filled in. The base class brings the server, so it exists before the member paymo installs
// its handlers, and the account member exists before the constructor body fills it in. Without a
// call to useVersion2 a test runs on the current interface.
class ZTPaymoTest : public ZTServiceTestCase {
protected:
    ZTPaymoTest()
    {
        // Both hosts lead to one server; the handlers keep the interfaces apart by path, /api/ for
        // one and /service/ for the other.
        server.route(kV3);
        server.route(kV2);
        fillIn(*account, QString(), kUser, kPassword);
        // Needed by the older interface alone, whose login sends the key along with the name and
        // password.
        account->usernamePasswordAPITokenAuthentication()->setAPIToken(kKey);
    }

    void useVersion2()
    {
        account->setSetting(ZTPaymoIntegration::accountVersion, ZTPaymoIntegrationVersion::v2);
    }

    // Builds a task node with tracked seconds and an optional text. The defaults fit the current
    // interface, where task 90 belongs to project 4711. Tests of the older one pass a task id such
    // as 301 and leave the project as it is, since an entry there names no project.
    ZTIntegrationProjectPtr task(quint64 seconds, const std::optional<QString> &text,
        const QString &taskID = QStringLiteral("90"))
    {
        return trackedNode(
            account, QStringLiteral("Design"), QStringLiteral("4711"), taskID, seconds, text);
    }

    // Shortens each request to its last two parts between dots, so /service/paymo.auth.login reads
    // auth.login. That makes the order of calls on the older interface easy to compare.
    QStringList paths() const
    {
        QStringList result;
        for (const ZTFakeRequest &request : server.requests())
            result.append(request.path.section(u'.', -2));
        return result;
    }

    FakePaymo paymo {server};
    std::shared_ptr<ZTPaymoIntegration> account = ZTIntegration::create<ZTPaymoIntegration>();
};

} // namespace

// Follows a load from the project list through one task request per remaining project. Project 14
// is asked for its tasks and still missing from the tree, which fits the logged skip of a project
// without tasks.
TEST_F(ZTPaymoTest, TheCurrentInterfaceListsActiveProjectsWithTheirOpenTasks)
{
    // Switched on before the load, because the reasons for skipped projects and tasks are read
    // back from the log at the end.
    ZTDebugLog::setEnabled(true);
    account->setSSLEnabled(false);
    const auto projects = account->loadRemoteProjects();
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Website & Shop [4711]"), QStringLiteral("  Design [4711/90]"),
            QStringLiteral("  Copy <texts> [4711/92]"), QStringLiteral("Odd id [a/b]"),
            QStringLiteral("  Review [a/b/t1]")}));
    // A child must know both its parent and its account.
    for (const auto &project : projects) {
        EXPECT_EQ(project->integration(), account);
        for (const auto &child : project->subprojects()) {
            EXPECT_EQ(child->parentProject(), project);
            EXPECT_EQ(child->integration(), account);
        }
    }
    // Over https whatever the switch, the id one segment of the path.
    QStringList targets;
    for (const ZTFakeRequest &request : server.requests()) {
        targets.append(request.target);
        EXPECT_EQ(request.basicCredentials(), std::pair(kUser, kPassword));
    }
    EXPECT_EQ(targets,
        (QStringList {QStringLiteral("/api/projects"),
            QStringLiteral("/api/projects/4711?include=tasks"),
            QStringLiteral("/api/projects/14?include=tasks"),
            QStringLiteral("/api/projects/a%2Fb?include=tasks")}));
    const QString log = ZTLogFileText();
    for (const char *line : {"Skipping project Archive since it's not marked as active.",
             "Skipping project No flag since it's not marked as active.",
             "Skipping task Launched since it's marked as complete.",
             "Skipping project All done since it's got no tasks.", "Missing name or ID in"})
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line;
    // Even with debug logging on, the password must not reach the log file.
    EXPECT_FALSE(log.contains(kPassword));
}

// The project named No flag is listed here, while the current interface skips it as not marked
// active. Three task lists are fetched but two projects remain, and the logout comes after the
// last list because each of those calls needs the live token.
TEST_F(ZTPaymoTest, TheServiceInterfaceListsInsideOneLoginAndLogsOut)
{
    useVersion2();
    const auto projects = account->loadRemoteProjects();
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Website & Shop [21]"), QStringLiteral("  Design [21/301]"),
            QStringLiteral("  Copy <texts> [21/303]"), QStringLiteral("No flag [23]"),
            QStringLiteral("  Review [23/311]")}));
    EXPECT_EQ(paths(),
        (QStringList {QStringLiteral("auth.login"), QStringLiteral("projects.getList"),
            QStringLiteral("tasks.findByProject"), QStringLiteral("tasks.findByProject"),
            QStringLiteral("tasks.findByProject"), QStringLiteral("auth.logout")}));
    EXPECT_EQ(paymo.logins, 1);
    EXPECT_EQ(paymo.logouts, 1);
    EXPECT_TRUE(paymo.liveTokens.isEmpty());
    const ZTFakeRequest login = server.requests().first();
    // The first 23 characters end right after "log", so the comparison covers the start of the
    // path and leaves the credentials out.
    EXPECT_EQ(login.target.left(23), QStringLiteral("/service/paymo.auth.log"));
    // The & becomes %26, the space %20 and not a plus sign, and the ö its two UTF-8 bytes C3 B6.
    EXPECT_TRUE(login.query.contains(QLatin1String("password=p%26ss%20w%C3%B6rd")));
}

TEST_F(ZTPaymoTest, PostsTheTaskTheDayAndTheSecondsAndNoText)
{
    // Set before the clock, because the QDateTime below is in local time. At one hour ahead of
    // UTC, 00:20 on 3 March is 23:20 on 2 March in UTC, so a day taken in UTC would be sent as
    // 2017-03-02.
    const ZTTestTimeZone berlin("Europe/Berlin");
    // Shortly after midnight local time: the previous day in UTC.
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(0, 20, 0)));
    {
        // With German number and date formats in force, a locale-aware conversion could give 5.400
        // or 03.03.2017; the body below must show neither.
        const ZTGermanLocaleScope german;
        account->postTime(*task(5400, QStringLiteral("Fixed <login> & %@")));
    }
    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/api/entries"));
    // The whole body is compared, which also proves that the task's text is not sent.
    EXPECT_EQ(request.body, QByteArray("task_id=90&date=2017-03-03&duration=5400"));
    EXPECT_EQ(request.basicCredentials(), std::pair(kUser, kPassword));

    // An id that is no plain number is form-encoded, and no time is refused.
    account->postTime(*task(0, std::nullopt, QStringLiteral("9&duration=1")));
    // Without the encoding the body would carry a second duration field, and the fake would refuse
    // it for its list of names. Two posts have been made by now, so the last request is the one to
    // read.
    EXPECT_EQ(server.lastRequest().body,
        QByteArray("task_id=9%26duration%3D1&date=2017-03-03&duration=0"));
}

// The entry is sent as a start and an end in local time. The end is the current time, 14:30, and
// the start lies the tracked 3600 seconds before it, at 13:30.
TEST_F(ZTPaymoTest, TheServiceInterfacePostsEveryFieldInTheQuery)
{
    useVersion2();
    const ZTTestTimeZone berlin("Europe/Berlin");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(14, 30, 0)));
    {
        const ZTGermanLocaleScope german;
        account->postTime(*task(3600, QStringLiteral("<&> %@ &+= #"), QStringLiteral("301")));
    }
    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/service/paymo.entries.add"));
    EXPECT_TRUE(request.body.isEmpty());
    // The first login after a reset gets tok-1, so the entry was sent with the token of its own
    // login.
    EXPECT_EQ(request.queryValue(QStringLiteral("auth_token")), QStringLiteral("tok-1"));
    EXPECT_EQ(request.queryValue(QStringLiteral("start")), QStringLiteral("2017-03-03 13:30:00"));
    EXPECT_EQ(request.queryValue(QStringLiteral("end")), QStringLiteral("2017-03-03 14:30:00"));
    EXPECT_EQ(request.queryValue(QStringLiteral("task_id")), QStringLiteral("301"));
    EXPECT_EQ(request.queryValue(QStringLiteral("added_manually")), QStringLiteral("0"));
    // The placeholder %@ in the text is replaced by the tracked time as 01:00:00. The characters
    // after it come back unchanged only if they were encoded: a raw & would start a new parameter
    // and a raw # would end the query.
    EXPECT_EQ(
        request.queryValue(QStringLiteral("description")), QStringLiteral("<&> 01:00:00 &+= #"));
    EXPECT_EQ(paths(),
        (QStringList {QStringLiteral("auth.login"), QStringLiteral("entries.add"),
            QStringLiteral("auth.logout")}));
    EXPECT_TRUE(paymo.liveTokens.isEmpty());
}

// Walks through loads and posts that succeed or fail at different steps. The rule is that a login
// which yielded a token is followed by one logout, whatever happens in between, and a login
// without a token by none.
TEST_F(ZTPaymoTest, EveryLoginIsLoggedOutOnEveryPathAndNoFailedOne)
{
    useVersion2();
    // One run of the table. The arrange step changes the fake or the account, posts chooses
    // between posting and loading, and outcome is the reason expected from the thrown failure, or
    // ZTNoError where nothing may be thrown.
    struct Case {
        const char *what;
        std::function<void()> arrange;
        bool posts;
        QString outcome;
        int logouts;
    };
    const QString noProjects = QStringLiteral("Paymo's response contained no projects.");
    const QString cannotLogIn = QStringLiteral("Can't log in.");
    const Case cases[] = {
        {"a load", [] {}, false, ZTNoError, 1},
        {"a post", [] {}, true, ZTNoError, 1},
        {"a login without a token",
            [&] { paymo.loginReply = ZTFakeResponse::xml("<response status=\"ok\"/>"); }, false,
            cannotLogIn, 0},
        {"a login with an empty token",
            [&] { paymo.loginReply = ZTFakeResponse::xml("<response><token/></response>"); }, true,
            cannotLogIn, 0},
        {"a refused login",
            [&] {
                // Differs from the password the fake was built with, so its login handler itself
                // gives the refusal.
                account->usernamePasswordAPITokenAuthentication()->setPassword(
                    QStringLiteral("wrong"));
            },
            false, QStringLiteral("Invalid login"), 0},
        {"a login that is no XML",
            [&] { paymo.loginReply = ZTFakeResponse::text("<html>", "text/html"); }, true,
            cannotLogIn, 0},
        {"no project element",
            [&] { paymo.projects2 = ZTFakeResponse::xml("<response><projects/></response>"); },
            false, noProjects, 1},
        {"a project list with an error status",
            [&] { paymo.projects2 = ZTFakeResponse::text("Bad gateway", "text/plain", 502); },
            false, ZTGenericError, 1},
        {"a task list without its tasks",
            [&] { paymo.tasks2 = ZTFakeResponse::xml("<response status=\"ok\"/>"); }, false,
            ZTGenericError, 1},
        {"a refused task list",
            [&] { paymo.tasks2 = ZTFakeResponse::fixture(QStringLiteral("Paymo/fail.xml")); },
            false, QStringLiteral("Invalid task id"), 1},
        // Only "response/entry" tells: without it the service may hold the entry all the same.
        {"an entry answered without it",
            [&] { paymo.entry2 = ZTFakeResponse::fixture(QStringLiteral("Paymo/fail.xml")); }, true,
            ZTUnconfirmed(QStringLiteral("api.paymo.biz")), 1},
        {"a failed logout", [&] { paymo.logoutReply = ZTFakeResponse::text("", "text/xml", 500); },
            false, ZTNoError, 1},
    };
    for (const Case &c : cases) {
        // The order matters: first the fake's usual replies, then the right password, then the
        // change for this case. Otherwise the wrong password of one case would make all later ones
        // fail at the login.
        paymo.reset();
        account->usernamePasswordAPITokenAuthentication()->setPassword(kPassword);
        c.arrange();
        const QString outcome = ZTThrownFailureReason([&] {
            if (c.posts)
                account->postTime(*task(60, QStringLiteral("x"), QStringLiteral("301")));
            else
                account->loadRemoteProjects();
        });
        EXPECT_EQ(outcome, c.outcome) << c.what;
        EXPECT_EQ(paymo.logins, 1) << c.what;
        EXPECT_EQ(paymo.logouts, c.logouts) << c.what;
        // Holds for the failed logout too, since the fake drops the token before it sends the
        // error.
        EXPECT_EQ(paymo.liveTokens.size(), 0) << c.what;
    }
}

// Each broken reply is tried twice, once by a direct load to see the thrown reason and once by a
// synchronize to see that the account keeps the tree it had.
TEST_F(ZTPaymoTest, FailedLoadsThrowAndLeaveTheTreeAsItWas)
{
    const ZTReplyCase cases[] = {
        {"a wrong password", ZTFakeResponse::json(R"({"message":"Unauthorized"})", 401),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"the service's explanation",
            ZTFakeResponse::json(R"({"message":"Rate limit exceeded"})", 429),
            QStringLiteral("Rate limit exceeded")},
        {"no projects", ZTFakeResponse::json(R"({"clients":[]})"), ZTGenericError},
        {"projects that are no list", ZTFakeResponse::json(R"({"projects":{"id":1}})"),
            ZTGenericError},
        {"a malformed reply", ZTFakeResponse::json(R"({"projects":[)"), ZTGenericError},
        {"a sign-in page", ZTFakeResponse::text("<html></html>", "text/html"), ZTGenericError},
    };
    ZTIntegrationCenter::shared().addIntegration(account);
    synchronize(account);
    const QStringList loaded = tree(*account);
    // With an empty tree to start from, the comparisons below would pass without proving anything.
    ASSERT_FALSE(loaded.isEmpty());
    for (const ZTReplyCase &c : cases) {
        paymo.projects3 = c.reply;
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.outcome)
            << c.what;
        // Queued beforehand, so that an alert raised during the failing synchronize finds its
        // answer.
        alerts.enqueueButton(0);
        synchronize(account);
        EXPECT_EQ(tree(*account), loaded) << c.what;
    }

    // Nor does a login of the older interface that gives no token.
    useVersion2();
    paymo.loginReply = ZTFakeResponse::xml("<response status=\"ok\"/>");
    alerts.enqueueButton(0);
    synchronize(account);
    EXPECT_EQ(tree(*account), loaded);
    // The login gave no token, so there is nothing to log out.
    EXPECT_EQ(paymo.logouts, 0);
    // The replies set next belong to the current interface and would not be read while the older
    // one is chosen.
    account->setSetting(ZTPaymoIntegration::accountVersion, ZTPaymoIntegrationVersion::v3);

    // A task list that fails ends the whole load.
    paymo.projects3 = ZTFakeResponse::fixture(QStringLiteral("Paymo/projects.json"));
    // Well-formed JSON, but without a project that could hold the tasks. The load throws instead
    // of returning the projects without them.
    paymo.tasks3 = ZTFakeResponse::json(R"({"projects":[]})");
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), ZTGenericError);
    // An account whose projects are all inactive has none.
    paymo.projects3 = ZTFakeResponse::json(R"({"projects":[]})");
    // An empty list is a valid answer and gives no projects, unlike the reply above that lacks the
    // list altogether. The tasks3 reply is still set but goes unused, as no project is left to ask
    // for.
    EXPECT_EQ(account->loadRemoteProjects().size(), 0);

    // The pointer from get() is good for this one call: the shared pointer returned by task()
    // lives until the end of the statement.
    expectFailsWithoutAReply(*account, task(60, QStringLiteral("x")).get());
    useVersion2();
    expectFailsWithoutAReply(*account, task(60, QStringLiteral("x"), QStringLiteral("301")).get());
}

// Separates three results of a post: taken when the entry is in the reply, refused with a reason
// under an error status, and unconfirmed when a success status comes without the entry. The last
// one names the host that was asked.
TEST_F(ZTPaymoTest, APostIsDoneWhenTheReplyHoldsTheNewEntry)
{
    // The function near the end puts each case's reply into the fake; method and path say which
    // request is the post.
    expectPostOutcomes(
        *account, *task(5400, QStringLiteral("Review")),
        {
            {"the new entry", ZTFakeResponse::fixture(QStringLiteral("Paymo/entries.json"), 201),
                ZTNoError},
            // A 2xx without the entry: the service may hold it.
            {"a 201 without a body", ZTFakeResponse::text("", "application/json", 201),
                ZTUnconfirmed(kV3)},
            {"no entries", ZTFakeResponse::json(R"({"entries":[]})"), ZTUnconfirmed(kV3)},
            {"the service's explanation",
                ZTFakeResponse::fixture(QStringLiteral("Paymo/error.json"), 400),
                QStringLiteral("Invalid task_id")},
            {"a wrong password", ZTFakeResponse::json(R"({"message":"Unauthorized"})", 401),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
            {"an error page", ZTFakeResponse::text("<html></html>", "text/html", 500),
                ZTGenericError},
        },
        [&](const ZTFakeResponse &reply) { paymo.entry3 = reply; }, QStringLiteral("POST"),
        QStringLiteral("/api/entries"));

    useVersion2();
    // Here the post sits between a login and a logout, so the path is what tells it from the other
    // requests.
    expectPostOutcomes(
        *account, *task(60, QStringLiteral("x"), QStringLiteral("301")),
        {
            {"the new entry", ZTFakeResponse::fixture(QStringLiteral("Paymo/entry.xml")),
                ZTNoError},
            {"a 201 without a body", ZTFakeResponse::text("", "application/xml", 201),
                ZTUnconfirmed(kV2)},
            {"another document", ZTFakeResponse::xml("<response status=\"ok\"/>"),
                ZTUnconfirmed(kV2)},
            // Only the entry decides a 2xx: a failure document without it leaves the post
            // uncertain.
            {"a failure under 200", ZTFakeResponse::fixture(QStringLiteral("Paymo/fail.xml")),
                ZTUnconfirmed(kV2)},
        },
        [&](const ZTFakeResponse &reply) { paymo.entry2 = reply; }, QStringLiteral("POST"),
        QStringLiteral("/service/paymo.entries.add"));
    // Every login of a post was logged out, the failed posts' too.
    EXPECT_TRUE(paymo.liveTokens.isEmpty());
}

ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Paymo"),
    .account =
        [](ZTPostingFixture &fixture) {
            // Uses the typable password, because the registered fake is built with it and would
            // answer the tests' own password with a 401.
            auto account = ZTIntegration::create<ZTPaymoIntegration>();
            fixture.fillIn(*account, QString(), kUser, kTypedPassword);
            account->usernamePasswordAPITokenAuthentication()->setAPIToken(kKey);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website & Shop"), QStringLiteral("Design")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/api/entries"),
    .rule = QStringLiteral("Taken when the reply's \"entries\" is a non-empty list of objects, "
                           "under an error status only where the first has an id; another "
                           "reply is uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("Paymo/entries.json"), 201),
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::json(R"({"entries": [{"id": null}]})", 201)})

ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Paymo v2"),
    .servedBy = QStringLiteral("Paymo"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTPaymoIntegration>();
            fixture.fillIn(*account, QString(), kUser, kTypedPassword);
            account->usernamePasswordAPITokenAuthentication()->setAPIToken(kKey);
            // The path below depends on this setting: the project No flag appears in the older
            // interface's list and is skipped by the current one.
            account->setSetting(ZTPaymoIntegration::accountVersion, ZTPaymoIntegrationVersion::v2);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("No flag"), QStringLiteral("Review")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/service/paymo.entries.add"),
    .rule = QStringLiteral("Taken when the reply has a \"response/entry\" node, whatever the "
                           "status; without it an error status is refused, another 2xx "
                           "uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("Paymo/entry.xml")),
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::xml(R"(<response status="ok"><entry/></response>)")})

TEST_F(ZTPaymoTest, AProjectWithoutItsTaskFailsBeforeAnyRequest)
{
    // The node is the project itself, without a task id. Both interfaces need a task, so the post
    // must fail before anything is sent, on the older one even before the login.
    const auto project = trackedNode(account, QStringLiteral("Website & Shop"),
        QStringLiteral("4711"), std::nullopt, 60, QStringLiteral("x"));
    for (const auto version : {ZTPaymoIntegrationVersion::v3, ZTPaymoIntegrationVersion::v2}) {
        account->setSetting(ZTPaymoIntegration::accountVersion, version);
        ZTExpectCannotPost(*account, *project, server,
            QStringLiteral("Time can only be posted to a task of this project."));
    }
}

// Covers how the version is chosen, saved and read back. A new account starts with the current
// interface, whose address is its host followed by /api, while the older one's is the bare host.
TEST_F(ZTPaymoTest, TheVersionPicksTheHostAndKeepsTheCredentials)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.paymo"));
    EXPECT_EQ(account->additionalSetupViewNibName(), QStringLiteral("Paymo"));
    EXPECT_EQ(account->setting(ZTPaymoIntegration::accountVersion), ZTPaymoIntegrationVersion::v3);
    EXPECT_EQ(account->address(), kV3 + QStringLiteral("/api"));
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_EQ(account->setupView()->forms().size(), 3);

    // Switched in the form, saved and read back: the other host, the same secrets.
    account->setValueForKey(QStringLiteral("accountVersion"), qint64(0));
    EXPECT_EQ(account->address(), kV2);
    QVariantMap stored = account->prepareForSaving();
    EXPECT_EQ(stored.value(ZTPaymoIntegrationVersionKey), 0);
    // The address follows from the version, so it is not stored alongside it.
    EXPECT_FALSE(stored.contains(QStringLiteral("QVIntegrationAddress")));
    expectStoredFormRoundTrip(*account);
    const auto rebuilt = std::dynamic_pointer_cast<ZTPaymoIntegration>(
        ZTIntegration::integrationWithDictionary(stored));
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->address(), kV2);
    const auto credential = rebuilt->usernamePasswordAPITokenAuthentication();
    EXPECT_EQ(credential->username(), kUser);
    EXPECT_EQ(credential->password(), kPassword);
    EXPECT_EQ(credential->APIToken(), kKey);
    // The load goes through a real login on the fake, which checks key, name and password, so it
    // fails if one of the restored secrets is wrong. The two projects are Website & Shop and No
    // flag.
    EXPECT_EQ(rebuilt->loadRemoteProjects().size(), 2);

    // Pairs a stored value with the version it must be read as. Numbers outside the known ones,
    // such as 2 and -1, give the current interface, but a missing value gives the older one. An
    // invalid QVariant means that the key is absent.
    struct Case {
        QVariant stored;
        ZTPaymoIntegrationVersion version;
    };
    const Case cases[] = {{0, ZTPaymoIntegrationVersion::v2}, {1, ZTPaymoIntegrationVersion::v3},
        {2, ZTPaymoIntegrationVersion::v3}, {-1, ZTPaymoIntegrationVersion::v3},
        {QVariant(), ZTPaymoIntegrationVersion::v2}};
    for (const Case &c : cases) {
        // All cases share one dictionary, so each must either overwrite the key or take it out;
        // what an earlier case stored would otherwise remain.
        if (c.stored.isValid())
            stored.insert(ZTPaymoIntegrationVersionKey, c.stored);
        else
            stored.remove(ZTPaymoIntegrationVersionKey);
        const auto other = std::dynamic_pointer_cast<ZTPaymoIntegration>(
            ZTIntegration::integrationWithDictionary(stored));
        ASSERT_TRUE(other);
        EXPECT_EQ(other->setting(ZTPaymoIntegration::accountVersion), c.version)
            << c.stored.toString().toStdString();
        // What is written back is the number of the version that was read, not the odd value
        // found: a stored 2 and a stored -1 both come out as the number of v3.
        EXPECT_EQ(other->dictionaryRepresentation().value(ZTPaymoIntegrationVersionKey),
            qint64(c.version));
    }

    // An account from before the current interface has no version: the older one.
    const auto file =
        ZTPropertyList::fromData(ZTFixture(QStringLiteral("Paymo/stored-account.plist")));
    ASSERT_TRUE(file.isOk());
    const auto old = ZTIntegration::integrationWithDictionary(file.value.toMap());
    ASSERT_TRUE(old);
    EXPECT_EQ(old->valueForKey(QStringLiteral("accountVersion")), qint64(0));
}

// Goes the whole way on the current interface, from the listed names to the entry. Website & Shop
// and Design lead to task 90, and two and a half hours are sent as 7200 + 1800 = 9000 seconds.
TEST_F(ZTPaymoTest, ARoadFromANewAccountToPostedTime)
{
    // Fixes the local day, because the entry's date is taken in local time.
    const ZTTestTimeZone utc("UTC");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(14, 5, 9)));
    ASSERT_TRUE(
        postAlongTheRoad(account, {QStringLiteral("Website & Shop"), QStringLiteral("Design")},
            2 * 3600 + 30 * 60, QStringLiteral("Drafts"), kPassword));
    EXPECT_EQ(onlyRequest(QStringLiteral("POST"), QStringLiteral("/api/entries")).body,
        QByteArray("task_id=90&date=2017-03-03&duration=9000"));
}

// The same way on the older interface, with a project that only this one lists. No flag and Review
// lead to task 311, the one shown in its tree as 23/311.
TEST_F(ZTPaymoTest, ARoadThroughTheServiceInterface)
{
    useVersion2();
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(14, 5, 9)));
    ASSERT_TRUE(postAlongTheRoad(account, {QStringLiteral("No flag"), QStringLiteral("Review")},
        1800, QStringLiteral("Proofread"), kPassword));
    const ZTFakeRequest entry =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/service/paymo.entries.add"));
    EXPECT_EQ(entry.queryValue(QStringLiteral("task_id")), QStringLiteral("311"));
    EXPECT_EQ(entry.queryValue(QStringLiteral("description")), QStringLiteral("Proofread"));
    // Compared with each other and not with a fixed number, since loading and posting each open a
    // login of their own.
    EXPECT_EQ(paymo.logins, paymo.logouts);
    EXPECT_TRUE(paymo.liveTokens.isEmpty());
}

} // namespace ZTPaymoIntegrationTestFile
} // namespace
