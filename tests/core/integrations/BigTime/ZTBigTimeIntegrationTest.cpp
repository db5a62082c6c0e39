/*
 * Runs a BigTime account against an in-process fake of the service and checks what it sends and
 * how it takes the replies. A sign-in trades the e-mail and password for a token, a firm and a
 * staff id; project loads and time posts then carry the token and firm as headers, and a post
 * repeats the staff id in its body. The fake keeps the tokens it gave and counts sign-ins, so
 * tests can tell a reused session from a new one. Tests steer it by replacing its public replies
 * between calls, and steer token age through the fixed clock. Two registrations offer the same
 * fake and account setup outside these tests.
 */
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/address_based/BigTime/ZTBigTimeIntegration.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"

#include <QJsonDocument>
#include <QSet>

#include <mutex>

namespace {
namespace ZTBigTimeIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("iq.bigtime.net");
const QString kEmail = QStringLiteral("anna@example.com");
const QString kPassword = QStringLiteral("p\"ss w\u00f6rd");
const QString kAPI = QStringLiteral("/BigtimeData/api/v2/");

// Serves both as the answer to a dead token and, assigned to projects, as a refusal that a fresh
// token cannot cure.
ZTFakeResponse refused()
{
    return ZTFakeResponse::json(
        R"({"Message": "Authorization has been denied for this request."})", 401);
}

// The service as the account meets it: a sign-in with exactly the two credential
// strings gives a token of its own; later calls must carry a live token and its
// firm; a time entry must have exactly its five members, with JSON integers for the ids.
class FakeBigTime {
public:
    // The handlers capture this, so the fake must stay at its address for as long as the server
    // may call them. The replies are read at request time, so a test can change them after
    // construction.
    explicit FakeBigTime(ZTFakeServer &server, const QString &password = kPassword)
        : m_password(password)
    {
        server.on(QStringLiteral("POST"), kAPI + QStringLiteral("session"),
            [this](const ZTFakeRequest &request) { return signIn(request); });
        server.on(QStringLiteral("GET"), kAPI + QStringLiteral("project"),
            [this](const ZTFakeRequest &request) {
                // The check locks m_mutex itself and releases it on return. The handler may take
                // the lock only afterwards, since a std::mutex locked twice by one thread is
                // undefined behaviour.
                if (!isSignedIn(request))
                    return refused();
                std::lock_guard guard(m_mutex);
                return projects;
            });
        server.on(QStringLiteral("POST"), kAPI + QStringLiteral("time"),
            [this](const ZTFakeRequest &request) {
                if (!isSignedIn(request))
                    return refused();
                // Checked after the token, so a malformed entry under a dead token gets 401 and
                // leads to a new sign-in, not to 400.
                if (!isTimeEntry(request))
                    return ZTFakeResponse::json(R"({"Message": "The entry is malformed."})", 400);
                std::lock_guard guard(m_mutex);
                return added;
            });
    }

