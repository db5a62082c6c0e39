#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/address_based/Unfuddle/ZTUnfuddleIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTBuddhistCalendarScope.h"
#include "support/ZTFakePages.h"
#include "support/ZTGermanLocaleScope.h"
#include "support/ZTHostileFiles.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestTimeZone.h"

#include "ztcore/ZTClock.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

namespace {
namespace ZTUnfuddleIntegrationTestFile {

namespace {

using Scheme = ZTFakeServer::Scheme;

const QString kHost = QStringLiteral("unfuddle.example.com");
const QString kUser = QStringLiteral("anna");
const QString kPassword = QStringLiteral("p&ss w\u00f6rd:1");
const QString kPersonID = QStringLiteral("9007199254740993");

struct FakeTicket {
    std::optional<QString> id;
    std::optional<QString> summary;
    std::optional<QString> status = QStringLiteral("new");
};

QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

ZTFakeResponse accessDenied()
{
    return ZTFakeResponse::text("HTTP Basic: Access denied.\n", "text/plain", 401);
}

// Unfuddle as far as the account uses it: Basic credentials on every request, ticket
// pages by "page" and "limit" (at most 500), and time entries of a ticket as JSON with
// the ids as strings and the hours a number. It refuses any other request.
class FakeUnfuddle {
public:
    explicit FakeUnfuddle(ZTFakeServer &server)
    {
        server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/projects.xml"),
            [this](const ZTFakeRequest &request) { return signedIn(request, projects); });
        server.on(QStringLiteral("GET"), QStringLiteral("/api/v1/account"),
            [this](const ZTFakeRequest &request) { return signedIn(request, account); });
        for (const QString &project : tickets.keys()) {
            server.on(QStringLiteral("GET"),
                QStringLiteral("/api/v1/projects/%1/tickets").arg(project),
                [this, project](const ZTFakeRequest &request) {
                    return signedIn(request, ticketPage(project, request));
                });
        }
        for (const auto &[project, ticket] : postable) {
            server.on(QStringLiteral("POST"),
                QStringLiteral("/api/v1/projects/%1/tickets/%2/time_entries").arg(project, ticket),
                [this, ticket](const ZTFakeRequest &request) {
                    return signedIn(request, timeEntry(ticket, request));
                });
        }
    }

    ZTFakeResponse projects = ZTFakeResponse::fixture(QStringLiteral("Unfuddle/projects.xml"));
    ZTFakeResponse account = ZTFakeResponse::fixture(QStringLiteral("Unfuddle/account.json"));
    QMap<QString, QList<FakeTicket>> tickets {
        {QStringLiteral("1"),
            {{QStringLiteral("11"), QStringLiteral("Broken <login> & more")},
                {QStringLiteral("12"), QStringLiteral("Old bug"), QStringLiteral("closed")},
                {QStringLiteral("13"), QStringLiteral("Fixed typo"), QStringLiteral("resolved")},
                // Statuses compare exactly.
                {QStringLiteral("14"), QStringLiteral("Slow page"), QStringLiteral("Closed")},
                {std::nullopt, QStringLiteral("No id")}, {QStringLiteral("16"), std::nullopt},
                {QStringLiteral("17"), QStringLiteral("No status"), std::nullopt}}},
        {QStringLiteral("2"), {{QStringLiteral("21"), QStringLiteral("In the archive")}}},
        {QStringLiteral("3"), {{QStringLiteral("31"), QStringLiteral("Crash on start")}}},
        {QStringLiteral("4"),
            {{QStringLiteral("41"), QStringLiteral("Done"), QStringLiteral("closed")},
                {QStringLiteral("42"), QStringLiteral("Also done"), QStringLiteral("resolved")}}},
        {QStringLiteral("5"), {}},
        {QStringLiteral("6"),
            {{QStringLiteral("61"), QStringLiteral("Of a project without title")}}},
    };
    // Replaces the page of the number, whatever the project.
    QMap<qint64, ZTFakeResponse> pageReplies;
    bool ignoresPage = false;
    int pageCap = 500;
    std::optional<ZTFakeResponse> entryReply;

private:
    const QList<std::pair<QString, QString>> postable {
        {QStringLiteral("1"), QStringLiteral("11")}, {QStringLiteral("3"), QStringLiteral("31")}};

