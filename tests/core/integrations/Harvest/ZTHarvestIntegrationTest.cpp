/*
 * Runs a Harvest account against a fake of the service and checks what the account requests, what
 * it posts and how it reads the replies. The fake keeps its answers to the project list and to a
 * new day entry in two fields. A test overwrites one of them to play another outcome, and the fake
 * hands it out once the request has passed its checks. The fixture connects fake, account and host
 * before each test body and reads back fields of the last post. Two registrations offer the same
 * fake and a description of its posting rules under the service's name.
 */
#include "../../ZTTestIntegrations.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/address_based/Harvest/ZTHarvestIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/log_entries/ZTTimeLogEntry.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTHostileFiles.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestTimeZone.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTXMLDocument.h"

namespace {
namespace ZTHarvestIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("acme.harvestapp.com");
const QString kEmail = QStringLiteral("anna@example.com");
// The ampersand, the space and the non-ASCII letter make the credentials comparison fail if any of
// them is changed on the way into the Basic header.
const QString kPassword = QStringLiteral("p&ss w\u00f6rd");

// The order counts: the fake compares the names in a posted document with this list as a whole, so
// a missing, extra, repeated or swapped element is refused.
const QStringList kRequestElements {QStringLiteral("notes"), QStringLiteral("hours"),
    QStringLiteral("project_id"), QStringLiteral("task_id"), QStringLiteral("spent_at")};

// Serves both as the fake's own refusal and as a reply that tests put in place of a normal one, so
// both show the account the same 401.
ZTFakeResponse accessDenied()
{
    return ZTFakeResponse::text("HTTP Basic: Access denied.\n", "text/plain", 401);
}

// The service as far as the account uses it: it wants XML both ways and the
// account's credentials, takes a day entry of exactly the five fields, and
// refuses anything else.
class FakeHarvest {
public:
    // The handlers capture this object's address, so it has to stay in place and outlive the
    // requests the server takes.
    explicit FakeHarvest(ZTFakeServer &server, const QString &password = kPassword)
        : m_password(password)
    {
        // The field is read when a request arrives, not when the handler is registered, so a reply
        // assigned later by a test takes effect at the next request.
        server.on(QStringLiteral("GET"), QStringLiteral("/daily"),
            [this](const ZTFakeRequest &request) { return checked(request, daily); });
        server.on(QStringLiteral("POST"), QStringLiteral("/daily/add"),
            [this](const ZTFakeRequest &request) {
                // The body is looked at before headers and credentials: a malformed entry gets 422
                // even when the password is wrong as well.
                if (!isDayEntry(request.body))
                    return ZTFakeResponse::xml(
                        "<errors><error>The entry is malformed.</error></errors>", 422);
                return checked(request, added);
            });
    }

    ZTFakeResponse daily = ZTFakeResponse::fixture(QStringLiteral("Harvest/daily.xml"));
    ZTFakeResponse added = ZTFakeResponse::fixture(QStringLiteral("Harvest/add.xml"), 201);

private:
    // The headers come first, then the credentials: a request wrong in both gets 406, not 401. The
    // XML content type is demanded of the GET too, although it has no entry to send.
    ZTFakeResponse checked(const ZTFakeRequest &request, const ZTFakeResponse &answer) const
    {
        const QString xml = QStringLiteral("application/xml");
        if (request.header(QStringLiteral("Accept")) != xml
            || request.header(QStringLiteral("Content-Type")) != xml)
            return ZTFakeResponse::text("Not Acceptable", "text/plain", 406);
        // A request without credentials has no pair to compare and differs from the expected one,
        // so it is refused like a wrong password.
        if (request.basicCredentials() != std::pair {kEmail, m_password})
            return accessDenied();
        return answer;
    }

    static bool isDayEntry(const QByteArray &body)
    {
        const auto document = ZTXMLDocument::fromData(body);
        // The null test has to come first, since a body that cannot be parsed yields no document
        // to take a root from.
        if (!document || document->rootElement()->name() != QLatin1String("request"))
            return false;
        QStringList names;
        for (const ZTXMLNode &child : document->nodesForXPath(QStringLiteral("request/*"))) {
            // A field has to hold plain text. An element inside it, such as markup from unescaped
            // notes, makes the entry malformed.
            if (!child.nodesForXPath(QStringLiteral("*")).isEmpty())
                return false;
            names.append(child.name());
        }
        return names == kRequestElements;
    }