    // The service forgets every token it gave (its own expiry, a password reset).
    void revokeTokens()
    {
        // The sign-in count stays, so the next token gets a new number and cannot equal a revoked
        // one.
        std::lock_guard guard(m_mutex);
        m_tokens.clear();
    }
    int signIns() const
    {
        std::lock_guard guard(m_mutex);
        return m_signIns;
    }
    // Who signs in with which staff id; anyone else is refused.
    QMap<QString, qint64> staff {{kEmail, 42}, {QStringLiteral("bob@example.com"), 43}};
    // A reply set here is sent without recording a token, and the sign-in still counts.
    QByteArray signInReply; // when set, answered to a correct sign-in instead
    ZTFakeResponse projects = ZTFakeResponse::fixture(QStringLiteral("BigTime/projects.json"));
    ZTFakeResponse added = ZTFakeResponse::json(R"({"SID": 99102, "Hours_IN": 1.5})");

private:
    ZTFakeResponse signIn(const ZTFakeRequest &request)
    {
        const QVariantMap body = request.json().toMap();
        // A QVariantMap keeps its keys sorted, so the expected list is in alphabetical order
        // whatever the order in the request. A missing or an extra member gives 400.
        if (request.header(QStringLiteral("Content-Type")) != QLatin1String("application/json")
            || body.keys() != QStringList {QStringLiteral("Pwd"), QStringLiteral("UserId")})
            return ZTFakeResponse::json(R"({"Message": "The request is invalid."})", 400);
        std::lock_guard guard(m_mutex);
        // Counted before the credentials are checked, so a wrong password counts as well, while a
        // malformed request does not. The tests on failed sign-ins rely on this.
        ++m_signIns;
        const QString user = body.value(QStringLiteral("UserId")).toString();
        if (!staff.contains(user) || body.value(QStringLiteral("Pwd")) != m_password)
            return ZTFakeResponse::json(R"({"Message": "Invalid credentials."})", 401);
        if (!signInReply.isEmpty())
            return ZTFakeResponse::json(signInReply);
        // The number is that of the sign-in, refused ones included: after two earlier sign-ins the
        // next token is tok-3.
        const QString token = QStringLiteral("tok-%1").arg(m_signIns);
        m_tokens.insert(token, staff.value(user));
        return ZTFakeResponse::json(QJsonDocument::fromVariant(
            QVariantMap {{QStringLiteral("token"), token},
                {QStringLiteral("firm"), QStringLiteral("FIRM-7")},
                {QStringLiteral("staffsid"), staff.value(user)},
                {QStringLiteral("userid"),
                    user}}).toJson());
    }

    bool isSignedIn(const ZTFakeRequest &request) const
    {
        std::lock_guard guard(m_mutex);
        // A missing header becomes an empty string, which is never a key of m_tokens, so such a
        // request is refused.
        return m_tokens.contains(request.header(QStringLiteral("X-Auth-Token")).value_or(QString()))
            && request.header(QStringLiteral("X-Auth-Realm")) == QLatin1String("FIRM-7");
    }

    bool isTimeEntry(const ZTFakeRequest &request) const
    {
        const QVariantMap body = request.json().toMap();
        // Compares the type the JSON value was parsed to, so an id sent as the text "4711" fails
        // although toLongLong() would convert it.
        const auto is = [&](const char *key, QMetaType::Type type) {
            return body.value(QLatin1String(key)).typeId() == type;
        };
        std::lock_guard guard(m_mutex);
        // The staff id comes from the token, so an entry naming another person than the one signed
        // in is malformed.
        const qint64 staffID =
            m_tokens.value(request.header(QStringLiteral("X-Auth-Token")).value_or(QString()));
        // Five members in total and five checked by name leave no room for an extra one. Hours may
        // be of either type because a whole number such as 1 parses to an integer and 1.5 to a
        // double.
        return request.header(QStringLiteral("Content-Type")) == QLatin1String("application/json")
            && body.size() == 5 && is("staffsid", QMetaType::LongLong)
            && body.value(QStringLiteral("staffsid")).toLongLong() == staffID
            && is("projectsid", QMetaType::LongLong) && is("dt", QMetaType::QString)
            && (is("hours_in", QMetaType::Double) || is("hours_in", QMetaType::LongLong))
            && is("notes", QMetaType::QString);
    }

    const QString m_password;
    // Mutable because const methods lock it too. It guards the count and the tokens when requests
    // arrive at the same time.
    mutable std::mutex m_mutex;
    int m_signIns = 0;
    QMap<QString, qint64> m_tokens;
};

} // namespace

// A password a person can type with any keyboard layout.
const QString kTypedPassword = QStringLiteral("p\"ss word");

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("BigTime"),
    .host = kHost,
    .instructions = QStringLiteral("E-mail: ") + kEmail + QStringLiteral(", password: ")
        + kTypedPassword,
    .install = [](ZTFakeServer &server) {
        // Static, so that the fake outlives this call along with the handlers that point to it. A
        // further install replaces it through emplace, which starts again with no tokens and a
        // count of zero.
        static std::optional<FakeBigTime> bigTime;
        bigTime.emplace(server, kTypedPassword);
    }})

