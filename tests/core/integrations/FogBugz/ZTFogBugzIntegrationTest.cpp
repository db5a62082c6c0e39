/*
 * Runs a real FogBugz account against a scripted server and checks what it sends, what it makes of
 * the replies and how it fails. A load or a post first logs on, then sends its own command with
 * the token it got, so both kinds of request pass through the fake's one answer function. Tests
 * steer that function by replacing its stored replies and read the outcome from the recorded
 * intervals, the server's request list and the thrown reasons. Tests that compare dates set the
 * time zone first and stop the clock second, because the stopped time is built as local time.
 */
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/address_based/FogBugz/ZTFogBugzIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTBuddhistCalendarScope.h"
#include "support/ZTGermanLocale.h"
#include "support/ZTGermanLocaleScope.h"
#include "support/ZTHostileFiles.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestTimeZone.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"

namespace {
namespace ZTFogBugzIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("acme.fogbugz.example.com");
// In a query a raw plus sign is read as a space, so this address only matches at the server if the
// account escapes it.
const QString kEmail = QStringLiteral("anna+work@example.com");
// Each part breaks in its own way when escaping is wrong: a raw "&" ends the value, a raw "+"
// becomes a space, "%41" turns into "A" if it is decoded once too often, and the accented letters
// need UTF-8.
const QString kPassword = QStringLiteral("p&ss=1+2 %41 \u00e9t\u00e9");
// Tokens are opaque: one that needs escaping must come back unchanged.
const QString kToken = QStringLiteral("t0k+en/8=");

// Builds a refusal. The status defaults to 200 because that is how the service refuses, so only
// the document tells the account that something went wrong. The text sits in CDATA and needs no
// escaping, but it must not contain "]]>"; the code goes into an attribute as it is.
ZTFakeResponse errorDocument(const QByteArray &code, const QByteArray &text, int status = 200)
{
    return ZTFakeResponse::xml(
        "<response><error code=\"" + code + "\"><![CDATA[" + text + "]]></error></response>",
        status);
}

// FogBugz's "/api.asp" as far as the account uses it: GET commands only, no
// HTTP authentication; a logon with the e-mail address and password gives a
// token that every other command must bring. Refusals are error documents
// under 200.
class FakeFogBugz {
public:
    // The GET handler keeps a pointer to this object, so the fake must stay at its address for as
    // long as the server may call it. It must not be copied or moved after construction.
    explicit FakeFogBugz(ZTFakeServer &server, const QString &password = kPassword)
        : m_password(password)
    {
        server.on(QStringLiteral("GET"), QStringLiteral("/api.asp"),
            [this](const ZTFakeRequest &request) { return answer(request); });
        // A command sent with the wrong method gets a refusal that names the mistake.
        server.on(QStringLiteral("POST"), QStringLiteral("/api.asp"), [](const ZTFakeRequest &) {
            return errorDocument("0", "Commands are sent with GET here.", 405);
        });
    }

    // Answers a search once the token and the columns have been accepted. Tests overwrite it to
    // play other replies.
    ZTFakeResponse cases = ZTFakeResponse::fixture(QStringLiteral("FogBugz/cases.xml"));
    // When set, it is returned without a look at the credentials, so even the right password can
    // meet a bad logon reply. Empty means the e-mail address and password are checked.
    std::optional<ZTFakeResponse> logonReply;
    // When set, it is returned before the arguments are read, so such a post leaves no line in the
    // recorded intervals.
    std::optional<ZTFakeResponse> intervalReply;
    // What was recorded: "case start end", the dates as the server decoded them.
    QStringList intervals;

private:
    // The order of the checks matters: logon comes before the token check because it is the one
    // command that cannot have a token yet. Any other command without the right token ends as "Not
    // logged in", even an unknown one.
    ZTFakeResponse answer(const ZTFakeRequest &request)
    {
        if (request.header(QStringLiteral("Authorization")))
            return errorDocument("0", "Unexpected authorization.", 400);
        // A request without a command becomes an empty string here and falls through to the token
        // check and then to "Unknown command".
        const QString command = request.queryValue(QStringLiteral("cmd")).value_or(QString());
        if (command == u"logon") {
            if (logonReply)
                return *logonReply;
            // The values are optional, and an absent one never equals a string, so a missing
            // parameter is refused like a wrong one.
            if (request.queryValue(QStringLiteral("email")) != kEmail
                || request.queryValue(QStringLiteral("password")) != m_password)
                return errorDocument("1", "Incorrect password or username");
            return ZTFakeResponse::xml(
                "<response><token><![CDATA[" + kToken.toUtf8() + "]]></token></response>");
        }
        if (request.queryValue(QStringLiteral("token")) != kToken)
            return errorDocument("3", "Not logged in");
        if (command == u"search") {
            // The decoded text is compared as a whole, so the same columns in another order are
            // refused too.
            if (request.queryValue(QStringLiteral("cols")) != u"sTitle,ixBug")
                return errorDocument("0", "Unknown columns");
            return cases;
        }
        if (command == u"newInterval") {
            if (intervalReply)
                return *intervalReply;
            const auto bug = request.queryValue(QStringLiteral("ixBug"));
            const auto start = request.queryValue(QStringLiteral("dtStart"));
            const auto end = request.queryValue(QStringLiteral("dtEnd"));
            // Only presence is checked. An empty value would pass and show up as a gap in the
            // recorded line.
            if (!bug || !start || !end)
                return errorDocument("0", "Missing argument");
            intervals.append(*bug + QLatin1Char(' ') + *start + QLatin1Char(' ') + *end);
            return ZTFakeResponse::fixture(QStringLiteral("FogBugz/interval.xml"));
        }
        return errorDocument("0", "Unknown command");
    }

