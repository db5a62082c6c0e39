/*
 * Runs the Ding account against a fake service in which each operation starts with a sign-in. The
 * fake hands out a new key for every successful sign-in, and lets listings and entries through
 * only with the latest one, so control passes from the sign-in reply into the header of the
 * request that follows. Tests swap the replies of the three endpoints and count or list the
 * requests to show that the sequence holds and stops after a failure. Entries are compared as raw
 * form bodies, with the clock and time zone pinned where the date matters.
 */
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/address_based/Ding/ZTDingIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTGermanLocale.h"
#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestPrinters.h"
#include "support/ZTTestTimeZone.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"

#include <QTimeZone>
#include <QUrl>

#include <mutex>

namespace {
namespace ZTDingIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("api.ding.io");
const QString kEmail = QStringLiteral("anna@example.com");
// "&", "=", "+" and "%" all have a meaning in a form body and the last letter is not ASCII, so
// leaving out the percent-encoding would split or alter the password.
const QString kPassword = QStringLiteral("p&ss=w+rd%\u00e9");

// The order counts, because the names are compared as a list with those of the body.
const QStringList kEntryFields {QStringLiteral("entry[comment]"), QStringLiteral("entry[date]"),
    QStringLiteral("entry[project_id]"), QStringLiteral("entry[time]")};

// The service as the account uses it: a form sign-in with the account's e-mail and
// password hands out a new key each time; the other requests need the key last handed
// out, as "Token token=<key>"; an entry is a form of the four fields, names as written.
class FakeDing {
public:
    // The handlers hold a pointer to this object, which must therefore stay in place while the
    // server uses them. They read the reply members on each request, so a test can change a reply
    // by plain assignment.
    explicit FakeDing(ZTFakeServer &server)
    {
        server.on(QStringLiteral("POST"), QStringLiteral("/v1/auth"),
            [this](const ZTFakeRequest &request) {
                // Comes before the configured reply, so wrong credentials are refused even when a
                // test has set one.
                if (request.formValue(QStringLiteral("email")) != kEmail
                    || request.formValue(QStringLiteral("password")) != kPassword)
                    return ZTFakeResponse::json(R"({"error":"Invalid email or password"})", 401);
                // Returning here leaves the last key valid, so the fake would still accept it.
                // That nothing is requested after a failed sign-in has to be shown by listing the
                // requests.
                if (signIn)
                    return *signIn;
                // The key is written here and read in authorized(), both under the same lock, so
                // handlers may run on different threads.
                const std::lock_guard lock(m_mutex);
                // The keys are "k1/+=", "k2/+=" and so on. A number of its own makes each one
                // replace the last, and the trailing characters would be altered if the key were
                // encoded on its way into the header.
                m_key = QStringLiteral("k%1/+=").arg(++m_keys);
                return ZTFakeResponse::json(R"({"key":")" + m_key.toUtf8() + R"("})");
            });
        server.on(QStringLiteral("GET"), QStringLiteral("/v1/projects"),
            [this](const ZTFakeRequest &request) {
                return authorized(request) ? projects : refusal();
            });
        server.on(QStringLiteral("POST"), QStringLiteral("/v1/entries"),
            [this](const ZTFakeRequest &request) {
                // An entry with an old key gets 401 whatever its body holds; the fields are looked
                // at only after that, and the configured reply is sent only when both are right.
                if (!authorized(request))
                    return refusal();
                if (entryFields(request.body) != kEntryFields)
                    return ZTFakeResponse::json(R"({"success":false,"error":"Bad entry"})", 422);
                return added;
            });
    }

    // The names of a form body's fields, as sent.
    static QStringList entryFields(const QByteArray &body)
    {
        QStringList names;
        // Names are left undecoded, so brackets sent percent-encoded would not match the expected
        // ones. An empty body gives a single empty name rather than an empty list, and so does not
        // match either.
        for (const QByteArray &pair : body.split('&'))
            names.append(QString::fromUtf8(pair.left(pair.indexOf('='))));
        return names;
    }