namespace {

// Gives each test its own fake and an account signed up as Anna, whose staff id is 42. The account
// gets an empty address, since it has the service's host built in.
class ZTBigTimeTest : public ZTServiceTestCase {
protected:
    ZTBigTimeTest() { server.route(kHost); }

    // The default id 4711 is that of "Website & Shop" in the project list, so posted entries and
    // loaded projects agree.
    ZTIntegrationProjectPtr project(quint64 seconds, const std::optional<QString> &text,
        const QString &identifier = QStringLiteral("4711"))
    {
        return trackedNode(
            account, QStringLiteral("Website & Shop"), identifier, std::nullopt, seconds, text);
    }

    // Counts requests, not accepted entries: a post that is refused and then repeated counts
    // twice.
    qsizetype timeEntries() const
    {
        return server.requests(QStringLiteral("POST"), kAPI + QStringLiteral("time")).size();
    }

    FakeBigTime bigTime {server};
    std::shared_ptr<ZTBigTimeIntegration> account =
        newAccount<ZTBigTimeIntegration>(QString(), kEmail, kPassword);
};

} // namespace

TEST_F(ZTBigTimeTest, SignsInOnceAndLoadsAFlatListOfProjects)
{
    // The record about the left-out project is looked for in the log below, so debug logging has
    // to be on before the first load.
    ZTDebugLog::setEnabled(true);
    const auto projects = account->loadRemoteProjects();
    // Without a name, with a name that is no text or with the id 0, a project is left out.
    EXPECT_EQ(tree(projects),
        (QStringList {
            QStringLiteral("Website & Shop [4711]"), QStringLiteral("Consulting \u00fc [12]")}));
    for (const auto &project : projects)
        EXPECT_EQ(project->integration(), account);
    // The second load must reuse the first one's token, which is why one sign-in faces two
    // listings.
    account->loadRemoteProjects();

    EXPECT_EQ(bigTime.signIns(), 1);
    const auto listings = server.requests(QStringLiteral("GET"), kAPI + QStringLiteral("project"));
    ASSERT_EQ(listings.size(), 2);
    EXPECT_EQ(listings.last().header(QStringLiteral("X-Auth-Token")), QStringLiteral("tok-1"));
    EXPECT_EQ(listings.last().header(QStringLiteral("X-Auth-Realm")), QStringLiteral("FIRM-7"));
    const QString log = ZTLogFileText();
    EXPECT_TRUE(log.contains(QLatin1String(
        R"(Project dictionary ID or name in {"DisplayName":"Template project","SystemId":0})")));
    // The debug log covers the sign-in too, yet neither the password nor the token may appear in
    // it.
    EXPECT_FALSE(log.contains(kPassword));
    EXPECT_FALSE(log.contains(QLatin1String("tok-1")));
}

TEST_F(ZTBigTimeTest, PostsATimeEntryInWireFormatWhateverTheUsersLocale)
{
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 9), QTime(23, 5, 9)));
    {
        // German writes 1,5 where JSON needs 1.5, so the post runs under that locale and the hours
        // must still have a point.
        const ZTGermanLocaleScope german;
        account->postTime(*project(5400, QStringLiteral("Fixed \"login\" & %@ \u00fc")));
    }
    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), kAPI + QStringLiteral("time"));
    EXPECT_EQ(request.body,
        QByteArray(R"({"dt":"2017-3-9","hours_in":1.5,"notes":"Fixed \"login\" & 01:30:00 )"
                   "\xc3\xbc"
                   R"(","projectsid":4711,"staffsid":42})"));
    EXPECT_EQ(request.header(QStringLiteral("X-Auth-Token")), QStringLiteral("tok-1"));
}

