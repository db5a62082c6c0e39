/*
 * Runs the TSheets account against a fake that keeps the state of its tokens, so a wrong order of
 * calls fails as well as a wrong value. Each load or post fetches a token, signs in with it and
 * then lists job codes or adds one time entry, all as GET requests to one path told apart by
 * "action". The fake checks the names and order of the query values, then moves the token from
 * fresh to signed in to spent, under a mutex because a load and a post may run at once. Tests
 * replace the job code listings or the canned replies to reach the failures. The fake, and an
 * account with its posting replies, are registered by service name as well.
 */
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTUsernamePasswordAPITokenAuthentication.h"
#include "core/integrations/address_based/TSheets/ZTTSheetsIntegration.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestTimeZone.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"

#include <QMap>
#include <QSet>

#include <mutex>

namespace {
namespace ZTTSheetsIntegrationTestFile {

namespace {

using Scheme = ZTFakeServer::Scheme;

const QString kHost = QStringLiteral("acme.tsheets.com");
const QString kAPIToken = QStringLiteral("api-+/=token");
const QString kUser = QStringLiteral("anna+time@example.com");
// Each of "&", "+", "=", "#" and the blank needs escaping in a query. Sent raw, the "&" would cut
// the password to "p" and add a further name to the query, which the fake answers with 400.
const QString kPassword = QStringLiteral("p&ss+= #word");
const QString kDeepNote = QStringLiteral(
    "There are too many levels of job codes for Vek to handle. Vek can only handle up to three "
    "levels of job codes. Job codes at levels 4+ will not be loaded. This message will only be "
    "shown this one time.");

// Compared as whole lists with the names of a request, so a missing, additional or swapped value
// is a bad request. A new query value in the account needs its place here too.
const QMap<QString, QStringList> kQueryOrder {
    {QStringLiteral("get_token"),
        {QStringLiteral("action"), QStringLiteral("api_key"), QStringLiteral("output_format")}},
    {QStringLiteral("login"),
        {QStringLiteral("action"), QStringLiteral("token"), QStringLiteral("username"),
            QStringLiteral("password"), QStringLiteral("output_format")}},
    {QStringLiteral("get_jobcodes"),
        {QStringLiteral("action"), QStringLiteral("token"), QStringLiteral("output_format"),
            QStringLiteral("per_page"), QStringLiteral("active"), QStringLiteral("parent_ids"),
            QStringLiteral("assigned_to")}},
    {QStringLiteral("add_manual_time"),
        {QStringLiteral("action"), QStringLiteral("token"), QStringLiteral("output_format"),
            QStringLiteral("date"), QStringLiteral("hours"), QStringLiteral("job_code_id"),
            QStringLiteral("notes")}},
};

// Splits the raw query before decoding, so an escaped "%26" inside a value does not start a new
// item. Of "action=login" the part before the first "=" is kept, "action".
QStringList queryNames(const ZTFakeRequest &request)
{
    QStringList names;
    for (const QString &item : request.query.split(u'&'))
        names.append(QUrl::fromPercentEncoding(item.section(u'=', 0, 0).toUtf8()));
    return names;
}

// TSheets' api.php as the account meets it: every call a GET with its values in
// this order, read as a PHP server reads them ("+" is a blank). A token serves one
// operation: it signs in once, and a time entry spends it. Its job codes go three
// levels deep, as many accounts have them; a test that wants a fourth says so.
class FakeTSheets {
public:
    // One route serves the four actions. The handler captures this, so the fake must outlive the
    // requests it answers.
    explicit FakeTSheets(ZTFakeServer &server)
    {
        server.on(QStringLiteral("GET"), QStringLiteral("/api.php"),
            [this](const ZTFakeRequest &request) { return answer(request); });
    }

    // Counts the tokens the fake made itself; a request answered by tokenReply or refused for its
    // API key adds none.
    int tokens() const
    {
        std::lock_guard guard(m_mutex);
        return m_issued;
    }