    static ZTFakeResponse signedIn(const ZTFakeRequest &request, const ZTFakeResponse &answer)
    {
        if (request.basicCredentials() != std::pair {kUser, kPassword})
            return accessDenied();
        return answer;
    }

    ZTFakeResponse ticketPage(const QString &project, const ZTFakeRequest &request) const
    {
        auto pages = ZTFakePages::byNumber(QStringLiteral("page"), QStringLiteral("limit"), 100);
        pages.setMaximumSize(pageCap);
        pages.setIgnoresPosition(ignoresPage);
        const auto window = pages.window(request);
        if (!window || !request.queryValue(QStringLiteral("page"))
            || request.queryValue(QStringLiteral("limit")) != QStringLiteral("500"))
            return ZTFakeResponse::xml("<error>Bad paging</error>", 400);
        const qint64 page = request.queryValue(QStringLiteral("page"))->toLongLong();
        if (pageReplies.contains(page))
            return pageReplies.value(page);
        QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tickets type=\"array\">";
        for (const FakeTicket &ticket : window->of(tickets.value(project))) {
            body += "<ticket><assignee-id type=\"integer\">3</assignee-id>";
            if (ticket.id)
                body += "<id type=\"integer\">" + escaped(*ticket.id) + "</id>";
            if (ticket.status)
                body += "<status>" + escaped(*ticket.status) + "</status>";
            if (ticket.summary)
                body += "<summary>" + escaped(*ticket.summary) + "</summary>";
            body += "</ticket>";
        }
        return ZTFakeResponse::xml(body + "</tickets>");
    }

    ZTFakeResponse timeEntry(const QString &ticket, const ZTFakeRequest &request) const
    {
        if (request.header(QStringLiteral("Content-Type")) != QStringLiteral("application/json"))
            return ZTFakeResponse::json(R"({"error": "Unsupported media type"})", 415);
        const QVariantMap entry =
            request.json().toMap().value(QStringLiteral("time_entry")).toMap();
        const QStringList keys {QStringLiteral("date"), QStringLiteral("description"),
            QStringLiteral("hours"), QStringLiteral("person_id"), QStringLiteral("ticket_id")};
        const auto isText = [&](const char *key) {
            return entry.value(QLatin1String(key)).typeId() == QMetaType::QString;
        };
        const QMetaType::Type hours =
            QMetaType::Type(entry.value(QStringLiteral("hours")).typeId());
        const bool isNumber = hours == QMetaType::Double || hours == QMetaType::LongLong;
        static const QRegularExpression day(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
        if (entry.keys() != keys || !isText("date") || !isText("description")
            || !isText("person_id") || !isText("ticket_id") || !isNumber
            || !day.match(entry.value(QStringLiteral("date")).toString()).hasMatch())
            return ZTFakeResponse::json(R"({"errors": ["The time entry is malformed."]})", 422);
        if (entry.value(QStringLiteral("ticket_id")) != ticket
            || entry.value(QStringLiteral("person_id")) != kPersonID)
            return ZTFakeResponse::json(R"({"errors": ["No such person or ticket."]})", 422);
        // The service answers with the new entry's place and no body.
        return entryReply.value_or(ZTFakeResponse::text("", "application/json", 201));
    }
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Unfuddle"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kHost + QStringLiteral(", user name: ") + kUser
        + QStringLiteral(", password: ") + kPassword,
    .install = [](ZTFakeServer &server) {
        static std::optional<FakeUnfuddle> unfuddle;
        unfuddle.emplace(server);
    }})

namespace {

class ZTUnfuddleTest : public ZTServiceTestCase {
protected:
    explicit ZTUnfuddleTest(Scheme scheme = Scheme::https)
        : ZTServiceTestCase(scheme)
    {
        server.route(kHost);
        account->setSSLEnabled(scheme == Scheme::https);
    }

    ZTIntegrationProjectPtr ticket(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &ticketID = QStringLiteral("11"))
    {
        return trackedNode(account, QStringLiteral("Broken <login> & more"), QStringLiteral("1"),
            ticketID, seconds, text);
    }

    QVariantMap posted() const
    {
        return server.lastRequest().json().toMap().value(QStringLiteral("time_entry")).toMap();
    }

