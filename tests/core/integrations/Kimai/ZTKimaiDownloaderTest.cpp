/*
 * Tests how a Kimai account signs in, loads projects and posts time over JSON-RPC. FakeKimai
 * answers the POSTs to the one endpoint: it checks the envelope, gives out numbered keys for the
 * right user and password, and demands a known key for the other methods. The tests act through
 * the account and then look at what reached the server, through record(), calls() and
 * authentications(). To provoke a failure they replace one of the fake's prepared replies or make
 * it forget its keys. Two registrations at namespace scope offer the same fake server and its
 * posting rule to the shared test support.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/address_based/Kimai/ZTKimaiDownloader.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestTimeZone.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"

#include <QJsonDocument>
#include <QSet>

#include <mutex>

namespace {
namespace ZTKimaiDownloaderTestFile {

namespace {

using Scheme = ZTFakeServer::Scheme;

const QString kHost = QStringLiteral("kimai.example.com");
const QString kUser = QStringLiteral("anna");
// The quotes and the ampersand make escaping matter: answer() compares the password after parsing
// the JSON, so a body with the quotes left unescaped would not get a key.
const QString kPassword = QStringLiteral("s3cret \"&pw\"");
// The accounts are given the host plus "/tracker"; the rest of this path is what the account must
// append itself.
const QString kEndpoint = QStringLiteral("/tracker/core/json.php");

// Wraps the items in a successful reply. They are spliced in as raw JSON, so callers can pass a
// list, or a bare text to get a wrong shape. The total stays 1 whatever is passed: result("[]")
// has no items and still says 1.
QByteArray result(const QByteArray &items)
{
    return R"({"jsonrpc": "2.0", "id": "1", "result": {"success": true, "items": )" + items
        + R"(, "total": 1}})";
}

// A refusal in Kimai's own form: the call has a result, but its success is false and the message
// sits in result.error.msg. This differs from rpcError(), whose error stands at the top level with
// no result. The message is not escaped, so it must hold no quotes or backslashes.
QByteArray failure(const char *message)
{
    return QByteArray(
               R"({"jsonrpc": "2.0", "id": "1", "result": {"success": false, "error": {"msg": ")")
        + message + "\"}}}";
}

// The calls of one method: every call goes to the one endpoint.
ZTRequestFilter calling(const char *method)
{
    // The lambda keeps only the pointer, so the method name must outlive the filter. String
    // literals, as passed throughout, do.
    return [method](const ZTFakeRequest &request) {
        return request.json().toMap().value(QStringLiteral("method")) == QLatin1String(method);
    };
}

// A protocol-level error, with "error" in the place of "result". The default code goes with the
// "Invalid Request" reply in answer(); the other callers pass their own. As in failure(), the
// message is inserted without escaping.
ZTFakeResponse rpcError(const char *message, int code = -32600)
{
    return ZTFakeResponse::json(QByteArray(R"({"jsonrpc": "2.0", "error": {"code": )")
        + QByteArray::number(code) + R"(, "message": ")" + message + R"("}, "id": "1"})");
}

// A Kimai server's JSON-RPC endpoint: every call a POST of the 2.0 envelope with
// the id "1" as text and the parameters each method takes; the API key it gave
// must come back with the other calls, and a record is seven strings.
class FakeKimai {
public:
    // The handler holds a bare pointer to this object, so the fake must stay alive and at the same
    // address for as long as the server may call it. The mutex member already rules out copying
    // and moving.
    explicit FakeKimai(ZTFakeServer &server)
    {
        server.on(QStringLiteral("POST"), kEndpoint,
            [this](const ZTFakeRequest &request) { return answer(request); });
    }

    // Counts well-formed sign-in calls, refused ones included, because answer() increments before
    // it compares the user and password. A call with wrong parameters is not counted.
    int authentications() const
    {
        std::lock_guard guard(m_mutex);
        return m_authentications;
    }
    // The server forgets the keys it gave (a new session elsewhere, a restart).
    void forgetKeys()
    {
        // The count of sign-ins is left alone, so the next key gets a new number and cannot equal
        // a forgotten one.
        std::lock_guard guard(m_mutex);
        m_keys.clear();
    }

    // The replies to accepted calls, which a test may replace. They are written without taking
    // m_mutex, so change them only while no call is being answered.
    ZTFakeResponse projects = ZTFakeResponse::fixture(QStringLiteral("Kimai/projects.json"));
    ZTFakeResponse recorded = ZTFakeResponse::json(result(R"([{"id": 3310}])"));
    // Unset, a correct sign-in gets a fresh key. Set, this reply is sent instead and no key is
    // recorded, so a key named in it would be refused by the calls that follow.
    std::optional<ZTFakeResponse> authenticated;

private:
    // Checks run from the outside in: envelope, parameters, credentials or key, and last the
    // method. The first that fails decides the reply, so a forgotten key gives "Access denied."
    // whatever method was called.
    ZTFakeResponse answer(const ZTFakeRequest &request)
    {
        const QString json = QStringLiteral("application/json");
        const QVariantMap envelope = request.json().toMap();
        const QVariant params = envelope.value(QStringLiteral("params"));
        // Exactly four members are allowed: jsonrpc, method, params and id. An extra one is
        // refused like a missing one, and params must be a list, not an object.
        if (request.header(QStringLiteral("Accept")) != json
            || request.header(QStringLiteral("Content-Type")) != json || envelope.size() != 4
            || envelope.value(QStringLiteral("jsonrpc")) != QStringLiteral("2.0")
            || envelope.value(QStringLiteral("id")).typeId() != QMetaType::QString
            || envelope.value(QStringLiteral("id")) != QStringLiteral("1")
            || params.typeId() != QMetaType::QVariantList)
            return rpcError("Invalid Request");
        const QVariantList arguments = params.toList();
        const QString method = envelope.value(QStringLiteral("method")).toString();
        const auto isText = [&](qsizetype index) {
            return arguments.size() > index && arguments.at(index).typeId() == QMetaType::QString;
        };

        // Held to the end of the function, so that counting a sign-in and storing its key are one
        // step and two simultaneous sign-ins cannot get the same number.
        std::lock_guard guard(m_mutex);
        if (method == QLatin1String("authenticate")) {
            if (arguments.size() != 2 || !isText(0) || !isText(1))
                return rpcError("Invalid params", -32602);
            ++m_authentications;
            // The order counts: user first, then password. This comes before the prepared reply
            // below, so wrong credentials are refused even while a test has set one.
            if (arguments != QVariantList {kUser, kPassword})
                return ZTFakeResponse::json(failure("Unknown user or no permissions."));
            if (authenticated)
                return *authenticated;
            // The key takes the number of the sign-in just counted: the first is "key-1", and
            // after one refused attempt the next good one is "key-2". Tests rely on this to know
            // the key in advance.
            const QString key = QStringLiteral("key-%1").arg(m_authentications);
            m_keys.insert(key);
            return ZTFakeResponse::json(
                result(QByteArray(R"([{"apiKey": ")") + key.toUtf8() + "\"}]"));
        }
        if (arguments.size() != 2 || !isText(0))
            return rpcError("Invalid params", -32602);
        if (!m_keys.contains(arguments.at(0).toString()))
            return ZTFakeResponse::json(failure("Access denied."));
        // The second parameter must be the boolean true; false, or "true" as text, falls through
        // to the error at the end. So does a timesheet record that isRecord() rejects.
        if (method == QLatin1String("getProjects") && arguments.at(1).typeId() == QMetaType::Bool
            && arguments.at(1).toBool())
            return projects;
        if (method == QLatin1String("setTimesheetRecord") && isRecord(arguments.at(1)))
            return recorded;
        return rpcError("Method not found", -32601);
    }

    // Accepts a map with exactly these seven members, each of them text. A value that is no map
    // turns into an empty one and fails; a projectId sent as the number 1 fails on its type.
    static bool isRecord(const QVariant &value)
    {
        const QVariantMap record = value.toMap();
        // Keep this list in alphabetical order: the keys of a QVariantMap come out sorted and are
        // compared position by position, so a new member must go in at its sorted place.
        const QStringList members {QStringLiteral("comment"), QStringLiteral("commentType"),
            QStringLiteral("end"), QStringLiteral("projectId"), QStringLiteral("start"),
            QStringLiteral("statusId"), QStringLiteral("taskId")};
        return record.keys() == members
            && std::all_of(record.cbegin(), record.cend(),
                [](const QVariant &member) { return member.typeId() == QMetaType::QString; });
    }

    // Guards the count and the keys. It is mutable so that the const authentications() can lock
    // it, and not recursive: answer() would deadlock if it called authentications() or
    // forgetKeys().
    mutable std::mutex m_mutex;
    int m_authentications = 0;
    QSet<QString> m_keys;
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Kimai"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kHost
        + QStringLiteral("/tracker (SSL on), user name: ") + kUser + QStringLiteral(", password: ")
        + kPassword,
    .install = [](ZTFakeServer &server) {
        // Static because the server's handler points at the fake after this lambda has returned.
        // Each install builds a new one in the same storage, with no keys and a count of zero.
        static std::optional<FakeKimai> kimai;
        kimai.emplace(server);
    }})

namespace {

class ZTKimaiTest : public ZTServiceTestCase {
protected:
    explicit ZTKimaiTest(Scheme scheme = Scheme::https)
        : ZTServiceTestCase(scheme)
    {
        server.route(kHost);
        // The account's SSL choice has to follow the scheme the server was started with, or the
        // two would not speak the same protocol.
        account->setSSLEnabled(scheme == Scheme::https);
    }

    // A tracked task with ids that exist in the projects fixture: task 11 of project 1. Without a
    // text, the posted comment is expected to be empty.
    ZTIntegrationProjectPtr task(quint64 seconds, const std::optional<QString> &text)
    {
        return trackedNode(account, QStringLiteral("Design"), QStringLiteral("1"),
            QStringLiteral("11"), seconds, text);
    }

    // The record of the last timesheet call.
    QVariantMap record() const
    {
        // The key is parameter 0 and the record parameter 1. If the last request was something
        // else, such as getProjects with its boolean, this gives an empty map, and the comparison
        // fails without a crash.
        return server.lastRequest()
            .json()
            .toMap()
            .value(QStringLiteral("params"))
            .toList()
            .value(1)
            .toMap();
    }

    qsizetype calls(const char *method) const
    {
        return countRequests(QStringLiteral("POST"), kEndpoint, calling(method));
    }

    // The order of these two members matters on destruction: account, declared last, is released
    // first, while the fake that answers it still exists.
    FakeKimai kimai {server};
    std::shared_ptr<ZTKimaiDownloader> account =
        newAccount<ZTKimaiDownloader>(kHost + QStringLiteral("/tracker"), kUser, kPassword);
};

class ZTKimaiSchemeTest : public ZTKimaiTest, public ::testing::WithParamInterface<Scheme> {
protected:
    // GetParam() can be used this early because GoogleTest sets the parameter before it constructs
    // the fixture.
    ZTKimaiSchemeTest()
        : ZTKimaiTest(GetParam())
    {
    }
};

INSTANTIATE_TEST_SUITE_P(
    Schemes, ZTKimaiSchemeTest, ::testing::Values(Scheme::http, Scheme::https));

} // namespace

TEST_P(ZTKimaiSchemeTest, SignsInOnceAndLoadsVisibleProjectsWithTheirVisibleTasks)
{
    // Must come before the load, since the skip messages checked at the end are written while the
    // projects are read.
    ZTDebugLog::setEnabled(true);
    const auto projects = account->loadRemoteProjects();
    // A project goes with "visible" "0" or in the trash; a task stays only with "visible" "1";
    // ids must be text.
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Website [1]"), QStringLiteral("  Design [1/11]"),
            QStringLiteral("  Development [1/16]"),
            QStringLiteral("Without visibility & trash [5]"), QStringLiteral("  Support [5/51]"),
            QStringLiteral("Visible as a number [9]"), QStringLiteral("  Design [9/91]")}));
    for (const auto &project : projects) {
        EXPECT_EQ(project->integration(), account);
        for (const auto &child : project->subprojects()) {
            EXPECT_EQ(child->integration(), account);
            EXPECT_EQ(child->parentProject(), project);
        }
    }
    // The second load reuses the key: one sign-in against two getProjects calls.
    account->loadRemoteProjects();
    EXPECT_EQ(kimai.authentications(), 1);
    EXPECT_EQ(calls("getProjects"), 2);

    const ZTFakeRequest first = server.requests().first();
    EXPECT_EQ(first.target, kEndpoint);
    EXPECT_EQ(first.json(),
        QVariant(QVariantMap {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("method"), QStringLiteral("authenticate")},
            {QStringLiteral("params"), QVariantList {kUser, kPassword}},
            {QStringLiteral("id"), QStringLiteral("1")}}));
    const QString log = ZTLogFileText();
    EXPECT_TRUE(
        log.contains(QLatin1String("Project Archived is in trash or not visible - skipping")));
    EXPECT_TRUE(log.contains(QLatin1String("Task Hidden task is not visible - skipping")));
    EXPECT_TRUE(log.contains(QLatin1String("Project Only hidden tasks has no tasks - skipping: ")));
    EXPECT_FALSE(log.contains(kPassword));
    EXPECT_FALSE(log.contains(QLatin1String("key-1")));
}

TEST_P(ZTKimaiSchemeTest, PostsARecordOfStringsInLocalTimeWhateverTheUsersLocale)
{
    // The expected times are Berlin's, an hour ahead of UTC on this date; a record in UTC would
    // start at 08:58:30.
    const ZTTestTimeZone berlin("Europe/Berlin");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 9), QTime(10, 0, 0)));
    {
        const ZTGermanLocaleScope german;
        account->postTime(*task(90, QStringLiteral("Call about %@ & \"more\"; %@")));
    }
    // The fixed time is the end, and 90 seconds before 10:00:00 is 09:58:30. Both placeholders in
    // the text become the duration 00:01:30, while the ampersand and the quotes arrive unchanged.
    EXPECT_EQ(record(),
        (QVariantMap {{QStringLiteral("projectId"), QStringLiteral("1")},
            {QStringLiteral("taskId"), QStringLiteral("11")},
            {QStringLiteral("start"), QStringLiteral("2017-03-09 09:58:30")},
            {QStringLiteral("end"), QStringLiteral("2017-03-09 10:00:00")},
            {QStringLiteral("commentType"), QStringLiteral("1")},
            {QStringLiteral("comment"), QStringLiteral("Call about 00:01:30 & \"more\"; 00:01:30")},
            {QStringLiteral("statusId"), QStringLiteral("1")}}));
    // No load came first, so the post had to sign in by itself and put the new key before the
    // record.
    EXPECT_EQ(server.lastRequest().json().toMap().value(QStringLiteral("params")).toList().first(),
        QStringLiteral("key-1"));
}

TEST_F(ZTKimaiTest, StartAndEndOfARun)
{
    // Set before the table is built, because its QDateTime values are local times.
    const ZTTestTimeZone berlin("Europe/Berlin");
    struct Case {
        QDateTime now;
        quint64 seconds;
        std::optional<QString> text;
        const char *start;
        const char *end;
        const char *comment;
    };
    // In the first case an hour before 00:30 falls on the previous day. In the last, 03:30 summer
    // time is 01:30 UTC; an hour earlier is 00:30 UTC, which is 01:30 winter time. Subtracting on
    // the clock face would give 02:30, a time that night did not have.
    const Case cases[] = {
        {QDateTime(QDate(2017, 3, 9), QTime(0, 30)), 3600, QStringLiteral("Late"),
            "2017-03-08 23:30:00", "2017-03-09 00:30:00", "Late"},
        {QDateTime(QDate(2017, 1, 1), QTime(0, 0)), 0, std::nullopt, "2017-01-01 00:00:00",
            "2017-01-01 00:00:00", ""},
        // Summer time began at 02:00 that night: an hour of real time.
        {QDateTime(QDate(2017, 3, 26), QTime(3, 30)), 3600, QStringLiteral("x"),
            "2017-03-26 01:30:00", "2017-03-26 03:30:00", "x"},
    };
    for (const Case &c : cases) {
        ZTClock::setFixedTime(c.now);
        account->postTime(*task(c.seconds, c.text));
        EXPECT_EQ(record().value(QStringLiteral("start")), QLatin1String(c.start)) << c.start;
        EXPECT_EQ(record().value(QStringLiteral("end")), QLatin1String(c.end)) << c.start;
        EXPECT_EQ(record().value(QStringLiteral("comment")), QLatin1String(c.comment)) << c.start;
    }
}

TEST_F(ZTKimaiTest, OnlyATaskTakesTime)
{
    const auto project = trackedNode(account, QStringLiteral("Website"), QStringLiteral("1"),
        std::nullopt, 600, QStringLiteral("x"));
    // Not even the sign-in is sent.
    ZTExpectCannotPost(
        *account, *project, server, QStringLiteral("Time can only be posted to a task."));
}

TEST_F(ZTKimaiTest, AFailedSignInKeepsNothingAndTheNextCallTriesAgain)
{
    // Messages from the server are passed on as they are. A successful reply without a usable key
    // gives the account's own advice, and a reply that is no JSON counts as no connection, under
    // 404 and 200 alike.
    const QList<ZTReplyCase> cases {
        {"the server's refusal", ZTFakeResponse::json(failure("Unknown user or no permissions.")),
            QStringLiteral("Unknown user or no permissions.")},
        {"no key", ZTFakeResponse::json(result(R"([{}])")),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"a key that is no text", ZTFakeResponse::json(result(R"([{"apiKey": 12}])")),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"a JSON-RPC error", rpcError("Server error", -32000), QStringLiteral("Server error")},
        // The page of an address that misses the server's folder says nothing of the password.
        {"a web page", ZTFakeResponse::text("<html>Not Found</html>", "text/html", 404),
            ZTNoConnection},
        {"a web page under 200", ZTFakeResponse::text("<html>Welcome</html>", "text/html"),
            ZTNoConnection},
    };
    // Each load signs in afresh.
    expectLoadOutcomes(
        *account, cases, [&](const ZTFakeResponse &reply) { kimai.authenticated = reply; },
        QStringLiteral("POST"), kEndpoint, calling("authenticate"));
    // Without this the last web page would still answer correct sign-ins, and the final load could
    // not succeed.
    kimai.authenticated.reset();

    fillIn(*account, kHost, kUser, kPassword);
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), ZTNoConnection)
        << "an address without the server's folder";
    fillIn(*account, kHost + QStringLiteral("/tracker"), kUser, QStringLiteral("wrong"));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*task(60, QStringLiteral("x"))); }),
        QStringLiteral("Unknown user or no permissions."));
    // The refused sign-in ended the post before its record was sent.
    EXPECT_EQ(calls("setTimesheetRecord"), 0);
    fillIn(*account, kHost + QStringLiteral("/tracker"), kUser, kPassword);
    EXPECT_EQ(tree(account->loadRemoteProjects()).size(), 7);
}

TEST_F(ZTKimaiTest, AKeyTheServerNoLongerTakesIsDroppedAndTheNextCallSignsInAgain)
{
    account->loadRemoteProjects();
    kimai.forgetKeys();
    // The load that meets the refusal does not retry: it fails with the server's message, and only
    // the following load signs in, which makes the count 2.
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }),
        QStringLiteral("Access denied."));
    EXPECT_EQ(tree(account->loadRemoteProjects()).size(), 7);
    EXPECT_EQ(kimai.authentications(), 2);

    // Only the record's id decides a post: the refusal of a forgotten key under 200 leaves it
    // uncertain, and the key is dropped all the same.
    kimai.forgetKeys();
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*task(60, QStringLiteral("x"))); }),
        ZTUnconfirmed(kHost));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*task(60, QStringLiteral("x"))); }),
        ZTNoError);
    EXPECT_EQ(kimai.authentications(), 3);
    // One record call was refused with the old key and one was taken with the new key; the failed
    // post was not repeated on its own.
    EXPECT_EQ(calls("setTimesheetRecord"), 2);
}

TEST_F(ZTKimaiTest, ALoadAndAPostAtOnceSignInOnce)
{
    const auto posted = task(60, QStringLiteral("x"));
    expectLoadAndPostAtOnce(*account, *posted);
    EXPECT_EQ(kimai.authentications(), 1);
    EXPECT_EQ(calls("setTimesheetRecord"), 1);
}

TEST_F(ZTKimaiTest, APostIsDoneWhenTheReplyNamesTheRecord)
{
    // What counts is that the id is present, not its value: a number, a text and null all confirm
    // the post, while an empty list does not.
    const QList<ZTReplyCase> cases {
        {"a numbered record", ZTFakeResponse::json(result(R"([{"id": 3310}])")), ZTNoError},
        {"a record id as text", ZTFakeResponse::json(result(R"([{"id": "3310"}])")), ZTNoError},
        {"a null record id", ZTFakeResponse::json(result(R"([{"id": null}])")), ZTNoError},
        // A 2xx without the record: the server may hold it.
        {"no record id", ZTFakeResponse::json(result("[]")), ZTUnconfirmed(kHost)},
        {"not JSON", ZTFakeResponse::text("OK", "text/html"), ZTUnconfirmed(kHost)},
        // Neither a refusal nor a JSON-RPC error is read: without the record the post is
        // uncertain.
        {"the server's refusal", ZTFakeResponse::json(failure("Invalid record.")),
            ZTUnconfirmed(kHost)},
        {"a JSON-RPC error", rpcError("Internal error", -32603), ZTUnconfirmed(kHost)},
        {"an error status", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTGenericError},
    };
    // A refused post signs in again: the records are counted by their method.
    expectPostOutcomes(
        *account, *task(5400, QStringLiteral("Review")), cases,
        [&](const ZTFakeResponse &reply) { kimai.recorded = reply; }, QStringLiteral("POST"),
        kEndpoint, calling("setTimesheetRecord"));
}

// Describes for the shared posting checks how an entry is recognised and confirmed. The filter is
// needed because the sign-in and the project load use the same method and path as the entry
// itself.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Kimai"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTKimaiDownloader>();
            fixture.fillIn(*account, kHost + QStringLiteral("/tracker"), kUser, kPassword);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website"), QStringLiteral("Development")},
    .method = QStringLiteral("POST"),
    .requestPath = kEndpoint,
    .carriesEntry = calling("setTimesheetRecord"),
    .rule = QStringLiteral("Taken when the reply has \"[result][items][0][id]\", whatever its "
                           "value and the status; without it an error status is refused, "
                           "another 2xx uncertain."),
    .confirmation = ZTFakeResponse::json(result(R"([{"id": 3310}])")),
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::json(result(R"([{"id": null}])"))})

TEST_F(ZTKimaiTest, FailedLoadsThrowAndReturnNothing)
{
    // One bad item spoils the whole load: in the third case the first item is an object, yet no
    // partial list is returned.
    const QString invalid = QStringLiteral("Invalid projects response.");
    const QList<ZTReplyCase> cases {
        {"no items",
            ZTFakeResponse::json(R"({"jsonrpc": "2.0", "id": "1", "result": {"success": true}})"),
            invalid},
        {"items not a list", ZTFakeResponse::json(result(R"("none")")), invalid},
        {"a text among the items", ZTFakeResponse::json(result(R"([{"projectID": "1"}, "B"])")),
            invalid},
        {"a JSON-RPC error", rpcError("Method not found", -32601),
            QStringLiteral("Method not found")},
        {"a truncated reply", ZTFakeResponse::json(R"({"result": )"), ZTNoConnection},
        {"an error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 502),
            ZTNoConnection},
    };
    expectLoadOutcomes(
        *account, cases, [&](const ZTFakeResponse &reply) { kimai.projects = reply; },
        QStringLiteral("POST"), kEndpoint, calling("getProjects"));
    // An empty list is a valid answer, not a failure. The reply still says a total of 1, so it is
    // the items that decide.
    kimai.projects = ZTFakeResponse::json(result("[]"));
    EXPECT_TRUE(account->loadRemoteProjects().isEmpty());
    // The temporary task lives until the end of this statement, so the bare pointer stays valid
    // during the call.
    expectFailsWithoutAReply(*account, task(60, QStringLiteral("x")).get());
}

TEST_F(ZTKimaiTest, AnAccountOfTheStoredClassWithTheSSLChoice)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.orvandell.vek.kimai"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("Kimai"));
    EXPECT_FALSE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_EQ(account->setupView()->forms().size(), 2) << "no form of its own";
    const QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(stored.value(ZTIntegrationClassDefaultsKey), QStringLiteral("Vek.ZTKimaiDownloader"));
}

TEST_F(ZTKimaiTest, ARoadFromANewAccountToPostedTime)
{
    const ZTTestTimeZone utc("UTC");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 9), QTime(14, 5, 9)));
    ASSERT_TRUE(
        postAlongTheRoad(account, {QStringLiteral("Website"), QStringLiteral("Development")},
            2 * 3600 + 30 * 60, QStringLiteral("Checkout & payment"), kPassword));
    // Development is task 16 in the fixture, so the path of names was resolved to the right id.
    EXPECT_EQ(record().value(QStringLiteral("taskId")), QStringLiteral("16"));
    // Here the fixed time is the start, unlike in the tests above that call postTime() directly:
    // the run is 9000 seconds, and 14:05:09 plus 2:30:00 gives the end, 16:35:09.
    EXPECT_EQ(record().value(QStringLiteral("start")), QStringLiteral("2017-03-09 14:05:09"));
    EXPECT_EQ(record().value(QStringLiteral("end")), QStringLiteral("2017-03-09 16:35:09"));
    EXPECT_EQ(kimai.authentications(), 1);
}

} // namespace ZTKimaiDownloaderTestFile
} // namespace
