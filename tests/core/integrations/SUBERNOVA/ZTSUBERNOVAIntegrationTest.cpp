/*
 * Drives a SUBERNOVA account against a fake server that answers form posts with XML or plain text.
 * Posting time takes two requests: the account reads the project's timer, adds the tracked
 * seconds, and sends a stop with the sum as hours, minutes and seconds. FakeSUBERNOVA checks each
 * form strictly and answers from its public reply members, which the tests overwrite between posts
 * to play a refusal, a broken timer or a web page. The account keeps the same key as the fake
 * unless a test changes it. Two file-level registrations offer the fake and a ready account to
 * code outside the fixture.
 */
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/address_based/SUBERNOVA/ZTSUBERNOVAIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestPrinters.h"

#include "ztcore/ZTLog.h"

#include <QRegularExpression>

namespace {
namespace ZTSUBERNOVAIntegrationTestFile {

namespace {

// Holds characters that would break an unescaped form: "&" would end the value early, and "+" or
// "%" would decode to something else. A missing escape therefore shows up as a wrong key.
const QString kKey = QStringLiteral("sn+k3y&x=1 %");
const QString kListPath = QStringLiteral("/api/1.0/project.get");
const QString kStopPath = QStringLiteral("/api/1.0/project.timer.stop");

// The refusal comes as plain text beginning with "Error" and not as XML, so the account has to
// recognise it before it parses a reply.
ZTFakeResponse invalidKey()
{
    return ZTFakeResponse::text("Error: Invalid API key", "text/plain");
}

// The names of the form's fields, in order.
QStringList fieldNames(const ZTFakeRequest &request)
{
    // Works on the raw body, so repeated, extra or reordered fields stay visible, which a lookup
    // by name would hide. Names are not unescaped, and an empty body yields one empty name.
    QStringList names;
    for (const QString &pair : QString::fromUtf8(request.body).split(QLatin1Char('&')))
        names.append(pair.section(QLatin1Char('='), 0, 0));
    return names;
}

// The service as the account uses it: form posts with the key first, the timer of
// one project when an id follows it, and a stop whose hours, minutes and seconds
// are plain decimal numbers.
class FakeSUBERNOVA {
public:
    // The handlers keep a pointer to this object and read its reply members when a request
    // arrives. Tests can thus change a reply after construction, but the object has to stay in
    // place as long as the server may call it.
    explicit FakeSUBERNOVA(ZTFakeServer &server)
    {
        server.on(QStringLiteral("POST"), kListPath, [this](const ZTFakeRequest &request) {
            if (!isForm(request) || request.formValue(QStringLiteral("api_key")) != kKey)
                return invalidKey();
            // The same path serves two purposes, told apart by the exact field list: the key alone
            // asks for all projects, the key followed by "id" asks for one timer. Anything else,
            // such as "id" before the key, is refused.
            const QStringList names = fieldNames(request);
            if (names == QStringList {QStringLiteral("api_key")})
                return projects;
            // Dereferencing the id is fine here because the list comparison has just shown that
            // the field exists. An id without an entry in the map gets the "No such project" text.
            if (names == QStringList {QStringLiteral("api_key"), QStringLiteral("id")})
                return timers.value(*request.formValue(QStringLiteral("id")),
                    ZTFakeResponse::text("Error: No such project", "text/plain"));
            return ZTFakeResponse::text("Error: Invalid request", "text/plain");
        });
        server.on(QStringLiteral("POST"), kStopPath, [this](const ZTFakeRequest &request) {
            // Accepts "0" and "120" but not "05", "1.5", "-5", "1e3" or an empty text, so the
            // account has to send whole numbers without padding.
            static const QRegularExpression number(QStringLiteral("^(0|[1-9]\\d*)$"));
            if (!isForm(request) || request.formValue(QStringLiteral("api_key")) != kKey)
                return invalidKey();
            const QStringList values {
                QStringLiteral("hours"), QStringLiteral("minutes"), QStringLiteral("seconds")};
            // Demands api_key, id, hours, minutes, seconds in exactly this order. An added field,
            // for instance one with the entry's text, would fail here as well.
            if (fieldNames(request)
                    != QStringList {QStringLiteral("api_key"), QStringLiteral("id")} + values
                || std::any_of(values.cbegin(), values.cend(), [&](const QString &name) {
                       return !number.match(request.formValue(name).value_or(QString())).hasMatch();
                   }))
                return ZTFakeResponse::text("Error: Invalid time", "text/plain");
            // Reached only with a well-formed stop; the id's value is not compared with the
            // timers.
            return stopped;
        });
    }

