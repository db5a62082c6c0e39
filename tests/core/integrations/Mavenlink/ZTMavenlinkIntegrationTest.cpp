/*
 * Tests an account of the Mavenlink time service against a fake of its API: authorizing, loading
 * workspaces with their stories and posting time entries. The fake answers two endpoints on a fake
 * server, checks the bearer token through a fake authorization server and returns a reply that a
 * test can swap. The test class builds these parts in order and ends with an authorized account,
 * so a test can start at the load or the post. The fake is also registered for use outside these
 * tests, where its authorization server sits in a function's static and must be installed before
 * an account is authorized.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/address_based/Mavenlink/ZTMavenlinkIntegration.h"

#include "support/ZTBuddhistCalendarScope.h"
#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestTimeZone.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"

#include <QUrlQuery>

namespace {
namespace ZTMavenlinkIntegrationTestFile {

namespace {

const QString kAPIHost = QStringLiteral("api.mavenlink.com");
const QString kStoriesPath = QStringLiteral("/api/v1/stories.json");
const QString kEntriesPath = QStringLiteral("/api/v1/time_entries.json");
// The order counts: the fake compares the whole list with the names it received, and the tests
// pick values by position, 0 for the date, 1 for the minutes, 2 for the story, 3 for the workspace
// and 4 for the notes.
const QStringList kEntryFields {QStringLiteral("time_entry[date_performed]"),
    QStringLiteral("time_entry[time_in_minutes]"), QStringLiteral("time_entry[story_id]"),
    QStringLiteral("time_entry[workspace_id]"), QStringLiteral("time_entry[notes]")};

// Takes the configuration from a throwaway account, so the fake authorization server is set up
// with the same values the account under test uses and no second copy has to be kept in step.
ZTOAuth2Configuration mavenlinkConfiguration()
{
    return ZTMavenlinkIntegration().authenticationConfiguration();
}

// Serves two ends: the fake sends it for a request without a valid token, and tests put it in
// place of a listing to play a service that refuses a token the authorization server still
// accepts.
ZTFakeResponse invalidToken()
{
    return ZTFakeResponse::json(
        R"({"errors": [{"type": "oauth", "message": "Invalid OAuth 2 Request"}]})", 401);
}

// The service as far as the account uses it: a bearer token on every request,
// the listing's exact query, and a time entry of the five form fields.
class FakeMavenlink {
public:
    // The handlers capture this object and it keeps a reference to the authorization server, so it
    // must stay where it is while the server can call them, and the authorization server must
    // outlive it.
    FakeMavenlink(ZTFakeServer &server, const ZTFakeAuthorizationServer &authorization)
        : m_authorization(authorization)
    {
        server.on(QStringLiteral("GET"), kStoriesPath, [this](const ZTFakeRequest &request) {
            if (!m_authorization.isAuthorized(request))
                return invalidToken();
            // The query is compared as one string, so a changed order, an extra parameter or
            // another page size gets a 400 and fails the load.
            if (request.query != QLatin1String("include=assignees,workspace&per_page=9999"))
                return ZTFakeResponse::json(R"({"errors": [{"message": "Bad query"}]})", 400);
            // The member is read when the request arrives, so a reply assigned after construction
            // is the one that the next load gets.
            return stories;
        });
        server.on(QStringLiteral("POST"), kEntriesPath, [this](const ZTFakeRequest &request) {
            if (!m_authorization.isAuthorized(request))
                return invalidToken();
            // Both checks are exact: a content type with a charset added, a missing field or the
            // same five fields in another order is answered with 422, which makes the post fail in
            // the test.
            if (request.header(QStringLiteral("Content-Type"))
                    != QStringLiteral("application/x-www-form-urlencoded")
                || request.formFieldNames() != kEntryFields)
                return ZTFakeResponse::json(
                    R"({"errors": [{"type": "validation", "message": "Invalid time entry"}]})",
                    422);
            return created;
        });
    }

    ZTFakeResponse stories = ZTFakeResponse::fixture(QStringLiteral("Mavenlink/stories.json"));
    ZTFakeResponse created = ZTFakeResponse::fixture(QStringLiteral("Mavenlink/time-entry.json"));

private:
    const ZTFakeAuthorizationServer &m_authorization;
};

// The served fake's authorization server, for the accounts that reach it.
std::optional<ZTFakeAuthorizationServer> &servedAuthorization()
{
    // A function's static, because two separate lambdas need the same object: the one that
    // installs the fake fills it, and the one that makes the posting account reads it. It is empty
    // until the first installation.
    static std::optional<ZTFakeAuthorizationServer> authorization;
    return authorization;
}

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Mavenlink"),
    .host = kAPIHost,
    .instructions = QStringLiteral("Press Authorize: the fake authorizes at once."),
    .install =
        [](ZTFakeServer &server) {
            // Static, since the handlers registered on the server point into the fake and are
            // called after this lambda has returned.
            static std::optional<FakeMavenlink> mavenlink;
            // The previous fake refers to the previous authorization server, so it is dropped
            // before that one is replaced. The new fake comes last because it needs the new
            // authorization server to refer to.
            mavenlink.reset();
            servedAuthorization().emplace(server, mavenlinkConfiguration());
            mavenlink.emplace(server, *servedAuthorization());
        },
    .otherHosts = {QStringLiteral("app.mavenlink.com")}})

ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Mavenlink"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTMavenlinkIntegration>();
            // Dereferences the optional without a check, so the service fake must have been
            // installed before this account is made.
            fixture.authorize(*account, *servedAuthorization());
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website relaunch"), QStringLiteral("Design the header")},
    .method = QStringLiteral("POST"),
    .requestPath = kEntriesPath,
    .rule = QStringLiteral(
        "Taken: a JSON object that lists no \"errors\", under a 2xx or, naming the entry, under "
        "any status (without it: uncertain). Refused: \"errors\" listing any (the last one's "
        "message is the reason), or an error status without that object. Another 2xx is "
        "uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("Mavenlink/time-entry.json")),
    .confirmationWithExtras = ZTFakeResponse::json(
        R"({"count": 1, "results": [{"key": "time_entries", "id": "7"}], "errors": []})"),
    .refusals = {{ZTFakeResponse::json(
                      R"({"errors": [{"type": "validation", "message": "Story is closed"}]})"),
        QStringLiteral("Story is closed")}},
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::json(R"({"count": 0, "results": []})"),
    .sentAmount = ZTPostingFakes::amountIn({QStringLiteral("time_entry[time_in_minutes]")})})

namespace {

// The members depend on each other from top to bottom: the authorization server needs the base
// class's server, the fake needs both, and the account is authorized against the authorization
// server. Reordering the declarations would change the order of initialization and break this.
class ZTMavenlinkTest : public ZTServiceTestCase {
protected:
    ZTMavenlinkTest() { server.route(kAPIHost); }

    // Builds a node below workspace 31. Passing no story id gives a node that stands for the
    // workspace itself, which is how the refusal to post without a story is tested.
    ZTIntegrationProjectPtr storyNode(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &storyID = QStringLiteral("501"))
    {
        return trackedNode(account, QStringLiteral("Design the header"), QStringLiteral("31"),
            storyID, seconds, text);
    }

    ZTFakeAuthorizationServer authorization {server, mavenlinkConfiguration()};
    FakeMavenlink mavenlink {server, authorization};
    std::shared_ptr<ZTMavenlinkIntegration> account =
        authorizedAccount<ZTMavenlinkIntegration>(authorization);
};

} // namespace

TEST_F(ZTMavenlinkTest, LoadsWorkspacesWithTheirStoriesInOneRequest)
{
    // Switched on before the load, because the expectations at the end read the messages that the
    // load writes about what it skips.
    ZTDebugLog::setEnabled(true);
    const auto workspaces = account->loadRemoteProjects();
    // Archived workspaces, ids that are no text and workspaces without a story
    // are left out.
    ASSERT_EQ(workspaces.size(), 1);
    // The first line of the tree is the workspace and the rest are its stories. They are sorted
    // before the comparison, so the test doesn't depend on the order in which the account lists
    // them.
    QStringList stories = tree(workspaces).mid(1);
    stories.sort();
    EXPECT_EQ(tree(workspaces).first(), QStringLiteral("Website relaunch [31]"));
    EXPECT_EQ(stories,
        (QStringList {QStringLiteral("  Design the header [31/501]"),
            QStringLiteral("  Write the copy [31/505]")}));
    EXPECT_TRUE(authorization.isAuthorized(onlyRequest(QStringLiteral("GET"), kStoriesPath)));
    const QString log = ZTLogFileText();
    EXPECT_TRUE(
        log.contains(QLatin1String("Skipping workspace Old intranet since it's archived.")));
    EXPECT_TRUE(
        log.contains(QLatin1String("Failed to find workspace (32) for story (Migrate pages)")));
    EXPECT_TRUE(
        log.contains(QLatin1String("Failed to find workspace (99) for story (Lost story)")));
    EXPECT_TRUE(log.contains(QLatin1String("Workspace No stories has no subprojects, skipping.")));
    // The warning about a short listing contains the word "counts", as the next test shows, so its
    // absence means that the fixture was not taken for an incomplete listing.
    EXPECT_FALSE(log.contains(QLatin1String("counts")));
    EXPECT_FALSE(log.contains(authorization.currentAccessToken()));
}

TEST_F(ZTMavenlinkTest, AListingShorterThanItsCountIsLogged)
{
    ZTDebugLog::setEnabled(true);
    // The count of 12000 is more than the 9999 stories the request asks for on a page, and just
    // one is sent. The load still succeeds with what came, and the shortfall goes to the log.
    mavenlink.stories = ZTFakeResponse::json(R"({"count": 12000,
        "workspaces": {"31": {"id": "31", "title": "Website"}},
        "stories": {"501": {"id": "501", "title": "Header", "workspace_id": "31"}}})");
    EXPECT_EQ(tree(account->loadRemoteProjects()),
        (QStringList {QStringLiteral("Website [31]"), QStringLiteral("  Header [31/501]")}));
    EXPECT_TRUE(
        ZTLogFileText().contains(QLatin1String("The service counts 12000 stories but sent 1.")));
}

TEST_F(ZTMavenlinkTest, FailedLoadsThrowAndReturnNothing)
{
    // Each case gives a reply and the failure expected from it. Where several errors are listed
    // the last message is shown, so "First" and "Rate limit" give "Rate limit". Errors without a
    // message fall back to a general failure.
    const QList<ZTReplyCase> cases = {
        {"no stories",
            ZTFakeResponse::json(R"({"workspaces": {"31": {"id": "31", "title": "W"}}})"),
            ZTGenericError},
        {"workspaces as a list", ZTFakeResponse::json(R"({"workspaces": [], "stories": {}})"),
            ZTGenericError},
        {"the service's explanation",
            ZTFakeResponse::json(
                R"({"errors": [{"message": "First"}, {"message": "Rate limit"}]})", 429),
            QStringLiteral("Rate limit")},
        // An error document is no listing, whatever its status: the service says why.
        {"an error document under 200",
            ZTFakeResponse::json(R"({"errors": [{"message": "Busy"}]})"), QStringLiteral("Busy")},
        {"errors beside a listing under 200",
            ZTFakeResponse::json(
                R"({"workspaces": {}, "stories": {}, "errors": [{"message": "Partial"}]})"),
            QStringLiteral("Partial")},
        {"errors without a message under 200",
            ZTFakeResponse::json(R"({"errors": [{"type": "x"}]})"), ZTNoConnection},
        {"not JSON", ZTFakeResponse::text("<html/>", "text/html"), ZTNoConnection},
        {"a listing with an error status",
            ZTFakeResponse::json(R"({"workspaces": {}, "stories": {}})", 500), ZTNoConnection},
    };
    expectLoadOutcomes(
        *account, cases, [&](const ZTFakeResponse &reply) { mavenlink.stories = reply; });
    // A token the service refuses once more after the retry.
    mavenlink.stories = invalidToken();
    // The user sees the account's own advice here, not the "Invalid OAuth 2 Request" text in the
    // reply.
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }),
        QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                       "with Edit Account in the account's menu."));
    expectFailsWithoutAReply(*account, storyNode(60, QStringLiteral("x")).get());
}

TEST_F(ZTMavenlinkTest, AFailedSynchronizationKeepsTheTree)
{
    // The path names a workspace and a story from the fixture's listing, which is what the tree
    // must still hold after each failing reply has taken the listing's place.
    expectFailedSynchronizationsKeepTheTree(account,
        {QStringLiteral("Website relaunch"), QStringLiteral("Design the header")},
        {
            {"an error document where the listing belongs",
                ZTFakeResponse::json(R"({"errors": [{"message": "Busy"}]})"),
                QStringLiteral("Busy")},
            {"a refused token", invalidToken(),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
            {"the service's explanation",
                ZTFakeResponse::json(R"({"errors": [{"message": "Rate limit"}]})", 429),
                QStringLiteral("Rate limit")},
            {"workspaces as a list", ZTFakeResponse::json(R"({"workspaces": [], "stories": {}})"),
                ZTGenericError},
            {"not JSON", ZTFakeResponse::text("<html/>", "text/html"), ZTNoConnection},
        },
        [&](const ZTFakeResponse &reply) { mavenlink.stories = reply; });
}

TEST_F(ZTMavenlinkTest, PostsATimeEntryWhoseNotesSurviveAnyCharacter)
{
    const ZTTestTimeZone berlin("Europe/Berlin");
    // The third of March reads the same with day and month swapped, so this date can't show their
    // order. The next test does, with the ninth of November expected as 11/09/2017.
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(23, 30)));
    // The notes hold characters that separate or escape form data, so they arrive whole only if
    // they are encoded. The placeholder %@ becomes the duration: 5400 seconds are 01:30:00, and
    // also the 90 minutes of the second field. The lone percent sign before it stays.
    account->postTime(*storyNode(5400, QStringLiteral("a&b=c+d 100% %@")));
    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"), kEntriesPath);
    EXPECT_TRUE(authorization.isAuthorized(request));
    EXPECT_EQ(request.formFieldNames(), kEntryFields);
    EXPECT_EQ(request.formValue(kEntryFields[0]), QStringLiteral("03/03/2017"));
    EXPECT_EQ(request.formValue(kEntryFields[1]), QStringLiteral("90"));
    EXPECT_EQ(request.formValue(kEntryFields[2]), QStringLiteral("501"));
    EXPECT_EQ(request.formValue(kEntryFields[3]), QStringLiteral("31"));
    EXPECT_EQ(request.formValue(kEntryFields[4]), QStringLiteral("a&b=c+d 100% 01:30:00"));
}

TEST_F(ZTMavenlinkTest, TheDateAndMinutesAreWireFormatWhateverTheLocale)
{
    const ZTTestTimeZone utc("UTC");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 11, 9), QTime(8, 0)));
    {
        // The scope covers just the post, so the locale is in force while the form is built. A
        // German date would read 09.11.2017.
        const ZTGermanLocaleScope german;
        account->postTime(*storyNode(3600, std::nullopt));
    }
    EXPECT_EQ(server.lastRequest().formValue(kEntryFields[0]), QStringLiteral("11/09/2017"));
    {
        // In the Buddhist calendar 2017 is the year 2560, which would reach the service if the
        // date were written with the user's calendar.
        const ZTBuddhistCalendarScope thai;
        account->postTime(*storyNode(3600, std::nullopt));
    }
    EXPECT_EQ(server.lastRequest().formValue(kEntryFields[0]), QStringLiteral("11/09/2017"));
    // A node without text still sends the notes field, but empty. Leaving the field out would fail
    // the fake's check of the five names.
    EXPECT_EQ(server.lastRequest().formValue(kEntryFields[4]), QString());

    // Seconds are cut to whole minutes, not rounded: 119 seconds give 1, and 59 give 0, which is
    // still posted.
    const std::pair<quint64, const char *> minutes[] = {
        {59, "0"}, {60, "1"}, {119, "1"}, {3600, "60"}};
    for (const auto &[seconds, posted] : minutes) {
        account->postTime(*storyNode(seconds, QStringLiteral("x")));
        EXPECT_EQ(server.lastRequest().formValue(kEntryFields[1]), QLatin1String(posted))
            << seconds;
    }
}

TEST_F(ZTMavenlinkTest, APostIsTakenUnlessItsObjectListsErrors)
{
    // An object is judged by its errors, and the last message is the reason given. A body that is
    // no object leaves the status to decide: under 200 the entry is unconfirmed, under 500 it has
    // failed.
    const QList<ZTReplyCase> cases = {
        {"the documented reply",
            ZTFakeResponse::fixture(QStringLiteral("Mavenlink/time-entry.json")), ZTNoError},
        // An empty or absent "errors" is success, whatever else the object holds.
        {"no errors", ZTFakeResponse::json(R"({"errors": []})"), ZTNoError},
        {"no errors key", ZTFakeResponse::json(R"({"count": 1})"), ZTNoError},
        // The status took the entry: trying again would enter it twice.
        {"not JSON", ZTFakeResponse::text("OK", "text/plain"), ZTUnconfirmed(kAPIHost)},
        {"errors under 200",
            ZTFakeResponse::json(
                R"({"errors": [{"message": "One"}, {"message": "Story is closed"}]})"),
            QStringLiteral("Story is closed")},
        {"errors without a message", ZTFakeResponse::json(R"({"errors": [{"type": "x"}]})"),
            ZTGenericError},
        // The service's word under an error status: taken where it names the entry, never
        // offered again where it does not.
        {"the documented reply under 500",
            ZTFakeResponse::fixture(QStringLiteral("Mavenlink/time-entry.json"), 500), ZTNoError},
        {"a server error without errors", ZTFakeResponse::json("{}", 500),
            ZTConfirmedWithError(kAPIHost)},
        {"errors under 500", ZTFakeResponse::json(R"({"errors": [{"message": "Busy"}]})", 500),
            QStringLiteral("Busy")},
        {"a server error page",
            ZTFakeResponse::text("<html>Internal error</html>", "text/html", 500), ZTGenericError},
    };
    const auto node = storyNode(5400, QStringLiteral("Review"));
    // Counted from here because authorizing the account has already sent requests. The difference
    // must equal the number of cases, which shows that no outcome, not even an uncertain one,
    // makes the account post a second time.
    const qsizetype entries = server.requestCount();
    expectPostOutcomes(
        *account, *node, cases, [&](const ZTFakeResponse &reply) { mavenlink.created = reply; },
        QStringLiteral("POST"), kEntriesPath);
    EXPECT_EQ(server.requestCount() - entries, cases.size());

    // A workspace has no story to book the time on: refused before anything is sent.
    ZTExpectCannotPost(*account, *storyNode(60, QStringLiteral("x"), std::nullopt), server,
        QStringLiteral("Time can only be posted to a story."));
}

TEST_F(ZTMavenlinkTest, ANeverAuthorizedAccountSendsNothing)
{
    // Made directly, without the authorization that the fixture's own account went through, so it
    // holds no token.
    const auto unauthorized = ZTIntegration::create<ZTMavenlinkIntegration>();
    const QString notAuthorized = QStringLiteral(
        "You haven't authorized this account with Mavenlink. Edit this account and press the "
        "Authorize button.");
    const auto node = trackedNode(unauthorized, QStringLiteral("Header"), QStringLiteral("31"),
        QStringLiteral("501"), 60, QStringLiteral("x"));
    // The fixture's account has already traded its code for a token on this server, so the test
    // compares counts and can't expect zero.
    const qsizetype before = server.requestCount();
    EXPECT_EQ(ZTThrownFailureReason([&] { unauthorized->loadRemoteProjects(); }), notAuthorized);
    EXPECT_EQ(ZTThrownFailureReason([&] { unauthorized->postTime(*node); }), notAuthorized);
    EXPECT_EQ(server.requestCount(), before);
}

TEST_F(ZTMavenlinkTest, AuthorizesAtTheServiceAndNeverRenewsItsToken)
{
    // The page was opened while the fixture authorized its account, before the test body began.
    ASSERT_EQ(browser.openedURLs().size(), 1);
    const QUrl opened = browser.openedURLs().first();
    EXPECT_EQ(opened.host(), QStringLiteral("app.mavenlink.com"));
    EXPECT_EQ(opened.path(), QStringLiteral("/oauth/authorize"));
    const QUrlQuery query(opened);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id")),
        QStringLiteral("3f9a0c7e51d28b46a0e7c3d95f1b2a8c6e0d4f7a9b3c5e1d2f8a6b0c4e7d9f13"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
        QStringLiteral("vekmavenlink://oauth"));
    // The trade of the code for a token must repeat the redirect address of the authorization
    // page, as OAuth 2 requires, so both are compared with the same text.
    const ZTFakeRequest traded =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/oauth/token"));
    EXPECT_EQ(traded.formValue(QStringLiteral("client_secret")),
        QStringLiteral("3d1d5b74c1f9b4529d1b6a22f7e6d6e33f5f5e58e0c9e0b90d1c8e71c4a5e9d9"));
    EXPECT_EQ(
        traded.formValue(QStringLiteral("redirect_uri")), QStringLiteral("vekmavenlink://oauth"));
    // The authorization code doubles as the account's identifier.
    EXPECT_EQ(account->OAuth2Authentication()->code(), account->account()->identifier());
    expectStoredFormRoundTrip(*account);

    // Its tokens stay valid until revoked: no refresh however late it is.
    ZTClock::setFixedTime(QDateTime::currentDateTime().addDays(30));
    account->loadRemoteProjects();
    EXPECT_EQ(authorization.refreshCount(), 0);
    EXPECT_TRUE(authorization.isAuthorized(server.lastRequest()));
}

TEST_F(ZTMavenlinkTest, AnAccountAtTheServicesFixedHosts)
{
    // Two hosts are in play: the account shows the address where the user authorizes, while the
    // connectivity probe goes to the host that serves the API.
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.mavenlink"));
    EXPECT_EQ(account->address(), QStringLiteral("app.mavenlink.com"));
    EXPECT_EQ(account->usernameLabel(), QStringLiteral("User ID"));
    EXPECT_EQ(account->connectivityProbeURL(), QUrl(QStringLiteral("https://api.mavenlink.com/")));
}

TEST_F(ZTMavenlinkTest, ARoadFromANewAccountToPostedTime)
{
    // Takes the other story of the fixture, 505, so a post that fell back on the story used
    // elsewhere would show. Two hours are sent as 120 minutes.
    ASSERT_TRUE(postAlongTheRoad(account,
        {QStringLiteral("Website relaunch"), QStringLiteral("Write the copy")}, 2 * 3600,
        QStringLiteral("Drafted & proofread"), authorization.currentAccessToken()));
    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"), kEntriesPath);
    EXPECT_EQ(request.formValue(kEntryFields[1]), QStringLiteral("120"));
    EXPECT_EQ(request.formValue(kEntryFields[2]), QStringLiteral("505"));
    EXPECT_EQ(request.formValue(kEntryFields[4]), QStringLiteral("Drafted & proofread"));
    EXPECT_EQ(authorization.refreshCount(), 0);
}

} // namespace ZTMavenlinkIntegrationTestFile
} // namespace
