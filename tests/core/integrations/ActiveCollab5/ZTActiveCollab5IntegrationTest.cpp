/*
 * Runs the ActiveCollab 5 integration against fake servers that answer like the cloud login and
 * the account's own API. A request passes the fake's header checks first, then the check of its
 * body, and gets either a refusal or the reply a test has set, so a test steers the service by
 * changing the fake's public fields. The fixture joins one account, one fake and two servers; its
 * tests count requests, read the bodies sent and look into the keychain to see which sign-in steps
 * ran. The same fake is also registered for manual use and for the shared posting tests, with a
 * password that is easier to type. Request logs and keychain items last through a test, so tests
 * with several cases compare counts before and after or start from a new account.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/address_based/ActiveCollab5/ZTActiveCollab5Integration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTBuddhistCalendarScope.h"
#include "support/ZTGermanLocaleScope.h"
#include "support/ZTKeychainStored.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestTimeZone.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTCookieJar.h"
#include "ztcore/ZTKeychainAccess.h"
#include "ztcore/ZTLog.h"

#include <QMap>
#include <QRegularExpression>

namespace {
namespace ZTActiveCollab5IntegrationTestFile {

namespace {

using Scheme = ZTFakeServer::Scheme;

const QString kHost = QStringLiteral("activecollab.example.com");
const QString kAddress = kHost + QStringLiteral("/12345");
// The account number is part of every account path, so an address with another number, such as
// /99, matches none of the handlers the fake puts on the account server.
const QString kBase = QStringLiteral("/12345/api/v1/");
const QString kCloudHost = ZTActiveCollab5Integration::cloudLoginHost;
const QString kLoginPath = QStringLiteral("/api/v1/external/login");
const QString kTokenPath = kBase + QStringLiteral("issue-token-intent");
const QString kJobTypesPath = kBase + QStringLiteral("job-types");
const QString kProjectsPath = kBase + QStringLiteral("projects");
// The one path that takes time records, for project 7. A record for another project has no handler
// in the fake.
const QString kRecordsPath = kBase + QStringLiteral("projects/7/time-records");
const QString kEmail = QStringLiteral("ann@example.com");
// The ampersand, the space, the non-ASCII letter and the quotes make the login fail unless the
// client escapes and encodes the password correctly as JSON.
const QString kPassword = QStringLiteral("p&ss w\u00f6rd \"1\"");
const QString kTokenHeader = QStringLiteral("X-Angie-AuthApiToken");

// The message is put between the quotes as it stands, so it must hold no quote or backslash. The
// status is free, which lets a test send an error text under 200 as well.
ZTFakeResponse refusal(const char *message, int status)
{
    return ZTFakeResponse::json(
        QByteArray(R"({"type": "Error", "message": ")") + message + "\"}", status);
}

// Comparing the result with a full list of names demands exactly those keys: an extra key fails as
// surely as a missing one. JSON that is no object turns into an empty map and so into an empty
// list, which matches none of the expected ones.
QStringList sortedKeys(const QVariant &json)
{
    QStringList keys = json.toMap().keys();
    keys.sort();
    return keys;
}

// An ActiveCollab 5 account with its cloud login. The login takes the e-mail
// address and password as JSON and gives the current login intent; the account
// trades that intent for the current token; every data request carries that token
// in its header, and no request carries a cookie, although each reply sets one.
class FakeActiveCollab5 {
public:
    // The handlers capture this object, so it must not move or be destroyed while either server
    // can still call them. Both parameters may name the same server; the Host check in checked()
    // then keeps login and account apart.
    FakeActiveCollab5(
        ZTFakeServer &account, ZTFakeServer &cloud, const QString &password = kPassword)
        : m_password(password)
    {
        cloud.on(QStringLiteral("POST"), kLoginPath,
            [this](const ZTFakeRequest &request) { return login(request); });
        account.on(QStringLiteral("POST"), kTokenPath,
            [this](const ZTFakeRequest &request) { return issueToken(request); });
        // Projects 9 to 11 have a route but no listing by default. A test or a person who adds
        // such a project gets the fake's own 404 for its tasks until a listing is set too.
        for (const QString &path : {QStringLiteral("job-types"), QStringLiteral("projects"),
                 QStringLiteral("projects/7/tasks"), QStringLiteral("projects/8/tasks"),
                 QStringLiteral("projects/9/tasks"), QStringLiteral("projects/10/tasks"),
                 QStringLiteral("projects/11/tasks")}) {
            account.on(
                QStringLiteral("GET"), kBase + path, [this, path](const ZTFakeRequest &request) {
                    // The token is checked before the listing is looked up, so a revoked token
                    // gives 401 whatever the listing holds.
                    if (const auto refused = checked(request, kHost, true))
                        return *refused;
                    // The listing is read at each request and not when the route is made, so a
                    // test can replace one between two loads.
                    return listings.value(path, refusal("Not found", 404));
                });
        }
        account.on(QStringLiteral("POST"), kRecordsPath,
            [this](const ZTFakeRequest &request) { return record(request); });
    }

    // What the login gives and the account takes now; changing one revokes the old.
    QString intent = QStringLiteral("intent-1");
    QString token = QStringLiteral("1-t0k3n");
    // Replaces the successful reply once the request has passed its checks. Wrong credentials are
    // therefore still answered with 401 while this is set.
    std::optional<ZTFakeResponse> loginReply;
    // Works like loginReply for the token request: it is used after the client names and the
    // intent were accepted.
    std::optional<ZTFakeResponse> tokenReply;
    // Keys are paths below kBase, without a leading slash.
    QMap<QString, ZTFakeResponse> listings {
        {QStringLiteral("job-types"),
            ZTFakeResponse::fixture(QStringLiteral("ActiveCollab5/job-types.json"))},
        {QStringLiteral("projects"),
            ZTFakeResponse::fixture(QStringLiteral("ActiveCollab5/projects.json"))},
        {QStringLiteral("projects/7/tasks"),
            ZTFakeResponse::fixture(QStringLiteral("ActiveCollab5/tasks-7.json"))},
        {QStringLiteral("projects/8/tasks"),
            ZTFakeResponse::fixture(QStringLiteral("ActiveCollab5/tasks-8.json"))},
    };
    // The answer to a well-formed time record. A malformed one gets the validation error and never
    // reaches this reply.
    ZTFakeResponse recorded =
        ZTFakeResponse::fixture(QStringLiteral("ActiveCollab5/time-record.json"));

private:
    // Why the request is refused, when it is.
    std::optional<ZTFakeResponse> checked(
        const ZTFakeRequest &request, const QString &host, bool needsToken) const
    {
        // The order of the checks decides which status a request with several faults gets. A wrong
        // host, a cookie or a token out of place is answered with 404 or 400, so that such a
        // mistake does not look like the 401 that makes the integration sign in again.
        if (request.header(QStringLiteral("Host")) != host)
            return refusal("Unknown host", 404);
        if (request.header(QStringLiteral("Cookie")))
            return refusal("Unexpected cookie", 400);
        // The two sign-in steps must go out without a token, even when the account still holds one
        // from before.
        if (!needsToken && request.header(kTokenHeader))
            return refusal("Unexpected token", 400);
        // A missing header differs from the token too, so a request with no token and one with an
        // old token are both answered with 401.
        if (needsToken && request.header(kTokenHeader) != token)
            return refusal("Invalid API token", 401);
        // The comparison is exact: a charset parameter after the type would be refused as well.
        if (request.method == QLatin1String("POST")
            && request.header(QStringLiteral("Content-Type")) != QLatin1String("application/json"))
            return refusal("Expected JSON", 415);
        return std::nullopt;
    }

    // The cookie in the token reply is for the account's host and the path /. A client that sent
    // cookies back would add it to the job types request that follows, and checked() would answer
    // with 400.
    static ZTFakeResponse withCookie(ZTFakeResponse response)
    {
        return response.withHeader("Set-Cookie", "activecollab_sessid=s3ss10n; Path=/");
    }

    ZTFakeResponse login(const ZTFakeRequest &request) const
    {
        if (const auto refused = checked(request, kCloudHost, false))
            return *refused;
        const QVariant body = request.json();
        // The keys are compared in sorted order, so the order in the sent JSON does not matter,
        // but a third field beside the two would be refused.
        if (sortedKeys(body) != QStringList {QStringLiteral("email"), QStringLiteral("password")}
            || body.toMap().value(QStringLiteral("email")) != kEmail
            || body.toMap().value(QStringLiteral("password")) != m_password)
            return refusal("Invalid email address or password", 401);
        if (loginReply)
            return *loginReply;
        // Passing both values to one arg call fills both places in a single pass, so a percent
        // sign in the intent could not be taken for the second place.
        return withCookie(ZTFakeResponse::json(
            QStringLiteral(R"({"is_ok": true, "user": {"first_name": "Ann", "intent": "%1"},
                "accounts": [{"name": 12345, "url": "https://%2"}]})")
                .arg(intent, kAddress)
                .toUtf8()));
    }

    ZTFakeResponse issueToken(const ZTFakeRequest &request) const
    {
        if (const auto refused = checked(request, kHost, false))
            return *refused;
        const QVariantMap body = request.json().toMap();
        // The client name and vendor must match to the letter. The answer is 400 and not 401, so a
        // wrong client name fails in another way than an intent that was revoked.
        if (sortedKeys(body)
                != QStringList {QStringLiteral("client_name"), QStringLiteral("client_vendor"),
                    QStringLiteral("intent")}
            || body.value(QStringLiteral("client_name")) != QLatin1String("Vek")
            || body.value(QStringLiteral("client_vendor")) != QLatin1String("Orvandell Software"))
            return refusal("Invalid client", 400);
        // Setting a new intent in a test makes the one the integration kept fail here, which
        // forces it back to the cloud login.
        if (body.value(QStringLiteral("intent")) != intent)
            return refusal("Invalid intent", 401);
        if (tokenReply)
            return *tokenReply;
        return withCookie(ZTFakeResponse::json(
            QStringLiteral(R"({"is_ok": true, "token": "%1"})").arg(token).toUtf8()));
    }

    // Checks the form of a record more than its content: the task must be 71, but a job type of
    // any number passes. Tests that care about the values read the request body themselves.
    ZTFakeResponse record(const ZTFakeRequest &request) const
    {
        if (const auto refused = checked(request, kHost, true))
            return *refused;
        const QVariantMap body = request.json().toMap();
        const auto isNumber = [&](const char *key) {
            const QVariant value = body.value(QLatin1String(key));
            // A number in JSON arrives as one of these two types. The text "71" would also convert
            // to 71 below, so without this check a quoted id would pass.
            return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Double;
        };
        // Hours may have any number of digits, minutes must be 00 to 59: "1000:09" passes, "1:75"
        // does not.
        static const QRegularExpression hours(QStringLiteral("^[0-9]+:[0-5][0-9]$"));
        // Looks at the shape only, so 2017-19-39 would pass. The leading 20 still turns away a
        // Buddhist year, as 2017 would then be written 2560.
        static const QRegularExpression date(QStringLiteral("^20[0-9]{2}-[01][0-9]-[0-3][0-9]$"));
        if (sortedKeys(body)
                != QStringList {QStringLiteral("job_type_id"), QStringLiteral("record_date"),
                    QStringLiteral("task_id"), QStringLiteral("value")}
            || !isNumber("task_id") || !isNumber("job_type_id")
            || body.value(QStringLiteral("task_id")).toLongLong() != 71
            || !hours.match(body.value(QStringLiteral("value")).toString()).hasMatch()
            || !date.match(body.value(QStringLiteral("record_date")).toString()).hasMatch())
            return ZTFakeResponse::json(
                R"({"type": "ValidationErrors", "message": "Validation failed"})", 400);
        return recorded;
    }

    QString m_password;
};

// A password a person can type with any keyboard layout.
const QString kTypedPassword = QStringLiteral("p&ss word");

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("ActiveCollab 5"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kAddress + QStringLiteral(" (SSL on), e-mail: ")
        + kEmail + QStringLiteral(", password: ") + kTypedPassword,
    .install =
        [](ZTFakeServer &server) {
            // Static, because the handlers keep pointing to the fake after this function has
            // returned. Installing again destroys the former fake and builds a new one for the new
            // server.
            static std::optional<FakeActiveCollab5> activeCollab;
            // One server plays both the account and the cloud login here, so a request sent to the
            // wrong one of the two hosts is caught by its Host header.
            activeCollab.emplace(server, server, kTypedPassword);
        },
    .otherHosts = {ZTActiveCollab5Integration::cloudLoginHost}})

ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("ActiveCollab 5"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTActiveCollab5Integration>();
            // Must use the typed password, since the fake installed above accepts no other.
            fixture.fillIn(*account, kAddress, kEmail, kTypedPassword);
            account->setSSLEnabled(true);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website & Shop"), QStringLiteral("Design"),
        QStringLiteral("Consulting")},
    .method = QStringLiteral("POST"),
    .requestPath = kRecordsPath,
    .rule = QStringLiteral("Taken when the reply has \"single\", whatever its value and the "
                           "status; without it an error status is refused, another 2xx "
                           "uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("ActiveCollab5/time-record.json")),
    .confirmationWithExtras = ZTFakeResponse::json(R"({"single": {"id": 1}, "message": "Saved"})"),
    .refusals = {{ZTFakeResponse::json(R"({"type": "Error", "message": "Task is completed"})", 400),
        QStringLiteral("Task is completed")}},
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::json(R"({"single": null})"),
    .sentAmount = ZTPostingFakes::amountIn({QStringLiteral("value")})})

namespace {

// Joins an account to its fake. The base class brings the account's server, whose scheme a test
// can choose; the cloud login has a server of its own, which makes sign-ins easy to count apart
// from data requests.
class ZTActiveCollab5Test : public ZTServiceTestCase {
protected:
    explicit ZTActiveCollab5Test(Scheme scheme = Scheme::https)
        : ZTServiceTestCase(scheme)
    {
        // This body runs after the members below are built, so the fake has already put its
        // handlers on both servers.
        server.route(kHost);
        cloud.route(kCloudHost);
        fillIn(*account, kAddress, kEmail, kPassword);
        // The address holds no scheme, so this setting has to agree with the scheme the account's
        // server was made with.
        account->setSSLEnabled(scheme == Scheme::https);
    }

    // A job type of task 71 of project 7, or with fewer ids a task or a project.
    ZTIntegrationProjectPtr node(quint64 seconds, const std::optional<QString> &text = std::nullopt,
        const std::optional<QString> &taskID = QStringLiteral("71"),
        const std::optional<QString> &jobTypeID = QStringLiteral("3"))
    {
        // The default ids fit the fake: project 7 is in kRecordsPath, and record() takes task 71.
        // Passing nullopt for the last id gives a task, and for the last two a project, neither of
        // which can take time.
        auto node = trackedNode(
            account, QStringLiteral("Consulting"), QStringLiteral("7"), taskID, seconds, text);
        node->setAdditionalID(jobTypeID);
        return node;
    }

    // Counts every login request received so far, refused ones included. Where a test has signed
    // in before, it must compare the count with an earlier one.
    qsizetype logins() const { return cloud.requests(QStringLiteral("POST"), kLoginPath).size(); }
    qsizetype tokenRequests() const
    {
        return server.requests(QStringLiteral("POST"), kTokenPath).size();
    }

    // Reads the keychain itself and not the account's memory, so it shows what would survive a
    // restart. The result is empty when nothing is stored under that name.
    std::optional<QString> keychainItem(const ZTIntegration &integration, const QString &item) const
    {
        return ZTKeychainAccess::sharedAccess().read(integration.integrationID(), item).password;
    }

    // Stands for a restart: the new object knows only the record and what the keychain holds for
    // the same id. The result is null when the dictionary gives no ActiveCollab 5 account, so
    // callers check it before use.
    std::shared_ptr<ZTActiveCollab5Integration> rebuilt(const QVariantMap &stored) const
    {
        return std::dynamic_pointer_cast<ZTActiveCollab5Integration>(
            ZTIntegration::integrationWithDictionary(stored));
    }

    QVariantMap postedRecord() const
    {
        return onlyRequest(QStringLiteral("POST"), kRecordsPath).json().toMap();
    }

    // The cloud login is always reached over https.
    ZTFakeServer cloud {Scheme::https};
    // Must stay below cloud: members are built in the order they are declared and destroyed in
    // reverse, so the fake finds its server ready and is gone before that server is.
    FakeActiveCollab5 fake {server, cloud};
    std::shared_ptr<ZTActiveCollab5Integration> account =
        ZTIntegration::create<ZTActiveCollab5Integration>();
};

// Runs its tests once with the account on http and once on https. The scheme changes the account's
// server and its SSL setting, while the login stays on https in both runs.
class ZTActiveCollab5SchemeTest : public ZTActiveCollab5Test,
                                  public ::testing::WithParamInterface<Scheme> {
protected:
    ZTActiveCollab5SchemeTest()
        : ZTActiveCollab5Test(GetParam())
    {
    }
};

INSTANTIATE_TEST_SUITE_P(
    Schemes, ZTActiveCollab5SchemeTest, ::testing::Values(Scheme::http, Scheme::https));

} // namespace

TEST_P(ZTActiveCollab5SchemeTest, SignsInAndLoadsOpenProjectsAndTasksWithEveryJobType)
{
    // Must come before the load: the messages about skipped projects and tasks are looked for in
    // the log below, and the search for secrets then covers the debug output too.
    ZTDebugLog::setEnabled(true);
    const auto projects = account->loadRemoteProjects();
    // The brackets hold the project id, then the task id after the slash and the job type id after
    // the #. Both job types appear under both tasks, as the service lists them for the account and
    // not for a task.
    EXPECT_EQ(treeWithAdditionalIDs(projects),
        (QStringList {QStringLiteral("Website & Shop [7]"), QStringLiteral("  Design [7/71]"),
            QStringLiteral("    General [7/71#1]"), QStringLiteral("    Consulting [7/71#3]"),
            QStringLiteral("  Build [7/72]"), QStringLiteral("    General [7/72#1]"),
            QStringLiteral("    Consulting [7/72#3]")}));
    const auto design = projects.first()->subprojects().first();
    const auto build = projects.first()->subprojects().last();
    // Both tasks offer the same General job type. One node used under both would mix up the time
    // tracked for each, so every task needs nodes of its own.
    EXPECT_NE(design->subprojects().first(), build->subprojects().first()) << "no shared leaves";
    EXPECT_EQ(build->subprojects().last()->integration(), account);

    // The login, then the account's own API with the token it issued; completed
    // and trashed projects are not asked for their tasks.
    ASSERT_EQ(logins(), 1);
    QStringList paths;
    // HEAD requests are left out because the list below is about the order of sign-in and data
    // requests.
    for (const ZTFakeRequest &request : server.requests()) {
        if (request.method != QLatin1String("HEAD"))
            paths.append(request.method + u' ' + request.target);
    }
    // The list fixes the order as well as the set. Project 8 is asked for its tasks although it is
    // missing from the tree: it is open, and that nothing in it can be used is known only from the
    // reply.
    EXPECT_EQ(paths,
        (QStringList {QStringLiteral("POST ") + kTokenPath, QStringLiteral("GET ") + kJobTypesPath,
            QStringLiteral("GET ") + kProjectsPath,
            QStringLiteral("GET ") + kBase + QStringLiteral("projects/7/tasks"),
            QStringLiteral("GET ") + kBase + QStringLiteral("projects/8/tasks")}));
    EXPECT_EQ(server.requests(QStringLiteral("POST"), kTokenPath)
                  .first()
                  .json()
                  .toMap()
                  .value(QStringLiteral("intent")),
        fake.intent);
    // Each reply set a cookie; none went back.
    EXPECT_FALSE(account->cookieJar()->allCookies().isEmpty());
    const QString log = ZTLogFileText();
    EXPECT_TRUE(
        log.contains(QLatin1String("Skipping project Archive as it's completed or trashed.")));
    EXPECT_TRUE(
        log.contains(QLatin1String("Skipping project Only finished tasks as there are no tasks.")));
    EXPECT_TRUE(
        log.contains(QLatin1String("Skipping task Launched as it's completed or trashed.")));
    // The search is for the plain text of each secret, after a full sign-in and load with debug
    // output on.
    for (const QString &secret : {fake.token, fake.intent, kPassword})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
}

TEST_P(ZTActiveCollab5SchemeTest, PostsATimeRecordOfNumbersHoursAndMinutesAndTheDay)
{
    // The zone must be set before the time below is built, as that time is a local one. At 00:30
    // in Berlin it is 23:30 UTC on the day before, so a date taken from UTC would read 2017-03-08.
    const ZTTestTimeZone berlin("Europe/Berlin");
    // Just after midnight in Berlin, still the 8th in UTC.
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 9), QTime(0, 30)));
    // 5400 seconds are 90 minutes and must be sent as "1:30".
    account->postTime(*node(5400, QStringLiteral("Call & review")));
    // Fetched before the loop below posts again; its body is what the later ones are compared
    // with.
    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"), kRecordsPath);
    EXPECT_EQ(request.header(kTokenHeader), fake.token);
    const QVariantMap record = request.json().toMap();
    EXPECT_EQ(record,
        (QVariantMap {{QStringLiteral("task_id"), qint64(71)},
            {QStringLiteral("value"), QStringLiteral("1:30")},
            {QStringLiteral("job_type_id"), qint64(3)},
            {QStringLiteral("record_date"), QStringLiteral("2017-03-09")}}));
    // Comparing variants can convert between types, so the equality above does not prove that the
    // id was sent as a number. This looks at the type itself.
    EXPECT_EQ(record.value(QStringLiteral("task_id")).typeId(), QMetaType::LongLong)
        << "a JSON number";

    // The entry's text is never sent: any text gives the same body.
    for (const std::optional<QString> &text :
        {std::optional<QString>(), std::optional(QString()), std::optional(QString(5000, u'x'))}) {
        // The three texts are none, an empty one and one of 5000 characters. The clock stands
        // still, so the date cannot make the bodies differ.
        account->postTime(*node(5400, text));
        EXPECT_EQ(server.lastRequest().body, request.body);
    }
}

TEST_F(ZTActiveCollab5Test, HoursAndMinutesAndTheDayWhateverTheUsersLocale)
{
    const ZTTestTimeZone utc("UTC");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 11, 9), QTime(8, 0)));
    // Seconds are cut off and not rounded: 3599 is 59 minutes and 59 seconds and gives "0:59";
    // 45296 is 12 hours, 34 minutes and 56 seconds and gives "12:34". Hours run on past 24, and
    // 1000 hours must come without a thousands separator.
    const std::pair<quint64, const char *> cases[] = {{0, "0:00"}, {59, "0:00"}, {60, "0:01"},
        {3599, "0:59"}, {3600, "1:00"}, {45296, "12:34"}, {25 * 3600 + 61, "25:01"},
        {1000 * 3600 + 9 * 60, "1000:09"}};
    const auto postAll = [&](const char *locale) {
        for (const auto &[seconds, value] : cases) {
            account->postTime(*node(seconds));
            const QVariantMap record = server.lastRequest().json().toMap();
            EXPECT_EQ(record.value(QStringLiteral("value")), QLatin1String(value))
                << locale << ' ' << seconds;
            EXPECT_EQ(record.value(QStringLiteral("record_date")), QStringLiteral("2017-11-09"))
                << locale;
        }
    };
    {
        // The scope ends with its block, so the German settings are gone before the Thai ones
        // begin. German writes 1000 as 1.000 when digits are grouped, which would spoil the last
        // case.
        const ZTGermanLocaleScope german;
        postAll("de_DE");
    }
    {
        // In the Buddhist calendar 2017 is the year 2560. The record must still carry 2017.
        const ZTBuddhistCalendarScope thai;
        postAll("th_TH");
    }
}

TEST_F(ZTActiveCollab5Test, OnlyAJobTypeOfATaskTakesTime)
{
    // In order: a project, a task without a job type, a job type id that is no number, and a task
    // id with more than digits in it. The last two have every id they need, so it is the form of
    // the id that must stop them.
    const std::pair<std::optional<QString>, std::optional<QString>> nodes[] = {
        {std::nullopt, std::nullopt}, {QStringLiteral("71"), std::nullopt},
        {QStringLiteral("71"), QStringLiteral("consulting")},
        {QStringLiteral("7?user=1"), QStringLiteral("3")}};
    for (const auto &[task, jobType] : nodes) {
        SCOPED_TRACE(task.value_or(QStringLiteral("-")).toStdString());
        ZTExpectCannotPost(*account, *node(60, {}, task, jobType), server,
            QStringLiteral("Time can only be posted to a job type of a task."));
    }
    // The ids must be checked before the sign-in starts, or a node that can take no time would
    // still cause a login.
    EXPECT_EQ(cloud.requestCount(), 0) << "not even a sign-in";
}

TEST_F(ZTActiveCollab5Test, TheSignInIsKeptInTheKeychainNotInTheRecord)
{
    // The load signs in and the post after it must use the same token, which is why both counts
    // below are 1.
    account->loadRemoteProjects();
    account->postTime(*node(60));
    EXPECT_EQ(logins(), 1);
    EXPECT_EQ(tokenRequests(), 1);
    EXPECT_EQ(keychainItem(*account, ZTActiveCollabAPITokenKey), fake.token);
    EXPECT_EQ(keychainItem(*account, ZTActiveCollabIntentKey), fake.intent);
    const QVariantMap stored = account->prepareForSaving();
    EXPECT_FALSE(stored.contains(ZTActiveCollabAPITokenKey));
    EXPECT_FALSE(stored.contains(ZTActiveCollabIntentKey));

    // A restart: what the keychain holds decides which sign-in steps run again.
    struct Case {
        const char *what;
        bool keepsToken;
        bool keepsIntent;
        qsizetype logins;
        qsizetype tokenRequests;
    };
    // The token alone is enough for data requests. Without it a kept intent saves the login and
    // costs one token request; with neither, both steps run.
    const Case cases[] = {
        {"token and intent", true, true, 0, 0},
        {"the intent alone", false, true, 0, 1},
        {"nothing", false, false, 1, 1},
    };
    for (const Case &c : cases) {
        // Taken before the items are removed, so that nothing done while saving can put them back
        // before the restart.
        const QVariantMap again = account->prepareForSaving();
        if (!c.keepsToken)
            ZTKeychainAccess::sharedAccess().removePassword(
                account->integrationID(), ZTActiveCollabAPITokenKey);
        if (!c.keepsIntent)
            ZTKeychainAccess::sharedAccess().removePassword(
                account->integrationID(), ZTActiveCollabIntentKey);
        const auto restarted = rebuilt(again);
        ASSERT_TRUE(restarted);
        // The server keeps the requests of earlier cases, so each case counts only what it adds.
        const qsizetype loginsBefore = logins();
        const qsizetype tokensBefore = tokenRequests();
        EXPECT_EQ(restarted->loadRemoteProjects().size(), 1) << c.what;
        EXPECT_EQ(logins() - loginsBefore, c.logins) << c.what;
        EXPECT_EQ(tokenRequests() - tokensBefore, c.tokenRequests) << c.what;
        // Both items must be back after every case, not just for the user's sake: the next case
        // starts from a full keychain and removes what it needs gone.
        EXPECT_EQ(keychainItem(*restarted, ZTActiveCollabAPITokenKey), fake.token) << c.what;
        EXPECT_EQ(keychainItem(*restarted, ZTActiveCollabIntentKey), fake.intent) << c.what;
    }
}

TEST_F(ZTActiveCollab5Test, LegacyRecordKeysMoveToTheKeychainOnce)
{
    struct Case {
        const char *what;
        QVariant recordToken;
        QVariant recordIntent;
        std::optional<QString> keychainToken;
        // What the account holds after the move, and whether it signs in again.
        std::optional<QString> token;
        std::optional<QString> intent;
        qsizetype logins;
    };
    // In the second case the keychain's token must win over the one in the record: sending "old"
    // would be answered with 401 and lead to a login, and the case expects none. A token that is
    // no text and an empty intent count as missing, so those two cases sign in once.
    const Case cases[] = {
        {"both in the record", fake.token, fake.intent, std::nullopt, fake.token, fake.intent, 0},
        {"a newer token already moved", QStringLiteral("old"), fake.intent, fake.token, fake.token,
            fake.intent, 0},
        {"a token that is no text", qint64(42), QVariant(), std::nullopt, fake.token, fake.intent,
            1},
        {"an empty intent", QVariant(), QString(), std::nullopt, fake.token, fake.intent, 1},
    };
    for (const Case &c : cases) {
        // An account of its own, its password in the keychain.
        QVariantMap stored =
            newAccount<ZTActiveCollab5Integration>(kAddress, kEmail, kPassword)->prepareForSaving();
        // An invalid variant means the key is left out of the record, which is not the same as the
        // empty text of the last case.
        if (c.recordToken.isValid())
            stored.insert(ZTActiveCollabAPITokenKey, c.recordToken);
        if (c.recordIntent.isValid())
            stored.insert(ZTActiveCollabIntentKey, c.recordIntent);
        // The keychain files items under this id, so the newer token has to be stored under it
        // before the account is rebuilt, or the move would not find it.
        const QString uid = stored.value(ZTIntegrationUIDDefaultsKey).toString();
        if (c.keychainToken) {
            ASSERT_TRUE(ZTStored(ZTKeychainAccess::sharedAccess().store(
                *c.keychainToken, uid, ZTActiveCollabAPITokenKey)))
                << c.what;
        }
        const auto moved = rebuilt(stored);
        ASSERT_TRUE(moved) << c.what;
        // The keys must be gone from what is saved even before the first request, as a user may
        // quit without loading anything.
        const QVariantMap written = moved->prepareForSaving();
        EXPECT_FALSE(written.contains(ZTActiveCollabAPITokenKey)) << c.what;
        EXPECT_FALSE(written.contains(ZTActiveCollabIntentKey)) << c.what;
        const qsizetype before = logins();
        EXPECT_EQ(moved->loadRemoteProjects().size(), 1) << c.what;
        EXPECT_EQ(logins() - before, c.logins) << c.what;
        EXPECT_EQ(keychainItem(*moved, ZTActiveCollabAPITokenKey), c.token) << c.what;
        EXPECT_EQ(keychainItem(*moved, ZTActiveCollabIntentKey), c.intent) << c.what;
        // Rebuilt once more from what was written: nothing comes back into the record.
        const auto again = rebuilt(written);
        ASSERT_TRUE(again);
        EXPECT_FALSE(again->prepareForSaving().contains(ZTActiveCollabAPITokenKey)) << c.what;
    }
}

TEST_F(ZTActiveCollab5Test, ARefusedTokenOrIntentSignsInAgainAndRepeatsTheRequestOnce)
{
    // Gets a token and an intent that the cases below can then revoke.
    account->loadRemoteProjects();
    struct Case {
        const char *what;
        bool revokesToken;
        bool revokesIntent;
        qsizetype logins;
        qsizetype tokenRequests;
    };
    const Case cases[] = {
        // A refused token takes its intent with it: the next one comes from a new login.
        {"a revoked token", true, false, 1, 1},
        {"a revoked token and intent", true, true, 1, 1},
    };
    // Raised before its first use, so the cases set token-2, then token-3 with intent-3. No value
    // comes twice, and an old one cannot pass by chance.
    int round = 1;
    for (const Case &c : cases) {
        ++round;
        if (c.revokesToken)
            fake.token = QStringLiteral("token-%1").arg(round);
        if (c.revokesIntent)
            fake.intent = QStringLiteral("intent-%1").arg(round);
        const qsizetype loginsBefore = logins();
        const qsizetype tokensBefore = tokenRequests();
        // Job types are the first data request of a load, so this is the request that meets the
        // revoked token and is repeated.
        const qsizetype jobTypesBefore =
            server.requests(QStringLiteral("GET"), kJobTypesPath).size();
        EXPECT_EQ(account->loadRemoteProjects().size(), 1) << c.what;
        EXPECT_EQ(logins() - loginsBefore, c.logins) << c.what;
        EXPECT_EQ(tokenRequests() - tokensBefore, c.tokenRequests) << c.what;
        EXPECT_EQ(server.requests(QStringLiteral("GET"), kJobTypesPath).size() - jobTypesBefore, 2)
            << c.what << ": the refused request and its repetition";
        EXPECT_EQ(keychainItem(*account, ZTActiveCollabAPITokenKey), fake.token) << c.what;
        EXPECT_EQ(keychainItem(*account, ZTActiveCollabIntentKey), fake.intent) << c.what;
    }

    // A kept intent the account no longer takes: one more login, no second try.
    QVariantMap stored = account->prepareForSaving();
    // Leaves the intent from the last case as the only thing to start from. With the next line
    // that intent is out of date, so the token request is refused and the restarted account has to
    // go through the login.
    ZTKeychainAccess::sharedAccess().removePassword(
        account->integrationID(), ZTActiveCollabAPITokenKey);
    fake.intent = QStringLiteral("intent-new");
    const auto restarted = rebuilt(stored);
    const qsizetype loginsBefore = logins();
    EXPECT_EQ(restarted->loadRemoteProjects().size(), 1);
    EXPECT_EQ(logins() - loginsBefore, 1);

    // A post whose token was revoked is sent again after the sign-in and taken once.
    fake.token = QStringLiteral("token-for-the-post");
    EXPECT_EQ(ZTThrownFailureReason([&] { restarted->postTime(*node(60)); }), ZTNoError);
    const auto posts = server.requests(QStringLiteral("POST"), kRecordsPath);
    // The first post is turned away by checked() before its record is read, so sending it again
    // cannot book the time twice.
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts.last().header(kTokenHeader), fake.token);
}

TEST_F(ZTActiveCollab5Test, ASecondRefusalIsAnAuthenticationError)
{
    account->loadRemoteProjects();
    // The service takes no token of this account any more, not even a new one.
    fake.listings[QStringLiteral("job-types")] = refusal("Invalid API token", 401);
    const qsizetype loginsBefore = logins();
    const qsizetype jobTypesBefore = server.requests(QStringLiteral("GET"), kJobTypesPath).size();
    // The 401 now comes from the listing and not from the token check, so the new token passes
    // checked() and is refused all the same. The second refusal must end the load instead of
    // starting another round.
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }),
        QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                       "with Edit Account in the account's menu."));
    EXPECT_EQ(logins() - loginsBefore, 1);
    EXPECT_EQ(server.requests(QStringLiteral("GET"), kJobTypesPath).size() - jobTypesBefore, 2);
    // The one request for projects is from the first load; the failed one stops at the job types.
    EXPECT_EQ(server.requests(QStringLiteral("GET"), kProjectsPath).size(), 1);
}

TEST_F(ZTActiveCollab5Test, AFailedSignInSendsNoDataRequest)
{
    struct Case {
        const char *what;
        std::optional<ZTFakeResponse> login;
        std::optional<ZTFakeResponse> token;
        QString password;
        qsizetype tokenRequests;
    };
    const QString authentication =
        QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                       "with Edit Account in the account's menu.");
    // The column of token requests shows how far each case gets: without a usable intent no token
    // is asked for, and with one a single request is made whose reply gives no token. An empty
    // token counts as none.
    const Case cases[] = {
        {"a refused sign-in", std::nullopt, std::nullopt, QStringLiteral("wrong"), 0},
        {"a login reply without intent",
            ZTFakeResponse::json(R"({"is_ok": true, "user": {"first_name": "Ann"}})"), std::nullopt,
            kPassword, 0},
        {"an intent that is no text", ZTFakeResponse::json(R"({"user": {"intent": 7}})"),
            std::nullopt, kPassword, 0},
        {"a bad token reply", std::nullopt, ZTFakeResponse::json(R"({"is_ok": false})"), kPassword,
            1},
        {"an empty token", std::nullopt, ZTFakeResponse::json(R"({"token": ""})"), kPassword, 1},
    };
    for (const Case &c : cases) {
        // Each case needs an account without a token or intent, or something kept from an earlier
        // case would let it skip the step under test.
        const auto fresh = newAccount<ZTActiveCollab5Integration>(kAddress, kEmail, c.password);
        // An empty value here puts the normal reply back, so a reply set for one case does not
        // reach the next.
        fake.loginReply = c.login;
        fake.tokenReply = c.token;
        const qsizetype loginsBefore = logins();
        const qsizetype tokensBefore = tokenRequests();
        EXPECT_EQ(ZTThrownFailureReason([&] { fresh->loadRemoteProjects(); }), authentication)
            << c.what;
        // A refused login is a 401 too, and it must not be treated like an expired token that a
        // new login could replace.
        EXPECT_EQ(logins() - loginsBefore, 1) << c.what << ": never twice";
        EXPECT_EQ(tokenRequests() - tokensBefore, c.tokenRequests) << c.what;
        // A bad reply must leave no token behind, or the next start would use it without signing
        // in.
        EXPECT_FALSE(keychainItem(*fresh, ZTActiveCollabAPITokenKey)) << c.what;
    }
    EXPECT_TRUE(server.requests(QStringLiteral("GET"), kJobTypesPath).isEmpty());
}

TEST_F(ZTActiveCollab5Test, AnotherAddressOrCredentialDropsTheSignInAndItsKeychainItems)
{
    struct Case {
        const char *what;
        QString address;
        QString email;
        QString password;
        QString outcome;
    };
    const QString refused =
        QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                       "with Edit Account in the account's menu.");
    // The cloud login refuses the first two. The third gets further: the e-mail address and
    // password are right and the login gives an intent, but the token request goes to a path under
    // /99 that the fake does not serve, so the outcome is another one.
    const Case cases[] = {
        {"another password", kAddress, kEmail, QStringLiteral("another"), refused},
        {"another e-mail address", kAddress, QStringLiteral("bob@example.com"), kPassword, refused},
        // An account this fake does not hold.
        {"another account number", kHost + QStringLiteral("/99"), kEmail, kPassword,
            ZTNoConnection},
    };
    for (const Case &c : cases) {
        // Goes back to the good credentials after the last case changed them; the load then signs
        // in, so there are items that can be dropped.
        fillIn(*account, kAddress, kEmail, kPassword);
        account->loadRemoteProjects();
        ASSERT_TRUE(keychainItem(*account, ZTActiveCollabAPITokenKey)) << c.what;
        fillIn(*account, c.address, c.email, c.password);
        account->prepareForSaving();
        // The old items must be gone once the changed account is saved, before any request is made
        // with the new values.
        EXPECT_FALSE(keychainItem(*account, ZTActiveCollabAPITokenKey)) << c.what;
        EXPECT_FALSE(keychainItem(*account, ZTActiveCollabIntentKey)) << c.what;
        // Nothing of the old sign-in goes out: the new credentials sign in afresh.
        const qsizetype before = logins();
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.outcome)
            << c.what;
        EXPECT_EQ(logins() - before, 1) << c.what;
    }
}

TEST_F(ZTActiveCollab5Test, FailedLoadsThrowAndReturnNothing)
{
    struct Case {
        const char *what;
        const char *path;
        ZTFakeResponse reply;
        QString outcome;
    };
    // The outcome depends on the kind of reply. Valid JSON of the wrong shape is a generic error,
    // a page or JSON that breaks off counts as no connection, and the service's own message is
    // passed on. One wrong entry fails a whole list, and an empty list of job types is an error
    // because time is posted to a job type.
    const Case cases[] = {
        {"job types as an object", "job-types", ZTFakeResponse::json(R"({"id": 1})"),
            ZTGenericError},
        {"no job types", "job-types", ZTFakeResponse::json("[]"),
            QStringLiteral("Couldn't load any job types.")},
        {"projects with a non-object", "projects", ZTFakeResponse::json(R"([{"id": 7}, 3])"),
            ZTGenericError},
        {"a sign-in page for the projects", "projects",
            ZTFakeResponse::text("<html><body>Sign in</body></html>", "text/html"), ZTNoConnection},
        {"tasks without their list", "projects/7/tasks",
            ZTFakeResponse::json(R"({"task_lists": []})"), ZTGenericError},
        {"tasks as a list", "projects/8/tasks", ZTFakeResponse::json("[]"), ZTGenericError},
        {"the service's explanation", "projects/8/tasks", refusal("Project is being moved", 503),
            QStringLiteral("Project is being moved")},
        {"a cut-off reply", "projects", ZTFakeResponse::json(R"([{"id": 7, "na)"), ZTNoConnection},
        {"an error page", "projects/7/tasks",
            ZTFakeResponse::text("<html>Oops</html>", "text/html", 500), ZTNoConnection},
    };
    const auto kept = fake.listings;
    for (const Case &c : cases) {
        // Starts from the good listings again, so each case has exactly one bad reply.
        fake.listings = kept;
        fake.listings[QLatin1String(c.path)] = c.reply;
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.outcome)
            << c.what;
    }
    // With all listings good again, the failures checked next can come only from the missing
    // reply.
    fake.listings = kept;
    expectFailsWithoutAReply(*account, node(60).get());
}

TEST_F(ZTActiveCollab5Test, ATimeRecordIsTakenWhenTheReplyHoldsIt)
{
    const auto posted = node(3600);
    // What counts is "single" at the top of an object: the same key inside a list confirms
    // nothing. The same explanation is a refusal under 400 but leaves the post unconfirmed under
    // 200, where the service may have kept the time.
    expectPostOutcomes(
        *account, *posted,
        {// Without the record the service may still hold it: never sent blindly again.
            {"no record", ZTFakeResponse::json(R"({"is_ok": true})"), ZTUnconfirmed(kHost)},
            {"a list", ZTFakeResponse::json(R"([{"single": {}}])"), ZTUnconfirmed(kHost)},
            {"a sign-in page", ZTFakeResponse::text("<html>Sign in</html>", "text/html"),
                ZTUnconfirmed(kHost)},
            {"the service's explanation", refusal("Task is completed", 400),
                QStringLiteral("Task is completed")},
            {"an explanation under 200", refusal("Task is completed", 200), ZTUnconfirmed(kHost)},
            {"a server error", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
                ZTGenericError}},
        [&](const ZTFakeResponse &reply) { fake.recorded = reply; }, QStringLiteral("POST"),
        kRecordsPath);
}

TEST_F(ZTActiveCollab5Test, BillingIsStoredWithinItsRangeAndTheFormOffersIt)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.orvandell.vek.activecollab5"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("ActiveCollab 5"));
    EXPECT_EQ(account->usernameLabel(), QStringLiteral("Email"));
    EXPECT_FALSE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    using Form = ZTSetupView::Form;
    EXPECT_EQ(account->setupView()->forms().last(),
        (Form {QStringLiteral("ActiveCollab5"), ZTSetupView::Owner::integration,
            account->settings()}));
    // Asks a new account and not the fixture's, so the value is the one an account has before
    // anything is set.
    EXPECT_EQ(ZTIntegration::create<ZTActiveCollab5Integration>()->setting(
                  ZTActiveCollab5Integration::billing),
        ZTActiveCollabBillingType::notBillable);

    account->setValueForKey(QStringLiteral("billing"), qint64(2));
    QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(stored.value(ZTIntegrationClassDefaultsKey),
        QStringLiteral("Vek.ZTActiveCollab5Integration"));
    EXPECT_EQ(stored.value(ZTActiveCollabBillingTypeKey), qint64(2));
    // The numbers 1 and 3 are read as billable and billed. A missing value and those outside the
    // range, 7 and -1, fall back to not billable, so a damaged record cannot make time billable.
    const std::pair<QVariant, ZTActiveCollabBillingType> cases[] = {
        {QVariant(), ZTActiveCollabBillingType::notBillable},
        {3, ZTActiveCollabBillingType::billed},
        {1, ZTActiveCollabBillingType::billable},
        {7, ZTActiveCollabBillingType::notBillable},
        {-1, ZTActiveCollabBillingType::notBillable},
    };
    for (const auto &[value, billing] : cases) {
        // The 2 saved above has to go first, or the case without a value would read that instead
        // of a missing key.
        stored.remove(ZTActiveCollabBillingTypeKey);
        if (value.isValid())
            stored.insert(ZTActiveCollabBillingTypeKey, value);
        const auto restored = rebuilt(stored);
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->setting(ZTActiveCollab5Integration::billing), billing)
            << value.toString().toStdString();
    }
    // Billing is the account's choice alone: the time record never carries it.
    account->postTime(*node(60));
    // The fake would refuse the record as well, since record() allows no key beyond its four.
    EXPECT_FALSE(postedRecord().contains(QStringLiteral("billable_status")));
}

TEST_F(ZTActiveCollab5Test, ALoadAndAPostAtOnceSignInOnce)
{
    // The load and the post both need a token while the account has none. Whichever comes second
    // must use the sign-in of the first, or the counts below would be 2.
    expectLoadAndPostAtOnce(*account, *node(60));
    EXPECT_EQ(logins(), 1);
    EXPECT_EQ(tokenRequests(), 1);
}

TEST_F(ZTActiveCollab5Test, ARoadFromANewAccountToPostedTime)
{
    const ZTTestTimeZone utc("UTC");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 9), QTime(14, 5, 9)));
    // The names lead through the loaded tree from the project to the task and its job type. The
    // 9000 seconds are two and a half hours, sent as "2:30".
    ASSERT_TRUE(postAlongTheRoad(account,
        {QStringLiteral("Website & Shop"), QStringLiteral("Design"), QStringLiteral("Consulting")},
        2 * 3600 + 30 * 60, QStringLiteral("Checkout & payment"), kPassword));
    EXPECT_EQ(postedRecord(),
        (QVariantMap {{QStringLiteral("task_id"), qint64(71)},
            {QStringLiteral("value"), QStringLiteral("2:30")},
            {QStringLiteral("job_type_id"), qint64(3)},
            {QStringLiteral("record_date"), QStringLiteral("2017-03-09")}}));
    const QString log = ZTLogFileText();
    EXPECT_FALSE(log.contains(fake.token));
    EXPECT_FALSE(log.contains(fake.intent));
}

// Once a tree has been loaded, a later load that fails must change nothing in it: neither the
// nodes of the project that did load nor the time tracked on them may be lost.
TEST_F(ZTActiveCollab5Test, AFailedSynchronizationKeepsTheTreeAndItsTime)
{
    // Project 7 loads well each time; the tasks of project 8 spoil the whole load.
    expectFailedSynchronizationsKeepTheTree(account,
        {QStringLiteral("Website & Shop"), QStringLiteral("Design"), QStringLiteral("Consulting")},
        {{"tasks without their list", ZTFakeResponse::json(R"({"task_lists": []})"),
             ZTGenericError},
            {"the service's explanation", refusal("Project is being moved", 503),
                QStringLiteral("Project is being moved")},
            {"a token refused after a new sign-in too", refusal("Invalid API token", 401),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
            {"a sign-in page", ZTFakeResponse::text("<html>Sign in</html>", "text/html"),
                ZTNoConnection}},
        [&](const ZTFakeResponse &reply) {
            // Only this one reply is replaced. For the 401 case the fake still accepts the token
            // itself, so the refusal returns after the new sign-in and ends as an authentication
            // error.
            fake.listings[QStringLiteral("projects/8/tasks")] = reply;
        });
}

} // namespace ZTActiveCollab5IntegrationTestFile
} // namespace