    // Kept per fake because the tests log on with the accented password, while the registered
    // fakes use the one that can be typed.
    QString m_password;
};

// A password a person can type with any keyboard layout.
const QString kTypedPassword = QStringLiteral("p&ss=1+2 %41");

// Every command is a GET of one path.
ZTRequestFilter command(const char *name)
{
    // The filter keeps the bare pointer, so the name must outlive it. String literals, as passed
    // in this file, do.
    return [name](const ZTFakeRequest &request) {
        return request.queryValue(QStringLiteral("cmd")) == QLatin1String(name);
    };
}

} // namespace

// Stands below the constants it uses: objects at namespace scope are initialized in the order of
// their definition within a file.
ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("FogBugz"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kHost + QStringLiteral(", e-mail: ") + kEmail
        + QStringLiteral(", password: ") + kTypedPassword,
    .install = [](ZTFakeServer &server) {
        // The server's handler points into the fake, so the fake has to outlive this function. A
        // second install destroys the earlier fake and builds a new one with fresh replies and an
        // empty interval list.
        static std::optional<FakeFogBugz> fogBugz;
        fogBugz.emplace(server, kTypedPassword);
    }})

namespace {

// The base class holds the server and is built first, then the fake, then the account. The
// constructor body with the route runs last.
class ZTFogBugzTest : public ZTServiceTestCase {
protected:
    ZTFogBugzTest() { server.route(kHost); }

    // Makes a new tracked case on each call, so time changed by one post does not leak into the
    // next. The number is what the fake records as the first word of an interval, and the text is
    // there to show that it is not sent.
    ZTIntegrationProjectPtr bug(quint64 seconds, const QString &number = QStringLiteral("42"))
    {
        return trackedNode(account, QStringLiteral("Checkout fails"), number, std::nullopt, seconds,
            QStringLiteral("Not sent"));
    }

    // Load, post and logon share one method and path, so the command parameter is the only way to
    // tell the requests apart. The result keeps the server's order, which makes the last element
    // the latest request.
    QList<ZTFakeRequest> commands(const QString &command) const
    {
        QList<ZTFakeRequest> found;
        for (const ZTFakeRequest &request : server.requests()) {
            if (request.queryValue(QStringLiteral("cmd")) == command)
                found.append(request);
        }
        return found;
    }

    FakeFogBugz fogBugz {server};
    std::shared_ptr<ZTFogBugzIntegration> account =
        newAccount<ZTFogBugzIntegration>(kHost, kEmail, kPassword);
};

} // namespace