    ZTFakeResponse projects = ZTFakeResponse::fixture(QStringLiteral("Ding/projects.json"));
    ZTFakeResponse added = ZTFakeResponse::fixture(QStringLiteral("Ding/entry.json"), 201);
    std::optional<ZTFakeResponse> signIn;

private:
    static ZTFakeResponse refusal()
    {
        return ZTFakeResponse::json(R"({"error":"Invalid key"})", 401);
    }

    bool authorized(const ZTFakeRequest &request) const
    {
        const std::lock_guard lock(m_mutex);
        // Without the first test, a header with an empty token would be accepted before anyone had
        // signed in. Comparing the whole list of values also demands exactly one Authorization
        // header.
        return !m_key.isEmpty()
            && request.headerValues(QStringLiteral("Authorization"))
            == QList<QString> {QStringLiteral("Token token=") + m_key};
    }

    // Mutable because authorized() is const and still has to take the lock.
    mutable std::mutex m_mutex;
    int m_keys = 0;
    QString m_key;
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Ding"),
    .host = kHost,
    .instructions = QStringLiteral("Email: ") + kEmail + QStringLiteral(", password: ") + kPassword,
    .install = [](ZTFakeServer &server) {
        // Static storage keeps the fake alive after the installation returns, as its handlers
        // point into it. Installing again starts with default replies and no key.
        static std::optional<FakeDing> ding;
        ding.emplace(server);
    }})

namespace {

// These are lines of the tree text, name first and id in brackets. The length of the list also
// serves as the expected size of the stored tree after failed synchronizations.
const QStringList kProjects {QStringLiteral("Website [42]"),
    QStringLiteral("Mobile & Apps [web-2]"), QStringLiteral("Support \u00e9 [11]")};

class ZTDingTest : public ZTServiceTestCase {
protected:
    ZTDingTest() { server.route(kHost); }

    // No ticket is given, since the account's projects form a flat list and time goes to the
    // project itself.
    ZTIntegrationProjectPtr project(quint64 seconds, const std::optional<QString> &text)
    {
        return trackedNode(
            account, QStringLiteral("Website"), QStringLiteral("42"), std::nullopt, seconds, text);
    }

    // The decoded field of the entry the service received last.
    QString posted(const QString &field) const
    {
        // The sign-in comes before the entry, so after a post the last request is the entry. Only
        // percent sequences are decoded and a "+" stays a "+", which means spaces sent as "+"
        // would make a comparison fail.
        for (const QByteArray &pair : server.lastRequest().body.split('&'))
            if (QString::fromUtf8(pair.left(pair.indexOf('='))) == field)
                return QUrl::fromPercentEncoding(pair.mid(pair.indexOf('=') + 1));
        // Tells a field that was not sent from one that was sent empty.
        return QStringLiteral("(absent)");
    }

    FakeDing ding {server};
    // The address is left empty; the account is expected to report the service's host by itself.
    std::shared_ptr<ZTDingIntegration> account =
        newAccount<ZTDingIntegration>(QString(), kEmail, kPassword);
};

} // namespace

TEST_F(ZTDingTest, SignsInThenLoadsTheProjectsAsAFlatList)
{
    ZTDebugLog::setEnabled(true);
    account->setSSLEnabled(false);
    const auto projects = account->loadRemoteProjects();
    // Items without an id or a textual name are left out; ids are text.
    EXPECT_EQ(tree(projects), kProjects);
    for (const auto &project : projects)
        EXPECT_EQ(project->integration(), account);

    const QList<ZTFakeRequest> requests = server.requests();
    // Stops the test when the count is wrong, because the lines below read the first request by
    // index.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(0).formValue(QStringLiteral("password")), kPassword);
    EXPECT_EQ(requests.at(0).header(QStringLiteral("Authorization")), std::nullopt);
    // This is the first key the fake hands out, so it is the one used by the load just made.
    // Neither it nor the password may reach the log.
    EXPECT_FALSE(ZTLogFileText().contains(QLatin1String("k1/+=")));
    EXPECT_FALSE(ZTLogFileText().contains(kPassword));

    // Every operation signs in anew.
    account->loadRemoteProjects();
    account->postTime(*project(60, QString()));
    // Two loads and one post make three sign-ins, each followed by one request of its own, which
    // gives the total of six. A key kept from one operation to the next would lower both counts.
    EXPECT_EQ(server.requests(QStringLiteral("POST"), QStringLiteral("/v1/auth")).size(), 3);
    EXPECT_EQ(server.requestCount(), 6);
}