    ZTFakeResponse projects = ZTFakeResponse::fixture(QStringLiteral("SUBERNOVA/projects.xml"));
    // Keyed by project id. Inserting under "21" again replaces the fixture, which is how the tests
    // choose the next timer.
    QMap<QString, ZTFakeResponse> timers {
        {QStringLiteral("21"), ZTFakeResponse::fixture(QStringLiteral("SUBERNOVA/timer-21.xml"))}};
    ZTFakeResponse stopped = ZTFakeResponse::text("Timer stopped.", "text/plain");

private:
    static bool isForm(const ZTFakeRequest &request)
    {
        // Compares the whole header, so a charset added to the content type would also count as no
        // form.
        return request.header(QStringLiteral("Content-Type"))
            == QLatin1String("application/x-www-form-urlencoded");
    }
};

// Takes the three values as raw text so that a test can put "30.7", "inf" or "one" where a number
// belongs.
ZTFakeResponse timer(const QByteArray &hours, const QByteArray &minutes, const QByteArray &seconds)
{
    return ZTFakeResponse::xml("<method><project><id>21</id><timer_hour>" + hours
        + "</timer_hour><timer_minute>" + minutes + "</timer_minute><timer_seconds>" + seconds
        + "</timer_seconds></project></method>");
}

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("SUBERNOVA"),
    .host = ZTSUBERNOVAIntegration::APIHost,
    .instructions = QStringLiteral("API token: ") + kKey,
    .install = [](ZTFakeServer &server) {
        // Static because the handlers point to the fake after this lambda has returned. Each
        // install destroys the previous fake and builds a new one, which brings back the default
        // replies.
        static std::optional<FakeSUBERNOVA> subernova;
        subernova.emplace(server);
    }})

namespace {

class ZTSUBERNOVATest : public ZTServiceTestCase {
protected:
    ZTSUBERNOVATest()
    {
        // The members below are initialised before this body runs, so the fake has its handlers
        // and the account exists by the time the key is filled in.
        server.route(ZTSUBERNOVAIntegration::APIHost);
        fillInAPIToken(*account, QString(), kKey);
    }

    // Uses id 21, the one project for which the fake holds a timer by default. Without a text the
    // node carries no entry text.
    ZTIntegrationProjectPtr project(
        quint64 seconds, const std::optional<QString> &text = std::nullopt)
    {
        return trackedNode(account, QStringLiteral("Website & Shop"), QStringLiteral("21"),
            std::nullopt, seconds, text);
    }

    // Hours, minutes and seconds of the last stop.
    QString stoppedAt() const
    {
        // Answers with a marker when the last request was something else, so that a post which
        // ended at the timer read fails the comparison with a readable value.
        const ZTFakeRequest request = server.lastRequest();
        if (request.path != kStopPath)
            return QStringLiteral("(no stop)");
        return request.formValue(QStringLiteral("hours")).value_or(QString()) + QLatin1Char(' ')
            + request.formValue(QStringLiteral("minutes")).value_or(QString()) + QLatin1Char(' ')
            + request.formValue(QStringLiteral("seconds")).value_or(QString());
    }