TEST_F(ZTBigTimeTest, HoursAndDatesOfAnEntry)
{
    struct Case {
        QDate day;
        quint64 seconds;
        const char *dt;
        const char *hours;
    };
    // One-digit months and days stay unpadded, a whole hour is written as 1 without a fraction,
    // zero seconds are still posted, and one second gives 1 / 3600 in full precision without an
    // exponent.
    const Case cases[] = {
        {QDate(2017, 3, 9), 5400, "2017-3-9", "1.5"},
        {QDate(2017, 12, 31), 3600, "2017-12-31", "1"},
        {QDate(2024, 1, 1), 0, "2024-1-1", "0"},
        {QDate(2024, 10, 10), 1, "2024-10-10", "0.0002777777777777778"},
    };
    for (const Case &c : cases) {
        ZTClock::setFixedTime(QDateTime(c.day, QTime(9, 0)));
        account->postTime(*project(c.seconds, QStringLiteral("x")));
        const QVariantMap body = server.lastRequest().json().toMap();
        EXPECT_EQ(body.value(QStringLiteral("dt")).toString(), QLatin1String(c.dt)) << c.dt;
        // Searches the raw body, because a parsed number no longer shows how it was spelled.
        EXPECT_TRUE(server.lastRequest().body.contains(QByteArray("\"hours_in\":").append(c.hours)))
            << server.lastRequest().body.toStdString();
    }
}

// The fake never lets a token expire by time, so any second sign-in comes from the account's own
// reckoning: a lifetime of 86400 seconds, with renewal once 60 or fewer are left. At 86400 - 61
// seconds the old token is still used, one second later it is not.
TEST_F(ZTBigTimeTest, ATokenServesADayAndIsRenewedInItsLastMinute)
{
    struct Case {
        const char *what;
        qint64 secondsLater;
        int signIns;
    };
    const Case cases[] = {
        {"a minute and a second left", 86400 - 61, 1},
        {"exactly a minute left", 86400 - 60, 2},
        {"59 seconds left", 86400 - 59, 2},
        {"expired", 86400 + 1, 2},
    };
    for (const Case &c : cases) {
        ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 9), QTime(9, 0)));
        // Drops the token of the case before, so that the first load signs in and the new token's
        // day starts at the time just set. That sign-in is the 1 in each expected count.
        account->clearSessionData();
        const int before = bigTime.signIns();
        account->loadRemoteProjects();
        ZTClock::advance(double(c.secondsLater));
        account->loadRemoteProjects();
        EXPECT_EQ(bigTime.signIns() - before, c.signIns) << c.what;
    }
}

TEST_F(ZTBigTimeTest, ARefusedTokenSignsInAgainOnceAndRepeatsTheRequest)
{
    account->loadRemoteProjects();
    // The service ended the session before its day was over.
    bigTime.revokeTokens();
    EXPECT_EQ(tree(account->loadRemoteProjects()).size(), 2);
    EXPECT_EQ(bigTime.signIns(), 2);

    // The same recovery for a post: tok-2 is refused, a third sign-in gives tok-3, and the entry
    // is sent again with it.
    bigTime.revokeTokens();
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*project(60, QStringLiteral("x"))); }),
        ZTNoError);
    EXPECT_EQ(bigTime.signIns(), 3);
    EXPECT_EQ(timeEntries(), 2) << "the refused one and its repetition";
    EXPECT_EQ(server.lastRequest().header(QStringLiteral("X-Auth-Token")), QStringLiteral("tok-3"));

    // A token refused right after its sign-in is no stale one: no second round.
    account->clearSessionData();
    // The fake accepts the new token but answers the listing with 401. Sign-in number four is
    // therefore the last: repeating it would loop for as long as the service refuses.
    bigTime.projects = refused();
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }),
        QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                       "with Edit Account in the account's menu."));
    EXPECT_EQ(bigTime.signIns(), 4);
}