    QStringList pagesAsked(const QString &project = QStringLiteral("1")) const
    {
        QStringList pages;
        for (const ZTFakeRequest &request : server.requests(
                 QStringLiteral("GET"), QStringLiteral("/api/v1/projects/%1/tickets").arg(project)))
            pages.append(request.query);
        return pages;
    }

    static QList<FakeTicket> numberedTickets(int count)
    {
        QList<FakeTicket> tickets;
        for (int i = 0; i < count; ++i)
            tickets.append({QString::number(1000 + i), QStringLiteral("Ticket %1").arg(i),
                i % 10 == 0 ? QStringLiteral("closed") : QStringLiteral("new")});
        return tickets;
    }

    FakeUnfuddle unfuddle {server};
    std::shared_ptr<ZTUnfuddleIntegration> account =
        newAccount<ZTUnfuddleIntegration>(kHost, kUser, kPassword);
};

class ZTUnfuddleOverHTTPTest : public ZTUnfuddleTest {
protected:
    ZTUnfuddleOverHTTPTest()
        : ZTUnfuddleTest(Scheme::http)
    {
    }
};

} // namespace

TEST_F(ZTUnfuddleTest, LoadsOpenTicketsOfProjectsThatAreNotArchived)
{
    ZTDebugLog::setEnabled(true);
    const auto projects = account->loadRemoteProjects();
    // Archived "True" is not "true"; "Closed" is not "closed". Projects without an open
    // ticket, without an id or without a title are left out.
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Website & Shop [1]"),
            QStringLiteral("  Broken <login> & more [1/11]"), QStringLiteral("  Slow page [1/14]"),
            QStringLiteral("Mobile [3]"), QStringLiteral("  Crash on start [3/31]")}));
    for (const auto &project : projects) {
        EXPECT_EQ(project->integration(), account);
        for (const auto &child : project->subprojects()) {
            EXPECT_EQ(child->parentProject(), project);
            EXPECT_EQ(child->integration(), account);
        }
    }

    // The archived project's tickets are never asked for.
    EXPECT_EQ(server.requests().size(), 5);
    EXPECT_TRUE(pagesAsked(QStringLiteral("2")).isEmpty());
    EXPECT_EQ(pagesAsked(), QStringList {QStringLiteral("limit=500&page=1")});
    for (const ZTFakeRequest &request : server.requests())
        EXPECT_EQ(request.basicCredentials(), std::pair(kUser, kPassword));

    const QString log = ZTLogFileText();
    EXPECT_TRUE(log.contains(QLatin1String("Skipping ticket Old bug as its status is closed")));
    EXPECT_TRUE(
        log.contains(QLatin1String("Skipping ticket Fixed typo as its status is resolved")));
    EXPECT_TRUE(log.contains(QLatin1String("Missing ID or name <ticket")));
    EXPECT_TRUE(log.contains(QLatin1String("Missing name or ID in")));
    EXPECT_TRUE(log.contains(QLatin1String("No tickets in ")));
    EXPECT_FALSE(log.contains(kPassword));
}

TEST_F(ZTUnfuddleOverHTTPTest, UsesPlainHTTPWhenSSLIsOff)
{
    EXPECT_EQ(account->URLScheme(), QStringLiteral("http"));
    EXPECT_EQ(account->loadRemoteProjects().size(), 2);
    account->postTime(*ticket(60, QStringLiteral("Call")));
    EXPECT_EQ(
        server.lastRequest().path, QStringLiteral("/api/v1/projects/1/tickets/11/time_entries"));
}

TEST_F(ZTUnfuddleTest, AListWithoutProjectsIsAnEmptyTree)
{
    for (const char *body : {"<projects type=\"array\"></projects>", "<projects/>"}) {
        unfuddle.projects = ZTFakeResponse::xml(body);
        EXPECT_TRUE(account->loadRemoteProjects().isEmpty()) << body;
    }
}