    // Keyed by the "parent_ids" of the request, with "0" for the top level. A parent without an
    // entry here gets an empty result list, not an error.
    QMap<QString, ZTFakeResponse> jobCodes {
        {QStringLiteral("0"), ZTFakeResponse::fixture(QStringLiteral("TSheets/jobcodes-0.json"))},
        {QStringLiteral("10"), ZTFakeResponse::fixture(QStringLiteral("TSheets/jobcodes-10.json"))},
        {QStringLiteral("11"),
            ZTFakeResponse::fixture(QStringLiteral("TSheets/jobcodes-11.json"))}};
    // When set, answers get_token once the API key has matched, and no token is made or
    // remembered.
    std::optional<ZTFakeResponse> tokenReply;
    // When set, answers a login whose values were right. The token is used up but not signed in,
    // so a later call with it would get 401.
    std::optional<ZTFakeResponse> loginReply;
    ZTFakeResponse added = ZTFakeResponse::json(R"({"status": "ok", "timesheet_id": 7701})");

private:
    // A token lives in m_fresh after get_token, moves to m_signedIn at login and leaves it with
    // the time entry. The shape of the request is checked first, so a malformed one changes none
    // of this.
    ZTFakeResponse answer(const ZTFakeRequest &request)
    {
        const auto value = [&](const char *name) {
            // A value that is absent reads as an empty text, so the comparisons below simply fail
            // on it.
            return request.queryValue(QLatin1String(name)).value_or(QString());
        };
        const QString action = value("action");
        if (!kQueryOrder.contains(action) || queryNames(request) != kQueryOrder.value(action)
            || value("output_format") != QLatin1String("json"))
            return ZTFakeResponse::json(R"({"status": "fail", "message": "Bad request"})", 400);

        // Held until the reply is chosen, because finding a token and moving it must be one step
        // when two operations overlap.
        std::lock_guard guard(m_mutex);
        const QString token = value("token");
        if (action == QLatin1String("get_token")) {
            // The failure comes under 200, so the account has to read the body to notice it.
            if (value("api_key") != kAPIToken)
                return ZTFakeResponse::json(R"({"status": "fail", "message": "Invalid API key"})");
            if (tokenReply)
                return *tokenReply;
            // Incremented before use, so a new fake hands out tok-1 first; the expected targets in
            // the tests rely on that.
            const QString fresh = QStringLiteral("tok-%1").arg(++m_issued);
            m_fresh.insert(fresh);
            return ZTFakeResponse::json(R"({"token": ")" + fresh.toUtf8() + "\"}");
        }
        if (action == QLatin1String("login")) {
            // remove() tells whether the token was there and takes it out in the same step. A
            // login with a wrong password therefore spends the token too, and trying again needs a
            // new one.
            if (!m_fresh.remove(token) || value("username") != kUser
                || value("password") != kPassword)
                return ZTFakeResponse::json(R"({"status": "fail"})");
            if (loginReply)
                return *loginReply;
            m_signedIn.insert(token);
            return ZTFakeResponse::json(R"({"status": "ok"})");
        }
        // Guards both remaining actions: a token that never signed in, or that already carried an
        // entry, ends here.
        if (!m_signedIn.contains(token))
            return ZTFakeResponse::json(R"({"status": "fail", "message": "Not logged in"})", 401);
        if (action == QLatin1String("get_jobcodes")) {
            // Wrong filters bring an empty listing under "ok" rather than an error, so such a
            // mistake shows up as missing projects.
            if (value("per_page") != QLatin1String("999") || value("active") != QLatin1String("yes")
                || value("assigned_to") != kUser)
                return ZTFakeResponse::json(R"({"jobcodes": {"results": []}, "status": "ok"})");
            return jobCodes.value(value("parent_ids"),
                ZTFakeResponse::json(R"({"jobcodes": {"results": []}, "status": "ok"})"));
        }
        // Spent before the reply is given, so even an entry that is refused uses up its token.
        m_signedIn.remove(token);
        return added;
    }