TEST_F(ZTBigTimeTest, AFailedSignInKeepsNothingAndTheNextCallTriesAgain)
{
    const QString notAuthenticated =
        QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                       "with Edit Account in the account's menu.");
    // Each reply comes with right credentials but lacks a usable token, firm or staff id. The
    // account must treat it as a failed sign-in, since later requests need all three.
    const struct {
        const char *what;
        QByteArray reply;
    } incomplete[] = {
        {"no token", R"({"firm": "FIRM-7", "staffsid": 42})"},
        {"no firm", R"({"token": "t", "staffsid": 42})"},
        {"a token that is no text", R"({"token": 7, "firm": "FIRM-7", "staffsid": 42})"},
        {"no staff member", R"({"token": "t", "firm": "FIRM-7"})"},
    };
    int signIns = 0;
    for (const auto &c : incomplete) {
        bigTime.signInReply = c.reply;
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), notAuthenticated)
            << c.what;
        // One more sign-in per case shows two things: the account does not retry within a call,
        // and it keeps nothing from the incomplete reply for the next.
        EXPECT_EQ(bigTime.signIns(), ++signIns) << c.what;
    }
    bigTime.signInReply.clear();

    // The load and the post each try to sign in and fail, and no entry is sent. With the right
    // password one more sign-in works, so the count ends at 4 + 2 + 1 = 7.
    fillIn(*account, QString(), kEmail, QStringLiteral("wrong"));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), notAuthenticated);
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*project(60, QStringLiteral("x"))); }),
        notAuthenticated);
    EXPECT_EQ(timeEntries(), 0);
    fillIn(*account, QString(), kEmail, kPassword);
    EXPECT_EQ(tree(account->loadRemoteProjects()).size(), 2);
    EXPECT_EQ(bigTime.signIns(), signIns + 3);
}

// Changing the e-mail must drop Anna's session without a call to clearSessionData. With her token
// kept, Bob's time would be booked under 42 instead of 43.
TEST_F(ZTBigTimeTest, AnotherUsersTimeGoesToTheirOwnTimesheet)
{
    account->postTime(*project(60, QStringLiteral("Anna's")));
    EXPECT_EQ(server.lastRequest().json().toMap().value(QStringLiteral("staffsid")), 42);
    fillIn(*account, QString(), QStringLiteral("bob@example.com"), kPassword);
    account->postTime(*project(60, QStringLiteral("Bob's")));
    EXPECT_EQ(server.lastRequest().json().toMap().value(QStringLiteral("staffsid")), 43);
    EXPECT_EQ(bigTime.signIns(), 2);
}

// Both calls need a token while there is none. One has to wait for the other's sign-in, and the
// single time entry shows that the post was not refused and repeated.
TEST_F(ZTBigTimeTest, ALoadAndAPostAtOnceSignInOnce)
{
    const auto posted = project(60, QStringLiteral("x"));
    expectLoadAndPostAtOnce(*account, *posted);
    EXPECT_EQ(bigTime.signIns(), 1);
    EXPECT_EQ(timeEntries(), 1);
}

TEST_F(ZTBigTimeTest, APostIsDoneWhenTheReplyNamesTheEntry)
{
    // The lambda puts each reply in place as the answer to a time entry. The same error document
    // stands in two cases: under 200 the post is uncertain, under 400 its message becomes the
    // failure reason.
    expectPostOutcomes(
        *account, *project(5400, QStringLiteral("Review")),
        {
            {"the new entry", ZTFakeResponse::json(R"({"SID": 1})"), ZTNoError},
            // A 2xx without the entry's id: the service may hold the time.
            {"no entry id", ZTFakeResponse::json("{}"), ZTUnconfirmed(kHost)},
            {"not JSON", ZTFakeResponse::text("Created", "text/plain", 201), ZTUnconfirmed(kHost)},
            // Only "SID" decides a 2xx: a message without it leaves the post uncertain.
            {"a message under 200", ZTFakeResponse::fixture(QStringLiteral("BigTime/error.json")),
                ZTUnconfirmed(kHost)},
            {"the service's explanation",
                ZTFakeResponse::fixture(QStringLiteral("BigTime/error.json"), 400),
                QStringLiteral("The project is closed for time entry.")},
            {"an error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
                ZTGenericError},
        },
        [&](const ZTFakeResponse &reply) { bigTime.added = reply; }, QStringLiteral("POST"),
        kAPI + QStringLiteral("time"));
}

ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("BigTime"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTBigTimeIntegration>();
            // Uses kTypedPassword, the one the registered fake is built with; kPassword would be
            // refused at sign-in.
            fixture.fillIn(*account, QString(), kEmail, kTypedPassword);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website & Shop")},
    .method = QStringLiteral("POST"),
    .requestPath = kAPI + QStringLiteral("time"),
    .rule = QStringLiteral("Taken when the reply has \"SID\", whatever its value and the status; "
                           "without it an error status is refused, another 2xx uncertain."),
    .confirmation = ZTFakeResponse::json(R"({"SID": 99102, "Hours_IN": 1.5})"),
    .confirmationWithExtras = ZTFakeResponse::json(
        R"({"SID": 99102, "Message": "Time entry saved."})"),
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::json(R"({"SID": null})")})