TEST_F(ZTUnfuddleTest, TicketPagesEndWithAShortPageAnEmptyPageOrNoNewTicket)
{
    struct Case {
        const char *what;
        int tickets;
        // The most a page holds, whatever was asked for.
        int pageCap;
        bool ignoresPage;
        QStringList pages;
        qsizetype loaded;
    };
    const QString one = QStringLiteral("limit=500&page=1");
    const QString two = QStringLiteral("limit=500&page=2");
    const QString three = QStringLiteral("limit=500&page=3");
    const Case cases[] = {
        // Skipped tickets count towards a full page.
        {"a page of 100, then 37", 137, 100, false, {one, two}, 123},
        {"a page of 99", 99, 500, false, {one}, 89},
        {"a full page of 500, then none", 500, 500, false, {one, two}, 450},
        {"500, 500, then 1", 1001, 500, false, {one, two, three}, 900},
        // Without a new id the walk stops, and nothing is listed twice.
        {"a server ignoring the page", 150, 500, true, {one, two}, 135},
        {"a capped server ignoring the page", 150, 100, true, {one, two}, 90},
    };
    for (const Case &c : cases) {
        unfuddle.tickets[QStringLiteral("1")] = numberedTickets(c.tickets);
        unfuddle.ignoresPage = c.ignoresPage;
        unfuddle.pageCap = c.pageCap;
        const qsizetype before = server.requestCount();
        const auto projects = account->loadRemoteProjects();
        ASSERT_FALSE(projects.isEmpty()) << c.what;
        EXPECT_EQ(projects.first()->projectID(), QStringLiteral("1"));
        EXPECT_EQ(projects.first()->subprojects().size(), c.loaded) << c.what;
        const QStringList asked = pagesAsked();
        EXPECT_EQ(asked.mid(asked.size() - c.pages.size()), c.pages) << c.what;
        // The list, one page of each of the three other projects, then project 1's pages.
        EXPECT_EQ(server.requestCount() - before, 1 + 3 + c.pages.size()) << c.what;
    }
}

TEST_F(ZTUnfuddleTest, AFailingTicketPageFailsTheWholeLoad)
{
    unfuddle.tickets[QStringLiteral("1")] = numberedTickets(100);
    expectLoadOutcomes(*account,
        xmlListingFailures(
            "tickets", ZTFakeResponse::fixture(QStringLiteral("Unfuddle/login.html"))),
        [&](const ZTFakeResponse &reply) {
            unfuddle.pageReplies = {{2, reply}};
        });
}

TEST_F(ZTUnfuddleTest, FailedLoadsThrowAndReturnNothing)
{
    expectLoadOutcomes(*account,
        xmlListingFailures(
            "projects", ZTFakeResponse::fixture(QStringLiteral("Unfuddle/login.html")))
            + QList<ZTReplyCase> {{"an explained refusal",
                                      ZTFakeResponse::xml(
                                          "<errors><error>Access denied</error></errors>", 403),
                                      QStringLiteral("Access denied")},
                {"an error element", ZTFakeResponse::xml("<error>Account suspended</error>"),
                    QStringLiteral("Account suspended")}},
        [&](const ZTFakeResponse &reply) { unfuddle.projects = reply; });
    unfuddle.projects = ZTFakeResponse::fixture(QStringLiteral("Unfuddle/projects.xml"));
    expectFailsWithoutAReply(*account, ticket(60, QStringLiteral("x")).get());
}

TEST_F(ZTUnfuddleTest, AFailedSynchronizationKeepsTheTree)
{
    expectFailedSynchronizationsKeepTheTree(account,
        {QStringLiteral("Website & Shop"), QStringLiteral("Slow page")},
        xmlListingFailures(
            "projects", ZTFakeResponse::fixture(QStringLiteral("Unfuddle/login.html"))),
        [&](const ZTFakeResponse &reply) { unfuddle.projects = reply; });
}

TEST_F(ZTUnfuddleTest, PostsATimeEntryOfTheTicketAsTheAccountsPerson)
{
    const ZTTestTimeZone berlin("Europe/Berlin");
    // Twenty past midnight in Berlin, still the day before in UTC.
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(23, 20), QTimeZone::utc()));
    {
        const ZTGermanLocaleScope german;
        const ZTBuddhistCalendarScope buddhist;
        account->postTime(*ticket(5400, QStringLiteral("Fixed <login> & %@ \u00fc")));
    }
    const QList<ZTFakeRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path, QStringLiteral("/api/v1/account"));
    const ZTFakeRequest &entry = requests[1];
    EXPECT_EQ(entry.method, QStringLiteral("POST"));
    EXPECT_EQ(entry.path, QStringLiteral("/api/v1/projects/1/tickets/11/time_entries"));
    EXPECT_EQ(entry.basicCredentials(), std::pair(kUser, kPassword));
    EXPECT_EQ(entry.json(),
        QJsonDocument::fromJson(ZTReadTestFile(VEK_FIXTURES_DIR "/Unfuddle/time_entry.json"))
            .toVariant());
}

