/*
 * Tests an account of the MinuteDock time service against a fake of its API, from listing
 * projects, tasks and clients to posting an entry. The fake checks the API key in the query of
 * each request, answers three listings that a test can replace, and inspects a posted form down to
 * the spelling of its field names. Items are filed under fixed group ids, and the group of a node
 * decides which form field carries its id when time is posted. The test class gives the account
 * its key in the constructor, so no authorization step is needed.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/address_based/MinuteDock/ZTMinuteDockIntegration.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"

#include "ztcore/ZTLog.h"

namespace {
namespace ZTMinuteDockIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("minutedock.com");
// Holds characters that have a meaning of their own in a URL query, so the fake recognizes the key
// only when the account has escaped it.
const QString kAPIKey = QStringLiteral("md&key+= #9");
const QString kEntriesPath = QStringLiteral("/api/v1/entries.json");

// Unlike a 401 with an empty body, this one carries a message, and the account is expected to show
// that message in place of its own advice about passwords and tokens.
ZTFakeResponse invalidKey()
{
    return ZTFakeResponse::json(R"({"message": "Invalid API key"})", 401);
}

// The service as far as the account uses it: the API key in the query of every
// request, lists at the top of each listing, and an entry of exactly three form
// fields in their order.
class FakeMinuteDock {
public:
    // Registers one handler for each listing and one for entries. They capture this object, so it
    // must stay in place for as long as the server may call them.
    explicit FakeMinuteDock(ZTFakeServer &server)
    {
        for (const QString &endpoint :
            {QStringLiteral("projects"), QStringLiteral("tasks"), QStringLiteral("contacts")}) {
            // The endpoint is captured by value, because the loop variable is gone by the time a
            // request arrives.
            server.on(QStringLiteral("GET"),
                QLatin1String("/api/v1/") + endpoint + QLatin1String(".json"),
                [this, endpoint](const ZTFakeRequest &request) {
                    if (request.queryValue(QStringLiteral("api_key")) != kAPIKey)
                        return invalidKey();
                    // Pairs with the lock in answer(), so a listing is not read while a test
                    // replaces it. The reply is copied out before the lock is released.
                    const std::lock_guard lock(m_mutex);
                    return listings.value(endpoint);
                });
        }
        server.on(QStringLiteral("POST"), kEntriesPath,
            [this](const ZTFakeRequest &request) { return entry(request); });
    }

    // Replaces the reply of one listing and leaves the other two as they are. It takes effect with
    // the next request for that listing.
    void answer(const QString &endpoint, const ZTFakeResponse &reply)
    {
        const std::lock_guard lock(m_mutex);
        listings.insert(endpoint, reply);
    }

    // Sent for an entry that passes every check in entry(). Tests assign other replies to see how
    // the account judges them.
    ZTFakeResponse created = ZTFakeResponse::fixture(QStringLiteral("MinuteDock/entry.json"));

private:
    // Checks in turn the key, the content type, the spelling of the field names and the fields
    // themselves. The first one that fails decides the reply, and each has a reply of its own,
    // which helps to tell from a failed test what was wrong with the request.
    ZTFakeResponse entry(const ZTFakeRequest &request) const
    {
        if (request.queryValue(QStringLiteral("api_key")) != kAPIKey)
            return invalidKey();
        if (request.header(QStringLiteral("Content-Type"))
            != QStringLiteral("application/x-www-form-urlencoded"))
            return ZTFakeResponse::json(R"({"message": "Unsupported content type"})", 415);
        const QStringList names = request.formFieldNames();
        // Field names come with their brackets as written, not escaped.
        QStringList written;
        // Reads the names again from the raw body, without decoding. An account that escaped the
        // brackets would send entry%5Bduration%5D, which differs from the decoded name, and the
        // entry would be turned down with an error under 200.
        for (const QByteArray &pair : request.body.split('&'))
            written.append(QString::fromUtf8(pair.left(pair.indexOf('='))));
        if (written != names)
            return ZTFakeResponse::json(R"({"errors": ["Description can't be blank"]})");
        // The third field depends on what the time is booked on, and exactly one of these may be
        // sent.
        const QStringList fields {QStringLiteral("entry[project_id]"),
            QStringLiteral("entry[task_ids][]"), QStringLiteral("entry[client_id]")};
        // The size is tested first, so the three names are read only when they exist.
        if (names.size() != 3 || names[0] != QLatin1String("entry[description]")
            || names[1] != QLatin1String("entry[duration]") || !fields.contains(names[2]))
            return ZTFakeResponse::json(R"({"message": "Invalid entry"})", 422);
        return created;
    }

    std::mutex m_mutex;
    // Starts with the fixtures, so a test needs to replace only the listings it is about.
    QMap<QString, ZTFakeResponse> listings {
        {QStringLiteral("projects"),
            ZTFakeResponse::fixture(QStringLiteral("MinuteDock/projects.json"))},
        {QStringLiteral("tasks"), ZTFakeResponse::fixture(QStringLiteral("MinuteDock/tasks.json"))},
        {QStringLiteral("contacts"),
            ZTFakeResponse::fixture(QStringLiteral("MinuteDock/contacts.json"))},
    };
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("MinuteDock"),
    .host = kHost,
    .instructions = QStringLiteral("API token: ") + kAPIKey,
    .install = [](ZTFakeServer &server) {
        // Static, because the handlers on the server point into the fake after this lambda has
        // returned. Installing again destroys the old fake and registers the handlers of a new
        // one.
        static std::optional<FakeMinuteDock> minuteDock;
        minuteDock.emplace(server);
    }})

namespace {

class ZTMinuteDockTest : public ZTServiceTestCase {
protected:
    // The body runs after the members are initialized, so the account already exists when it
    // receives the key.
    ZTMinuteDockTest()
    {
        server.route(kHost);
        fillInAPIToken(*account, QString(), kAPIKey);
    }

    // The group id tells what kind of item the node is, and the id names the item in it. Without
    // an id the node stands for the group itself, which can't take time. The default of 5400
    // seconds is an hour and a half.
    ZTIntegrationProjectPtr itemNode(const QString &groupID, const std::optional<QString> &id,
        quint64 seconds = 5400, const std::optional<QString> &text = QStringLiteral("Fixed"))
    {
        return trackedNode(account, QStringLiteral("Website (#WEB)"), groupID, id, seconds, text);
    }

    // Gives the paths of the requests so far in the order they are held, without their queries, so
    // a test can compare which listings were asked for and in which order.
    QStringList listed() const
    {
        QStringList paths;
        for (const ZTFakeRequest &request : server.requests())
            paths.append(request.path);
        return paths;
    }

    FakeMinuteDock minuteDock {server};
    std::shared_ptr<ZTMinuteDockIntegration> account =
        ZTIntegration::create<ZTMinuteDockIntegration>();
};

} // namespace

TEST_F(ZTMinuteDockTest, ListsProjectsAndTasksInTheirGroups)
{
    ZTDebugLog::setEnabled(true);
    const auto groups = account->loadRemoteProjects();
    // A name is put together from the item's name and its short code, as in "Website (#WEB)". An
    // element that lacks these is skipped with a log line and doesn't fail the load.
    EXPECT_EQ(tree(groups),
        (QStringList {QStringLiteral("Projects [--PROJECTS--]"),
            QStringLiteral("  Website (#WEB) [--PROJECTS--/11]"),
            QStringLiteral("  Design (#DSG) [--PROJECTS--/12]"),
            QStringLiteral("  Support (#SUP) [--PROJECTS--/14]"),
            QStringLiteral("Tasks [--TASKS--]"),
            QStringLiteral("  Meetings (#MTG) [--TASKS--/21]")}));
    // The contacts are missing here because the clients option is off by default, which saves a
    // request.
    EXPECT_EQ(listed(),
        (QStringList {
            QStringLiteral("/api/v1/projects.json"), QStringLiteral("/api/v1/tasks.json")}));
    EXPECT_EQ(server.lastRequest().queryValue(QStringLiteral("api_key")), kAPIKey);
    const QString log = ZTLogFileText();
    EXPECT_TRUE(log.contains(QLatin1String("No name or short_code in")));
    // The key travels in the address of each request, so a log line that quoted a whole address
    // would reveal it.
    EXPECT_FALSE(log.contains(kAPIKey));
}

TEST_F(ZTMinuteDockTest, WithClientsListsEachClientWithItsProjectsInOneMoreRequest)
{
    // With the option on, a project appears twice: in the projects group and below its client.
    // Both nodes keep the group id of the projects, so time posted on either goes to the project
    // and not to the client.
    account->setSetting(ZTMinuteDockIntegration::includeClientsInListing, true);
    // A client whose projects are all unlisted, or who has none, is left out;
    // "contact_id" and a client's id match as text, numbers or not.
    EXPECT_EQ(tree(account->loadRemoteProjects()),
        (QStringList {QStringLiteral("Projects [--PROJECTS--]"),
            QStringLiteral("  Website (#WEB) [--PROJECTS--/11]"),
            QStringLiteral("  Design (#DSG) [--PROJECTS--/12]"),
            QStringLiteral("  Support (#SUP) [--PROJECTS--/14]"),
            QStringLiteral("Clients [--CLIENTS--]"),
            QStringLiteral("  Acme (#ACME) [--CLIENTS--/3]"),
            QStringLiteral("    Website (#WEB) [--PROJECTS--/11]"),
            QStringLiteral("    Design (#DSG) [--PROJECTS--/12]"),
            QStringLiteral("  Globex (#GLX) [--CLIENTS--/5]"),
            QStringLiteral("    Support (#SUP) [--PROJECTS--/14]"),
            QStringLiteral("Tasks [--TASKS--]"),
            QStringLiteral("  Meetings (#MTG) [--TASKS--/21]")}));
    EXPECT_EQ(listed(),
        (QStringList {QStringLiteral("/api/v1/projects.json"), QStringLiteral("/api/v1/tasks.json"),
            QStringLiteral("/api/v1/contacts.json")}));
}

TEST_F(ZTMinuteDockTest, EmptyGroupsAreLeftOut)
{
    struct Case {
        const char *what;
        QByteArray projects;
        QByteArray tasks;
        bool clients;
        QStringList groups;
    };
    // The contact id 9 matches no client in the fixture, whose listing this test leaves in place.
    // That is why the last case expects no group of clients although the option is on.
    const QByteArray project = R"([{"id": 1, "name": "P", "short_code": "P", "contact_id": 9}])";
    const QByteArray task = R"([{"id": 2, "name": "T", "short_code": "T"}])";
    const Case cases[] = {
        {"nothing at all", "[]", "[]", false, {}},
        {"projects only", project, "[]", false, {QStringLiteral("Projects")}},
        {"tasks only", "[]", task, false, {QStringLiteral("Tasks")}},
        {"no client with a project", project, task, true,
            {QStringLiteral("Projects"), QStringLiteral("Tasks")}},
    };
    for (const Case &c : cases) {
        minuteDock.answer(QStringLiteral("projects"), ZTFakeResponse::json(c.projects));
        minuteDock.answer(QStringLiteral("tasks"), ZTFakeResponse::json(c.tasks));
        // Set in every round, as the cases share one account and would otherwise inherit the
        // option from the case before.
        account->setSetting(ZTMinuteDockIntegration::includeClientsInListing, c.clients);
        QStringList groups;
        for (const auto &group : account->loadRemoteProjects())
            groups.append(group->name());
        EXPECT_EQ(groups, c.groups) << c.what;
    }
}

TEST_F(ZTMinuteDockTest, FailedLoadsThrowAndReturnNothing)
{
    struct Case {
        const char *what;
        QString endpoint;
        ZTFakeResponse reply;
        QString outcome;
    };
    // Each case spoils one listing while the other two still answer from the fixtures, so the
    // failure can be put down to that one. A message in the reply is shown as it stands, even
    // under 200, but only if it is text: the number 7 gives the general error.
    const Case cases[] = {
        // The service's words for a key it does not take.
        {"a wrong key", QStringLiteral("projects"), invalidKey(),
            QStringLiteral("Invalid API key")},
        {"a refused key", QStringLiteral("projects"),
            ZTFakeResponse::json(R"({"message": "Your account is locked"})", 403),
            QStringLiteral("Your account is locked")},
        {"a wrong key without words", QStringLiteral("projects"),
            ZTFakeResponse::text("", "text/plain", 401),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"the service's explanation", QStringLiteral("tasks"),
            ZTFakeResponse::json(R"({"message": "Slow down"})", 429), QStringLiteral("Slow down")},
        {"an error document under 200", QStringLiteral("tasks"),
            ZTFakeResponse::json(R"({"message": "Account suspended"})"),
            QStringLiteral("Account suspended")},
        {"a message that is no text", QStringLiteral("tasks"),
            ZTFakeResponse::json(R"({"message": 7})"), ZTGenericError},
        {"one element that is no object", QStringLiteral("projects"),
            ZTFakeResponse::json(R"([{"id": 1, "name": "P", "short_code": "P"}, 2])"),
            ZTGenericError},
        {"not JSON", QStringLiteral("projects"), ZTFakeResponse::text("<html/>", "text/html"),
            ZTGenericError},
        {"a listing with an error status", QStringLiteral("tasks"), ZTFakeResponse::json("[]", 500),
            ZTGenericError},
        // Projects and tasks came, but the tree is not built without the clients.
        {"the clients", QStringLiteral("contacts"), ZTFakeResponse::json(R"({"error": "?"})"),
            ZTGenericError},
    };
    // Needed for the last case, since the contacts are requested only with this option on.
    account->setSetting(ZTMinuteDockIntegration::includeClientsInListing, true);
    for (const Case &c : cases) {
        FakeMinuteDock fresh(server);
        fresh.answer(c.endpoint, c.reply);
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.outcome)
            << c.what;
    }
    expectFailsWithoutAReply(
        *account, itemNode(QStringLiteral("--PROJECTS--"), QStringLiteral("11")).get());
}

TEST_F(ZTMinuteDockTest, PostsAnEntryOfThreeFieldsInOrderWhateverTheUsersLocale)
{
    {
        const ZTGermanLocaleScope german;
        // A German number would be written 5.400, and the duration must arrive as plain 5400. The
        // id contains an ampersand and an equals sign, which would split it into another form
        // field if it were sent unescaped. In the description %@ becomes 01:30:00.
        account->postTime(*itemNode(QStringLiteral("--PROJECTS--"), QStringLiteral("11&x=1"), 5400,
            QStringLiteral("Fixed %@ & more")));
    }
    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"), kEntriesPath);
    EXPECT_EQ(request.queryValue(QStringLiteral("api_key")), kAPIKey);
    EXPECT_EQ(request.formFieldNames(),
        (QStringList {QStringLiteral("entry[description]"), QStringLiteral("entry[duration]"),
            QStringLiteral("entry[project_id]")}));
    EXPECT_EQ(request.formValue(QStringLiteral("entry[description]")),
        QStringLiteral("Fixed 01:30:00 & more"));
    EXPECT_EQ(request.formValue(QStringLiteral("entry[duration]")), QStringLiteral("5400"));
    // The id stays one value, whatever it holds.
    EXPECT_EQ(request.formValue(QStringLiteral("entry[project_id]")), QStringLiteral("11&x=1"));
}

TEST_F(ZTMinuteDockTest, TheGroupOfANodeNamesItsField)
{
    struct Case {
        QString groupID;
        std::optional<QString> text;
        QString field;
        QString description;
    };
    // Missing and empty text both become "No notes", since the fake service wants a description in
    // each entry. A single blank counts as text and is sent unchanged.
    const Case cases[] = {
        {QStringLiteral("--PROJECTS--"), std::nullopt, QStringLiteral("entry[project_id]"),
            QStringLiteral("No notes")},
        {QStringLiteral("--TASKS--"), QString(), QStringLiteral("entry[task_ids][]"),
            QStringLiteral("No notes")},
        {QStringLiteral("--CLIENTS--"), QStringLiteral(" "), QStringLiteral("entry[client_id]"),
            QStringLiteral(" ")},
    };
    for (const Case &c : cases) {
        account->postTime(*itemNode(c.groupID, QStringLiteral("21"), 60, c.text));
        const ZTFakeRequest request = server.lastRequest();
        // Reading with value() gives an empty string when fewer than three fields were sent, so
        // the test reports a mismatch and doesn't read past the end of the list.
        EXPECT_EQ(request.formFieldNames().value(2), c.field) << c.groupID.toStdString();
        EXPECT_EQ(request.formValue(c.field), QStringLiteral("21")) << c.groupID.toStdString();
        EXPECT_EQ(request.formValue(QStringLiteral("entry[description]")), c.description)
            << c.groupID.toStdString();
    }
}

TEST_F(ZTMinuteDockTest, AGroupOrAnUnknownNodeSendsNothing)
{
    struct Case {
        QString groupID;
        std::optional<QString> id;
    };
    // Three ways to have nothing to book on: no id, an empty id, and a group id that is none of
    // the known ones even though the item has an id. All are refused before a request is made.
    const Case cases[] = {
        {QStringLiteral("--PROJECTS--"), std::nullopt},
        {QStringLiteral("--TASKS--"), QString()},
        {QStringLiteral("42"), QStringLiteral("11")},
    };
    for (const Case &c : cases) {
        // The expectation sits in a helper shared by the cases, so the trace is what names the
        // group in a failure message.
        SCOPED_TRACE(c.groupID.toStdString());
        const auto node = itemNode(c.groupID, c.id);
        ZTExpectCannotPost(*account, *node, server, QStringLiteral("Internal inconsistency."));
    }
}

TEST_F(ZTMinuteDockTest, AnEntryIsPostedWhenTheReplyNamesIt)
{
    // What counts is that the reply has the member "id", so even null is a success. Without it, a
    // complaint in the reply is a refusal with that text, while an empty object or an empty list
    // of errors under 200 leaves the entry unconfirmed, as the service may have stored it.
    expectPostOutcomes(
        *account, *itemNode(QStringLiteral("--PROJECTS--"), QStringLiteral("11")),
        {
            {"the documented reply",
                ZTFakeResponse::fixture(QStringLiteral("MinuteDock/entry.json")), ZTNoError},
            {"a null id", ZTFakeResponse::json(R"({"id": null})"), ZTNoError},
            // A 200 without the entry's id: the service may hold it.
            {"no id", ZTFakeResponse::json("{}"), ZTUnconfirmed(kHost)},
            // Its errors without the id made nothing, under any status.
            {"errors under 200", ZTFakeResponse::json(R"({"errors": ["Project is archived"]})"),
                QStringLiteral("Project is archived")},
            {"a message under 200", ZTFakeResponse::json(R"({"message": "Project is archived"})"),
                QStringLiteral("Project is archived")},
            {"an empty list of errors", ZTFakeResponse::json(R"({"errors": []})"),
                ZTUnconfirmed(kHost)},
            {"the service's explanation",
                ZTFakeResponse::json(R"({"message": "Project is archived"})", 422),
                QStringLiteral("Project is archived")},
            {"a wrong key", ZTFakeResponse::text("", "text/plain", 401),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
            {"a server error", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
                ZTGenericError},
        },
        [&](const ZTFakeResponse &reply) { minuteDock.created = reply; }, QStringLiteral("POST"),
        kEntriesPath);
}

ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("MinuteDock"),
    .account =
        [](ZTPostingFixture &fixture) {
            // The key is the one the fake compares with, so this account is ready as soon as it is
            // filled in and depends on nothing that the installation of the fake sets up.
            auto account = ZTIntegration::create<ZTMinuteDockIntegration>();
            fixture.fillInAPIToken(*account, QString(), kAPIKey);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Tasks"), QStringLiteral("Meetings (#MTG)")},
    .method = QStringLiteral("POST"),
    .requestPath = kEntriesPath,
    .rule = QStringLiteral("Taken when the reply has \"id\", even null, whatever the status; "
                           "without it an error status is refused, another 2xx uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("MinuteDock/entry.json")),
    .confirmationWithExtras = ZTFakeResponse::json(R"({"id": 5, "errors": []})"),
    .refusals = {{ZTFakeResponse::json(R"({"errors": ["Duration must be positive"]})"),
                     QStringLiteral("Duration must be positive")},
        {ZTFakeResponse::json(R"({"message": "Task is archived"})"),
            QStringLiteral("Task is archived")},
        // The error member as an object of fields and their complaints.
        {ZTFakeResponse::json(R"({"errors": {"duration": ["must be positive"]}})", 422),
            QStringLiteral("duration must be positive")}},
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::json(R"({"id": null})")})

TEST_F(ZTMinuteDockTest, AnAccountAtTheServicesHostWithItsClientsOption)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.minutedock"));
    EXPECT_EQ(account->additionalSetupViewNibName(), QStringLiteral("MinuteDock"));
    EXPECT_EQ(account->address(), kHost);
    // The option starts switched off. It is then set by its key and not through setSetting(), and
    // must be found again under the stored name, which shows that the two names belong to the same
    // setting.
    EXPECT_FALSE(account->setting(ZTMinuteDockIntegration::includeClientsInListing));
    account->setValueForKey(ZTMinuteDockIntegration::includeClientsInListing.key, true);
    EXPECT_EQ(expectStoredFormRoundTrip(*account).value(ZTMinuteDockIncludesClientsInTheListingKey),
        true);
}

TEST_F(ZTMinuteDockTest, ARoadFromANewAccountToPostedTime)
{
    // The path leads through the group of tasks, so the id 21 must arrive in the field for tasks.
    // The 45 minutes are sent in seconds, as 2700.
    ASSERT_TRUE(
        postAlongTheRoad(account, {QStringLiteral("Tasks"), QStringLiteral("Meetings (#MTG)")},
            45 * 60, QStringLiteral("Phone support"), kAPIKey));
    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"), kEntriesPath);
    EXPECT_EQ(request.formValue(QStringLiteral("entry[task_ids][]")), QStringLiteral("21"));
    EXPECT_EQ(request.formValue(QStringLiteral("entry[duration]")), QStringLiteral("2700"));
    EXPECT_EQ(
        request.formValue(QStringLiteral("entry[description]")), QStringLiteral("Phone support"));
}

} // namespace ZTMinuteDockIntegrationTestFile
} // namespace