TEST_F(ZTDingTest, PostsAnEntryInWireFormatOnTheLocalDate)
{
    // Stops the test if the locale cannot be had, as the wire format would otherwise be checked
    // under ordinary number formatting.
    ASSERT_TRUE(ZTMakeGermanLocaleAvailable());
    const ZTTestTimeZone auckland("Pacific/Auckland");
    // Auckland is 13 hours ahead of UTC on this day, so 22:05 on 3 March is already 11:05 on 4
    // March there. The entry must carry the later date.
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(22, 5, 9), QTimeZone("UTC")));
    {
        const ZTGermanLocaleScope german;
        account->postTime(*project(5400, QStringLiteral("Fixed <login> & %@ \u00fc")));
    }

    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/v1/entries"));
    // 5400 seconds are 1.50 hours, written with a point although the locale uses a comma. The
    // placeholder becomes 01:30:00 before encoding, so its colons appear as %3A, and the last
    // letter turns into its two UTF-8 bytes. The brackets in the names stay as they are.
    EXPECT_EQ(QString::fromUtf8(request.body),
        QStringLiteral("entry[comment]=Fixed%20%3Clogin%3E%20%26%2001%3A30%3A00%20%C3%BC"
                       "&entry[date]=2017-03-04&entry[project_id]=42&entry[time]=1.50"));
}

TEST_F(ZTDingTest, TheFieldsOfARun)
{
    struct Case {
        quint64 seconds;
        std::optional<QString> text;
        QString hours;
        QString comment;
    };
    // Thirty seconds are 0.0083 hours and come out as 0.01, so hours are rounded up here and not
    // cut to 0.00. Each placeholder in a text is replaced, while a "%" before another character is
    // kept. A run without time or text still sends all four fields.
    const Case cases[] = {
        {0, std::nullopt, QStringLiteral("0.00"), QString()},
        {30, QStringLiteral("%@ and %@"), QStringLiteral("0.01"),
            QStringLiteral("00:00:30 and 00:00:30")},
        {5400, QStringLiteral("<&>%+\u00e9 a=b"), QStringLiteral("1.50"),
            QStringLiteral("<&>%+\u00e9 a=b")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*project(c.seconds, c.text)); }),
            ZTNoError)
            << c.seconds;
        EXPECT_EQ(FakeDing::entryFields(server.lastRequest().body), kEntryFields);
        EXPECT_EQ(posted(QStringLiteral("entry[time]")), c.hours) << c.seconds;
        EXPECT_EQ(posted(QStringLiteral("entry[comment]")), c.comment) << c.seconds;
        EXPECT_EQ(posted(QStringLiteral("entry[project_id]")), QStringLiteral("42"));
    }
}