    // Mutable so that tokens() can lock it although it is const.
    mutable std::mutex m_mutex;
    int m_issued = 0;
    QSet<QString> m_fresh;
    QSet<QString> m_signedIn;
};

} // namespace

namespace {

// Takes the password as a parameter so a test can fail the sign-in and then restore the right one
// on the same account.
void fillInCredential(ZTIntegration &account, const QString &password)
{
    account.setValueForKey(QStringLiteral("address"), kHost);
    const auto credential = account.authentication();
    credential->setValueForKey(QStringLiteral("username"), kUser);
    credential->setValueForKey(QStringLiteral("password"), password);
    credential->setValueForKey(QStringLiteral("APIToken"), kAPIToken);
}

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("TSheets"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kHost + QStringLiteral(", user name: ") + kUser
        + QStringLiteral(", password: ") + kPassword + QStringLiteral(", API token: ") + kAPIToken,
    .install = [](ZTFakeServer &server) {
        // Kept in a static since the server's handler points to it; a new install replaces it and
        // starts the token count again.
        static std::optional<FakeTSheets> tsheets;
        tsheets.emplace(server);
    }})

namespace {

class ZTTSheetsTest : public ZTServiceTestCase {
protected:
    // Plain tests get https by default, and the parameterised class passes its own scheme.
    explicit ZTTSheetsTest(Scheme scheme = Scheme::https)
        : ZTServiceTestCase(scheme)
    {
        server.route(kHost);
        fillInCredential(*account, kPassword);
        // The account's switch has to agree with the scheme the fake server was built with, or the
        // two would not speak the same protocol.
        account->setSSLEnabled(scheme == Scheme::https);
    }

    // The defaults name the third level: project 10, subproject 11, job code 112. Passing
    // std::nullopt for the last one or two gives a node of a higher level.
    ZTIntegrationProjectPtr jobCode(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &subprojectID = QStringLiteral("11"),
        const std::optional<QString> &additionalID = QStringLiteral("112"))
    {
        auto node = trackedNode(
            account, QStringLiteral("Review"), QStringLiteral("10"), subprojectID, seconds, text);
        node->setAdditionalID(additionalID);
        return node;
    }

    // Adds the parent to an action that has one, as in "get_jobcodes 10", so one list shows both
    // the order of the calls and the way down the levels.
    QStringList actions() const
    {
        QStringList list;
        for (const ZTFakeRequest &request : server.requests()) {
            QString line = request.queryValue(QStringLiteral("action")).value_or(QString());
            if (const auto parent = request.queryValue(QStringLiteral("parent_ids")))
                line += QLatin1Char(' ') + *parent;
            list.append(line);
        }
        return list;
    }

    FakeTSheets tsheets {server};
    std::shared_ptr<ZTTSheetsIntegration> account = ZTIntegration::create<ZTTSheetsIntegration>();
};

class ZTTSheetsSchemeTest : public ZTTSheetsTest, public ::testing::WithParamInterface<Scheme> {
protected:
    // GoogleTest sets the parameter before it constructs the test object, so GetParam() can
    // already be used for the base class.
    ZTTSheetsSchemeTest()
        : ZTTSheetsTest(GetParam())
    {
    }
};

INSTANTIATE_TEST_SUITE_P(
    Schemes, ZTTSheetsSchemeTest, ::testing::Values(Scheme::http, Scheme::https));

} // namespace

TEST_P(ZTTSheetsSchemeTest, LoadsThreeLevelsOfJobCodesDepthFirst)
{
    ZTDebugLog::setEnabled(true);
    // Swapped for this test alone, so that the third level reports children and the note about
    // deeper levels appears.
    tsheets.jobCodes[QStringLiteral("11")] =
        ZTFakeResponse::fixture(QStringLiteral("TSheets/jobcodes-11-with-a-fourth-level.json"));
    // Queued before the load, because the alert is shown, and needs its answer, while the load
    // runs.
    alerts.enqueueButton(0);
    const auto projects = account->loadRemoteProjects();
    // The brackets hold project and subproject id only, so Mockups and Review both show 10/11, the
    // same as their parent Design. Their own id is in additionalID, 111 for Mockups.
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Acme & Co [10]"), QStringLiteral("  Design [10/11]"),
            QStringLiteral("    Mockups [10/11]"), QStringLiteral("    Review [10/11]"),
            QStringLiteral("  Build [10/12]"), QStringLiteral("Internal [20]"),
            QStringLiteral("Holidays [40]")}));
    const auto mockups = projects.first()->subprojects().first()->subprojects().first();
    EXPECT_EQ(mockups->additionalID(), QStringLiteral("111"));
    EXPECT_EQ(mockups->integration(), account);
    // A job code reports children only with 1; the third level asks for no fourth.
    EXPECT_EQ(actions(),
        (QStringList {QStringLiteral("get_token"), QStringLiteral("login"),
            QStringLiteral("get_jobcodes 0"), QStringLiteral("get_jobcodes 10"),
            QStringLiteral("get_jobcodes 11")}));
    // The third request, after get_token and login. The "+" of the user name must go out as %2B
    // because the server reads a bare "+" as a blank.
    const ZTFakeRequest listing = server.requests().at(2);
    EXPECT_EQ(listing.target,
        QStringLiteral("/api.php?action=get_jobcodes&token=tok-1&output_format=json&per_page=999"
                       "&active=yes&parent_ids=0&assigned_to=anna%2Btime%40example.com"));
    EXPECT_TRUE(ZTLogFileText().contains(QLatin1String("Missing name or ID in")));
    EXPECT_FALSE(ZTLogFileText().contains(kPassword));

    // Deeper job codes are told about once, however often the account loads.
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_EQ(alerts.shownAlerts().first().informativeText, kDeepNote);
    // No button is queued for this second load, which has to bring all seven nodes without another
    // alert.
    EXPECT_EQ(tree(account->loadRemoteProjects()).size(), 7);
    EXPECT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_EQ(tsheets.tokens(), 2) << "a token of its own for each load";
}