    QString m_password;
};

// A password a person can type with any keyboard layout.
const QString kTypedPassword = QStringLiteral("p&ss word");

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Harvest"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kHost + QStringLiteral(", e-mail: ") + kEmail
        + QStringLiteral(", password: ") + kTypedPassword,
    .install = [](ZTFakeServer &server) {
        // The server's handlers point into the fake after this lambda has returned, hence the
        // static storage. A further install destroys the former fake and builds the new one in the
        // same place.
        static std::optional<FakeHarvest> harvest;
        harvest.emplace(server, kTypedPassword);
    }})

namespace {

// The members are built before the constructor body runs, so the handlers are registered and the
// account is filled in by the time the host is routed.
class ZTHarvestTest : public ZTServiceTestCase {
protected:
    ZTHarvestTest() { server.route(kHost); }

    // A task of the account's with the time and the text of its last run.
    ZTIntegrationProjectPtr task(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &taskID = QStringLiteral("14"))
    {
        // Project 3 and task 14 are ids that the loaded tree shows for "Security support" under
        // "Click and Type". Passing std::nullopt as the task gives a node for the project alone.
        return trackedNode(account, QStringLiteral("Security support"), QStringLiteral("3"), taskID,
            seconds, text);
    }

    // The field of the day entry the service received last.
    QString posted(const QString &element) const
    {
        // The two markers keep a missing element and an unreadable body apart from an element that
        // is there but empty, which gives an empty string.
        const auto document = ZTXMLDocument::fromData(server.lastRequest().body);
        return document
            ? document->stringValueOfFirstNodeOnXPath(QLatin1String("request/") + element)
                  .value_or(QStringLiteral("(absent)"))
            : QStringLiteral("(no document)");
    }

    FakeHarvest harvest {server};
    std::shared_ptr<ZTHarvestIntegration> account =
        newAccount<ZTHarvestIntegration>(kHost, kEmail, kPassword);
};

} // namespace

TEST_F(ZTHarvestTest, LoadsProjectsWithTheirTasksOverHTTPSWhateverTheSSLSwitch)
{
    // The log has to be on before the load, because the messages checked at the end are written
    // while the reply is read.
    ZTDebugLog::setEnabled(true);
    account->setSSLEnabled(false);
    // In the expected lines the indent shows the level and the brackets hold the ids. Task 14
    // appears under projects 3 and 7, so a task id names a task only together with its project.
    const auto projects = account->loadRemoteProjects();
    // Projects without a name or without a usable task are left out.
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Click and Type [3]"),
            QStringLiteral("  Security support [3/14]"), QStringLiteral("  Design & UX [3/15]"),
            QStringLiteral("Support [7]"), QStringLiteral("  Security support [7/14]")}));
    for (const auto &project : projects) {
        EXPECT_EQ(project->integration(), account);
        for (const auto &child : project->subprojects())
            EXPECT_EQ(child->parentProject(), project);
    }

    const ZTFakeRequest request = onlyRequest(QStringLiteral("GET"), QStringLiteral("/daily"));
    // The target equals the bare path, so the account sends no query with it.
    EXPECT_EQ(request.target, QStringLiteral("/daily"));
    EXPECT_EQ(request.basicCredentials(), std::pair(kEmail, kPassword));
    const QString log = ZTLogFileText();
    // A project and a task were skipped.
    EXPECT_TRUE(log.contains(QLatin1String("Missing name or ID in <project")));
    EXPECT_TRUE(log.contains(QLatin1String("Missing name or ID in <task")));
    EXPECT_FALSE(log.contains(kPassword));
}

TEST_F(ZTHarvestTest, PostsADayEntryInWireFormatWhateverTheUsersLocale)
{
    // Berlin is on winter time on 3 March, which is where the offset +0100 in the expected
    // "spent_at" comes from.
    const ZTTestTimeZone berlin("Europe/Berlin");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(14, 5, 9)));
    {
        // German writes a decimal comma. The 5400 seconds are 5400 / 3600 = 1.5 hours and must go
        // out with a point, while "%@" becomes 01:30:00 and the angle brackets and the ampersand
        // are escaped.
        const ZTGermanLocaleScope german;
        account->postTime(*task(5400, QStringLiteral("Fixed <login> & %@ \u00fc")));
    }

    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"), QStringLiteral("/daily/add"));
    EXPECT_EQ(QString::fromUtf8(request.body).trimmed(),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><request>"
                       "<notes>Fixed &lt;login&gt; &amp; 01:30:00 \u00fc</notes><hours>1.5</hours>"
                       "<project_id>3</project_id><task_id>14</task_id>"
                       "<spent_at>2017-03-03T14:05:09+0100</spent_at></request>"));
}

