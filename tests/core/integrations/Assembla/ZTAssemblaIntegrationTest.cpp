/*
 * Runs an Assembla account against a scripted server that speaks XML and checks both directions of
 * the exchange. Loading asks for the spaces and then for the tickets of each usable one; posting
 * sends a single task document whose elements, types and number formats the fake verifies before
 * it answers. Tests swap the fake's replies between requests to play failures, and the fixture
 * joins fake and account on one server. Days depend on the clock and the time zone, so tests that
 * compare them set both before they post.
 */
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/address_based/Assembla/ZTAssemblaIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTBuddhistCalendarScope.h"
#include "support/ZTGermanLocaleScope.h"
#include "support/ZTHostileFiles.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestTimeZone.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTXMLDocument.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {
namespace ZTAssemblaIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("www.assembla.com");
const QString kUser = QStringLiteral("anna");
// Holds an ampersand, a space, a letter outside ASCII and a colon. Basic credentials are split at
// the first colon, so the password comes back whole only if it was encoded and split correctly.
const QString kPassword = QStringLiteral("p&ss w\u00f6rd:1");

// In the order they must have in the document: the fake compares this list with the child elements
// as they come.
const QStringList kTaskElements {QStringLiteral("description"), QStringLiteral("hours"),
    QStringLiteral("space-id"), QStringLiteral("ticket-id"), QStringLiteral("begin-at"),
    QStringLiteral("end-at")};

// Plain text rather than XML, so the account has to recognize wrong credentials without an errors
// document.
ZTFakeResponse accessDenied()
{
    return ZTFakeResponse::text("HTTP Basic: Access denied.\n", "text/plain", 401);
}

// The message goes into the XML unescaped, so it must not contain markup characters.
ZTFakeResponse unprocessable(const char *message)
{
    return ZTFakeResponse::xml(QByteArray("<errors><error>") + message + "</error></errors>", 422);
}

// Assembla's XML interface as far as the account uses it: Basic credentials on every
// request, spaces and their tickets, and a time entry (a task) that must say it is XML,
// want XML back, and hold exactly the six elements with their types.
class FakeAssembla {
public:
    // Replies are read from the members when a request comes, so tests can change them later. The
    // object must not move, because the handlers hold a pointer to it.
    explicit FakeAssembla(ZTFakeServer &server)
    {
        server.on(QStringLiteral("GET"), QStringLiteral("/spaces/my_spaces"),
            [this](const ZTFakeRequest &request) { return signedIn(request, spaces); });
        // Routes are made for the spaces known at construction. Replacing the reply of one of them
        // works later; a space added afterwards would have no route.
        for (const QString &space : tickets.keys()) {
            server.on(QStringLiteral("GET"), QStringLiteral("/spaces/%1/tickets").arg(space),
                [this, space](const ZTFakeRequest &request) {
                    return signedIn(request, tickets.value(space));
                });
        }
        server.on(QStringLiteral("POST"), QStringLiteral("/user/time_entries"),
            [this](const ZTFakeRequest &request) { return signedIn(request, timeEntry(request)); });
    }

    ZTFakeResponse spaces = ZTFakeResponse::fixture(QStringLiteral("Assembla/my_spaces.xml"));
    // Between them the lists cover tickets from fixtures and a space without any. The last space
    // is not expected to be asked at all; if it were, its ticket x would be there to load.
    QMap<QString, ZTFakeResponse> tickets {
        {QStringLiteral("aQ3xWr8"),
            ZTFakeResponse::fixture(QStringLiteral("Assembla/tickets-aQ3xWr8.xml"))},
        {QStringLiteral("bR5yTt1"),
            ZTFakeResponse::fixture(QStringLiteral("Assembla/tickets-bR5yTt1.xml"))},
        {QStringLiteral("cS6zUu2"), ZTFakeResponse::xml("<tickets type=\"array\"/>")},
        {QStringLiteral("dT7aVv3"),
            ZTFakeResponse::xml("<tickets><ticket><id>1</id>"
                                "<status>1</status><summary>x</summary>"
                                "</ticket></tickets>")},
    };
    // Replaces the usual 201 with the created task, but only for a request that has passed the
    // checks in timeEntry().
    std::optional<ZTFakeResponse> entryReply;

private:
    // User name and password must both match exactly, and missing credentials are unequal to any
    // pair. The answer is worked out before this check, yet a wrong password still gets 401
    // whatever the body was.
    static ZTFakeResponse signedIn(const ZTFakeRequest &request, const ZTFakeResponse &answer)
    {
        if (request.basicCredentials() != std::pair {kUser, kPassword})
            return accessDenied();
        return answer;
    }