    FakeSUBERNOVA subernova {server};
    std::shared_ptr<ZTSUBERNOVAIntegration> account =
        ZTIntegration::create<ZTSUBERNOVAIntegration>();
};

} // namespace

TEST_F(ZTSUBERNOVATest, LoadsItsProjectsWithTheKeyInAForm)
{
    // Needed for the log checks at the end of the test.
    ZTDebugLog::setEnabled(true);
    const auto projects = account->loadRemoteProjects();
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Website & Shop [21]"), QStringLiteral("Support [22]")}));
    for (const auto &project : projects)
        EXPECT_EQ(project->integration(), account);
    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"), kListPath);
    // Compared byte for byte: "+" becomes %2B, "&" %26, "=" %3D, the space %20 and not "+", and
    // "%" %25.
    EXPECT_EQ(request.body, QByteArray("api_key=sn%2Bk3y%26x%3D1%20%25"));
    EXPECT_TRUE(ZTLogFileText().contains(QLatin1String("Missing name or ID in <project")));
    // The key travels in the body, so logging a request in full would write it to the log.
    EXPECT_FALSE(ZTLogFileText().contains(kKey));
}

TEST_F(ZTSUBERNOVATest, StopsTheTimerAtItsTimePlusTheTrackedTime)
{
    struct Case {
        ZTFakeResponse timer;
        quint64 seconds;
        QString stoppedAt;
    };
    // The sum is formed in seconds and split again: 0:59:59 is 3599, plus 2 gives 3601, which is 1
    // 0 1. Hours do not wrap at a day, so 120 hours plus 5400 seconds gives 121 30 0, and a
    // fraction of an hour counts: 1.5 hours is 1 30 0.
    const Case cases[] = {
        {timer("0", "59", "59"), 2, QStringLiteral("1 0 1")},
        // A fraction of a second on the timer does not count.
        {timer("0", "0", "30.7"), 0, QStringLiteral("0 0 30")},
        {timer("0", "0", "0"), 0, QStringLiteral("0 0 0")},
        {timer("120", "0", "0"), 5400, QStringLiteral("121 30 0")},
        {timer("1.5", "0", "0"), 0, QStringLiteral("1 30 0")},
    };
    for (const Case &c : cases) {
        subernova.timers.insert(QStringLiteral("21"), c.timer);
        // The server's count runs on through the loop, so each case is measured from its own
        // start.
        const qsizetype before = server.requestCount();
        EXPECT_EQ(ZTThrownFailureReason(
                      [&] { account->postTime(*project(c.seconds, QStringLiteral("x"))); }),
            ZTNoError)
            << c.stoppedAt.toStdString();
        EXPECT_EQ(stoppedAt(), c.stoppedAt);
        EXPECT_EQ(server.requestCount(), before + 2) << "one timer read, one stop";
    }
    // The key and the id come first, as the service reads them; no entry text is sent.
    EXPECT_TRUE(
        server.lastRequest().body.startsWith("api_key=sn%2Bk3y%26x%3D1%20%25&id=21&hours="));
}

TEST_F(ZTSUBERNOVATest, ATimerWithoutItsTimeIsNotStopped)
{
    const QString noTime = QStringLiteral("Project description contains no time information.");
    // The replies go to the timer read, not to the stop, hence the list path as the expected
    // request. "inf", "nan" and "1e300" can be read as floating-point numbers, yet they give no
    // usable count of seconds and must fail like a text.
    expectPostOutcomes(
        *account, *project(60),
        {
            {"no seconds",
                ZTFakeResponse::xml("<method><project><timer_hour>1</timer_hour>"
                                    "<timer_minute>0</timer_minute></project></method>"),
                noTime},
            {"not a number", timer("one", "0", "0"), noTime},
            {"not finite", timer("inf", "0", "0"), noTime},
            {"no number at all", timer("nan", "0", "0"), noTime},
            {"beyond any count of seconds", timer("1e300", "0", "0"), noTime},
            {"negative", timer("0", "-5", "0"), QStringLiteral("Current timer has negative time.")},
            {"the service's refusal", invalidKey(), QStringLiteral("Error: Invalid API key")},
            {"another document", ZTFakeResponse::xml("<project/>"), ZTGenericError},
        },
        [&](const ZTFakeResponse &reply) { subernova.timers.insert(QStringLiteral("21"), reply); },
        QStringLiteral("POST"), kListPath);

    // A read of the timer cut off stopped nothing: the post may simply be tried again.
    subernova.timers.insert(QStringLiteral("21"), ZTFakeResponse::cutOff());
    // The explicit failure after the post matters: without it, a post that returned normally would
    // pass this test unnoticed.
    try {
        account->postTime(*project(60));
        ADD_FAILURE() << "posted";
    } catch (const ZTIntegrationError &error) {
        EXPECT_EQ(error.code(), ZTIntegrationGenericErrorCode);
    }
    EXPECT_TRUE(server.requests(QStringLiteral("POST"), kStopPath).isEmpty());
}

TEST_F(ZTSUBERNOVATest, AStopIsTakenUnlessTheServiceSaysError)
{
    const auto node = project(5400);
    // Only the stop's reply varies; the timer read before it succeeds with the fixture. The
    // leading "Error" decides before the status does, so that text is reported as it stands even
    // under 500, whereas a web page under 500 gives the generic error.
    expectPostOutcomes(
        *account, *node,
        {
            {"a confirmation", ZTFakeResponse::text("Timer stopped.", "text/plain"), ZTNoError},
            // The service names no body of its own: a 2xx without "Error" stopped the timer.
            {"an empty success", ZTFakeResponse::text("", "text/plain"), ZTNoError},
            {"a web page",
                ZTFakeResponse::text(
                    "<html><body>Sign in to the network</body></html>", "text/html"),
                ZTUnconfirmed(ZTSUBERNOVAIntegration::APIHost)},
            {"an error", ZTFakeResponse::text("Error: Timer is locked", "text/plain"),
                QStringLiteral("Error: Timer is locked")},
            // Only the exact prefix refuses.
            {"an error in lower case", ZTFakeResponse::text("error: timer is locked", "text/plain"),
                ZTNoError},
            {"a server error page",
                ZTFakeResponse::text(
                    "<html><body>Internal Server Error</body></html>", "text/html", 500),
                ZTGenericError},
            {"an empty 404", ZTFakeResponse::text("", "text/plain", 404), ZTGenericError},
            // Its word under an error status names no entry: the timer may have stopped.
            {"a confirmation under 500", ZTFakeResponse::text("Timer stopped.", "text/plain", 500),
                ZTConfirmedWithError(ZTSUBERNOVAIntegration::APIHost)},
            {"an error under 500",
                ZTFakeResponse::text("Error: Timer is locked", "text/plain", 500),
                QStringLiteral("Error: Timer is locked")},
        },
        [&](const ZTFakeResponse &reply) { subernova.stopped = reply; }, QStringLiteral("POST"),
        kStopPath);
}

// A taken stop carries no id of an entry, so an empty reply confirms as well as "Timer stopped."
// does. The flags at the end have to agree with the outcomes in the table above.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("SUBERNOVA"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTSUBERNOVAIntegration>();
            fixture.fillInAPIToken(*account, QString(), kKey);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website & Shop")},
    .method = QStringLiteral("POST"),
    .requestPath = kStopPath,
    .rule = QStringLiteral(
        "Refused when the reply's text starts with \"Error\" (case matters), or a web page comes "
        "under an error status; a web page under a 2xx is uncertain; any other 2xx, empty too, "
        "is taken; any other text under an error status names no entry: uncertain."),
    .confirmation = ZTFakeResponse::text("Timer stopped.", "text/plain"),
    .refusals = {{ZTFakeResponse::text("Error: Timer is locked", "text/plain"),
        QStringLiteral("Error: Timer is locked")}},
    .confirmsWithEmptyReply = true,
    .confirmsUnderAnyStatus = true,
    .confirmationNamesTheEntry = false})