TEST_F(ZTDingTest, AnEntryIsTakenWhenTheServiceSaysSuccessAndRefusedWhenItSaysNot)
{
    // Expected for refusals that bring no text of their own; where the reply has an error text,
    // that text is the reason.
    const QString invalid = QStringLiteral("Invalid server response.");
    const QList<ZTReplyCase> cases = {
        // "success" is read as the service's booleans: 1, "yes" and "TRUE" are true too.
        {"success 1", ZTFakeResponse::json(R"({"success":1,"entry":{"id":9001}})", 201), ZTNoError},
        {"success \"yes\"", ZTFakeResponse::json(R"({"success":"yes","entry":{"id":9001}})", 201),
            ZTNoError},
        {"success \"TRUE\"", ZTFakeResponse::json(R"({"success":"TRUE","entry":{"id":9001}})"),
            ZTNoError},
        {"success \"no\"", ZTFakeResponse::json(R"({"success":"no"})"), invalid},
        {"success false", ZTFakeResponse::json(R"({"success":false})"), invalid},
        {"success 0", ZTFakeResponse::json(R"({"success":0})"), invalid},
        {"success false with the service's text",
            ZTFakeResponse::json(R"({"success":false,"error":"Project is archived"})"),
            QStringLiteral("Project is archived")},
        // A 2xx that says neither may have made the entry: the time is kept, and not
        // sent again without the user's word.
        {"no success", ZTFakeResponse::json(R"({"entry":{"id":1}})"), ZTUnconfirmed(kHost)},
        {"not JSON", ZTFakeResponse::text("OK"), ZTUnconfirmed(kHost)},
        {"an error status with the service's text",
            ZTFakeResponse::json(R"({"success":false,"error":"Project is archived"})", 422),
            QStringLiteral("Project is archived")},
        {"a server error page", ZTFakeResponse::text("<html>", "text/html", 500), invalid},
        // Done, says the reply, but not which entry, and its status says it failed.
        {"success under an error status", ZTFakeResponse::json(R"({"success":true})", 500),
            ZTConfirmedWithError(kHost)},
    };
    // One node serves both taken and refused posts, and its time is expected to be unchanged at
    // the end: postTime() does not reset it, whatever the reply.
    const auto node = project(5400, QStringLiteral("Review"));
    const qsizetype before = server.requestCount();
    expectPostOutcomes(
        *account, *node, cases, [&](const ZTFakeResponse &reply) { ding.added = reply; },
        QStringLiteral("POST"), QStringLiteral("/v1/entries"));
    // Each post signs in once before its entry, and sends nothing else.
    EXPECT_EQ(
        server.requests(QStringLiteral("POST"), QStringLiteral("/v1/auth")).size(), cases.size());
    // Twelve cases make 24 requests. The sign-in count above is taken over the whole test, which
    // works because nothing signs in before these posts.
    EXPECT_EQ(server.requestCount() - before, 2 * cases.size());
    EXPECT_EQ(node->time(), 5400u);
}

// The item must be in the fake's default project list. The confirmation with extras has 1 for true
// and a null error, and must still count as taken: a null error is no refusal. The reply is marked
// as not naming the entry, which is why success under an error status is uncertain.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Ding"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTDingIntegration>();
            fixture.fillIn(*account, QString(), kEmail, kPassword);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/v1/entries"),
    .rule = QStringLiteral(
        "Taken when the reply's \"success\" reads true under a 2xx, uncertain under an error "
        "status (it names no entry); refused when it reads false, or without it under an error "
        "status; a 2xx without \"success\" is uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("Ding/entry.json"), 201),
    .confirmationWithExtras = ZTFakeResponse::json(
        R"({"success": 1, "entry": {"id": 9001}, "error": null})", 201),
    .refusals = {{ZTFakeResponse::json(R"({"success":false,"error":"Project is archived"})"),
        QStringLiteral("Project is archived")}},
    .confirmsUnderAnyStatus = true,
    .confirmationNamesTheEntry = false,
    .sentAmount = ZTPostingFakes::amountIn({QStringLiteral("entry[time]")})})