    // Refuses step by step: wrong headers with 406, then a document that is no proper task, then
    // an unknown space, the last two with 422.
    ZTFakeResponse timeEntry(const ZTFakeRequest &request) const
    {
        const QString xml = QStringLiteral("application/xml");
        if (request.header(QStringLiteral("Accept")) != xml
            || request.header(QStringLiteral("Content-Type")) != xml)
            return ZTFakeResponse::text("Not Acceptable", "text/plain", 406);
        const auto document = ZTXMLDocument::fromData(request.body);
        if (!document || document->rootElement()->name() != QLatin1String("task"))
            return unprocessable("The task is malformed.");
        QStringList names;
        for (const ZTXMLNode &child : document->nodesForXPath(QStringLiteral("task/*")))
            names.append(child.name());
        // The lookup may come back empty. An absent attribute then differs from the expected type,
        // and an absent element becomes an empty text that fails its pattern.
        const auto field = [&](const QString &xpath) {
            return document->stringValueOfFirstNodeOnXPath(QLatin1String("task/") + xpath);
        };
        // Exactly two decimals after a point, so 1.50 passes and a German 1,50 does not.
        static const QRegularExpression hours(QStringLiteral("^\\d+\\.\\d\\d$"));
        // Checks the shape alone. A Buddhist year such as 2560 for 2017 would pass, so the test of
        // the calendar compares the whole body.
        static const QRegularExpression day(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
        // Comparing the lists catches missing, extra and reordered elements at once. The content
        // of ticket-id is left unchecked because time on a whole space sends it empty.
        if (names != kTaskElements
            || field(QStringLiteral("hours/@type")) != QStringLiteral("float")
            || field(QStringLiteral("begin-at/@type")) != QStringLiteral("datetime")
            || field(QStringLiteral("end-at/@type")) != QStringLiteral("datetime")
            || !hours.match(field(QStringLiteral("hours")).value_or(QString())).hasMatch()
            || !day.match(field(QStringLiteral("begin-at")).value_or(QString())).hasMatch()
            || !day.match(field(QStringLiteral("end-at")).value_or(QString())).hasMatch())
            return unprocessable("The task is malformed.");
        const QString space = field(QStringLiteral("space-id")).value_or(QString());
        if (!tickets.contains(space))
            return unprocessable("Space not found");
        return entryReply.value_or(
            ZTFakeResponse::fixture(QStringLiteral("Assembla/created.xml"), 201));
    }
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Assembla"),
    .host = kHost,
    .instructions = QStringLiteral("User name: ") + kUser + QStringLiteral(", password: ")
        + kPassword,
    .install = [](ZTFakeServer &server) {
        // Outlives the function because the handlers point into it; a further install replaces the
        // fake with one bound to the new server.
        static std::optional<FakeAssembla> assembla;
        assembla.emplace(server);
    }})

namespace {

// Joins the fake and an account with its credentials already filled in, so the constructor has
// only the host left to route.
class ZTAssemblaTest : public ZTServiceTestCase {
protected:
    ZTAssemblaTest() { server.route(kHost); }

    // A node of space aQ3xWr8 as the fixtures have it. Passing no ticket id makes it stand for the
    // space itself.
    ZTIntegrationProjectPtr ticket(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &ticketID = QStringLiteral("7"))
    {
        return trackedNode(account, QStringLiteral("7 - Broken <login>"), QStringLiteral("aQ3xWr8"),
            ticketID, seconds, text);
    }

    // The element of the task the service received last.
    QString posted(const QString &element) const
    {
        // The two texts in brackets keep a body that is not XML apart from one that lacks the
        // element, so a failed comparison shows which it was.
        const auto document = ZTXMLDocument::fromData(server.lastRequest().body);
        return document ? document->stringValueOfFirstNodeOnXPath(QLatin1String("task/") + element)
                              .value_or(QStringLiteral("(absent)"))
                        : QStringLiteral("(no document)");
    }

    FakeAssembla assembla {server};
    std::shared_ptr<ZTAssemblaIntegration> account =
        newAccount<ZTAssemblaIntegration>(QString(), kUser, kPassword);
};

} // namespace