TEST_F(ZTBigTimeTest, FailedLoadsThrowAndReturnNothing)
{
    // Only a JSON array under a success status is a project list. An empty array with status 500
    // must fail too, or the account would seem to have no projects. A "Message" in an error reply
    // is passed on as the reason.
    const ZTReplyCase cases[] = {
        {"an object", ZTFakeResponse::json(R"({"projects": []})"), ZTNoConnection},
        {"a truncated list", ZTFakeResponse::json(R"([{"SystemId": 1,)"), ZTNoConnection},
        {"a sign-in page", ZTFakeResponse::text("<html>Sign in</html>", "text/html"),
            ZTNoConnection},
        {"an empty list with an error status", ZTFakeResponse::json("[]", 500), ZTNoConnection},
        {"the service's explanation",
            ZTFakeResponse::json(R"({"Message": "Firm is locked."})", 503),
            QStringLiteral("Firm is locked.")},
    };
    for (const ZTReplyCase &c : cases) {
        bigTime.projects = c.reply;
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.outcome)
            << c.what;
    }
    // The temporary project lives until the end of this statement, so the raw pointer stays valid
    // throughout the call.
    expectFailsWithoutAReply(*account, project(60, QStringLiteral("x")).get());
}

TEST_F(ZTBigTimeTest, AnAccountAtTheServicesHostWithAnEmail)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.orvandell.vek.bigtime"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("BigTime"));
    // The fixture filled in an empty address, so this host comes from the account itself. For the
    // same reason the SSL choice is hidden and the scheme is https.
    EXPECT_EQ(account->address(), kHost);
    EXPECT_EQ(account->URLScheme(), QStringLiteral("https"));
    EXPECT_EQ(account->usernamePasswordAuthentication()->usernameLabel(), QStringLiteral("Email"));
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_EQ(account->setupView()->forms().size(), 2) << "no form of its own";
    const QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(
        stored.value(ZTIntegrationClassDefaultsKey), QStringLiteral("Vek.ZTBigTimeIntegration"));
}

TEST_F(ZTBigTimeTest, ARoadFromANewAccountToPostedTime)
{
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 9), QTime(14, 5, 9)));
    // 2 * 3600 + 30 * 60 = 9000 seconds, which become 2.5 hours below. The assertion stops the
    // test here if the road fails, as there would be no single request to compare.
    ASSERT_TRUE(postAlongTheRoad(account, {QStringLiteral("Website & Shop")}, 2 * 3600 + 30 * 60,
        QStringLiteral("Checkout & payment"), kPassword));
    EXPECT_EQ(onlyRequest(QStringLiteral("POST"), kAPI + QStringLiteral("time")).body,
        QByteArray(
            R"({"dt":"2017-3-9","hours_in":2.5,"notes":"Checkout & payment","projectsid":4711,"staffsid":42})"));
    EXPECT_EQ(bigTime.signIns(), 1);
}

} // namespace ZTBigTimeIntegrationTestFile
} // namespace
