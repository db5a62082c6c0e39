/*
 * Drives a TeamworkPM account against a fake HTTP server and checks the requests it sends, the
 * project tree it builds and the reason given for each failure. FakeTeamworkPM registers routes on
 * the fixture's server and answers from public reply fields, which a test overwrites before the
 * call it is about. Control runs from the account through /authenticate.xml and /me.json, which
 * give the person id, to the project list, the to-do lists or a time entry. That id is kept per
 * token and host, so a test that spoils a sign-in reply has to do it before the account has signed
 * in successfully.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/address_based/TeamworkPM/ZTTeamworkPMIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestPrinters.h"
#include "support/ZTTestTimeZone.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace {
namespace ZTTeamworkPMIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("teamworkpm.example.com");
const QString kOtherHost = QStringLiteral("other.teamworkpm.example.com");
// The token mixes in characters that have a meaning in URLs and in Base64, so a client that
// escapes or cuts it on the way fails the comparison in checked().
const QString kToken = QStringLiteral("twp_9f+Kq/3=z&x");
const QString kPersonID = QStringLiteral("77");

const QStringList kProjectsWithLists {
    QStringLiteral("42"), QStringLiteral("43"), QStringLiteral("46")};
// Items that accept a time entry. An item added to the to-do fixtures must be added here too
// before a test can post to it.
const QStringList kTodoItems {
    QStringLiteral("701"), QStringLiteral("703"), QStringLiteral("705"), QStringLiteral("1101")};

// The message is pasted into the JSON text unescaped, so it must not contain quotes or
// backslashes. Callers use the status to tell a refused entry (422 by default) from a bad request
// (400), a missing project (404) or a rate limit (429).
ZTFakeResponse refused(const QByteArray &message, int status = 422)
{
    return ZTFakeResponse::json(
        "{\"MESSAGE\": \"" + message + "\", \"STATUS\": \"Error\"}", status);
}

// TeamworkPM as far as the account uses it: Basic credentials whose user name
// is the token on every request, to-do lists asked for with the person id of
// "/me.json", and time entries of texts only.
class FakeTeamworkPM {
public:
    // Registers handlers that keep pointers into this object, not copies of its replies. A reply
    // assigned later therefore takes effect on the next request, and the object must stay at its
    // address for as long as the server may call the handlers.
    explicit FakeTeamworkPM(ZTFakeServer &server)
    {
        // The inner handler captures the pointer by value because it outlives this constructor,
        // while the outer lambda can hold references since it runs only here.
        const auto get = [&](const QString &path, ZTFakeResponse *answer) {
            server.on(QStringLiteral("GET"), path,
                [answer](const ZTFakeRequest &request) { return checked(request, *answer); });
        };
        get(QStringLiteral("/authenticate.xml"), &authenticate);
        get(QStringLiteral("/me.json"), &me);
        get(QStringLiteral("/projects.json"), &projects);
        for (const QString &project : kProjectsWithLists) {
            server.on(QStringLiteral("GET"),
                QLatin1String("/projects/") + project + QLatin1String("/todo_lists.json"),
                [this, project](const ZTFakeRequest &request) {
                    // The query is examined before the credentials, so a wrong person id gives 400
                    // even when the token is wrong as well. The id must be the one from the
                    // /me.json fixture, which shows that the account really passed it on.
                    if (request.queryValue(QStringLiteral("responsible-party-id")) != kPersonID
                        || request.queryValue(QStringLiteral("showTasks")) != QStringLiteral("yes")
                        || request.queryValue(QStringLiteral("getSubTasks"))
                            != QStringLiteral("yes"))
                        return refused("Unknown responsible party", 400);
                    // A reply stored by a test wins over the fixture. The lookup happens on each
                    // request, so a test can change the answer between two synchronizations.
                    if (const auto answer = todoLists.find(project); answer != todoLists.end())
                        return checked(request, *answer);
                    return checked(request,
                        ZTFakeResponse::fixture(
                            QLatin1String("TeamworkPM/todo_lists-") + project + ".json"));
                });
        }
        const auto post = [&](const QString &path) {
            server.on(QStringLiteral("POST"), path,
                [this](const ZTFakeRequest &request) { return timeEntry(request); });
        };
        // Project 45 takes time entries although it has no to-do list route, so this list is
        // deliberately not kProjectsWithLists.
        for (const QString &project : QStringList {QStringLiteral("42"), QStringLiteral("43"),
                 QStringLiteral("45"), QStringLiteral("46")})
            post(QLatin1String("/projects/") + project + QLatin1String("/time_entries.json"));
        for (const QString &item : kTodoItems)
            post(QLatin1String("/todo_items/") + item + QLatin1String("/time_entries.json"));
    }

    ZTFakeResponse authenticate =
        ZTFakeResponse::fixture(QStringLiteral("TeamworkPM/authenticate.xml"));
    ZTFakeResponse me = ZTFakeResponse::fixture(QStringLiteral("TeamworkPM/me.json"));
    ZTFakeResponse projects = ZTFakeResponse::fixture(QStringLiteral("TeamworkPM/projects.json"));
    // Replaces a project's fixture.
    QMap<QString, ZTFakeResponse> todoLists;
    // What a well-formed entry with the right token receives. A malformed entry never gets this
    // far, so a test that replaces it still has its request checked by timeEntry().
    ZTFakeResponse posted =
        ZTFakeResponse::fixture(QStringLiteral("TeamworkPM/time_entry.json"), 201);

private:
    // Basic credentials carry the token as the user name. The password may be anything but empty,
    // since the token alone identifies the user.
    static ZTFakeResponse checked(const ZTFakeRequest &request, const ZTFakeResponse &answer)
    {
        const auto credentials = request.basicCredentials();
        if (!credentials || credentials->first != kToken || credentials->second.isEmpty())
            return ZTFakeResponse::text("Unauthorized", "text/html", 401);
        return answer;
    }

    // Validates the entry strictly and returns the prepared reply only at the end. Shape errors
    // come before the credentials check, so a malformed entry yields its own refusal even with a
    // wrong token.
    ZTFakeResponse timeEntry(const ZTFakeRequest &request) const
    {
        // An exact comparison: a content type followed by a charset parameter is refused.
        if (request.header(QStringLiteral("Content-Type")) != QStringLiteral("application/json"))
            return refused("Content-Type must be JSON", 400);
        const QVariantMap body = request.json().toMap();
        const QVariantMap entry = body.value(QStringLiteral("time-entry")).toMap();
        // QVariantMap returns its keys in ascending order, so this list must stay alphabetical.
        // The comparison then rejects a missing key as well as an additional one, whatever order
        // the client wrote them in.
        const QStringList keys {QStringLiteral("date"), QStringLiteral("description"),
            QStringLiteral("hours"), QStringLiteral("isbillable"), QStringLiteral("minutes"),
            QStringLiteral("person-id"), QStringLiteral("time")};
        if (body.size() != 1 || entry.keys() != keys)
            return refused("Invalid time entry");
        // JSON numbers and booleans are refused: \"hours\": \"1\" passes, \"hours\": 1 does not.
        for (const QVariant &value : entry) {
            if (value.typeId() != QMetaType::QString)
                return refused("Values must be strings");
        }
        const auto matches = [&](const char *key, const char *pattern) {
            return QRegularExpression(QLatin1String(pattern))
                .match(entry.value(QLatin1String(key)).toString())
                .hasMatch();
        };
        if (entry.value(QStringLiteral("person-id")) != kPersonID)
            return refused("Unknown person");
        // The minutes pattern accepts 0 to 59 without a leading zero: 5 and 59 match, 05 and 60 do
        // not. Hours may have any number of digits but no sign or fraction, so the client has to
        // split the duration itself.
        if (!matches("date", "^\\d{8}$") || !matches("time", "^\\d\\d:\\d\\d$")
            || !matches("hours", "^\\d+$") || !matches("minutes", "^[1-5]?\\d$"))
            return refused("Invalid date or time");
        return checked(request, posted);
    }
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("TeamworkPM"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kHost + QStringLiteral(", API token: ") + kToken,
    .install = [](ZTFakeServer &server) {
        // Static because the handlers registered by the constructor refer to the object after this
        // function has returned. A further call replaces the previous fake with a fresh one
        // holding the fixture replies.
        static std::optional<FakeTeamworkPM> teamwork;
        teamwork.emplace(server);
    }})

namespace {

// Joins the server of the base class, the fake service and an account ready to sign in. The
// members are built after the base class and before the constructor body, so the routes exist and
// the account can be filled in there.
class ZTTeamworkPMTest : public ZTServiceTestCase {
protected:
    explicit ZTTeamworkPMTest(ZTFakeServer::Scheme scheme = ZTFakeServer::Scheme::https)
        : ZTServiceTestCase(scheme)
    {
        server.route(kHost);
        // Both host names lead to the same server and the same fake. Tests therefore tell them
        // apart by the Host header.
        server.route(kOtherHost);
        fillInAPIToken(*account, kHost, kToken);
    }

    void useTodos()
    {
        account->setSetting(
            ZTTeamworkPMIntegration::synchronizationType, ZTTeamworkPMSynchronizationType::todos);
    }

    // Lists the requests in the order of arrival, without their queries, so that a test can
    // compare the whole sequence at once.
    QStringList paths() const
    {
        QStringList paths;
        for (const ZTFakeRequest &request : server.requests())
            paths.append(request.method + QLatin1Char(' ') + request.path);
        return paths;
    }

    // The time entry the service received last, as compact JSON.
    QString postedEntry() const
    {
        // Parsing and writing the body again sorts the keys and removes white space. The
        // comparison thus depends on the content and not on how the client laid it out.
        return QString::fromUtf8(
            QJsonDocument::fromVariant(server.lastRequest().json()).toJson(QJsonDocument::Compact));
    }

    FakeTeamworkPM teamwork {server};
    std::shared_ptr<ZTTeamworkPMIntegration> account =
        ZTIntegration::create<ZTTeamworkPMIntegration>();
};

// The server's scheme and the account's switch have to change together: here both are plain HTTP,
// while the parent class serves https.
class ZTTeamworkPMOverHTTPTest : public ZTTeamworkPMTest {
protected:
    ZTTeamworkPMOverHTTPTest()
        : ZTTeamworkPMTest(ZTFakeServer::Scheme::http)
    {
        account->setSSLEnabled(false);
    }
};

} // namespace

TEST_F(ZTTeamworkPMTest, ProjectsModeListsEveryProjectWithANameAndAnId)
{
    // Has to come before the load, because the messages about skipped projects counted below are
    // written while it runs.
    ZTDebugLog::setEnabled(true);
    const auto projects = account->loadRemoteProjects();
    // No status is looked at: an archived project is listed.
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Website [42]"), QStringLiteral("Mobile & <API> [43]"),
            QStringLiteral("Empty [46]")}));
    for (const auto &project : projects)
        EXPECT_EQ(project->integration(), account);
    // The order matters: the sign-in gives the user id, which is needed to find the person, and
    // both come before the project list. In projects mode no to-do list is requested.
    EXPECT_EQ(paths(),
        (QStringList {QStringLiteral("GET /authenticate.xml"), QStringLiteral("GET /me.json"),
            QStringLiteral("GET /projects.json")}));
    for (const ZTFakeRequest &request : server.requests())
        EXPECT_EQ(request.basicCredentials()->first, kToken);
    const QString log = ZTLogFileText();
    // One message for each of the three entries left out of the tree, so an incomplete project is
    // reported rather than dropped silently.
    EXPECT_EQ(log.count(QLatin1String("Missing name or ID in")), 3);
    EXPECT_FALSE(log.contains(kToken));
}

TEST_F(ZTTeamworkPMOverHTTPTest, UsesPlainHTTPWhenSSLIsOff)
{
    EXPECT_EQ(account->loadRemoteProjects().size(), 3);
    // The sign-in, the person and the project list, the same three requests as over https.
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(ZTTeamworkPMTest, TodoModeListsOpenItemsUnderTheirLists)
{
    ZTDebugLog::setEnabled(true);
    useTodos();
    const auto projects = account->loadRemoteProjects();
    // Completed items (true or 1) are left out, and so is a list left empty and a
    // project left without lists.
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Website [42]"), QStringLiteral("  Launch [42/7]"),
            QStringLiteral("    Write copy [42/7]"), QStringLiteral("    Review [42/7]"),
            QStringLiteral("    Fix <nav> & footer [42/7]"), QStringLiteral("Mobile & <API> [43]"),
            QStringLiteral("  Backlog [43/11]"), QStringLiteral("    Push notices [43/11]")}));
    // An item's label shows its list's id, [42/7], because its own id is kept apart as the
    // additional id. Posting in to-do mode builds its path from that additional id.
    QStringList items;
    for (const auto &item : projects.first()->subprojects().first()->subprojects()) {
        items.append(item->additionalID().value_or(QStringLiteral("(none)")));
        EXPECT_EQ(item->integration(), account);
    }
    EXPECT_EQ(
        items, (QStringList {QStringLiteral("701"), QStringLiteral("703"), QStringLiteral("705")}));
    // A list has no additional id. That is what separates it from an item when time is posted in
    // to-do mode.
    EXPECT_FALSE(projects.first()->subprojects().first()->additionalID());

    const ZTFakeRequest lists =
        onlyRequest(QStringLiteral("GET"), QStringLiteral("/projects/42/todo_lists.json"));
    EXPECT_EQ(lists.query, QStringLiteral("responsible-party-id=77&showTasks=yes&getSubTasks=yes"));
    // Six are the sign-in, the person and the project list plus one list request each for projects
    // 42, 43 and 46. Project 46 is asked for although nothing of it reaches the tree.
    EXPECT_EQ(server.requests().size(), 6) << "one list request per project";
    const QString log = ZTLogFileText();
    EXPECT_TRUE(
        log.contains(QLatin1String("Skipping todo list Nothing yet since it has no items.")));
    EXPECT_TRUE(log.contains(QLatin1String("[todolist] Missing name, ID or items in")));
    // The message puts the list's name right before \"since\", so this rules out the same message
    // for a list named Finished.
    EXPECT_FALSE(log.contains(QLatin1String("Finished since")));
}

TEST_F(ZTTeamworkPMTest, ThePersonIdIsAskedOncePerTokenAndHost)
{
    // Two loads and one post share a single sign-in, since posting needs the same person id as
    // loading and finds it already known.
    account->loadRemoteProjects();
    account->loadRemoteProjects();
    account->postTime(*trackedNode(account, QStringLiteral("Website"), QStringLiteral("42"),
        std::nullopt, 60, QStringLiteral("Call")));
    EXPECT_EQ(
        server.requests(QStringLiteral("GET"), QStringLiteral("/authenticate.xml")).size(), 1);

    // Another user's token, then the first again: the cached id belonged to the first.
    account->APITokenAuthentication()->setAPIToken(QStringLiteral("revoked"));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }),
        QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                       "with Edit Account in the account's menu."));
    account->APITokenAuthentication()->setAPIToken(kToken);
    account->loadRemoteProjects();
    // Three are the first load, the refused attempt with the other token and the load after
    // switching back. A client that kept the first id through the change would stop at two.
    EXPECT_EQ(
        server.requests(QStringLiteral("GET"), QStringLiteral("/authenticate.xml")).size(), 3);

    // The token stays the same and only the address changes, which must be enough to ask again,
    // because an id from one host means nothing on another.
    account->setValueForKey(QStringLiteral("address"), kOtherHost);
    account->loadRemoteProjects();
    const auto signIns =
        server.requests(QStringLiteral("GET"), QStringLiteral("/authenticate.xml"));
    // Stops the test on a wrong count, so that last() below is not called on an empty list.
    ASSERT_EQ(signIns.size(), 4);
    EXPECT_EQ(signIns.last().header(QStringLiteral("Host")), kOtherHost);
}

TEST_F(ZTTeamworkPMTest, PostsATimeEntryOfTextsStartingWhenTheRunBegan)
{
    // The zone has to be set before the clock, since the QDateTime below is built in local time.
    const ZTTestTimeZone berlin("Europe/Berlin");
    // The start is this time less the tracked seconds. For 5430 seconds that is 12:34:39, sent as
    // 12:34 with 1 hour and 30 minutes; for 3599 seconds it is 13:05:10, sent as 13:05 with 0
    // hours and 59 minutes. Seconds are cut off in both fields, not rounded.
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(14, 5, 9)));
    struct Case {
        const char *what;
        bool todos;
        QString name;
        QString projectID;
        std::optional<QString> listID;
        std::optional<QString> itemID;
        quint64 seconds;
        std::optional<QString> text;
        QString path;
        QString entry;
    };
    // Keys in the order the compact form writes them.
    const auto json = [](const char *fields) -> QString {
        QString entry = QString::fromUtf8(fields);
        // Puts the constant billable field where sorting places it, between hours and minutes,
        // which spares the cases from repeating it.
        entry.replace(
            QLatin1String("\"minutes\""), QLatin1String("\"isbillable\":\"1\",\"minutes\""));
        return QLatin1String("{\"time-entry\":{") + entry + QLatin1String("}}");
    };
    // Each placeholder %@ becomes the duration in decimal hours with two places: 5430 / 3600 =
    // 1.508 gives 1.51, and 3600 gives 1.00. The last case has an item id but runs in projects
    // mode, so the mode and not the node decides the path.
    const Case cases[] = {
        {"a project", false, QStringLiteral("Website"), QStringLiteral("42"), std::nullopt,
            std::nullopt, 5430, QStringLiteral("Review %@ of %@"),
            QStringLiteral("/projects/42/time_entries.json"),
            json("\"date\":\"20170303\",\"description\":\"Review 1.51 of 1.51\",\"hours\":\"1\","
                 "\"minutes\":\"30\",\"person-id\":\"77\",\"time\":\"12:34\"")},
        {"nothing tracked, no text", false, QStringLiteral("Website"), QStringLiteral("42"),
            std::nullopt, std::nullopt, 0, std::nullopt,
            QStringLiteral("/projects/42/time_entries.json"),
            json("\"date\":\"20170303\",\"description\":\"\",\"hours\":\"0\",\"minutes\":\"0\","
                 "\"person-id\":\"77\",\"time\":\"14:05\"")},
        {"seconds below a minute are dropped", false, QStringLiteral("Website"),
            QStringLiteral("42"), std::nullopt, std::nullopt, 3599, QStringLiteral("<&>%+\u00e9"),
            QStringLiteral("/projects/42/time_entries.json"),
            json("\"date\":\"20170303\",\"description\":\"<&>%+\u00e9\",\"hours\":\"0\","
                 "\"minutes\":\"59\",\"person-id\":\"77\",\"time\":\"13:05\"")},
        {"a to-do item", true, QStringLiteral("Review"), QStringLiteral("42"), QStringLiteral("7"),
            QStringLiteral("703"), 3600, QStringLiteral("%@"),
            QStringLiteral("/todo_items/703/time_entries.json"),
            json("\"date\":\"20170303\",\"description\":\"1.00\",\"hours\":\"1\","
                 "\"minutes\":\"0\",\"person-id\":\"77\",\"time\":\"13:05\"")},
        {"an item kept from to-do mode goes to its project", false, QStringLiteral("Review"),
            QStringLiteral("42"), QStringLiteral("7"), QStringLiteral("703"), 5400,
            QStringLiteral("x"), QStringLiteral("/projects/42/time_entries.json"),
            json("\"date\":\"20170303\",\"description\":\"x\",\"hours\":\"1\","
                 "\"minutes\":\"30\",\"person-id\":\"77\",\"time\":\"12:35\"")},
    };
    for (const Case &c : cases) {
        // Set in each round because the account is shared between the cases, and the case after
        // the to-do item would otherwise still run in to-do mode.
        account->setSetting(ZTTeamworkPMIntegration::synchronizationType,
            c.todos ? ZTTeamworkPMSynchronizationType::todos
                    : ZTTeamworkPMSynchronizationType::projects);
        auto node = trackedNode(account, c.name, c.projectID, c.listID, c.seconds, c.text);
        if (c.itemID)
            node->setAdditionalID(*c.itemID);
        // The thrown reason is checked first, so a refusal by the fake shows its explanation, such
        // as \"Values must be strings\", before the comparison of the entry fails.
        EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*node); }), ZTNoError) << c.what;
        EXPECT_EQ(server.lastRequest().path, c.path) << c.what;
        EXPECT_EQ(postedEntry().toStdString(), c.entry.toStdString()) << c.what;
    }
}

TEST_F(ZTTeamworkPMTest, WireTextsWhateverTheUsersLocale)
{
    const ZTTestTimeZone utc("UTC");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(14, 5, 9)));
    // A named object, so that the German locale lasts until the end of the test. With it a number
    // formatted for the user would read 1,50 instead of 1.50.
    const ZTGermanLocaleScope german;
    account->postTime(*trackedNode(account, QStringLiteral("Website"), QStringLiteral("42"),
        std::nullopt, 5400, QStringLiteral("%@ h")));
    EXPECT_EQ(server.lastRequest()
                  .json()
                  .toMap()
                  .value(QStringLiteral("time-entry"))
                  .toMap()
                  .value(QStringLiteral("description")),
        QStringLiteral("1.50 h"));
}

TEST_F(ZTTeamworkPMTest, AnEntryJustAfterMidnightStartsTheDayBefore)
{
    const ZTTestTimeZone utc("UTC");
    // Twenty seconds before 00:00:10 on 4 March is 23:59:50 on 3 March. The date and the time must
    // both be taken from the start, or the entry would land a day late.
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 4), QTime(0, 0, 10)));
    account->postTime(*trackedNode(account, QStringLiteral("Website"), QStringLiteral("42"),
        std::nullopt, 20, QStringLiteral("Deploy")));
    const QVariantMap entry =
        server.lastRequest().json().toMap().value(QStringLiteral("time-entry")).toMap();
    EXPECT_EQ(entry.value(QStringLiteral("date")), QStringLiteral("20170303"));
    EXPECT_EQ(entry.value(QStringLiteral("time")), QStringLiteral("23:59"));
}

TEST_F(ZTTeamworkPMTest, InTodoModeOnlyAnItemCanBePosted)
{
    // The node used here has a list id but no additional id, which is how a list differs from an
    // item. In projects mode a list id does not stand in the way of posting.
    useTodos();
    // A list: not even the person id is asked.
    ZTExpectCannotPost(*account,
        *trackedNode(account, QStringLiteral("Website"), QStringLiteral("42"), QStringLiteral("7"),
            600, QStringLiteral("x")),
        server,
        QStringLiteral("In to-do mode time can only be posted to a to-do item. Synchronize the "
                       "account and pick one."));
}

TEST_F(ZTTeamworkPMTest, AnyJSONWithASuccessStatusTakesThePost)
{
    // The outcome depends on the status first. A 2xx without JSON leaves the entry unconfirmed,
    // which warns the user that a second attempt could book the time twice; 401 is reported as a
    // sign-in problem; other errors show the service's MESSAGE if there is one and a generic text
    // if not.
    const QList<ZTReplyCase> cases {
        // The service may hold an entry it did not answer for.
        {"an empty success", ZTFakeResponse::text("", "application/json", 201),
            ZTUnconfirmed(kHost)},
        {"a success that is not JSON", ZTFakeResponse::text("OK", "text/plain", 200),
            ZTUnconfirmed(kHost)},
        {"a refusal without a message", ZTFakeResponse::json("{\"STATUS\": \"Error\"}", 422),
            ZTGenericError},
        {"the service's explanation", refused("Hours must be a number"),
            QStringLiteral("Hours must be a number")},
        {"a wrong token", ZTFakeResponse::text("Unauthorized", "text/html", 401),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"a server error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTGenericError},
    };
    // Assigning the reply is enough, as the handler reads the field on each request. It is given
    // only to a valid entry, so a broken one would show up as a different reason.
    expectPostOutcomes(
        *account,
        *trackedNode(account, QStringLiteral("Website"), QStringLiteral("42"), std::nullopt, 5400,
            QStringLiteral("x")),
        cases, [&](const ZTFakeResponse &reply) { teamwork.posted = reply; },
        QStringLiteral("POST"), QStringLiteral("/projects/42/time_entries.json"));
}

ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("TeamworkPM"),
    .account =
        [](ZTPostingFixture &fixture) {
            // A new account is in projects mode, so a path of one name is enough to pick a target.
            // Website is project 42 in the fixture, and the request path has to name the same
            // project.
            auto account = ZTIntegration::create<ZTTeamworkPMIntegration>();
            fixture.fillInAPIToken(*account, kHost, kToken);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/projects/42/time_entries.json"),
    .rule = QStringLiteral("Any 2xx carrying JSON is taken, its content unread; an error status is "
                           "refused, another 2xx uncertain."),
    .confirmation = ZTFakeResponse::json("{\"STATUS\": \"OK\"}", 201),
    .refusals = {{refused("Project is archived"), QStringLiteral("Project is archived")}},
    .sentAmount = ZTPostingFakes::amountIn({QStringLiteral("hours"), QStringLiteral("minutes")})})

TEST_F(ZTTeamworkPMTest, APostWithoutThePersonIdSendsNothing)
{
    // The document is valid XML and has an id, but that of the account and not of a user. It must
    // be set before the first request, because an id already cached would let the post go through.
    teamwork.authenticate = ZTFakeResponse::xml("<account><id>3021</id></account>");
    const auto node = trackedNode(account, QStringLiteral("Website"), QStringLiteral("42"),
        std::nullopt, 60, QStringLiteral("x"));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*node); }),
        QStringLiteral("Can't load user ID."));
    // The missing id is noticed before anything is booked, so no time entry can exist for the
    // reported failure.
    EXPECT_TRUE(
        server.requests(QStringLiteral("POST"), QStringLiteral("/projects/42/time_entries.json"))
            .isEmpty());
}

TEST_F(ZTTeamworkPMTest, FailedLoadsThrowAndReturnNothing)
{
    // Each reply on one route of an otherwise working service.
    std::optional<FakeTeamworkPM> fake;
    // Takes the reply field to spoil and returns a function that builds a new fake and sets that
    // field. Starting afresh returns the other routes to their fixtures, so a failed sign-in from
    // one group cannot leak into the next. It relies on the newly registered handlers taking over
    // from earlier ones.
    const auto serving = [&](ZTFakeResponse FakeTeamworkPM::*route) {
        // The field pointer is copied because the returned function outlives the parameter, while
        // the fake is held by reference and must therefore be declared in the test itself.
        return [&fake, route, this](const ZTFakeResponse &reply) {
            fake.emplace(server);
            (*fake).*route = reply;
        };
    };
    const QString invalid = QStringLiteral("TeamworkPM's response contains invalid data.");
    expectLoadOutcomes(*account,
        {
            {"no user id", ZTFakeResponse::xml("<account><id>3021</id></account>"),
                QStringLiteral("Can't load user ID.")},
            {"a sign-in page instead", ZTFakeResponse::text("<html>Log in</html>", "text/html"),
                ZTNoConnection},
            {"a wrong token", ZTFakeResponse::text("Unauthorized", "text/html", 401),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
        },
        serving(&FakeTeamworkPM::authenticate), QStringLiteral("GET"),
        QStringLiteral("/authenticate.xml"));
    // Three kinds of bad reply stay distinct: an object without a person has its own message, an
    // array in place of the object counts as invalid data, and JSON that breaks off is treated
    // like a failed connection.
    expectLoadOutcomes(*account,
        {
            {"no person", ZTFakeResponse::json("{\"STATUS\": \"OK\"}"),
                QStringLiteral("Can't find account ID.")},
            {"a person that is no object", ZTFakeResponse::json("[77]"), invalid},
            {"a malformed reply", ZTFakeResponse::json("{\"person\": {"), ZTNoConnection},
        },
        serving(&FakeTeamworkPM::me), QStringLiteral("GET"), QStringLiteral("/me.json"));
    // An HTML page with status 500 counts as no connection when loading, whereas the same page in
    // answer to a post gives the generic error.
    expectLoadOutcomes(*account,
        {
            // Another document is no empty list, which would drop every project.
            {"no projects", ZTFakeResponse::json("{\"STATUS\": \"OK\"}"), ZTGenericError},
            {"projects of another kind", ZTFakeResponse::json("{\"projects\": [1, 2]}"),
                ZTGenericError},
            {"the service's explanation", refused("Rate limit exceeded", 429),
                QStringLiteral("Rate limit exceeded")},
            {"a server error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
                ZTNoConnection},
        },
        serving(&FakeTeamworkPM::projects), QStringLiteral("GET"),
        QStringLiteral("/projects.json"));
    // The raw pointer is valid for the whole call, since the temporary shared pointer it comes
    // from lives until the end of this statement.
    expectFailsWithoutAReply(*account,
        trackedNode(account, QStringLiteral("Website"), QStringLiteral("42"), std::nullopt, 60,
            QStringLiteral("x"))
            .get());
}

TEST_F(ZTTeamworkPMTest, ALoadThatFailsOnOneProjectsListsKeepsTheStoredTree)
{
    useTodos();
    ZTIntegrationCenter::shared().addIntegration(account);
    synchronize(account);
    const QStringList loaded = tree(*account);
    // Two projects, two lists and four items. Without this check an empty tree would compare equal
    // to another empty tree below and prove nothing.
    ASSERT_EQ(loaded.size(), 8);

    struct Case {
        const char *what;
        ZTFakeResponse reply;
        // The generic error leaves the alert its own text.
        std::optional<QString> reason;
    };
    const Case cases[] = {
        {"no lists", ZTFakeResponse::json("{\"STATUS\": \"OK\"}"), std::nullopt},
        {"the service's explanation", refused("Project not found", 404),
            QStringLiteral("Project not found")},
    };
    for (const Case &c : cases) {
        // Project 46 contributes no row to the tree, yet a failure on its lists must still fail
        // the whole load instead of passing as a project without lists.
        teamwork.todoLists.insert(QStringLiteral("46"), c.reply);
        // The answer must be queued before synchronizing, as the alert appears during that call.
        alerts.enqueueButton(0);
        synchronize(account);
        EXPECT_EQ(tree(*account), loaded) << c.what;
        ASSERT_FALSE(alerts.shownAlerts().isEmpty());
        if (c.reason) {
            EXPECT_EQ(alerts.shownAlerts().last().informativeText, *c.reason) << c.what;
        }
    }
    // One alert for each failed synchronization, which also shows that the successful one at the
    // start raised none.
    EXPECT_EQ(alerts.shownAlerts().size(), 2);
}

TEST_F(ZTTeamworkPMTest, TheModeIsStoredAndAnUnknownOneReadsAsProjects)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.teamworkpm"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("TeamworkPM"));
    EXPECT_EQ(account->additionalSetupViewNibName(), QStringLiteral("TeamworkPM"));
    EXPECT_EQ(account->setting(ZTTeamworkPMIntegration::synchronizationType),
        ZTTeamworkPMSynchronizationType::projects);
    EXPECT_FALSE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    // Matches the post without a text, which sends an empty description and is accepted.
    EXPECT_TRUE(account->canPostEmptyTitle());

    // Written through the generic key as a plain number, the form in which it is stored, and not
    // through the typed setting.
    account->setValueForKey(QStringLiteral("synchronizationType"), 1);
    QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(stored.value(ZTTeamworkPMSynchronizationTypeKey), 1);
    EXPECT_EQ(
        stored.value(ZTIntegrationClassDefaultsKey), QStringLiteral("Vek.ZTTeamworkPMIntegration"));

    // Two numbers outside the known modes and, as the invalid QVariant, a stored account that
    // lacks the key. The map is changed in place, so each round overwrites or removes what the
    // last one left.
    for (const QVariant &raw : {QVariant(2), QVariant(-1), QVariant()}) {
        if (raw.isValid())
            stored.insert(ZTTeamworkPMSynchronizationTypeKey, raw);
        else
            stored.remove(ZTTeamworkPMSynchronizationTypeKey);
        // The stored class name decides which type is built, and the cast gives null if that is
        // not a TeamworkPM account.
        const auto other = std::dynamic_pointer_cast<ZTTeamworkPMIntegration>(
            ZTIntegration::integrationWithDictionary(stored));
        ASSERT_TRUE(other);
        EXPECT_EQ(other->setting(ZTTeamworkPMIntegration::synchronizationType),
            ZTTeamworkPMSynchronizationType::projects)
            << raw.toInt();
        // The unknown number is not carried along: writing the account again stores 0, the value
        // of projects mode.
        EXPECT_EQ(other->dictionaryRepresentation().value(ZTTeamworkPMSynchronizationTypeKey), 0);
    }
}

TEST_F(ZTTeamworkPMTest, ARoadFromANewAccountToPostedTime)
{
    const ZTTestTimeZone utc("UTC");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(14, 5, 9)));
    useTodos();
    // The names lead from the project through the list to the item, and the duration is 8100
    // seconds. To-do mode has to be on beforehand, or the tree would end at the project.
    ASSERT_TRUE(postAlongTheRoad(account,
        {QStringLiteral("Website"), QStringLiteral("Launch"), QStringLiteral("Write copy")},
        2 * 3600 + 15 * 60, QStringLiteral("Wrote the launch copy"), kToken));
    // Write copy is item 701, so the path shows that the id found while loading survived until the
    // post.
    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/todo_items/701/time_entries.json"));
    EXPECT_EQ(request.json()
                  .toMap()
                  .value(QStringLiteral("time-entry"))
                  .toMap()
                  .value(QStringLiteral("description")),
        QStringLiteral("Wrote the launch copy"));
}

} // namespace ZTTeamworkPMIntegrationTestFile
} // namespace