// Checks the tree, the links between its nodes, the requests and the log of one load.
TEST_F(ZTAssemblaTest, LoadsSpacesWithTheirTicketsThatAreNotFixed)
{
    ZTDebugLog::setEnabled(true);
    account->setSSLEnabled(false);
    // Spaces bR5yTt1 and cS6zUu2 are asked for their tickets but have no row in the expected tree.
    // For cS6zUu2 the list is empty, so a space without tickets to show is left out.
    const auto spaces = account->loadRemoteProjects();
    // A status reads as its leading number: "3 (Fixed)" is fixed, "Test" is not.
    EXPECT_EQ(tree(spaces),
        (QStringList {QStringLiteral("Website & Shop [aQ3xWr8]"),
            QStringLiteral("  7 - Broken <login> [aQ3xWr8/7]"),
            QStringLiteral("  10 - In test [aQ3xWr8/10]"),
            QStringLiteral("  11 - Slow page [aQ3xWr8/11]")}));
    // Every node must know its account, and a ticket also its space.
    for (const auto &space : spaces) {
        EXPECT_EQ(space->integration(), account);
        for (const auto &child : space->subprojects())
            EXPECT_EQ(child->parentProject(), space);
    }

    // Over https whatever the stored switch; the spaces, then the tickets of each space
    // with an id and a name, in order.
    QStringList paths;
    for (const ZTFakeRequest &request : server.requests()) {
        paths.append(request.path);
        EXPECT_EQ(request.basicCredentials(), std::pair(kUser, kPassword));
    }
    EXPECT_EQ(paths,
        (QStringList {QStringLiteral("/spaces/my_spaces"),
            QStringLiteral("/spaces/aQ3xWr8/tickets"), QStringLiteral("/spaces/bR5yTt1/tickets"),
            QStringLiteral("/spaces/cS6zUu2/tickets")}));
    // Entries dropped for a missing value, name or id leave a line in the log. The replies are
    // logged as well, which is why the password is looked for too.
    const QString log = ZTLogFileText();
    EXPECT_TRUE(log.contains(QLatin1String("Missing value in node <ticket")));
    EXPECT_TRUE(log.contains(QLatin1String("Missing name or ID in <space")));
    EXPECT_TRUE(log.contains(QLatin1String("Tickets for space Website & Shop: ")));
    EXPECT_FALSE(log.contains(kPassword));
}

// An array without elements and a bare root are both valid lists, so neither may count as a
// failure.
TEST_F(ZTAssemblaTest, AListWithoutSpacesIsAnEmptyTree)
{
    for (const char *body : {"<spaces type=\"array\"></spaces>", "<spaces/>"}) {
        assembla.spaces = ZTFakeResponse::xml(body);
        EXPECT_TRUE(account->loadRemoteProjects().isEmpty()) << body;
    }
}

TEST_F(ZTAssemblaTest, FailedLoadsThrowAndReturnNothing)
{
    // The login page stands for a service that answers with HTML where a list was expected.
    const auto failures = xmlListingFailures(
        "spaces", ZTFakeResponse::fixture(QStringLiteral("Assembla/login.html")));
    expectLoadOutcomes(
        *account, failures, [&](const ZTFakeResponse &reply) { assembla.spaces = reply; });

    // A space's tickets go through the same checks: an error is no empty space.
    assembla.spaces = ZTFakeResponse::fixture(QStringLiteral("Assembla/my_spaces.xml"));
    // The good list of spaces had to be put back first, or the last failing reply would end the
    // load before any tickets were asked for. bR5yTt1 is the second space, so these failures come
    // after one space has been read.
    expectLoadOutcomes(*account,
        xmlListingFailures(
            "tickets", ZTFakeResponse::fixture(QStringLiteral("Assembla/login.html"))),
        [&](const ZTFakeResponse &reply) { assembla.tickets[QStringLiteral("bR5yTt1")] = reply; });
    expectFailsWithoutAReply(*account, ticket(60, QStringLiteral("x")).get());
}

// Like a failed load, but seen from the stored side: the tree from before must survive each bad
// reply. The path leads to the last ticket of the fixture's tree.
TEST_F(ZTAssemblaTest, AFailedSynchronizationKeepsTheTree)
{
    expectFailedSynchronizationsKeepTheTree(account,
        {QStringLiteral("Website & Shop"), QStringLiteral("11 - Slow page")},
        xmlListingFailures(
            "spaces", ZTFakeResponse::fixture(QStringLiteral("Assembla/login.html"))),
        [&](const ZTFakeResponse &reply) { assembla.spaces = reply; });
}