TEST_F(ZTFogBugzTest, LogsOnThenLoadsTheCasesInReplyOrderOverHTTPSWhateverTheSSLSwitch)
{
    // Switched on before the load, so that the log can be checked at the end for what it must and
    // must not hold.
    ZTDebugLog::setEnabled(true);
    // Must make no difference: the load below still has to succeed.
    account->setSSLEnabled(false);
    const auto projects = account->loadRemoteProjects();
    // Cases without a title or a number are left out.
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Checkout fails for \"gift\" cards & coupons [42]"),
            QStringLiteral("Zoom <200%> blurs icons [7]"),
            QStringLiteral("\u00c5rsrapport \u2013 Q4 [108]")}));
    for (const auto &project : projects) {
        EXPECT_EQ(project->integration(), account);
        EXPECT_FALSE(project->subprojectID());
    }

    const QList<ZTFakeRequest> requests = server.requests();
    // An assertion that stops the test, because the lines below index both requests.
    ASSERT_EQ(requests.size(), 2);
    for (const ZTFakeRequest &request : requests) {
        EXPECT_EQ(request.method, QStringLiteral("GET"));
        EXPECT_EQ(request.path, QStringLiteral("/api.asp"));
    }
    // The prefix is compared undecoded to fix the parameter order; the values are then compared
    // decoded.
    EXPECT_TRUE(requests[0].target.startsWith(QLatin1String("/api.asp?cmd=logon&email=")));
    EXPECT_EQ(requests[0].queryValue(QStringLiteral("email")), kEmail);
    EXPECT_EQ(requests[0].queryValue(QStringLiteral("password")), kPassword);
    // Compared undecoded, since a decoded value would hide how it was escaped. The token
    // "t0k+en/8=" has to leave as "t0k%2Ben%2F8%3D", and the comma between the columns as "%2C".
    EXPECT_EQ(
        requests[1].query, QStringLiteral("cmd=search&cols=sTitle%2CixBug&token=t0k%2Ben%2F8%3D"));

    const QString log = ZTLogFileText();
    EXPECT_TRUE(log.contains(QLatin1String("Missing name or ID in <case")));
    EXPECT_FALSE(log.contains(kPassword));
    EXPECT_FALSE(log.contains(kToken)) << "the token is in the log";
}

TEST_F(ZTFogBugzTest, FailedLoadsThrowAndReturnNothing)
{
    const QList<ZTReplyCase> cases {
        // The expected root, but no list: no empty list, which would drop every case.
        {"an error document under 200", errorDocument("3", "Not logged in"),
            QStringLiteral("Not logged in")},
        {"the service's explanation", errorDocument("0", "Database is down", 503),
            QStringLiteral("Database is down")},
        {"a response without cases", ZTFakeResponse::xml("<response/>"), ZTNoConnection},
        {"another document", ZTFakeResponse::xml("<html><body>Sign in</body></html>"),
            ZTNoConnection},
        {"a page that is not XML", ZTFakeResponse::text("<html><p>Oops", "text/html"),
            ZTNoConnection},
        {"a reply nested 100,000 deep", ZTFakeResponse::xml(ZTDeepXml(100000, "response")),
            ZTNoConnection},
        {"a list with an error status",
            ZTFakeResponse::xml("<response><cases count=\"0\"/></response>", 500), ZTNoConnection},
    };
    // Each reply is put in place of the case list. The filter picks the search among the requests
    // to this path, because the logon before it uses the same method and path.
    expectLoadOutcomes(
        *account, cases, [&](const ZTFakeResponse &reply) { fogBugz.cases = reply; },
        QStringLiteral("GET"), QStringLiteral("/api.asp"), command("search"));

    // An empty list is a list.
    fogBugz.cases = ZTFakeResponse::xml("<response><cases count=\"0\"></cases></response>");
    // The counterpart of the bare response above: a cases element with nothing in it loads without
    // an error, a missing one throws.
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), ZTNoError);
    expectFailsWithoutAReply(*account, bug(60).get());
}

TEST_F(ZTFogBugzTest, ALogonWithoutATokenIsAnAuthenticationError)
{
    struct Case {
        const char *what;
        std::optional<ZTFakeResponse> reply;
        QString password;
    };
    // Without a reply the fake checks the password itself and refuses it with an error document.
    // The other two rows log on with the right password and get a document that yields no token.
    const Case cases[] = {
        {"a wrong password", std::nullopt, QStringLiteral("wrong")},
        {"a document without a token", ZTFakeResponse::xml("<response><people/></response>"),
            kPassword},
        {"an empty token", ZTFakeResponse::xml("<response><token></token></response>"), kPassword},
    };
    for (const Case &c : cases) {
        // Also clears the reply of the previous row when this row has none.
        fogBugz.logonReply = c.reply;
        fillIn(*account, kHost, kEmail, c.password);
        const auto node = bug(600);
        // Loading and posting each log on by themselves, so both must report the same reason.
        for (const auto &call : std::initializer_list<std::function<void()>> {
                 [&] { account->loadRemoteProjects(); }, [&] { account->postTime(*node); }})
            EXPECT_EQ(ZTThrownFailureReason(call), QStringLiteral("Authentication error."))
                << c.what;
    }
    // A failed logon must stop there. No row may go on to send a command with an empty token.
    EXPECT_TRUE(commands(QStringLiteral("search")).isEmpty());
    EXPECT_TRUE(commands(QStringLiteral("newInterval")).isEmpty());
}