TEST_P(ZTTSheetsSchemeTest, PostsAManualTimeEntryWithEveryValueInTheQuery)
{
    // Set before the fixed time is built, so 00:30 is read as Berlin time. That is 23:30 UTC on 8
    // March, and a date taken in UTC would be 2017-03-08 instead of the expected 2017-03-09.
    const ZTTestTimeZone berlin("Europe/Berlin");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 9), QTime(0, 30)));
    {
        // German writes 1,50 with a comma; the query must carry 1.50 whatever the user's locale.
        const ZTGermanLocaleScope german;
        account->postTime(*jobCode(5400, QStringLiteral("Fixed &+= # %@ \u00fc")));
    }
    const ZTFakeRequest request = server.lastRequest();
    // The raw target shows the escaping: "%@" first becomes 01:30:00, then its colons go out as
    // %3A and the umlaut as its two UTF-8 bytes. The decoded value below shows that the text
    // survives it.
    EXPECT_EQ(request.target,
        QStringLiteral("/api.php?action=add_manual_time&token=tok-1&output_format=json"
                       "&date=2017-03-09&hours=1.50&job_code_id=112"
                       "&notes=Fixed%20%26%2B%3D%20%23%2001%3A30%3A00%20%C3%BC"));
    EXPECT_EQ(
        request.queryValue(QStringLiteral("notes")), QStringLiteral("Fixed &+= # 01:30:00 \u00fc"));
    EXPECT_EQ(actions(),
        (QStringList {QStringLiteral("get_token"), QStringLiteral("login"),
            QStringLiteral("add_manual_time")}));
    const ZTFakeRequest login = server.requests().at(1);
    EXPECT_EQ(login.queryValue(QStringLiteral("username")), kUser);
    EXPECT_EQ(login.queryValue(QStringLiteral("password")), kPassword);
}