TEST_F(ZTAssemblaTest, PostsATaskWithTypedHoursAndDaysWhateverTheUsersLocale)
{
    // Berlin is one hour ahead of UTC in early March, so 23:20 on 3 March is 00:20 on 4 March.
    // Going back 5400 seconds gives 22:50 on 3 March: the task begins and ends on different days.
    const ZTTestTimeZone berlin("Europe/Berlin");
    // Twenty past midnight in Berlin: the 90 minutes began the day before.
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(23, 20), QTimeZone::utc()));
    {
        // The locale would write the hours as 1,50 and the calendar would make the year 2560. Both
        // are in force only while the task is posted, so the comparison below is not affected.
        const ZTGermanLocaleScope german;
        const ZTBuddhistCalendarScope buddhist;
        account->postTime(*ticket(5400, QStringLiteral("Fixed <login> & %@ \u00fc")));
    }
    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/user/time_entries"));
    EXPECT_EQ(request.basicCredentials(), std::pair(kUser, kPassword));
    // The whole document is compared, which covers the escaping, the types and the order of the
    // elements together. Trimming ignores a line break at the end of the fixture.
    EXPECT_EQ(QString::fromUtf8(request.body).trimmed(),
        QString::fromUtf8(ZTReadTestFile(VEK_FIXTURES_DIR "/Assembla/task.xml")).trimmed());
}

TEST_F(ZTAssemblaTest, DescriptionAndHoursOfARun)
{
    struct Case {
        quint64 seconds;
        std::optional<QString> text;
        QString description;
        QString hours;
    };
    // A missing and an empty text both get the standard description, and each %@ becomes the
    // duration. Hours are rounded to two decimals, not cut off: 7 seconds are 0.0019 and give
    // 0.00, while 59 seconds are 0.0164 and give 0.02.
    const Case cases[] = {
        {0, std::nullopt, QStringLiteral("Time from Vek"), QStringLiteral("0.00")},
        {0, QString(), QStringLiteral("Time from Vek"), QStringLiteral("0.00")},
        {5400, QStringLiteral("%@ and %@"), QStringLiteral("01:30:00 and 01:30:00"),
            QStringLiteral("1.50")},
        {7, QStringLiteral("Call"), QStringLiteral("Call"), QStringLiteral("0.00")},
        {59, QStringLiteral("Call"), QStringLiteral("Call"), QStringLiteral("0.02")},
    };
    for (const Case &c : cases) {
        account->postTime(*ticket(c.seconds, c.text));
        EXPECT_EQ(posted(QStringLiteral("description")), c.description) << c.seconds;
        EXPECT_EQ(posted(QStringLiteral("hours")), c.hours) << c.seconds;
    }
}

// Without a ticket the element is still sent, but empty, since the fake insists on all six. Three
// days back from 14:05 on 3 March is 28 February, as 2017 is no leap year.
TEST_F(ZTAssemblaTest, ASpaceTakesTimeWithAnEmptyTicket)
{
    const ZTTestTimeZone utc("UTC");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(14, 5)));
    account->postTime(*ticket(3 * 86400, QStringLiteral("Sprint"), std::nullopt));
    const QString body = QString::fromUtf8(server.lastRequest().body);
    EXPECT_TRUE(body.contains(QLatin1String("<space-id>aQ3xWr8</space-id><ticket-id/>"
                                            "<begin-at type=\"datetime\">2017-02-28</begin-at>")))
        << body.toStdString();
}

// The status decides between refused and not refused; under a success, an XML document is needed
// to count the time as taken. The login page under 200 is therefore unconfirmed, as the post may
// never have reached the service proper.
TEST_F(ZTAssemblaTest, APostIsTakenByAnyDocumentUnderASuccessAndRefusedByAnErrorStatus)
{
    const QList<ZTReplyCase> cases {
        // No document: the service may hold the task all the same.
        {"an empty 201", ZTFakeResponse::text("", "application/xml", 201), ZTUnconfirmed(kHost)},
        {"a success that is not XML", ZTFakeResponse::text("Created", "text/plain", 200),
            ZTUnconfirmed(kHost)},
        {"a web page under 200", ZTFakeResponse::fixture(QStringLiteral("Assembla/login.html")),
            ZTUnconfirmed(kHost)},
        {"an explained refusal", unprocessable("Hours must be positive"),
            QStringLiteral("Hours must be positive")},
        {"a server error", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTGenericError},
        {"a wrong password", accessDenied(),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
    };
    // One node serves for all cases, as only the reply differs between them.
    expectPostOutcomes(
        *account, *ticket(5400, QStringLiteral("Review")), cases,
        [&](const ZTFakeResponse &reply) { assembla.entryReply = reply; }, QStringLiteral("POST"),
        QStringLiteral("/user/time_entries"));
    // Taken: the time goes with these (the posting workflow resets it).
    const QList<ZTReplyCase> taken {
        {"the new task", ZTFakeResponse::fixture(QStringLiteral("Assembla/created.xml"), 201),
            ZTNoError},
        // The status tells; the document need not hold the task.
        {"another document", ZTFakeResponse::xml("<result/>", 201), ZTNoError},
        {"errors under 200",
            ZTFakeResponse::xml("<errors><error>Space is archived</error></errors>"), ZTNoError},
    };
    // Even an errors document counts as taken here, because the content is not read once the
    // status is a success and the body is XML.
    expectPostsTaken(
        taken, [&](const ZTFakeResponse &reply) { assembla.entryReply = reply; },
        [&] { account->postTimeTo(*ticket(5400, QStringLiteral("Review"))); });
}

// The path ends at ticket 7 of the fixtures. The amount sent is to be found in the hours element,
// as decimal hours and not seconds.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Assembla"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTAssemblaIntegration>();
            fixture.fillIn(*account, QString(), kUser, kPassword);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website & Shop"), QStringLiteral("7 - Broken <login>")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/user/time_entries"),
    .rule = QStringLiteral("Any 2xx with an XML document but a web page is taken, unread; an error "
                           "status is refused, another 2xx uncertain."),
    .confirmation = ZTFakeResponse::xml("<result/>", 201),
    .refusals = {
        {unprocessable("Hours must be positive"), QStringLiteral("Hours must be positive")}},
    .sentAmount = ZTPostingFakes::amountIn({QStringLiteral("hours")})})