TEST_F(ZTHarvestTest, NotesAndHoursOfARun)
{
    // The text is optional so that a run without any text and a run with an empty one can be tried
    // separately; both must end as "No notes".
    struct Case {
        quint64 seconds;
        std::optional<QString> text;
        QString notes;
        QString hours;
    };
    // Hours are seconds / 3600 without rounding to a fixed number of places: 90 gives 0.025 and 1
    // gives 0.000277777777777778. Whole values keep one decimal, as in "0.0" and "1.0".
    const Case cases[] = {
        {5400, std::nullopt, QStringLiteral("No notes"), QStringLiteral("1.5")},
        {0, QString(), QStringLiteral("No notes"), QStringLiteral("0.0")},
        // The time replaces "%@" before the emptiness test.
        {1, QStringLiteral("%@"), QStringLiteral("00:00:01"),
            QStringLiteral("0.000277777777777778")},
        {3600, QStringLiteral("%@ and %@"), QStringLiteral("01:00:00 and 01:00:00"),
            QStringLiteral("1.0")},
        {90, QStringLiteral("Call"), QStringLiteral("Call"), QStringLiteral("0.025")},
    };
    for (const Case &c : cases) {
        account->postTime(*task(c.seconds, c.text));
        EXPECT_EQ(posted(QStringLiteral("notes")), c.notes) << c.seconds;
        EXPECT_EQ(posted(QStringLiteral("hours")), c.hours) << c.seconds;
    }
}

TEST_F(ZTHarvestTest, AProjectWithoutATaskSendsAnEmptyTask)
{
    // The element must be sent even without a task. The fake refuses a document with only four
    // fields, and posted() would report "(absent)" instead of an empty string.
    account->postTime(*task(60, QStringLiteral("Planning"), std::nullopt));
    EXPECT_EQ(posted(QStringLiteral("task_id")), QString());
    EXPECT_EQ(posted(QStringLiteral("project_id")), QStringLiteral("3"));
}

TEST_F(ZTHarvestTest, APostIsDoneWhenTheReplyHoldsTheDayEntry)
{
    const QString notPosted = ZTGenericError;
    const QString unconfirmed = ZTUnconfirmed(kHost);
    // The account's own request passes the fake's checks, so each reply reaches it unchanged,
    // including the 401. The upper-case page does contain "add/day_entry", but below HTML and
    // BODY, so a node in that position must not count as a confirmation.
    expectPostOutcomes(
        *account, *task(5400, QStringLiteral("Review")),
        {
            {"the documented reply",
                ZTFakeResponse::fixture(QStringLiteral("Harvest/add.xml"), 201), ZTNoError},
            {"a day entry of any content", ZTFakeResponse::xml("<add><day_entry/></add>"),
                ZTNoError},
            // A 2xx without the day entry (a timer document confirms nothing): the service
            // may hold the time.
            {"a timer instead of a day entry",
                ZTFakeResponse::xml("<timer><hours_for_previously_running_timer>0.8"
                                    "</hours_for_previously_running_timer></timer>",
                    201),
                unconfirmed},
            {"a success that is not XML", ZTFakeResponse::text("Created", "text/plain", 201),
                unconfirmed},
            {"an empty success", ZTFakeResponse::text("", "application/xml", 201), unconfirmed},
            {"its errors under 200", ZTFakeResponse::fixture(QStringLiteral("Harvest/errors.xml")),
                QStringLiteral("Project is archived")},
            // The reply alone says whether the entry was made: refusing it would send it twice.
            {"a day entry with an error status",
                ZTFakeResponse::xml("<add><day_entry><id>9</id></day_entry></add>", 500),
                ZTNoError},
            {"an upper-case page under 200",
                ZTFakeResponse::text(
                    "<HTML><BODY><add><day_entry/></add></BODY></HTML>", "application/xml", 200),
                unconfirmed},
            {"the service's explanation",
                ZTFakeResponse::fixture(QStringLiteral("Harvest/errors.xml"), 422),
                QStringLiteral("Project is archived")},
            {"a wrong password", accessDenied(),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
            {"a server error page",
                ZTFakeResponse::text("<html><h1>Oops</h1></html>", "text/html", 500), notPosted},
        },
        [&](const ZTFakeResponse &reply) { harvest.added = reply; }, QStringLiteral("POST"),
        QStringLiteral("/daily/add"));
}

ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Harvest"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTHarvestIntegration>();
            // The password has to be the one given to the registered fake above; the fixture's
            // password would be refused there.
            fixture.fillIn(*account, kHost, kEmail, kTypedPassword);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Click and Type"), QStringLiteral("Design & UX")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/daily/add"),
    .rule = QStringLiteral(
        "Taken when the reply has an \"add/day_entry\" node, whatever the status; refused on "
        "the service's error document or an error status; another 2xx is uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("Harvest/add.xml"), 201),
    .refusals = {{ZTFakeResponse::fixture(QStringLiteral("Harvest/errors.xml")),
        QStringLiteral("Project is archived")}},
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::xml("<add><day_entry/></add>", 201)})