TEST_F(ZTFogBugzTest, AnEmptyAddressFailsBeforeAnyRequest)
{
    // The address is checked ahead of the logon, so neither call reaches the server.
    account->setValueForKey(QStringLiteral("address"), QString());
    const auto node = bug(60);
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }),
        QStringLiteral("Address not filled in."));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*node); }),
        QStringLiteral("Address not filled in."));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ZTFogBugzTest, AnIntervalEndsADayBeforeThePostInWireFormatWhateverTheLocale)
{
    // Without the locale the German half of the test would prove nothing, so the test stops here.
    ASSERT_TRUE(ZTMakeGermanLocaleAvailable());
    struct Case {
        const char *zone;
        quint64 seconds;
        QString interval;
    };
    // The end is the stopped clock less one day, and the start is the end less the tracked
    // seconds. With 5400 seconds, noon on 9 December gives an end at 12:00 on the 8th and a start
    // at 10:30. The 90061 seconds are a day, an hour, a minute and a second, which puts the start
    // at 10:58:59 on the 7th.
    const Case cases[] = {
        {"Europe/Berlin", 5400,
            QStringLiteral("42 2026-12-08T10:30:00+0100 2026-12-08T12:00:00+0100")},
        {"America/New_York", 5400,
            QStringLiteral("42 2026-12-08T10:30:00-0500 2026-12-08T12:00:00-0500")},
        {"Asia/Kolkata", 90061,
            QStringLiteral("42 2026-12-07T10:58:59+0530 2026-12-08T12:00:00+0530")},
        // Nothing tracked: start and end are one moment.
        {"UTC", 0, QStringLiteral("42 2026-12-08T12:00:00+0000 2026-12-08T12:00:00+0000")},
    };
    for (const Case &c : cases) {
        const ZTTestTimeZone zone(c.zone);
        // Built after the zone is set, because a date and time without a zone means local time.
        // Noon is therefore noon in the zone of the row.
        ZTClock::setFixedTime(QDateTime(QDate(2026, 12, 9), QTime(12, 0)));
        {
            // Lives only for the post, so the German and the Buddhist settings never overlap.
            const ZTGermanLocaleScope german;
            account->postTime(*bug(c.seconds));
        }
        EXPECT_EQ(fogBugz.intervals.last(), c.interval) << c.zone << " in German";
        {
            const ZTBuddhistCalendarScope buddhist;
            account->postTime(*bug(c.seconds));
        }
        EXPECT_EQ(fogBugz.intervals.last(), c.interval) << c.zone << " in the Buddhist calendar";
    }

    // Nothing but the case and the dates: the text of the run is not sent.
    const ZTFakeRequest request = commands(QStringLiteral("newInterval")).last();
    // Looks for the first word of "Not sent" alone, as the space could be escaped in more than one
    // way.
    EXPECT_FALSE(request.target.contains(QLatin1String("Not")));
    EXPECT_EQ(request.method, QStringLiteral("GET"));
}