TEST_F(ZTTSheetsTest, HoursNotesAndJobCodeOfAPost)
{
    struct Case {
        quint64 seconds;
        std::optional<QString> text;
        std::optional<QString> subprojectID;
        std::optional<QString> additionalID;
        const char *hours;
        const char *notes;
        const char *jobCode;
    };
    // Hours are rounded to two decimals: 1 / 3600 gives 0.00 and 86399 / 3600, about 23.9997,
    // gives 24.00. The job code is the deepest id the node has: 112, else 11, else the project's
    // 10. Without a text, "notes" is still sent, but empty.
    const Case cases[] = {
        {5400, QStringLiteral("%@ and %@"), std::nullopt, std::nullopt, "1.50",
            "01:30:00 and 01:30:00", "10"},
        {1, QStringLiteral("x"), QStringLiteral("11"), std::nullopt, "0.00", "x", "11"},
        {0, std::nullopt, QStringLiteral("11"), QStringLiteral("112"), "0.00", "", "112"},
        {86399, QStringLiteral("Day"), std::nullopt, std::nullopt, "24.00", "Day", "10"},
    };
    for (const Case &c : cases) {
        account->postTime(*jobCode(c.seconds, c.text, c.subprojectID, c.additionalID));
        const ZTFakeRequest request = server.lastRequest();
        EXPECT_EQ(request.queryValue(QStringLiteral("hours")), QLatin1String(c.hours)) << c.hours;
        EXPECT_EQ(request.queryValue(QStringLiteral("notes")), QLatin1String(c.notes)) << c.hours;
        EXPECT_EQ(request.queryValue(QStringLiteral("job_code_id")), QLatin1String(c.jobCode));
    }
    EXPECT_TRUE(server.lastRequest().target.endsWith(QLatin1String("&job_code_id=10&notes=Day")));
}

TEST_F(ZTTSheetsTest, ASignInThatFailsSaysWhereAndSendsNothingMore)
{
    struct Case {
        const char *what;
        std::optional<ZTFakeResponse> token;
        std::optional<ZTFakeResponse> login;
        QString outcome;
    };
    const QString noToken = QStringLiteral("Failed to obtain token.");
    const QString noLogin = QStringLiteral("Failed to login.");
    // The token must be a JSON text and the login status exactly "ok"; "OK" and 1 both count as a
    // failed sign-in. A case sets one of the two replies, so its message tells which step failed.
    const Case cases[] = {
        {"no token", ZTFakeResponse::json(R"({"status": "fail"})"), std::nullopt, noToken},
        {"a token that is no text", ZTFakeResponse::json(R"({"token": 12})"), std::nullopt,
            noToken},
        {"a status of another case", std::nullopt, ZTFakeResponse::json(R"({"status": "OK"})"),
            noLogin},
        {"a status that is a number", std::nullopt, ZTFakeResponse::json(R"({"status": 1})"),
            noLogin},
        {"no status", std::nullopt, ZTFakeResponse::json("{}"), noLogin},
        {"the service's explanation",
            ZTFakeResponse::json(R"({"message": "API access is disabled"})", 403), std::nullopt,
            QStringLiteral("API access is disabled")},
    };
    for (const Case &c : cases) {
        // An empty optional gives the step back to the fake's own logic, which also clears what
        // the case before had set.
        tsheets.tokenReply = c.token;
        tsheets.loginReply = c.login;
        const qsizetype before = server.requestCount();
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.outcome)
            << c.what;
        EXPECT_EQ(
            ZTThrownFailureReason([&] { account->postTime(*jobCode(60, QStringLiteral("x"))); }),
            c.outcome)
            << c.what;
        // The load and the post each stop at the failing step: one request each when the token
        // fails, so 2 in all, and two each when the login fails, so 4.
        EXPECT_EQ(server.requestCount() - before, c.login ? 4 : 2) << c.what;
    }
    // Cleared so that the fake itself judges the password below.
    tsheets.tokenReply.reset();
    tsheets.loginReply.reset();

    fillInCredential(*account, QStringLiteral("wrong"));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), noLogin);
    // The same account loads again once the password is right, so a failed sign-in must leave
    // nothing behind in it.
    fillInCredential(*account, kPassword);
    EXPECT_EQ(tree(account->loadRemoteProjects()).size(), 7);
}

namespace {

// Token, login and entry are all GETs to /api.php, so method and path cannot pick out the request
// that carries the time; the action does.
bool carriesEntry(const ZTFakeRequest &request)
{
    return request.queryValue(QStringLiteral("action")) == QLatin1String("add_manual_time");
}

} // namespace