TEST_F(ZTUnfuddleTest, HoursAreUnroundedAndTheTimeTakesEveryPlaceholder)
{
    struct Case {
        quint64 seconds;
        QString text;
        QString description;
        double hours;
    };
    const Case cases[] = {
        {5400, QStringLiteral("Review"), QStringLiteral("Review"), 1.5},
        {1, QStringLiteral("%@ and %@"), QStringLiteral("00:00:01 and 00:00:01"), 1.0 / 3600.0},
        {0, QStringLiteral("Nothing yet"), QStringLiteral("Nothing yet"), 0.0},
    };
    for (const Case &c : cases) {
        account->postTime(*ticket(c.seconds, c.text));
        EXPECT_EQ(posted().value(QStringLiteral("description")), c.description) << c.seconds;
        EXPECT_DOUBLE_EQ(posted().value(QStringLiteral("hours")).toDouble(), c.hours) << c.seconds;
    }
    EXPECT_FALSE(account->canPostEmptyTitle());
}

TEST_F(ZTUnfuddleTest, AnEntryIsTakenByAJSONObjectOrAnEmpty201AndRefusedByAnErrorStatus)
{
    const QList<ZTReplyCase> cases {
        // A proxy's page: the entry may have been made or not.
        {"an HTML success", ZTFakeResponse::text("<html>Created</html>", "text/html", 200),
            ZTUnconfirmed(kHost)},
        // A 2xx without a JSON object says nothing of the entry.
        {"a text under 200", ZTFakeResponse::text("OK", "text/plain", 200), ZTUnconfirmed(kHost)},
        {"an empty 200", ZTFakeResponse::text("", "application/json", 200), ZTUnconfirmed(kHost)},
        {"an empty 202", ZTFakeResponse::text("", "application/json", 202), ZTUnconfirmed(kHost)},
        {"a list under 201", ZTFakeResponse::json(R"([{"id": 5}])", 201), ZTUnconfirmed(kHost)},
        {"a cut JSON object", ZTFakeResponse::text(R"({"id": 5)", "application/json", 201),
            ZTUnconfirmed(kHost)},
        {"an explained refusal", ZTFakeResponse::json(R"({"errors": ["Hours is invalid"]})", 422),
            QStringLiteral("Hours is invalid")},
        {"an unexplained refusal", ZTFakeResponse::json(R"({"status": 422})", 422), ZTGenericError},
        {"a server error", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTGenericError},
    };
    expectPostOutcomes(
        *account, *ticket(5400, QStringLiteral("Review")), cases,
        [&](const ZTFakeResponse &reply) { unfuddle.entryReply = reply; }, QStringLiteral("POST"),
        QStringLiteral("/api/v1/projects/1/tickets/11/time_entries"));
    // Taken: the time goes with these (the posting workflow resets it).
    const QList<ZTReplyCase> taken {
        {"an empty 201", ZTFakeResponse::text("", "application/json", 201), ZTNoError},
        {"the new entry", ZTFakeResponse::json(R"({"id": 5, "hours": 1.5})", 201), ZTNoError},
        {"an empty object under 200", ZTFakeResponse::json("{}"), ZTNoError},
        // The status decides, whatever the object says.
        {"an error list under 200", ZTFakeResponse::json(R"({"errors": ["Hours is invalid"]})"),
            ZTNoError},
    };
    expectPostsTaken(
        taken, [&](const ZTFakeResponse &reply) { unfuddle.entryReply = reply; },
        [&] { account->postTimeTo(*ticket(5400, QStringLiteral("Review"))); });
}

ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Unfuddle"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTUnfuddleIntegration>();
            fixture.fillIn(*account, kHost, kUser, kPassword);
            account->setSSLEnabled(true);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website & Shop"), QStringLiteral("Broken <login> & more")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/api/v1/projects/1/tickets/11/time_entries"),
    .rule = QStringLiteral("A 2xx with a JSON object is taken, and so is an empty 201; any "
                           "other 2xx is uncertain; an error status is refused."),
    // The service gives the new entry's place alone: an empty 201, and only that, is
    // taken without an object.
    .confirmation = ZTFakeResponse::text("", "application/json", 201),
    .confirmationWithExtras = ZTFakeResponse::json(R"({"id": 5, "errors": []})", 201),
    .refusals = {{ZTFakeResponse::json(R"({"errors": ["Hours is invalid"]})", 422),
        QStringLiteral("Hours is invalid")}},
    .unconfirmed = {ZTFakeResponse::text("OK", "text/plain", 200)}})