TEST_F(ZTSUBERNOVATest, FailedLoadsThrowAndReturnNothing)
{
    // The same refusal text appears twice with different results: without an error status the
    // service's own words are shown, under 401 the advice to check the account. A complete project
    // list under 500 is rejected too, so the status counts before the content.
    expectLoadOutcomes(*account,
        {
            {"a wrong key", invalidKey(), QStringLiteral("Error: Invalid API key")},
            {"no projects", ZTFakeResponse::xml("<method name=\"project.get\"/>"),
                QStringLiteral("There no projects listed.")},
            {"another document", ZTFakeResponse::xml("<html><body/></html>"), ZTGenericError},
            {"a list under an error status",
                ZTFakeResponse::fixture(QStringLiteral("SUBERNOVA/projects.xml"), 500),
                ZTGenericError},
            {"a wrong key under 401",
                ZTFakeResponse::text("Error: Invalid API key", "text/plain", 401),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
        },
        [&](const ZTFakeResponse &reply) { subernova.projects = reply; });
    expectFailsWithoutAReply(*account, project(60).get());
}

TEST_F(ZTSUBERNOVATest, AWrongKeyKeepsTheTree)
{
    ZTIntegrationCenter::shared().addIntegration(account);
    synchronize(account);
    const QStringList loaded = tree(*account);
    // Makes sure that two projects were loaded; otherwise the later comparison could succeed with
    // two empty trees.
    ASSERT_EQ(loaded.size(), 2);

    fillInAPIToken(*account, QString(), QStringLiteral("old key"));
    // Queued before synchronizing because the alert appears during that call and needs its answer
    // by then.
    alerts.enqueueButton(0);
    synchronize(account);
    EXPECT_EQ(tree(*account), loaded);
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_EQ(
        alerts.shownAlerts().first().informativeText, QStringLiteral("Error: Invalid API key"));
}

TEST_F(ZTSUBERNOVATest, AnAccountAtTheServicesAPIHost)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.subernova"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("SUBERNOVA"));
    EXPECT_EQ(account->address(), ZTSUBERNOVAIntegration::APIHost);
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_EQ(account->setupView()->forms().size(), 2) << "no form of its own";
    // The class name is spelled out, so a renamed class, which would change what stored accounts
    // contain, fails here.
    EXPECT_EQ(expectStoredFormRoundTrip(*account).value(ZTIntegrationClassDefaultsKey),
        QStringLiteral("Vek.ZTSUBERNOVAIntegration"));
}

TEST_F(ZTSUBERNOVATest, ARoadFromANewAccountToPostedTime)
{
    ASSERT_TRUE(postAlongTheRoad(account, {QStringLiteral("Website & Shop")}, 2 * 3600 + 30 * 60,
        QStringLiteral("Not sent"), kKey));
    // The tracked 2:30:00 is 9000 seconds and the fixture's timer adds 3599, together 12599, which
    // is 3 hours, 29 minutes and 59 seconds.
    EXPECT_EQ(stoppedAt(), QStringLiteral("3 29 59"));
    // Looks for one word only, so the check does not depend on how the space in the text would be
    // escaped.
    EXPECT_FALSE(server.lastRequest().body.contains("Not"));
}

} // namespace ZTSUBERNOVAIntegrationTestFile
} // namespace
