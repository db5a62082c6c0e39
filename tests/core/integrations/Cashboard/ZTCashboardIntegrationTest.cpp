/*
 * Checks the Cashboard account against a fake server that plays the service: loading projects with
 * their line items, posting time, refused replies and the account's settings. FakeCashboard
 * installs handlers on the server that read its public reply fields when a request comes in, so a
 * test changes a field first and then calls the account to see how it takes the new reply. The
 * fixture needs the server before the fake and both before the account is used. Two registrations
 * hand the same fake, and an account with its expected replies, to the shared service and posting
 * fakes.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/address_based/Cashboard/ZTCashboardIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestPrinters.h"

#include "ztcore/ZTLog.h"

#include <QRegularExpression>

namespace {
namespace ZTCashboardIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("acme.cashboard.example.com");
// The "+" has to travel as %2B, since a bare plus in a query is commonly read as a space;
// signedIn() looks at the raw query for that reason.
const QString kEmail = QStringLiteral("anna+work@example.com");
// Holds "&", "=", "+", "%" and a space, which have a meaning of their own in a query, so a
// password sent without escaping arrives cut short or altered and signedIn() refuses it.
const QString kPassword = QStringLiteral("p&ss w=rd+100%");

// The status is a parameter because the same document is met both as a plain 401 and under 200,
// where the account has to notice the error in the body.
ZTFakeResponse accessDenied(int status = 401)
{
    return ZTFakeResponse::fixture(QStringLiteral("Cashboard/access-denied.xml"), status);
}

// The query's names, in order.
QStringList queryNames(const ZTFakeRequest &request)
{
    // The raw query is split before any unescaping, so a "&" left bare in a value shows up as an
    // extra name: "notes=Design & review" would give "notes" and " review", and the comparison
    // with the six expected names fails.
    QStringList names;
    for (const QString &pair : request.query.split(QLatin1Char('&')))
        names.append(pair.section(QLatin1Char('='), 0, 0));
    return names;
}

// The service as the account uses it: the e-mail address (its "@" escaped) and
// password first in every query, line items per project, and a bodiless time
// log whose fields come in the documented order.
class FakeCashboard {
public:
    explicit FakeCashboard(ZTFakeServer &server)
    {
        // The handlers keep a pointer to this object, so it must stay in place for as long as the
        // server may call them. They read the reply fields anew at each request, which lets a test
        // change a reply between two calls.
        server.on(QStringLiteral("GET"), QStringLiteral("/api/projects"),
            [this](const ZTFakeRequest &request) {
                return signedIn(request) ? projects : accessDenied();
            });
        // Project 12 has a handler but no entry in lineItems, so it is answered with an empty list
        // and not with an error.
        for (const QString &id : {QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13")})
            server.on(QStringLiteral("GET"), QLatin1String("/api/tasks/") + id,
                [this, id](const ZTFakeRequest &request) {
                    return signedIn(request)
                        ? lineItems.value(id, ZTFakeResponse::xml("<line-items/>"))
                        : accessDenied();
                });
        server.on(QStringLiteral("POST"), QStringLiteral("/api/log_time"),
            [this](const ZTFakeRequest &request) {
                // Sign-in is checked before the fields, so a wrong password gives 401 even if the
                // time entry is malformed as well.
                if (!signedIn(request))
                    return accessDenied();
                // Two or more digits for the hours: 01:30:00 and 100:01:01 match, 1:30:00 does
                // not.
                static const QRegularExpression time(QStringLiteral("^\\d\\d+:\\d\\d:\\d\\d$"));
                const QString xml = QStringLiteral("application/xml");
                // Comparing the lists covers the names, their number and their order at once. A
                // missing minutes field turns into an empty string, which the pattern rejects. The
                // body must be empty and its length still announced as 0. Any deviation gives 422,
                // so a badly built request shows up in the tests as a refused post.
                if (queryNames(request)
                        != QStringList {QStringLiteral("email"), QStringLiteral("password"),
                            QStringLiteral("project_id"), QStringLiteral("task_id"),
                            QStringLiteral("minutes"), QStringLiteral("notes")}
                    || !time.match(
                                request.queryValue(QStringLiteral("minutes")).value_or(QString()))
                            .hasMatch()
                    || !request.body.isEmpty()
                    || request.header(QStringLiteral("Content-Length")) != QLatin1String("0")
                    || request.header(QStringLiteral("Accept")) != xml
                    || request.header(QStringLiteral("Content-Type")) != xml)
                    return ZTFakeResponse::xml(
                        "<errors><error>Invalid time entry</error></errors>", 422);
                return logged;
            });
    }

    ZTFakeResponse projects = ZTFakeResponse::fixture(QStringLiteral("Cashboard/projects.xml"));
    // Keyed by project id, so a test can replace one project's answer and leave the others as they
    // are.
    QMap<QString, ZTFakeResponse> lineItems {
        {QStringLiteral("11"),
            ZTFakeResponse::fixture(QStringLiteral("Cashboard/line-items-11.xml"))},
        {QStringLiteral("13"),
            ZTFakeResponse::fixture(QStringLiteral("Cashboard/line-items-13.xml"))}};
    // Returned only after a request has passed sign-in and the field checks; a reply that a test
    // puts here therefore never reaches a malformed post.
    ZTFakeResponse logged =
        ZTFakeResponse::fixture(QStringLiteral("Cashboard/time-entry.xml"), 201);

private:
    static bool signedIn(const ZTFakeRequest &request)
    {
        // The raw prefix proves that the address comes first and how it is escaped; the two values
        // prove that address and password read back unchanged. Either check alone would miss a
        // fault the other finds.
        return request.query.startsWith(QLatin1String("email=anna%2Bwork%40example.com&"))
            && request.queryValue(QStringLiteral("email")) == kEmail
            && request.queryValue(QStringLiteral("password")) == kPassword;
    }
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Cashboard"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kHost + QStringLiteral(", e-mail: ") + kEmail
        + QStringLiteral(", password: ") + kPassword,
    .install = [](ZTFakeServer &server) {
        // Static because the handlers outlive this call and point into the object. A further
        // install builds a new fake in its place, with the fixture replies restored.
        static std::optional<FakeCashboard> cashboard;
        cashboard.emplace(server);
    }})

namespace {

// Base class, members and constructor body run in that order: the server exists before the fake
// registers on it, and the account exists by the time a derived constructor changes it.
class ZTCashboardTest : public ZTServiceTestCase {
protected:
    explicit ZTCashboardTest(ZTFakeServer::Scheme scheme = ZTFakeServer::Scheme::https)
        : ZTServiceTestCase(scheme)
    {
        server.route(kHost);
    }

    // A node below project 11 with the given tracked time and text. Passing no line item id gives
    // a node that stands for the project itself, which cannot take time.
    ZTIntegrationProjectPtr lineItem(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &lineItemID = QStringLiteral("101"))
    {
        return trackedNode(
            account, QStringLiteral("Design"), QStringLiteral("11"), lineItemID, seconds, text);
    }

    QString posted(const QString &name) const
    {
        // The marker keeps a missing field apart from an empty one: a run without text must still
        // send "notes", with nothing in it.
        return server.lastRequest().queryValue(name).value_or(QStringLiteral("(absent)"));
    }

    FakeCashboard cashboard {server};
    std::shared_ptr<ZTCashboardIntegration> account =
        newAccount<ZTCashboardIntegration>(kHost, kEmail, kPassword);
};

// Both sides have to change together: the server speaks plain HTTP and the account is told to use
// it.
class ZTCashboardOverHTTPTest : public ZTCashboardTest {
protected:
    ZTCashboardOverHTTPTest()
        : ZTCashboardTest(ZTFakeServer::Scheme::http)
    {
        account->setSSLEnabled(false);
    }
};

} // namespace

TEST_F(ZTCashboardTest, LoadsProjectsWithTheirLineItems)
{
    // Switched on before the load, as the log is searched below for the warnings about skipped
    // elements.
    ZTDebugLog::setEnabled(true);
    const auto projects = account->loadRemoteProjects();
    // A project without line items (12) is left out; items without an id are skipped.
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Website & Shop [11]"), QStringLiteral("  Design [11/101]"),
            QStringLiteral("  Build [11/102]"), QStringLiteral("Support [13]"),
            QStringLiteral("  Phone support [13/131]")}));
    // The links are checked by identity: each project must point to this very account and each
    // child to its own parent, not to an equal copy.
    for (const auto &project : projects) {
        EXPECT_EQ(project->integration(), account);
        for (const auto &child : project->subprojects())
            EXPECT_EQ(child->parentProject(), project);
    }
    // One request for the project list and one for the line items of each of 11, 12 and 13: 1 + 3
    // = 4. Project 12 is asked for too, since its list turns out empty only then.
    EXPECT_EQ(server.requestCount(), 4);
    EXPECT_TRUE(ZTLogFileText().contains(QLatin1String("Missing name or ID in <project")));
    EXPECT_TRUE(ZTLogFileText().contains(QLatin1String("Missing name or ID in <line-item")));
    // The password must stay out of the log both as typed and in its escaped form, as it is part
    // of every request's query.
    EXPECT_FALSE(ZTLogFileText().contains(kPassword));
    EXPECT_FALSE(ZTLogFileText().contains(QLatin1String("p%26ss")));
}

TEST_F(ZTCashboardTest, LogsTimeAgainstALineItemInTheQueryOfABodilessPost)
{
    struct Case {
        quint64 seconds;
        std::optional<QString> text;
        QString minutes;
        QString notes;
    };
    // Despite its name the "minutes" field carries hours, minutes and seconds: 5400 s is 01:30:00,
    // and 100 * 3600 + 61 s is 100:01:01, so hours neither wrap at 24 nor stop at two digits. "%@"
    // in the text is replaced by the same duration, while the "%" after 100 stays.
    const Case cases[] = {
        {5400, QStringLiteral("Design & review = a+b 100% %@"), QStringLiteral("01:30:00"),
            QStringLiteral("Design & review = a+b 100% 01:30:00")},
        {0, std::nullopt, QStringLiteral("00:00:00"), QString()},
        {100 * 3600 + 61, QStringLiteral("Long"), QStringLiteral("100:01:01"),
            QStringLiteral("Long")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*lineItem(c.seconds, c.text)); }),
            ZTNoError)
            << c.seconds;
        EXPECT_EQ(posted(QStringLiteral("minutes")), c.minutes) << c.seconds;
        EXPECT_EQ(posted(QStringLiteral("notes")), c.notes) << c.seconds;
        EXPECT_EQ(posted(QStringLiteral("project_id")), QStringLiteral("11"));
        EXPECT_EQ(posted(QStringLiteral("task_id")), QStringLiteral("101"));
    }
    // One request per post: the project list is not loaded again before time is sent.
    EXPECT_EQ(server.requestCount(), std::size(cases));
}

TEST_F(ZTCashboardTest, AProjectTakesNoTimeAndNothingIsSent)
{
    ZTExpectCannotPost(*account, *lineItem(60, QStringLiteral("x"), std::nullopt), server,
        QStringLiteral("Time can only be posted to a line item."));
}

TEST_F(ZTCashboardTest, APostIsTakenOnlyWithItsConfirmationAndARefusedOneIsNot)
{
    const auto node = lineItem(5400, QStringLiteral("Review"));
    // The setter swaps the fake's answer to a well-formed post, so the outcomes differ by reply
    // alone. A 2xx without a usable XML document counts as unconfirmed and not as failed, while an
    // error status refuses even the document that confirms a post under 201.
    expectPostOutcomes(
        *account, *node,
        {
            {"the time entry",
                ZTFakeResponse::fixture(QStringLiteral("Cashboard/time-entry.xml"), 201),
                ZTNoError},
            // The service may have logged the time: it is never sent again unasked.
            {"an empty success", ZTFakeResponse::text("", "application/xml"), ZTUnconfirmed(kHost)},
            {"a success that is not XML", ZTFakeResponse::text("OK", "text/plain"),
                ZTUnconfirmed(kHost)},
            {"a web page",
                ZTFakeResponse::text(
                    "<!DOCTYPE html><html><body>Sign in</body></html>", "text/html"),
                ZTUnconfirmed(kHost)},
            // Nothing else of a 2xx is read: it logged the time.
            {"another document under 200",
                ZTFakeResponse::xml("<errors><error>Line item is closed</error></errors>"),
                ZTNoError},
            {"a wrong password", accessDenied(),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
            {"the time entry under an error status",
                ZTFakeResponse::fixture(QStringLiteral("Cashboard/time-entry.xml"), 500),
                ZTGenericError},
        },
        [&](const ZTFakeResponse &reply) { cashboard.logged = reply; }, QStringLiteral("POST"),
        QStringLiteral("/api/log_time"));
}

// The path names the line item by project and item title, matching 11/101 of the fixtures. The
// refusal uses 422: the same error document under 200 counts as taken, so the status decides and
// the text just supplies the message.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Cashboard"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTCashboardIntegration>();
            fixture.fillIn(*account, kHost, kEmail, kPassword);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website & Shop"), QStringLiteral("Design")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/api/log_time"),
    .rule = QStringLiteral("Any 2xx with an XML document but a web page is taken, unread; an error "
                           "status is refused, another 2xx uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("Cashboard/time-entry.xml"), 201),
    .refusals = {{ZTFakeResponse::xml("<errors><error>Line item is closed</error></errors>", 422),
        QStringLiteral("Line item is closed")}}})

TEST_F(ZTCashboardTest, FailedLoadsThrowAndReturnNothing)
{
    // A 401 gives the general message about the account's password, whereas the same document
    // under 200 gives the service's own text. A valid list under 500 is still refused, so the
    // status is not overruled by a readable body.
    expectLoadOutcomes(*account,
        {
            {"a wrong password", accessDenied(),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
            // An error document is no empty list, which would drop every project.
            {"an error document under 200", accessDenied(200),
                QStringLiteral("Access denied: wrong e-mail address or password.")},
            {"another document", ZTFakeResponse::xml("<clients/>"), ZTGenericError},
            {"a list under an error status",
                ZTFakeResponse::fixture(QStringLiteral("Cashboard/projects.xml"), 500),
                ZTGenericError},
        },
        [&](const ZTFakeResponse &reply) { cashboard.projects = reply; });

    // The third project's line items fail the whole load, though two were read.
    cashboard.projects = ZTFakeResponse::fixture(QStringLiteral("Cashboard/projects.xml"));
    // The cases above overwrote the project list, so it had to be put back: with a failing list
    // the load would end before any line items were asked for.
    expectLoadOutcomes(*account,
        {
            {"an error document under 200",
                ZTFakeResponse::xml("<errors><error>Project is archived</error></errors>"),
                QStringLiteral("Project is archived")},
            {"another document", ZTFakeResponse::xml("<projects/>"), ZTGenericError},
        },
        [&](const ZTFakeResponse &reply) {
            cashboard.lineItems.insert(QStringLiteral("13"), reply);
        });
    expectFailsWithoutAReply(*account, lineItem(60, QStringLiteral("x")).get());
}

TEST_F(ZTCashboardTest, ARefusedSynchronizationKeepsTheTree)
{
    ZTIntegrationCenter::shared().addIntegration(account);
    synchronize(account);
    const QStringList loaded = tree(*account);
    // Two projects and three line items. Stops the test if nothing was loaded, as the comparisons
    // below would otherwise hold for an empty tree.
    ASSERT_EQ(loaded.size(), 5);

    cashboard.lineItems.insert(QStringLiteral("13"),
        ZTFakeResponse::xml("<errors><error>Project is archived</error></errors>"));
    // The button is queued before synchronizing because the alert for the failure comes up during
    // that call and needs its answer ready.
    alerts.enqueueButton(0);
    synchronize(account);
    EXPECT_EQ(tree(*account), loaded);

    // The fake no longer recognizes the sign-in, so this time the project list itself is refused
    // with 401, not one project's line items.
    fillIn(*account, kHost, kEmail, QStringLiteral("wrong"));
    alerts.enqueueButton(0);
    synchronize(account);
    EXPECT_EQ(tree(*account), loaded);
    // Must hold before first() and last() are used, which need a list that is not empty.
    ASSERT_EQ(alerts.shownAlerts().size(), 2);
    EXPECT_EQ(alerts.shownAlerts().first().informativeText, QStringLiteral("Project is archived"));
    EXPECT_EQ(alerts.shownAlerts().last().informativeText,
        QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                       "with Edit Account in the account's menu."));
}

TEST_F(ZTCashboardOverHTTPTest, UsesPlainHTTPWhenSSLIsOff)
{
    // The same five rows as over HTTPS: two projects and three line items.
    EXPECT_EQ(tree(account->loadRemoteProjects()).size(), 5);
    account->postTime(*lineItem(5400, QStringLiteral("Review")));
    EXPECT_EQ(server.requests(QStringLiteral("POST"), QStringLiteral("/api/log_time")).size(), 1);
}

TEST_F(ZTCashboardTest, AnAccountWithAnEmailAndTheSSLChoice)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.cashboard"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("Cashboard"));
    EXPECT_EQ(account->usernamePasswordAuthentication()->usernameLabel(), QStringLiteral("Email"));
    EXPECT_FALSE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_EQ(account->setupView()->forms().size(), 2) << "no form of its own";
    // The stored form must name the class under this key, so the expected text has to follow if
    // the class is renamed.
    EXPECT_EQ(expectStoredFormRoundTrip(*account).value(ZTIntegrationClassDefaultsKey),
        QStringLiteral("Vek.ZTCashboardIntegration"));
}

TEST_F(ZTCashboardTest, ARoadFromANewAccountToPostedTime)
{
    // 2 * 3600 + 30 * 60 = 9000 s, which becomes 02:30:00 both in "minutes" and in place of "%@".
    // The path leads to line item 131 of project 13, the second project, so a post that took the
    // first entry would be noticed.
    ASSERT_TRUE(
        postAlongTheRoad(account, {QStringLiteral("Support"), QStringLiteral("Phone support")},
            2 * 3600 + 30 * 60, QStringLiteral("Rebooted & <fixed> %@"), kPassword));
    EXPECT_EQ(posted(QStringLiteral("notes")), QStringLiteral("Rebooted & <fixed> 02:30:00"));
    EXPECT_EQ(posted(QStringLiteral("minutes")), QStringLiteral("02:30:00"));
    EXPECT_EQ(posted(QStringLiteral("task_id")), QStringLiteral("131"));
}

} // namespace ZTCashboardIntegrationTestFile
} // namespace