TEST_F(ZTUnfuddleTest, WithoutAPersonOrATicketNoEntryIsSent)
{
    const QString noAccount = QStringLiteral("Can't find account ID.");
    const QList<ZTReplyCase> cases {
        {"no id", ZTFakeResponse::json(R"({"account": {"title": "Acme"}})"), noAccount},
        {"an id that is an object", ZTFakeResponse::json(R"({"account": {"id": {"n": 1}}})"),
            noAccount},
        {"another shape", ZTFakeResponse::json(R"([{"account": {"id": 1}}])"), ZTNoConnection},
        {"a wrong password", accessDenied(),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"a login page", ZTFakeResponse::fixture(QStringLiteral("Unfuddle/login.html")),
            ZTNoConnection},
    };
    expectPostOutcomes(
        *account, *ticket(60, QStringLiteral("x")), cases,
        [&](const ZTFakeResponse &reply) { unfuddle.account = reply; }, QStringLiteral("GET"),
        QStringLiteral("/api/v1/account"));
    unfuddle.account = ZTFakeResponse::fixture(QStringLiteral("Unfuddle/account.json"));

    // A project has no ticket to take the time.
    ZTExpectCannotPost(*account, *ticket(60, QStringLiteral("x"), std::nullopt), server,
        QStringLiteral("Unfuddle takes time for tickets only. Choose one of the project's tickets "
                       "and post again."));
    EXPECT_TRUE(server
                    .requests(QStringLiteral("POST"),
                        QStringLiteral("/api/v1/projects/1/tickets/11/time_entries"))
                    .isEmpty());
}

TEST_F(ZTUnfuddleTest, AnAccountAtItsOwnAddressWithTheSSLChoice)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.unfuddle"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("Unfuddle"));
    EXPECT_FALSE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("address")).isEditable);
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("address"))
                    .placeholder.endsWith(QLatin1String(".unfuddle.com")));
    EXPECT_EQ(account->setupView()->forms().size(), 2) << "no form of its own";
    EXPECT_TRUE(std::make_shared<ZTUnfuddleIntegration>()->isSSLEnabled());
    const QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(
        stored.value(ZTIntegrationClassDefaultsKey), QStringLiteral("Vek.ZTUnfuddleIntegration"));
    EXPECT_EQ(stored.value(QStringLiteral("QVIntegrationAddress")), kHost);
}

TEST_F(ZTUnfuddleTest, ARoadFromANewAccountToPostedTime)
{
    const ZTTestTimeZone utc("UTC");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(14, 5, 9)));
    ASSERT_TRUE(
        postAlongTheRoad(account, {QStringLiteral("Mobile"), QStringLiteral("Crash on start")},
            2 * 3600 + 30 * 60, QStringLiteral("Found the null & fixed it"), kPassword));
    const ZTFakeRequest request = onlyRequest(
        QStringLiteral("POST"), QStringLiteral("/api/v1/projects/3/tickets/31/time_entries"));
    EXPECT_EQ(request.json(),
        QVariant(QVariantMap {{QStringLiteral("time_entry"),
            QVariantMap {{QStringLiteral("date"), QStringLiteral("2017-03-03")},
                {QStringLiteral("description"), QStringLiteral("Found the null & fixed it")},
                {QStringLiteral("hours"), 2.5}, {QStringLiteral("person_id"), kPersonID},
                {QStringLiteral("ticket_id"), QStringLiteral("31")}}}}));
}

} // namespace ZTUnfuddleIntegrationTestFile
} // namespace
