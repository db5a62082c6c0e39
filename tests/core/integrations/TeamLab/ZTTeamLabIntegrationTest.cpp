/*
 * Runs a TeamLab account against an in-process fake portal and checks its sign-in, its listing of
 * tasks and the time records it posts. Each operation signs in anew and gets a fresh token, which
 * the fake then demands on the requests that follow. A load continues with the task list, and a
 * post first asks for the signed-in person's id and then sends the record. Tests swap the fake's
 * public replies between calls to provoke failures and check that stored projects and tracked time
 * are kept. The fake is also registered for use outside these tests.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/address_based/TeamLab/ZTTeamLabIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTGermanLocale.h"
#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestPrinters.h"
#include "support/ZTTestTimeZone.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTDownloadCenter.h"
#include "ztcore/ZTLog.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <mutex>

namespace {
namespace ZTTeamLabIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("teamlab.example.com");
const QString kEmail = QStringLiteral("anna@example.com");
// Each of these signs has a meaning in a form body. Sent unescaped, the ampersand would end the
// value, and the plus would be read as a space.
const QString kPassword = QStringLiteral("p&ss=w+rd%\u00e9");
// Has to equal the id in the person fixture, because the fake compares it with the "personid" of
// each posted record.
const QString kPersonID = QStringLiteral("a1b2c3d4-0000-4e5f-9a00-123456789abc");

// The portal as the account uses it: a form sign-in with the account's e-mail and
// password hands out a new token each time; every later request carries that token,
// bare and alone, as its Authorization; GETs ask for gzip and get it; a time record is
// JSON for the signed-in person.
class FakeTeamLab {
public:
    // The handlers hold this object's address and read its public replies when a request arrives.
    // It must therefore outlive their use, and a test may replace a reply at any time between
    // calls.
    explicit FakeTeamLab(ZTFakeServer &server)
    {
        server.on(QStringLiteral("POST"), QStringLiteral("/api/1.0/authentication.json"),
            [this](const ZTFakeRequest &request) {
                // The content type is compared whole, so an added charset would be refused like a
                // wrong password.
                if (request.header(QStringLiteral("Content-Type"))
                        != QLatin1String("application/x-www-form-urlencoded")
                    || request.formValue(QStringLiteral("userName")) != kEmail
                    || request.formValue(QStringLiteral("password")) != kPassword)
                    return ZTFakeResponse::json(
                        R"({"error":{"message":"Invalid username or password."}})", 401);
                // Looked at only after the credentials have passed. A canned reply issues no
                // token, so the one from an earlier sign-in stays valid.
                if (signIn)
                    return *signIn;
                // Issuing a token and checking one happen in different handlers, so both take the
                // lock.
                const std::lock_guard lock(m_mutex);
                // The first token is "tok1&+/=". Its special signs show whether the account alters
                // a token on its way into the header, and a new token makes the previous one
                // invalid.
                m_token = QStringLiteral("tok%1&+/=").arg(++m_tokens);
                return ZTFakeResponse::json(R"({"response":{"token":")" + m_token.toUtf8()
                        + R"(","expires":"2030-01-01"}})",
                    201);
            });
        server.on(QStringLiteral("GET"), QStringLiteral("/api/1.0/project/task/@self.json"),
            [this](const ZTFakeRequest &request) { return isGet(request) ? tasks : refusal(); });
        server.on(QStringLiteral("GET"), QStringLiteral("/api/1.0/people/@self.json"),
            [this](const ZTFakeRequest &request) { return isGet(request) ? person : refusal(); });
        // Just these two tasks have an address for time records; they are the ones the tests post
        // to.
        for (const QString &task : {QStringLiteral("501"), QStringLiteral("506")})
            server.on(QStringLiteral("POST"),
                QStringLiteral("/api/1.0/project/task/%1/time.json").arg(task),
                [this](const ZTFakeRequest &request) {
                    const QVariantMap record = request.json().toMap();
                    // The keys of the map come out sorted, so the expected names must be listed
                    // alphabetically. A missing or an additional key refuses the record.
                    if (!authorized(request)
                        || request.header(QStringLiteral("Content-Type"))
                            != QLatin1String("application/json")
                        || record.value(QStringLiteral("personid")) != kPersonID
                        || record.keys()
                            != QStringList {QStringLiteral("date"), QStringLiteral("hours"),
                                QStringLiteral("note"), QStringLiteral("personid"),
                                QStringLiteral("projectid")})
                        return refusal();
                    return added;
                });
    }

    ZTFakeResponse tasks = ZTFakeResponse::fixture(QStringLiteral("TeamLab/tasks.json"));
    ZTFakeResponse person = ZTFakeResponse::fixture(QStringLiteral("TeamLab/person.json"));
    ZTFakeResponse added = ZTFakeResponse::fixture(QStringLiteral("TeamLab/time.json"), 201);
    // Stands in for the usual token reply as long as it has a value; resetting it brings the
    // normal sign-in back.
    std::optional<ZTFakeResponse> signIn;

private:
    static ZTFakeResponse refusal()
    {
        return ZTFakeResponse::json(R"({"error":{"message":"Access denied."}})", 401);
    }

    // The comparison with a list of one demands a single Authorization header that holds the token
    // without a scheme word before it. The check for an empty token refuses requests made before
    // any sign-in.
    bool authorized(const ZTFakeRequest &request) const
    {
        const std::lock_guard lock(m_mutex);
        return !m_token.isEmpty()
            && request.headerValues(QStringLiteral("Authorization")) == QList<QString> {m_token};
    }

    // Reads must also announce the accepted encodings in exactly this form, or they are refused as
    // if unauthorized.
    bool isGet(const ZTFakeRequest &request) const
    {
        return authorized(request)
            && request.header(QStringLiteral("Accept-Encoding")) == QLatin1String("gzip, deflate");
    }

    // Mutable because authorized() is const and still has to lock it.
    mutable std::mutex m_mutex;
    int m_tokens = 0;
    QString m_token;
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("TeamLab"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kHost + QStringLiteral(", e-mail: ") + kEmail
        + QStringLiteral(", password: ") + kPassword,
    .install = [](ZTFakeServer &server) {
        // Static, so that the handlers still find the object after this function has returned. The
        // mutex makes the class impossible to copy or move, so it is built in place.
        static std::optional<FakeTeamLab> teamLab;
        teamLab.emplace(server);
    }})

namespace {

// Each task carries its project's id and its own. Neither level is sorted by name: Website
// precedes Mobile & Apps, and Header precedes Footer.
const QStringList kTree {QStringLiteral("Website [1234]"), QStringLiteral("  Header [1234/501]"),
    QStringLiteral("  Footer [1234/503]"), QStringLiteral("Mobile & Apps [77]"),
    QStringLiteral("  Store listing [77/502]"), QStringLiteral("  Survey \u00e9 [77/506]")};

// Provides the fake portal and an account with the credentials it expects. The scheme is left at
// the base class's default, as the account has no choice of its own there.
class ZTTeamLabTest : public ZTServiceTestCase {
protected:
    ZTTeamLabTest() { server.route(kHost); }

    // Builds a node with tracked time under project 1234. Passing no task id gives a node that
    // stands for the project itself, which cannot take time.
    ZTIntegrationProjectPtr task(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &taskID = QStringLiteral("501"))
    {
        return trackedNode(
            account, QStringLiteral("Header"), QStringLiteral("1234"), taskID, seconds, text);
    }

    QVariantMap posted() const { return server.lastRequest().json().toMap(); }

    FakeTeamLab teamLab {server};
    std::shared_ptr<ZTTeamLabIntegration> account =
        newAccount<ZTTeamLabIntegration>(kHost, kEmail, kPassword);
};

} // namespace

TEST_F(ZTTeamLabTest, SignsInThenGroupsTheUsersTasksUnderTheirProjects)
{
    ZTDebugLog::setEnabled(true);
    // Turned off deliberately: the load has to work all the same, because the account keeps to
    // HTTPS whatever this switch says.
    account->setSSLEnabled(false);
    const auto projects = account->loadRemoteProjects();
    // Tasks without an owner's id and title, or without their own title, are left out,
    // and so is a project left without tasks.
    EXPECT_EQ(tree(projects), kTree);
    for (const auto &project : projects)
        for (const auto &child : project->subprojects()) {
            EXPECT_EQ(child->integration(), account);
            EXPECT_EQ(child->parentProject(), project);
        }

    const QList<ZTFakeRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    // The sign-in goes out before there is a token, so it must carry no Authorization at all.
    EXPECT_EQ(requests.at(0).header(QStringLiteral("Authorization")), std::nullopt);
    // The listing came packed, and was read all the same.
    ASSERT_TRUE(account->downloadCenter()->lastResponse());
    // The listing is the last request of a load, so its response is the one remembered here.
    EXPECT_EQ(account->downloadCenter()->lastResponse()->header(QStringLiteral("Content-Encoding")),
        QStringLiteral("gzip"));
    EXPECT_TRUE(ZTLogFileText().contains(QLatin1String("Missing project name or ID in")));
    // A new fake starts counting at one, so this is the token that this load received. Neither it
    // nor the password may reach the log.
    EXPECT_FALSE(ZTLogFileText().contains(QLatin1String("tok1&+/=")));
    EXPECT_FALSE(ZTLogFileText().contains(kPassword));
}

TEST_F(ZTTeamLabTest, EachOperationSignsInAndMakesItsOwnRequests)
{
    struct Case {
        const char *what;
        std::function<void()> run;
        QStringList paths;
    };
    const QString signIn = QStringLiteral("POST /api/1.0/authentication.json");
    const Case cases[] = {
        {"a load", [&] { account->loadRemoteProjects(); },
            {signIn, QStringLiteral("GET /api/1.0/project/task/@self.json")}},
        {"a post", [&] { account->postTime(*task(60, QString())); },
            {signIn, QStringLiteral("GET /api/1.0/people/@self.json"),
                QStringLiteral("POST /api/1.0/project/task/501/time.json")}},
    };
    for (const Case &c : cases) {
        // Requests accumulate over the cases, so each case looks only at those made after this
        // point.
        const qsizetype before = server.requestCount();
        // The outcome is ignored on purpose, as this test is about which requests are made and in
        // what order.
        ZTThrownFailureReason(c.run);
        QStringList paths;
        for (const ZTFakeRequest &request : server.requests().mid(before))
            paths.append(request.method + QLatin1Char(' ') + request.path);
        EXPECT_EQ(paths, c.paths) << c.what;
    }
    // A node without a task id is refused with this text.
    ZTExpectCannotPost(*account, *task(60, QString(), std::nullopt), server,
        QStringLiteral("Time can only be posted to a task."));
}

TEST_F(ZTTeamLabTest, PostsATimeRecordWithTheTokenAloneInWireFormat)
{
    // Without the locale the test would run under another one and prove nothing about decimal
    // commas, so it stops here.
    ASSERT_TRUE(ZTMakeGermanLocaleAvailable());
    // Auckland is 13 hours ahead of UTC in early March, so 22:05 on March 3 is already 11:05 on
    // March 4 there. The record must bear the local date, 2017-03-04.
    const ZTTestTimeZone auckland("Pacific/Auckland");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(22, 5, 9), QTimeZone("UTC")));
    {
        const ZTGermanLocaleScope german;
        // 5400 seconds give 1.5 hours in the record, while the placeholder in the note turns into
        // the clock form 01:30:00.
        account->postTime(*task(5400, QStringLiteral("Fixed <login> & %@ \u00fc")));
    }

    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/api/1.0/project/task/501/time.json"));
    EXPECT_EQ(request.headerValues(QStringLiteral("Authorization")),
        QList<QString> {QStringLiteral("tok1&+/=")});
    // The raw body is searched because it shows how the numbers were written: without quotes and
    // with a decimal point despite the German locale.
    EXPECT_TRUE(request.body.contains("\"projectid\":1234")) << request.body.toStdString();
    EXPECT_TRUE(request.body.contains("\"hours\":1.5")) << request.body.toStdString();
    EXPECT_EQ(request.json(),
        QVariant(QVariantMap {
            {QStringLiteral("note"), QStringLiteral("Fixed <login> & 01:30:00 \u00fc")},
            {QStringLiteral("date"), QStringLiteral("2017-03-04")},
            {QStringLiteral("personid"), kPersonID}, {QStringLiteral("hours"), 1.5},
            {QStringLiteral("projectid"), 1234}}));
}

TEST_F(ZTTeamLabTest, TheFieldsOfARun)
{
    struct Case {
        quint64 seconds;
        std::optional<QString> text;
        QByteArray hours;
        QString note;
    };
    // A missing text becomes an empty note. For 30 seconds, 30 / 3600 is sent with its full
    // precision, and each placeholder in the text is replaced. A percent sign that is not part of
    // a placeholder stays as it is.
    const Case cases[] = {
        {5400, std::nullopt, "\"hours\":1.5", QString()},
        {30, QStringLiteral("%@ and %@"), "\"hours\":0.008333333333333333",
            QStringLiteral("00:00:30 and 00:00:30")},
        {0, QStringLiteral("<&>%+\u00e9"), "\"hours\":0", QStringLiteral("<&>%+\u00e9")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(
            ZTThrownFailureReason([&] { account->postTime(*task(c.seconds, c.text)); }), ZTNoError)
            << c.seconds;
        // Compared as text, since the digits that were sent are the point here.
        EXPECT_TRUE(server.lastRequest().body.contains(c.hours))
            << server.lastRequest().body.toStdString();
        EXPECT_EQ(posted().value(QStringLiteral("note")), c.note) << c.seconds;
    }
}

TEST_F(ZTTeamLabTest, AnyJSONObjectWithASuccessStatusTakesTheRecord)
{
    // A reply that is not a JSON object leaves the outcome open under a success status. An error
    // status refuses the record even if the body looks like a confirmation, and shows the
    // service's message where there is one.
    const QList<ZTReplyCase> cases = {
        // The portal may hold a record it did not answer for.
        {"a success that is not JSON", ZTFakeResponse::text("OK"), ZTUnconfirmed(kHost)},
        {"an empty success", ZTFakeResponse::text("", "application/json", 201),
            ZTUnconfirmed(kHost)},
        {"refused", ZTFakeResponse::fixture(QStringLiteral("TeamLab/time.json"), 400),
            ZTGenericError},
        {"an error status with the service's text",
            ZTFakeResponse::json(R"({"error":{"message":"Task is closed."}})", 400),
            QStringLiteral("Task is closed.")},
    };
    // One node is used for all cases, so that the check after them can tell that no failure took
    // any of its time.
    const auto node = task(5400, QStringLiteral("Review"));
    expectPostOutcomes(
        *account, *node, cases, [&](const ZTFakeResponse &reply) { teamLab.added = reply; },
        QStringLiteral("POST"), QStringLiteral("/api/1.0/project/task/501/time.json"));
    EXPECT_EQ(node->time(), 5400u);

    // A person without an id leaves nothing to fill "personid" with, so the post has to end before
    // the record is sent.
    teamLab.person = ZTFakeResponse::json(R"({"response":{"displayName":"Anna"}})");
    const qsizetype before = server.requestCount();
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*node); }),
        QStringLiteral("Can't find user ID."));
    // The two requests are the sign-in and the question for the person.
    EXPECT_EQ(server.requestCount(), before + 2) << "no record without a person";
}

// Describes posting to TeamLab for tests shared between services. The path must lead to the task
// whose id stands in the request path, here 501. The confirmation holds no record on purpose, as
// any JSON object with a success status is enough.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("TeamLab"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTTeamLabIntegration>();
            fixture.fillIn(*account, kHost, kEmail, kPassword);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website"), QStringLiteral("Header")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/api/1.0/project/task/501/time.json"),
    .rule = QStringLiteral("Any 2xx with a JSON object is taken, its content unread; an error "
                           "status is refused, another 2xx uncertain."),
    .confirmation = ZTFakeResponse::json(R"({"status":0,"statusCode":201})", 201),
    .refusals = {{ZTFakeResponse::json(R"({"error":{"message":"Task is closed."}})", 400),
        QStringLiteral("Task is closed.")}}})

TEST_F(ZTTeamLabTest, AFailedSignInOrListingReturnsNothing)
{
    // The service refuses the sign-in itself.
    const QList<ZTReplyCase> wrongPassword = {{"a wrong password", {},
        QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                       "with Edit Account in the account's menu.")}};
    // Ignores the reply it is given: the failure comes from the account's own changed password,
    // which the fake refuses by itself.
    const auto typeWrongPassword = [&](const ZTFakeResponse &) {
        account->authentication()->setValueForKey(
            QStringLiteral("password"), QStringLiteral("p&ss"));
    };
    // The credentials are right in this case, but the answer holds no token to go on with.
    const QList<ZTReplyCase> signIns = {
        {"a sign-in without a token", ZTFakeResponse::json(R"({"response":{}})"),
            QStringLiteral("Failed to sign in.")},
    };
    const auto serveSignIn = [&](const ZTFakeResponse &reply) { teamLab.signIn = reply; };
    // These replies come after a successful sign-in. A cut-off body counts as no connection, while
    // a well-formed one with the wrong type gets a message of its own.
    const QList<ZTReplyCase> listings = {
        {"tasks that are no list", ZTFakeResponse::json(R"({"response":{"id":1}})"),
            QStringLiteral("Invalid response type.")},
        {"an error status with the service's text",
            ZTFakeResponse::json(R"({"error":{"message":"Portal is paused."}})", 402),
            QStringLiteral("Portal is paused.")},
        {"a malformed listing", ZTFakeResponse::json(R"({"response":[)"), ZTNoConnection},
    };
    const auto serveListing = [&](const ZTFakeResponse &reply) { teamLab.tasks = reply; };
    // Undoes all three kinds of failure. It has to run between the groups, because a wrong
    // password left in place would keep the later ones from getting past the sign-in.
    const auto restore = [&] {
        teamLab.tasks = ZTFakeResponse::fixture(QStringLiteral("TeamLab/tasks.json"));
        teamLab.signIn.reset();
        account->authentication()->setValueForKey(QStringLiteral("password"), kPassword);
    };

    const qsizetype before = server.requestCount();
    expectLoadOutcomes(*account, wrongPassword, typeWrongPassword);
    restore();
    expectLoadOutcomes(*account, signIns, serveSignIn);
    restore();
    expectLoadOutcomes(*account, listings, serveListing);
    // A failed sign-in asks for nothing more; a failed listing came after one sign-in.
    const QString signIn = QStringLiteral("POST /api/1.0/authentication.json");
    // One wrong password and one sign-in without a token give two entries. Three listings with a
    // sign-in each add six, so eight requests are expected in all.
    QStringList expected(wrongPassword.size() + signIns.size(), signIn);
    for (qsizetype i = 0; i < listings.size(); ++i)
        expected << signIn << QStringLiteral("GET /api/1.0/project/task/@self.json");
    EXPECT_EQ(requestsSince(before), expected);

    // Each of them fails a synchronization over the stored projects, which stay.
    const QStringList header {QStringLiteral("Website"), QStringLiteral("Header")};
    // The listings above left a canned reply behind, and the helper needs a working portal to
    // begin with.
    restore();
    expectFailedSynchronizationsKeepTheTree(account, header, wrongPassword, typeWrongPassword);
    restore();
    expectFailedSynchronizationsKeepTheTree(account, header, signIns, serveSignIn);
    restore();
    expectFailedSynchronizationsKeepTheTree(account, header, listings, serveListing);
    // The six lines of the full tree are still there after all the failed synchronizations.
    EXPECT_EQ(tree(*account).size(), 6);

    restore();
    // An empty list is a valid answer: the load succeeds with no projects and does not count as a
    // failure.
    teamLab.tasks = ZTFakeResponse::json(R"({"response":[]})");
    EXPECT_TRUE(account->loadRemoteProjects().isEmpty());

    expectFailsWithoutAReply(*account, task(60, QStringLiteral("x")).get());
}

TEST_F(ZTTeamLabTest, AnAccountAtItsPortalAlwaysOverHTTPS)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.teamlab"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("TeamLab"));
    EXPECT_EQ(account->usernamePasswordAuthentication()->usernameLabel(), QStringLiteral("Email"));
    // Switching SSL off must have no effect on the scheme, which is why the setup hides the field
    // as well.
    account->setSSLEnabled(false);
    EXPECT_EQ(account->URLScheme(), QStringLiteral("https"));
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("address"))
                    .placeholder.endsWith(QLatin1String(".teamlab.com")));
    EXPECT_EQ(account->setupView()->forms().size(), 2) << "no form of its own";
    expectStoredFormRoundTrip(*account);
}

TEST_F(ZTTeamLabTest, ARoadFromANewAccountToPostedTime)
{
    // The time set below has no zone of its own and is taken as local time, so the zone is fixed
    // first to make the date in the record certain.
    const ZTTestTimeZone utc("UTC");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(14, 5, 9)));
    // 2 hours and 30 minutes are 9000 seconds, or 2.5 hours. The chosen task has id 506 and
    // belongs to project 77, which is why one number appears in the request path and the other in
    // the record.
    ASSERT_TRUE(postAlongTheRoad(account,
        {QStringLiteral("Mobile & Apps"), QStringLiteral("Survey \u00e9")}, 2 * 3600 + 30 * 60,
        QStringLiteral("Sent the survey & reminders"), kPassword));

    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/api/1.0/project/task/506/time.json"));
    EXPECT_EQ(request.json(),
        QVariant(
            QVariantMap {{QStringLiteral("note"), QStringLiteral("Sent the survey & reminders")},
                {QStringLiteral("date"), QStringLiteral("2017-03-03")},
                {QStringLiteral("personid"), kPersonID}, {QStringLiteral("hours"), 2.5},
                {QStringLiteral("projectid"), 77}}));
}

} // namespace ZTTeamLabIntegrationTestFile
} // namespace