TEST_F(ZTTSheetsTest, APostIsDoneWhenTheStatusIsOKAndRefusedByAnErrorStatus)
{
    // Kept in a named list because its size is needed again below to work out the expected calls.
    const QList<ZTReplyCase> cases {
        {"ok", ZTFakeResponse::json(R"({"status": "ok"})"), ZTNoError},
        // A 2xx that says nothing of the entry: the service may hold the time.
        {"not JSON", ZTFakeResponse::text("Saved", "text/html"), ZTUnconfirmed(kHost)},
        {"no status", ZTFakeResponse::json(R"({"timesheet_id": 7701})"), ZTUnconfirmed(kHost)},
        // Any status but "ok" failed: nothing was added, so it may be tried again.
        {"a status of another case", ZTFakeResponse::json(R"({"status": "OK"})"), ZTGenericError},
        {"a status that is a number", ZTFakeResponse::json(R"({"status": 1})"), ZTGenericError},
        // "fail" made nothing, under any status; "ok" under an error status names no entry,
        // so the time may be there.
        {"a failure under 200",
            ZTFakeResponse::json(R"({"status": "fail", "message": "Job code is inactive"})"),
            QStringLiteral("Job code is inactive")},
        {"a failure without a message", ZTFakeResponse::json(R"({"status": "fail"})"),
            ZTGenericError},
        {"ok under an error status", ZTFakeResponse::json(R"({"status": "ok"})", 500),
            ZTConfirmedWithError(kHost)},
        {"the service's explanation",
            ZTFakeResponse::json(R"({"status": "fail", "message": "Job code is inactive"})", 400),
            QStringLiteral("Job code is inactive")},
        {"an error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTGenericError},
    };
    // The last argument singles out the entry among the three requests of each post. The lambda
    // changes only the reply to that entry, so token and sign-in succeed in each case.
    expectPostOutcomes(
        *account, *jobCode(5400, QStringLiteral("Review")), cases,
        [&](const ZTFakeResponse &reply) { tsheets.added = reply; }, QStringLiteral("GET"),
        QStringLiteral("/api.php"), carriesEntry);
    // Each post took a token of its own and signed in with it before the one entry.
    QStringList signedInPosts;
    // Three calls for each case and nothing else: a refused or uncertain entry that was sent a
    // second time would make the recorded list longer than this one.
    for (qsizetype i = 0; i < cases.size(); ++i)
        signedInPosts << QStringLiteral("get_token") << QStringLiteral("login")
                      << QStringLiteral("add_manual_time");
    EXPECT_EQ(actions(), signedInPosts);
}

// The path leads to a third-level job code, so the post carries an id taken from a nested listing.
// A reply confirms through its "status" alone and needs no timesheet id, and the amount sent is
// read from the query value "hours".
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("TSheets"),
    .account =
        [](ZTPostingFixture &) {
            auto account = ZTIntegration::create<ZTTSheetsIntegration>();
            // Fills in the address and all three credentials; the fake checks the API key with the
            // token and the user name and password at login.
            fillInCredential(*account, kPassword);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Acme & Co"), QStringLiteral("Design"), QStringLiteral("Review")},
    .method = QStringLiteral("GET"),
    .requestPath = QStringLiteral("/api.php"),
    .carriesEntry = carriesEntry,
    .rule = QStringLiteral("Taken when the reply object's \"status\" is exactly the text \"ok\" "
                           "under a 2xx, uncertain under an error status; any other \"status\" "
                           "is refused, with its message."),
    .confirmation = ZTFakeResponse::json(R"({"status": "ok", "timesheet_id": 7701})"),
    .refusals = {{ZTFakeResponse::json(R"({"status": "fail"})")},
        {ZTFakeResponse::json(R"({"status": "fail", "message": "Job code is inactive"})"),
            QStringLiteral("Job code is inactive")},
        // Any other status than "ok", in any case or type, says it failed.
        {ZTFakeResponse::json(R"({"status": "OK", "timesheet_id": 7701})")},
        {ZTFakeResponse::json(R"({"status": 1})")}},
    .confirmsUnderAnyStatus = true,
    .confirmationNamesTheEntry = false,
    .sentAmount = ZTPostingFakes::amountIn({QStringLiteral("hours")})})