TEST_F(ZTHarvestTest, FailedLoadsThrowAndReturnNothing)
{
    const QString noConnection = QStringLiteral("Vek cannot load data for this integration.");
    const ZTReplyCase cases[] = {
        {"a wrong password", accessDenied(),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"an unknown account", ZTFakeResponse::fixture(QStringLiteral("Harvest/login.html"), 404),
            noConnection},
        {"a sign-in page", ZTFakeResponse::fixture(QStringLiteral("Harvest/login.html")),
            noConnection},
        // Another document is no empty list, which would drop every project.
        {"another document", ZTFakeResponse::xml("<hash><user><id>1</id></user></hash>"),
            noConnection},
        {"an error document under 200",
            ZTFakeResponse::xml("<errors><error>API key expired</error></errors>"),
            QStringLiteral("API key expired")},
        {"the service's explanation",
            ZTFakeResponse::xml("<hash><error>Too many requests</error></hash>", 503),
            QStringLiteral("Too many requests")},
        {"a reply nested 100,000 deep", ZTFakeResponse::xml(ZTDeepXml(100000, "daily")),
            noConnection},
        {"a daily document with an error status",
            ZTFakeResponse::xml("<daily><projects/></daily>", 500), noConnection},
    };
    // The outcome is the text of the failure thrown by the load. A load that returned quietly,
    // even with an empty list, would not match any of these texts.
    for (const ZTReplyCase &c : cases) {
        harvest.daily = c.reply;
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.outcome)
            << c.what;
    }

    // The temporary task lives until the end of the whole statement, so the raw pointer stays
    // valid during the call.
    expectFailsWithoutAReply(*account, task(60, QStringLiteral("x")).get());
}

TEST_F(ZTHarvestTest, AnAccountOfItsOwnWithAnEmailAndMandatorySSL)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.harvest"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("Harvest"));
    EXPECT_EQ(account->usernamePasswordAuthentication()->usernameLabel(), QStringLiteral("Email"));
    // The switch has no effect on loading, as the first test shows, so the setup form does not
    // offer it.
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("address"))
                    .placeholder.endsWith(QLatin1String(".harvestapp.com")));
    EXPECT_EQ(account->setupView()->forms().size(), 2) << "no form of its own";

    // It stores what every address-based account stores, and comes back from it.
    const QVariantMap stored = expectStoredFormRoundTrip(*account);
    // The stored class name carries the prefix "Vek." and is not the bare C++ name.
    EXPECT_EQ(
        stored.value(ZTIntegrationClassDefaultsKey), QStringLiteral("Vek.ZTHarvestIntegration"));
}

TEST_F(ZTHarvestTest, ARoadFromANewAccountToPostedTime)
{
    const ZTTestTimeZone utc("UTC");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(14, 5, 9)));
    // The path leads to task 14 under project 7, so the project id has to come from the chosen
    // parent. The run lasts 9000 seconds, which gives 2.5 hours and moves the expected "spent_at"
    // from 14:05:09 to 16:35:09.
    ASSERT_TRUE(
        postAlongTheRoad(account, {QStringLiteral("Support"), QStringLiteral("Security support")},
            2 * 3600 + 30 * 60, QStringLiteral("Patched the gateway & rotated keys"), kPassword));

    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"), QStringLiteral("/daily/add"));
    EXPECT_EQ(request.basicCredentials(), std::pair(kEmail, kPassword));
    EXPECT_EQ(QString::fromUtf8(request.body).trimmed(),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><request>"
                       "<notes>Patched the gateway &amp; rotated keys</notes><hours>2.5</hours>"
                       "<project_id>7</project_id><task_id>14</task_id>"
                       "<spent_at>2017-03-03T16:35:09+0000</spent_at></request>"));
}

} // namespace ZTHarvestIntegrationTestFile
} // namespace