TEST_F(ZTDingTest, AFailedSignInOrListingReturnsNothing)
{
    // The service refuses the sign-in itself.
    const QList<ZTReplyCase> wrongPassword = {{"a wrong password", {},
        QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                       "with Edit Account in the account's menu.")}};
    // The reply is ignored because the fake refuses a wrong password by itself; the case changes
    // the account and not the service.
    const auto typeWrongPassword = [&](const ZTFakeResponse &) {
        account->authentication()->setValueForKey(
            QStringLiteral("password"), QStringLiteral("p&ss"));
    };
    // The credentials are right in these cases but no usable key comes back: it is either absent
    // or a number. The account must stop there instead of going on with an empty or converted key.
    const QList<ZTReplyCase> signIns = {
        {"a sign-in without a key", ZTFakeResponse::json(R"({"user":{"id":3}})"),
            QStringLiteral("Could not authenticate.")},
        {"a key that is no text", ZTFakeResponse::json(R"({"key":17})"),
            QStringLiteral("Could not authenticate.")},
    };
    const auto serveSignIn = [&](const ZTFakeResponse &reply) { ding.signIn = reply; };
    // The first reply is well-formed JSON whose list has another name, so it must be an error and
    // not an empty result. The last one breaks off in the middle and is reported as a connection
    // failure.
    const QList<ZTReplyCase> listings = {
        {"no projects", ZTFakeResponse::json(R"({"items":[]})"),
            QStringLiteral("Response doesn't contain projects.")},
        {"an error status with the service's text",
            ZTFakeResponse::json(R"({"error":"Slow down"})", 429), QStringLiteral("Slow down")},
        {"a malformed listing", ZTFakeResponse::json(R"({"projects":[)"), ZTNoConnection},
    };
    const auto serveListing = [&](const ZTFakeResponse &reply) { ding.projects = reply; };
    // Undoes what any of the three groups changes. A wrong password left in place would hide the
    // sign-in replies, since the fake checks credentials first, and a sign-in reply left in place
    // would keep the listings from being requested.
    const auto restore = [&] {
        ding.projects = ZTFakeResponse::fixture(QStringLiteral("Ding/projects.json"));
        ding.signIn.reset();
        account->authentication()->setValueForKey(QStringLiteral("password"), kPassword);
    };

    const qsizetype before = server.requestCount();
    expectLoadOutcomes(*account, wrongPassword, typeWrongPassword);
    restore();
    expectLoadOutcomes(*account, signIns, serveSignIn);
    restore();
    expectLoadOutcomes(*account, listings, serveListing);
    // A failed sign-in asks for nothing more; a failed listing came after one sign-in.
    const QString signIn = QStringLiteral("POST /v1/auth");
    // One wrong password and two keyless sign-ins give three lone requests. The three listing
    // cases then add a pair each, for nine requests in all.
    QStringList expected(wrongPassword.size() + signIns.size(), signIn);
    for (qsizetype i = 0; i < listings.size(); ++i)
        expected << signIn << QStringLiteral("GET /v1/projects");
    EXPECT_EQ(requestsSince(before), expected);

    // Each of them fails a synchronization over the stored projects, which stay.
    restore();
    // A synchronization can keep only what an earlier one stored, so working replies are restored
    // before each of these groups.
    expectFailedSynchronizationsKeepTheTree(
        account, {QStringLiteral("Website")}, wrongPassword, typeWrongPassword);
    restore();
    expectFailedSynchronizationsKeepTheTree(
        account, {QStringLiteral("Website")}, signIns, serveSignIn);
    restore();
    expectFailedSynchronizationsKeepTheTree(
        account, {QStringLiteral("Website")}, listings, serveListing);
    EXPECT_EQ(tree(*account).size(), kProjects.size());

    // An empty list is no error.
    restore();
    // Follows a restore because the last group leaves a malformed listing behind. Here the list is
    // present but empty, unlike the case above where it is missing.
    ding.projects = ZTFakeResponse::json(R"({"projects":[]})");
    EXPECT_TRUE(account->loadRemoteProjects().isEmpty());

    expectFailsWithoutAReply(*account, project(60, QStringLiteral("x")).get());
}

TEST_F(ZTDingTest, AnAccountAtTheServicesHostWithAnEmail)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.ding"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("Ding"));
    // No address was given when the account was made, so this value is the account's own.
    EXPECT_EQ(account->address(), kHost);
    EXPECT_EQ(account->usernamePasswordAuthentication()->usernameLabel(), QStringLiteral("Email"));
    EXPECT_EQ(account->URLScheme(), QStringLiteral("https"));
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_EQ(account->setupView()->forms().size(), 2) << "no form of its own";
    expectStoredFormRoundTrip(*account);
}

TEST_F(ZTDingTest, ARoadFromANewAccountToPostedTime)
{
    const ZTTestTimeZone utc("UTC");
    // The time is built without a zone and therefore counts as local time. With the zone set to
    // UTC above, the local date is 3 March on every machine.
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(14, 5, 9)));
    // 9000 seconds are 2.50 hours. This project has an id that is not a number, so the body below
    // also shows that ids travel as text.
    ASSERT_TRUE(postAlongTheRoad(account, {QStringLiteral("Mobile & Apps")}, 2 * 3600 + 30 * 60,
        QStringLiteral("Store listing & screenshots"), kPassword));

    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/v1/entries"));
    // The "&" of the text must arrive as %26; sent as it is, it would end the comment and begin
    // another field.
    EXPECT_EQ(QString::fromUtf8(request.body),
        QStringLiteral("entry[comment]=Store%20listing%20%26%20screenshots"
                       "&entry[date]=2017-03-03&entry[project_id]=web-2&entry[time]=2.50"));
}

} // namespace ZTDingIntegrationTestFile
} // namespace