TEST_F(ZTTSheetsTest, FailedLoadsThrowAndReturnNothing)
{
    const QString noResults = QStringLiteral("Missing results in jobcodes listing.");
    struct Case {
        const char *what;
        const char *parent;
        ZTFakeResponse reply;
        QString outcome;
    };
    // "parent" is the listing that gets replaced. Results must be an object whose values are
    // objects: texts inside it or a filled list fail the load. A bad listing below project 10
    // fails it as a whole, although the top level was read.
    const Case cases[] = {
        {"no results", "0", ZTFakeResponse::json(R"({"jobcodes": {}})"), noResults},
        {"results of texts", "0", ZTFakeResponse::json(R"({"jobcodes": {"results": {"1": "A"}}})"),
            noResults},
        {"a list of job codes", "0",
            ZTFakeResponse::json(R"({"jobcodes": {"results": [{"id": 1, "name": "A"}]}})"),
            noResults},
        {"a deeper level without results", "10", ZTFakeResponse::json(R"({"status": "ok"})"),
            noResults},
        {"a truncated reply", "0", ZTFakeResponse::json(R"({"jobcodes": )"), ZTNoConnection},
        {"the service's explanation", "0",
            ZTFakeResponse::json(R"({"message": "Service unavailable"})", 503),
            QStringLiteral("Service unavailable")},
    };
    for (const Case &c : cases) {
        // Takes over the route from the fake before it and starts from the standard listings, so a
        // case changes one level and leaves nothing to the next.
        FakeTSheets fake(server);
        fake.jobCodes[QLatin1String(c.parent)] = c.reply;
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.outcome)
            << c.what;
    }
    // The fakes of the loop are gone, and the route still points to the last one until this fake
    // takes it over; that has to happen before the next request. An empty list is valid here,
    // unlike a filled one, as PHP writes an empty array as [].
    FakeTSheets empty(server);
    empty.jobCodes[QStringLiteral("0")] =
        ZTFakeResponse::json(R"({"jobcodes": {"results": []}, "status": "ok"})");
    EXPECT_TRUE(account->loadRemoteProjects().isEmpty());
    expectFailsWithoutAReply(*account, jobCode(60, QStringLiteral("x")).get());
}

TEST_F(ZTTSheetsTest, ALoadAndAPostAtOnceEachHaveTheirOwnToken)
{
    // Without this entry the fake lists no children for project 10, so the load does not go on to
    // 11 and has fewer calls to interleave with the post.
    tsheets.jobCodes.remove(QStringLiteral("10"));
    const auto posted = jobCode(60, QStringLiteral("x"));
    expectLoadAndPostAtOnce(*account, *posted);
    // With a shared token the entry would spend it, and a listing sent after that would get 401.
    EXPECT_EQ(tsheets.tokens(), 2);
}

TEST_F(ZTTSheetsTest, AnAccountWithThreeCredentialsAndTheSSLChoice)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.tsheets"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("TSheets"));
    EXPECT_TRUE(account->usernamePasswordAPITokenAuthentication());
    // Here the user may choose http or https, so the switch has to stay visible in the setup form.
    EXPECT_FALSE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_EQ(account->setupFieldAttributes(QStringLiteral("address")).placeholder,
        QStringLiteral("yourcompany.tsheets.com"));
    const QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(
        stored.value(ZTIntegrationClassDefaultsKey), QStringLiteral("Vek.ZTTSheetsIntegration"));
}

TEST_F(ZTTSheetsTest, ARoadFromANewAccountToPostedTime)
{
    // The zone is fixed along with the clock, so the expected date does not depend on the machine
    // running the test.
    const ZTTestTimeZone utc("UTC");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 9), QTime(14, 5, 9)));
    // 2 * 3600 + 30 * 60 = 9000 seconds, which is sent as 2.50 hours. The three names lead to job
    // code 112, the id expected in the request below.
    ASSERT_TRUE(postAlongTheRoad(account,
        {QStringLiteral("Acme & Co"), QStringLiteral("Design"), QStringLiteral("Review")},
        2 * 3600 + 30 * 60, QStringLiteral("Checkout & payment"), kPassword));
    // The token is tok-2 because loading the projects on the way already used tok-1.
    EXPECT_EQ(server.lastRequest().target,
        QStringLiteral(
            "/api.php?action=add_manual_time&token=tok-2&output_format=json"
            "&date=2017-03-09&hours=2.50&job_code_id=112&notes=Checkout%20%26%20payment"));
}

} // namespace ZTTSheetsIntegrationTestFile
} // namespace
