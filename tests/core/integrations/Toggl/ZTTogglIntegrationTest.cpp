/*
 * Tests how a Toggl account loads its listing and posts time, against a fake server that judges
 * the requests as well as answering them. FakeToggl registers its handlers on the server of the
 * test case, and the account's requests to kHost reach them. A test steers the outcome by changing
 * a listing or the reply in created before it calls the account, then compares the tree, the
 * recorded requests or the failure text. The clock is stopped, so times can be compared as exact
 * text.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/address_based/Toggl/ZTTogglIntegration.h"

#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestTimeZone.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

namespace {
namespace ZTTogglIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("api.track.toggl.com");
// The token holds &, + and a space, characters that URL encoding would change. authorized()
// compares the whole text, so a token altered on its way into the Authorization header is answered
// with 403.
const QString kToken = QStringLiteral("1971800d4d8&2861d+fea4 d212");
const QString kEntriesPath = QStringLiteral("/api/v8/time_entries");

// The empty body matters: with no explanation to show, the account must derive its message from
// the status, and the tests expect the same text for this 403 as for a 401.
ZTFakeResponse forbidden()
{
    return ZTFakeResponse::text("", "text/plain", 403);
}

// The service as far as the account uses it: JSON both ways, the token as user
// name with "api_token" as password, and a time entry whose fields are of the
// documented types and whose times agree with its duration.
class FakeToggl {
public:
    // The handlers keep this object's address, so a FakeToggl has to live as long as requests may
    // reach it.
    explicit FakeToggl(ZTFakeServer &server)
    {
        // Builds the handler for one path. The path is copied but the reply is looked up when a
        // request arrives, so answer() works after registration. Accept is tested before the
        // token: a request wrong in both gets 406, not 403.
        const auto listing = [this](const QString &path) {
            return [this, path](const ZTFakeRequest &request) {
                if (request.header(QStringLiteral("Accept")) != QStringLiteral("application/json"))
                    return ZTFakeResponse::text("Not Acceptable", "text/plain", 406);
                if (!authorized(request))
                    return forbidden();
                const std::lock_guard lock(m_mutex);
                // The projects of workspace 12 and the tasks of project 23 are registered but have
                // no default entry, so they answer null, which the account must read as an empty
                // list.
                return listings.value(path, ZTFakeResponse::json("null"));
            };
        };
        for (const QString &path :
            {QStringLiteral("/api/v8/workspaces"), QStringLiteral("/api/v8/workspaces/11/projects"),
                QStringLiteral("/api/v8/workspaces/12/projects"),
                QStringLiteral("/api/v8/projects/21/tasks"),
                QStringLiteral("/api/v8/projects/22/tasks"),
                QStringLiteral("/api/v8/projects/23/tasks")})
            server.on(QStringLiteral("GET"), path, listing(path));
        server.on(QStringLiteral("POST"), kEntriesPath,
            [this](const ZTFakeRequest &request) { return timeEntry(request); });
    }

    // Replaces the reply for a path or adds a first one. An entry has an effect only for the paths
    // registered in the constructor.
    void answer(const QString &path, const ZTFakeResponse &reply)
    {
        const std::lock_guard lock(m_mutex);
        listings.insert(path, reply);
    }

    // What an accepted post gets. timeEntry() returns it only after its own checks, so even a test
    // that puts an error here needs a well-formed request to see it.
    ZTFakeResponse created = ZTFakeResponse::fixture(QStringLiteral("Toggl/time-entry.json"));

private:
    static bool authorized(const ZTFakeRequest &request)
    {
        return request.basicCredentials() == std::pair {kToken, QStringLiteral("api_token")};
    }

    // Why the entry is not one the service takes; nothing when it is.
    static std::optional<QString> refusal(const ZTFakeRequest &request)
    {
        if (request.header(QStringLiteral("Content-Type")) != QStringLiteral("application/json"))
            return QStringLiteral("The API accepts only JSON requests.");
        // Each step falls back to an empty object, so a body that is not JSON or lacks time_entry
        // is refused by the whole-number check below, as if its fields were missing.
        const QJsonObject entry = QJsonDocument::fromJson(request.body)
                                      .object()
                                      .value(QLatin1String("time_entry"))
                                      .toObject();
        // Looks at the stored type instead of converting: a pid sent as the text "21" becomes a
        // string variant and fails, and so does a missing key, whose variant is invalid. Hence tid
        // is tested only when present, as an entry for a project alone has none.
        const auto isInteger = [&](const char *key) {
            const QVariant value = entry.value(QLatin1String(key)).toVariant();
            return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int;
        };
        if (!isInteger("duration") || !isInteger("pid")
            || (entry.contains(QLatin1String("tid")) && !isInteger("tid")))
            return QStringLiteral("duration, pid and tid are whole numbers");
        // Demands a numeric offset with a colon: +00:00 passes, but a trailing Z or fractions of a
        // second do not.
        static const QRegularExpression time(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$"));
        const QString start = entry.value(QLatin1String("start")).toString();
        const QString stop = entry.value(QLatin1String("stop")).toString();
        if (!time.match(start).hasMatch() || !time.match(stop).hasMatch())
            return QStringLiteral("start and stop need a time with its offset");
        const QDateTime started = QDateTime::fromString(start, Qt::ISODate);
        const QDateTime stopped = QDateTime::fromString(stop, Qt::ISODate);
        // secsTo compares instants, not wall clocks. From 01:00:00+01:00 to 03:30:00+02:00 is
        // 00:00 to 01:30 UTC, so 5400 seconds, though the clock faces are two and a half hours
        // apart.
        if (started.secsTo(stopped) != entry.value(QLatin1String("duration")).toInteger())
            return QStringLiteral("start and duration do not meet stop");
        if (entry.value(QLatin1String("created_with")).toString().isEmpty())
            return QStringLiteral("created_with needs to be provided an be a valid string");
        return std::nullopt;
    }

    // The token is judged first, so a bad entry with a wrong token gets 403. Nothing is stored: an
    // accepted entry changes no later answer.
    ZTFakeResponse timeEntry(const ZTFakeRequest &request)
    {
        if (!authorized(request))
            return forbidden();
        if (const auto why = refusal(request))
            return ZTFakeResponse::text(why->toUtf8(), "text/plain", 400);
        return created;
    }

    // Guards listings, which answer() writes and the listing handlers read.
    std::mutex m_mutex;
    QMap<QString, ZTFakeResponse> listings {
        {QStringLiteral("/api/v8/workspaces"),
            ZTFakeResponse::fixture(QStringLiteral("Toggl/workspaces.json"))},
        {QStringLiteral("/api/v8/workspaces/11/projects"),
            ZTFakeResponse::fixture(QStringLiteral("Toggl/projects-11.json"))},
        {QStringLiteral("/api/v8/projects/21/tasks"),
            ZTFakeResponse::fixture(QStringLiteral("Toggl/tasks-21.json"))},
        {QStringLiteral("/api/v8/projects/22/tasks"),
            ZTFakeResponse::fixture(QStringLiteral("Toggl/tasks-22.json"))},
    };
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Toggl"),
    .host = kHost,
    .instructions = QStringLiteral("API token: ") + kToken,
    .install = [](ZTFakeServer &server) {
        // Static, because the handlers hold the object's address after this call returns. emplace
        // destroys the fake of an earlier install and builds one with the default listings on the
        // given server.
        static std::optional<FakeToggl> toggl;
        toggl.emplace(server);
    }})

namespace {

// The base class is built first, so server exists when toggl registers on it, and toggl and
// account are both ready when the constructor body runs.
class ZTTogglTest : public ZTServiceTestCase {
protected:
    ZTTogglTest()
    {
        server.route(kHost);
        // The pause before each request moves the stopped clock instead of waiting.
        ZTClock::setFixedTime(QDateTime(QDate(2021, 3, 28), QTime(12, 0)));
        fillInAPIToken(*account, QString(), kToken);
    }

    // The task id goes into the additional ID, as it does in a loaded tree. The defaults are the
    // ids of Website and its task Design; nullopt makes a node that lacks the id.
    ZTIntegrationProjectPtr taskNode(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &projectID = QStringLiteral("21"),
        const std::optional<QString> &taskID = QStringLiteral("31"))
    {
        auto node = trackedNode(
            account, QStringLiteral("Design"), QStringLiteral("11"), projectID, seconds, text);
        node->setAdditionalID(taskID);
        return node;
    }

    // Meant for tests that post once; the one that posts in a loop reads lastRequest() instead. A
    // body without time_entry yields an empty object, so the comparison in the test fails.
    QJsonObject postedEntry() const
    {
        return QJsonDocument::fromJson(onlyRequest(QStringLiteral("POST"), kEntriesPath).body)
            .object()
            .value(QLatin1String("time_entry"))
            .toObject();
    }

    // Keeps the order of the requests, so comparing the list also checks their sequence and that
    // there are no extra ones.
    QStringList paths() const
    {
        QStringList paths;
        for (const ZTFakeRequest &request : server.requests())
            paths.append(request.target);
        return paths;
    }

    FakeToggl toggl {server};
    std::shared_ptr<ZTTogglIntegration> account = ZTIntegration::create<ZTTogglIntegration>();
};

} // namespace

TEST_F(ZTTogglTest, LoadsWorkspacesProjectsAndTheirActiveTasksPausingBeforeEachRequest)
{
    ZTDebugLog::setEnabled(true);
    const QDateTime started = ZTClock::now();
    const auto workspaces = account->loadRemoteProjects();
    // A project without an active task is left out, and so is a workspace
    // without a project ("null" lists nothing); "12" is text, 11 a number.
    EXPECT_EQ(tree(workspaces),
        (QStringList {QStringLiteral("Acme [11]"), QStringLiteral("  Website [11/21]"),
            QStringLiteral("    Design [11/21]"), QStringLiteral("    Copy & text [11/21]")}));
    ASSERT_EQ(workspaces.size(), 1);
    const auto design = workspaces.first()->subprojects().first()->subprojects().first();
    // The tree prints [11/21] for both tasks because they carry their project's id. The task's own
    // id is found only in the additional ID.
    EXPECT_EQ(design->additionalID(), QStringLiteral("31"));
    EXPECT_EQ(design->integration(), account);

    // The walk is depth first: workspace 11 is finished, down to the tasks of its last project,
    // before the projects of workspace 12 are asked for. Projects that end up left out still cost
    // a request.
    EXPECT_EQ(paths(),
        (QStringList {QStringLiteral("/api/v8/workspaces"),
            QStringLiteral("/api/v8/workspaces/11/projects"),
            QStringLiteral("/api/v8/projects/21/tasks"),
            QStringLiteral("/api/v8/projects/22/tasks"),
            QStringLiteral("/api/v8/projects/23/tasks"),
            QStringLiteral("/api/v8/workspaces/12/projects")}));
    // One second before each of the six requests.
    EXPECT_EQ(started.secsTo(ZTClock::now()), 6);
    const QString log = ZTLogFileText();
    EXPECT_TRUE(
        log.contains(QLatin1String("Skipping project Archive since it contains no tasks.")));
    EXPECT_TRUE(
        log.contains(QLatin1String("Skipping workspace Side jobs since it contains no projects.")));
    EXPECT_FALSE(log.contains(kToken));
}

TEST_F(ZTTogglTest, WithoutTasksListsProjectsAndAsksForNoTasks)
{
    // With tasks off the load stops at the projects, with three requests instead of six. Archive
    // and Research now appear, since their lack of tasks no longer counts, while workspace 12
    // still drops out for having no projects.
    account->setSetting(ZTTogglIntegration::includesTasksInListing, false);
    EXPECT_EQ(tree(account->loadRemoteProjects()),
        (QStringList {QStringLiteral("Acme [11]"), QStringLiteral("  Website [11/21]"),
            QStringLiteral("  Archive [11/22]"), QStringLiteral("  Research [11/23]")}));
    EXPECT_EQ(paths(),
        (QStringList {QStringLiteral("/api/v8/workspaces"),
            QStringLiteral("/api/v8/workspaces/11/projects"),
            QStringLiteral("/api/v8/workspaces/12/projects")}));
}

TEST_F(ZTTogglTest, AnyFailingRequestFailsTheWholeLoad)
{
    const QString tasks = QStringLiteral("/api/v8/projects/23/tasks");
    struct Case {
        const char *what;
        QString path;
        ZTFakeResponse reply;
        QString outcome;
    };
    // 401 and 403 give the advice on the token, and a plain-text explanation is shown as it came.
    // A body that is not JSON is "Invalid data", JSON of the wrong shape "Invalid data type"; a
    // good listing under status 500 counts as the former. The end of the message names the
    // listing, as in projects/23/tasks.
    const Case cases[] = {
        {"a wrong token", QStringLiteral("/api/v8/workspaces"),
            ZTFakeResponse::text("", "text/plain", 401),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        // What the service answers a token it does not know.
        {"a refused token", QStringLiteral("/api/v8/workspaces"), forbidden(),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"the service's explanation", QStringLiteral("/api/v8/workspaces"),
            ZTFakeResponse::text("Too many requests, slow down", "text/plain", 429),
            QStringLiteral("Too many requests, slow down")},
        {"not JSON", QStringLiteral("/api/v8/workspaces"),
            ZTFakeResponse::text("<html>maintenance</html>", "text/html"),
            QStringLiteral("Invalid data received for workspaces.")},
        {"an object", QStringLiteral("/api/v8/workspaces"), ZTFakeResponse::json(R"({"data": []})"),
            QStringLiteral("Invalid data type received for workspaces.")},
        {"one element that is no object", QStringLiteral("/api/v8/workspaces"),
            ZTFakeResponse::json(R"([{"id": 11, "name": "Acme"}, 12])"),
            QStringLiteral("Invalid data type received for workspaces.")},
        {"an error status with a listing", QStringLiteral("/api/v8/workspaces"),
            ZTFakeResponse::json(R"([{"id": 11, "name": "Acme"}])", 500),
            QStringLiteral("Invalid data received for workspaces.")},
        // The last request of the load: the workspaces loaded well are dropped too.
        {"tasks of the last project", tasks, ZTFakeResponse::json("{}"),
            QStringLiteral("Invalid data type received for projects/23/tasks.")},
    };
    for (const Case &c : cases) {
        // Starts again from the default listings, so the reply broken by the previous case does
        // not stay behind.
        FakeToggl fresh(server);
        fresh.answer(c.path, c.reply);
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.outcome)
            << c.what;
    }
    expectFailsWithoutAReply(*account, taskNode(60, QStringLiteral("x")).get());
}

TEST_F(ZTTogglTest, AnEntryAcrossADaylightSavingChangeKeepsItsLength)
{
    // The zone has to be in place before the clock is set, because the QDateTime below is in local
    // time and its 03:30 must be read as Berlin's.
    const ZTTestTimeZone berlin("Europe/Berlin");
    // 03:30 summer time, an hour and a half after 01:00 winter time.
    ZTClock::setFixedTime(QDateTime(QDate(2021, 3, 28), QTime(3, 30)));
    account->postTime(*taskNode(5400, QStringLiteral("Layout %@ & \"grid\"")));

    // 03:30+02:00 is 01:30 UTC, and 5400 seconds earlier is midnight UTC, or 01:00+01:00.
    // Subtracting on the wall clock would give 02:00, a time that Berlin skips that day. The %@
    // must arrive unreplaced, and pid and tid as numbers although the node holds text.
    const QJsonObject entry = postedEntry();
    EXPECT_EQ(entry,
        QJsonObject({{QStringLiteral("duration"), 5400},
            {QStringLiteral("start"), QStringLiteral("2021-03-28T01:00:00+01:00")},
            {QStringLiteral("stop"), QStringLiteral("2021-03-28T03:30:00+02:00")},
            {QStringLiteral("description"), QStringLiteral("Layout %@ & \"grid\"")},
            {QStringLiteral("pid"), 21}, {QStringLiteral("tid"), 31},
            {QStringLiteral("created_with"), QStringLiteral("Vek")}}));
    EXPECT_EQ(onlyRequest(QStringLiteral("POST"), kEntriesPath).basicCredentials(),
        std::pair(kToken, QStringLiteral("api_token")));
}

TEST_F(ZTTogglTest, OffsetsAndTheTaskOfAnEntry)
{
    struct Case {
        const char *zone;
        bool tasks;
        quint64 seconds;
        std::optional<QString> text;
        QString start;
        QString stop;
        QString description;
        bool hasTask;
    };
    // Noon UTC is 17:30 in Kolkata, so 3600 seconds start at 16:30; it is 05:00 in Los Angeles, so
    // 60 seconds start at 04:59. A run of 0 seconds is posted too, with start equal to stop. For
    // missing text an empty description is expected, and an absent key would pass as well.
    const Case cases[] = {
        {"Asia/Kolkata", true, 3600, std::nullopt, QStringLiteral("2021-03-28T16:30:00+05:30"),
            QStringLiteral("2021-03-28T17:30:00+05:30"), QString(), true},
        {"UTC", true, 0, QStringLiteral("Call"), QStringLiteral("2021-03-28T12:00:00+00:00"),
            QStringLiteral("2021-03-28T12:00:00+00:00"), QStringLiteral("Call"), true},
        // Without tasks a task node left from an earlier load posts to its project.
        {"America/Los_Angeles", false, 60, QStringLiteral("Call"),
            QStringLiteral("2021-03-28T04:59:00-07:00"),
            QStringLiteral("2021-03-28T05:00:00-07:00"), QStringLiteral("Call"), false},
    };
    for (const Case &c : cases) {
        const ZTTestTimeZone zone(c.zone);
        // Given in UTC, so the instant is the same in each case and only the wall time and offset
        // vary with the zone.
        ZTClock::setFixedTime(QDateTime(QDate(2021, 3, 28), QTime(12, 0), QTimeZone::utc()));
        account->setSetting(ZTTogglIntegration::includesTasksInListing, c.tasks);
        const qsizetype before = server.requestCount();
        account->postTime(*taskNode(c.seconds, c.text));
        // Without exactly one new request, lastRequest() below could be the entry of an earlier
        // case, so the test stops here.
        ASSERT_EQ(server.requestCount(), before + 1) << c.zone;
        const QJsonObject entry = QJsonDocument::fromJson(server.lastRequest().body)
                                      .object()
                                      .value(QLatin1String("time_entry"))
                                      .toObject();
        EXPECT_EQ(entry.value(QLatin1String("start")).toString(), c.start) << c.zone;
        EXPECT_EQ(entry.value(QLatin1String("stop")).toString(), c.stop) << c.zone;
        EXPECT_EQ(entry.value(QLatin1String("description")).toString(), c.description) << c.zone;
        EXPECT_EQ(entry.contains(QLatin1String("tid")), c.hasTask) << c.zone;
    }
}

TEST_F(ZTTogglTest, ANodeWithoutTheIdsItsPostNeedsSendsNothing)
{
    struct Case {
        const char *what;
        bool tasks;
        std::optional<QString> projectID;
        std::optional<QString> taskID;
    };
    const QString toATask = QStringLiteral("Time can only be posted to a task of a project.");
    const QString toAProject =
        QStringLiteral("Time can only be posted to a project of a workspace.");
    // An id must be a decimal number from end to end: a lenient parser would take 21 from "21abc",
    // and one that detects the base would read "0x1F" as 31, the id of a real task here. The
    // expected message depends on the setting alone, so a bare workspace gets the task message
    // while tasks are listed.
    const Case cases[] = {
        {"a workspace", true, std::nullopt, std::nullopt},
        {"a workspace without tasks", false, std::nullopt, std::nullopt},
        {"a project while tasks are listed", true, QStringLiteral("21"), std::nullopt},
        {"a project id that is no number", false, QStringLiteral("21abc"), std::nullopt},
        {"a task id that is no number", true, QStringLiteral("21"), QStringLiteral("0x1F")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        account->setSetting(ZTTogglIntegration::includesTasksInListing, c.tasks);
        const auto node = taskNode(600, QStringLiteral("x"), c.projectID, c.taskID);
        ZTExpectCannotPost(*account, *node, server, c.tasks ? toATask : toAProject);
    }
}

TEST_F(ZTTogglTest, AnEntryIsPostedWhenTheReplyNamesIt)
{
    // An explanation is shown whether it comes as plain text or as a string in a JSON list, but
    // the HTML of a 500 gives way to the general error. A 200 that names no entry is neither
    // success nor refusal.
    expectPostOutcomes(
        *account, *taskNode(5400, QStringLiteral("Review")),
        {
            {"the documented reply",
                ZTFakeResponse::fixture(QStringLiteral("Toggl/time-entry.json")), ZTNoError},
            // A 200 without the new entry's id: the service may hold it.
            {"no id", ZTFakeResponse::json(R"({"data": {}})"), ZTUnconfirmed(kHost)},
            {"not JSON", ZTFakeResponse::text("OK", "text/plain"), ZTUnconfirmed(kHost)},
            {"the service's explanation",
                ZTFakeResponse::text("Project can't be blank", "text/plain", 400),
                QStringLiteral("Project can't be blank")},
            {"a list of explanations",
                ZTFakeResponse::json(R"(["User cannot access the selected project"])", 400),
                QStringLiteral("User cannot access the selected project")},
            {"a wrong token", ZTFakeResponse::text("", "text/plain", 401),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
            {"a refused token", forbidden(),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
            {"a server error", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
                ZTGenericError},
        },
        [&](const ZTFakeResponse &reply) { toggl.created = reply; }, QStringLiteral("POST"),
        kEntriesPath);
}

// The account must use kToken, since the fake refuses another token. The path leads to a task, not
// a project, because tasks are listed by default. The unnamed confirmation has a null id, as the
// rule asks for the key and not for a value.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Toggl"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTTogglIntegration>();
            fixture.fillInAPIToken(*account, QString(), kToken);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Acme"), QStringLiteral("Website"), QStringLiteral("Copy & text")},
    .method = QStringLiteral("POST"),
    .requestPath = kEntriesPath,
    .rule = QStringLiteral("Taken when the reply has \"[data][id]\", whatever its value and the "
                           "status; without it an error status is refused, another 2xx "
                           "uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("Toggl/time-entry.json")),
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::json(R"({"data": {"id": null}})")})

TEST_F(ZTTogglTest, AnAccountAtTheServicesHostWithTasksListedUnlessStoredOtherwise)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.toggl"));
    EXPECT_EQ(account->additionalSetupViewNibName(), QStringLiteral("Assembla"));
    EXPECT_EQ(account->address(), kHost);
    EXPECT_EQ(account->URLScheme(), QStringLiteral("https"));
    EXPECT_TRUE(account->setting(ZTTogglIntegration::includesTasksInListing));

    QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(stored.value(ZTIncludeTasksInListingKey), true);
    // Imitates a stored account that lacks the setting; it has to come back as true, the default.
    stored.remove(ZTIncludeTasksInListingKey);
    const auto older = ZTIntegration::integrationWithDictionary(stored);
    ASSERT_TRUE(older);
    EXPECT_TRUE(older->settingValue(ZTTogglIntegration::includesTasksInListing.key).toBool());

    // A false must be written out: a missing key is read as true, so the choice would otherwise be
    // lost when the account is restored.
    account->setValueForKey(ZTTogglIntegration::includesTasksInListing.key, false);
    EXPECT_EQ(expectStoredFormRoundTrip(*account).value(ZTIncludeTasksInListingKey), false);
}

TEST_F(ZTTogglTest, ARoadFromANewAccountToPostedTime)
{
    const ZTTestTimeZone utc("UTC");
    ASSERT_TRUE(postAlongTheRoad(account,
        {QStringLiteral("Acme"), QStringLiteral("Website"), QStringLiteral("Copy & text")}, 1800,
        QStringLiteral("Wrote the about page"), kToken));
    const QJsonObject entry = postedEntry();
    EXPECT_EQ(entry.value(QLatin1String("pid")).toInteger(), 21);
    // The ids come from the loaded listing here, not from taskNode(). 34 belongs to "Copy & text",
    // which shows that the task was found by its title and not taken as the first one, whose id is
    // 31.
    EXPECT_EQ(entry.value(QLatin1String("tid")).toInteger(), 34);
    EXPECT_EQ(entry.value(QLatin1String("duration")).toInteger(), 1800);
    EXPECT_EQ(entry.value(QLatin1String("description")).toString(),
        QStringLiteral("Wrote the about page"));
}

} // namespace ZTTogglIntegrationTestFile
} // namespace