TEST_F(ZTAssemblaTest, OnTheServicesHostWithItsOwnSetting)
{
    // Besides the fixed texts, this follows the account's one setting of its own from the default
    // through the stored form and back.
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.assembla"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("Assembla"));
    EXPECT_EQ(account->address(), kHost);
    EXPECT_EQ(account->URLScheme(), QStringLiteral("https"));
    // The host is given by the service, so the user may see the address but not change it.
    EXPECT_FALSE(account->setupFieldAttributes(QStringLiteral("address")).isEditable);
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_EQ(account->additionalSetupViewNibName(), QStringLiteral("Assembla"));
    // The account's own form comes after the general ones and works on its settings object.
    EXPECT_EQ(account->setupView()->forms().last(),
        (ZTSetupView::Form {
            QStringLiteral("Assembla"), ZTSetupView::Owner::integration, account->settings()}));

    // New accounts include tickets; the setting is kept whatever it says.
    EXPECT_TRUE(account->setting(ZTAssemblaIntegration::includesTasksInListing));
    // Set against the default, so that a round trip that lost the value would show.
    account->setValueForKey(QStringLiteral("includesTasksInListing"), false);
    QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(stored.value(ZTAssemblaIncludesTasksInProjectHierarchyKey), false);
    // One space and three tickets, the same four rows as with the setting on: it is stored but
    // does not change what is loaded.
    EXPECT_EQ(tree(account->loadRemoteProjects()).size(), 4) << "the tickets are listed still";

    // An entry from before the setting existed reads it as off, as the reader gives.
    stored.remove(ZTAssemblaIncludesTasksInProjectHierarchyKey);
    // Rebuilds the account from the stored form without the key. A new account has the setting on,
    // so the default for new accounts must not be applied to old entries.
    const auto older = std::dynamic_pointer_cast<ZTAssemblaIntegration>(
        ZTIntegration::integrationWithDictionary(stored));
    ASSERT_TRUE(older);
    EXPECT_FALSE(older->setting(ZTAssemblaIntegration::includesTasksInListing));
    EXPECT_EQ(older->address(), kHost);
}

// Goes the whole way from an empty account to the document sent. 2 hours and 15 minutes are 8100
// seconds, which is 2.25 hours.
TEST_F(ZTAssemblaTest, ARoadFromANewAccountToPostedTime)
{
    const ZTTestTimeZone utc("UTC");
    // Counting back from 14:05:09 gives 11:50:09 on the same day, so both dates are 3 March.
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(14, 5, 9)));
    ASSERT_TRUE(postAlongTheRoad(account,
        {QStringLiteral("Website & Shop"), QStringLiteral("11 - Slow page")}, 2 * 3600 + 15 * 60,
        QStringLiteral("Cached the images"), kPassword));
    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/user/time_entries"));
    EXPECT_EQ(QString::fromUtf8(request.body).trimmed(),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><task>"
                       "<description>Cached the images</description>"
                       "<hours type=\"float\">2.25</hours><space-id>aQ3xWr8</space-id>"
                       "<ticket-id>11</ticket-id><begin-at type=\"datetime\">2017-03-03</begin-at>"
                       "<end-at type=\"datetime\">2017-03-03</end-at></task>"));
}

} // namespace ZTAssemblaIntegrationTestFile
} // namespace