TEST_F(ZTFogBugzTest, AnAcceptedIntervalIsDoneAndARefusedOneIsNot)
{
    const QList<ZTReplyCase> cases {
        // No document: the server may hold the interval all the same.
        {"a reply that is no document", ZTFakeResponse::text("OK", "text/plain"),
            ZTUnconfirmed(kHost)},
        {"an error document under 200", errorDocument("7", "Case 42 is closed"),
            QStringLiteral("Case 42 is closed")},
        {"the service's explanation", errorDocument("0", "Internal error", 500),
            QStringLiteral("Internal error")},
        {"a server error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTGenericError},
    };
    // The filter keeps the logon before each post from being taken for the post itself.
    expectPostOutcomes(
        *account, *bug(5400), cases,
        [&](const ZTFakeResponse &reply) { fogBugz.intervalReply = reply; }, QStringLiteral("GET"),
        QStringLiteral("/api.asp"), command("newInterval"));
    // Taken: the time goes with these (the posting workflow resets it).
    const QList<ZTReplyCase> taken {
        {"the documented reply", ZTFakeResponse::fixture(QStringLiteral("FogBugz/interval.xml")),
            ZTNoError},
        // The status tells; the document need not name the interval.
        {"a reply without the interval", ZTFakeResponse::xml("<response/>"), ZTNoError},
    };
    // Each call posts a new case, so a time that was reset cannot affect the next reply.
    expectPostsTaken(
        taken, [&](const ZTFakeResponse &reply) { fogBugz.intervalReply = reply; },
        [&] { account->postTimeTo(*bug(5400)); });
    // Each post logged on afresh.
    EXPECT_EQ(commands(QStringLiteral("logon")).size(), cases.size() + taken.size());
}

// Describes a post for the shared posting fakes. The logon is also a GET of this path, so the
// entry has to be recognized by its command. The confirmation is an empty response element, as no
// interval has to be named in it.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("FogBugz"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTFogBugzIntegration>();
            // Uses the password that can be typed, since the registered service fake accepts that
            // one and not the accented one.
            fixture.fillIn(*account, kHost, kEmail, kTypedPassword);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Zoom <200%> blurs icons")},
    .method = QStringLiteral("GET"),
    .requestPath = QStringLiteral("/api.asp"),
    .carriesEntry = command("newInterval"),
    .rule = QStringLiteral("Refused when the reply has a \"response/error\" text (the reason "
                           "shown) or the status is an error; any other 2xx with an XML document "
                           "but a web page is taken; another 2xx is uncertain."),
    .confirmation = ZTFakeResponse::xml("<response></response>"),
    .refusals = {{errorDocument("7", "Case 7 is closed"), QStringLiteral("Case 7 is closed")}}})

TEST_F(ZTFogBugzTest, AFailedSynchronizationKeepsTheTreeAndARefusedPostKeepsTheTime)
{
    ZTIntegrationCenter::shared().addIntegration(account);
    synchronize(account);
    const QStringList loaded = tree(*account);
    // The three cases of the fixture must be there first, or an unchanged tree after the failure
    // would mean nothing.
    ASSERT_EQ(loaded.size(), 3);
    const auto tracked = node(*account, {QStringLiteral("Zoom <200%> blurs icons")});
    ASSERT_TRUE(tracked);
    // Set before the failing synchronization, so that a replaced or reset node would show as lost
    // time.
    tracked->setTime(600);

    fogBugz.cases = errorDocument("3", "Not logged in");
    // Queued ahead of the synchronization, because the failure shows an alert that needs an
    // answer.
    alerts.enqueueButton(0);
    synchronize(account);
    EXPECT_EQ(tree(*account), loaded);
    EXPECT_EQ(tracked->time(), 600u);
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_EQ(alerts.shownAlerts().first().informativeText, QStringLiteral("Not logged in"));

    fogBugz.intervalReply = errorDocument("7", "Case 7 is closed");
    // The refusal must surface as an exception and leave the 600 seconds on the node.
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*tracked); }),
        QStringLiteral("Case 7 is closed"));
    EXPECT_EQ(tracked->time(), 600u);
}

TEST_F(ZTFogBugzTest, AnAccountWithAnEmailAndMandatorySSL)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.fogbugz"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("FogBugz"));
    EXPECT_EQ(account->usernamePasswordAuthentication()->usernameLabel(), QStringLiteral("Email"));
    // Hidden because the switch has no effect for this service, as the first test shows.
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_EQ(account->setupView()->forms().size(), 2) << "no form of its own";
    // The stored values are compared with literal text, so a change to what is written into the
    // settings fails here.
    const QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(
        stored.value(ZTIntegrationClassDefaultsKey), QStringLiteral("Vek.ZTFogBugzIntegration"));
}

TEST_F(ZTFogBugzTest, ARoadFromANewAccountToPostedTime)
{
    const ZTTestTimeZone berlin("Europe/Berlin");
    ZTClock::setFixedTime(QDateTime(QDate(2026, 12, 9), QTime(12, 0)));
    // The timer runs from 12:00 on the stopped clock; the post goes at 12:45.
    ASSERT_TRUE(postAlongTheRoad(account, {QStringLiteral("Zoom <200%> blurs icons")}, 45 * 60,
        QStringLiteral("Sharper icons"), kPassword));
    EXPECT_EQ(fogBugz.intervals,
        (QStringList {QStringLiteral("7 2026-12-08T12:00:00+0100 2026-12-08T12:45:00+0100")}));
}

} // namespace ZTFogBugzIntegrationTestFile
} // namespace
