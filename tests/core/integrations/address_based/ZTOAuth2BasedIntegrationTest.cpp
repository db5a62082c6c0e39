/*
 * Drives an OAuth2-based account against a fake web server and a fake authorization server,
 * checking which requests go out, with what token, and what the user is told when there is none.
 * The integrations defined here load projects and post time through the account's own download
 * center, which throws before anything is sent while the account has no usable token. Tests with
 * the first fixture authorize through a scripted browser and pump events until the result arrives.
 * The last test uses the shared service fixture instead, whose API handlers answer 401 to requests
 * without the current token.
 */
#include "../ZTServiceTestCase.h"

#include "core/integrations/address_based/ZTOAuth2BasedIntegration.h"

#include "support/ZTFakeAuthorizationServer.h"
#include "support/ZTFakeServer.h"
#include "support/ZTProcessEvents.h"
#include "support/ZTScriptedAlertAnswerer.h"
#include "support/ZTScriptedBrowser.h"
#include "support/ZTTestFiles.h"

#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"

#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTDownloadCenter.h"
#include "ztcore/ZTInMemoryKeychainBackend.h"
#include "ztcore/ZTKeychainAccess.h"
#include "ztcore/ZTNotificationCenter.h"
#include "ztcore/ZTURLRequest.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

namespace {
namespace ZTOAuth2BasedIntegrationTestFile {

namespace {

// Both fixtures route this host to the fake server and the integration builds its URLs from it, so
// the two sides have to keep using the same constant.
const QString kAPIHost = QStringLiteral("api.oauthservice.example");

// Used for the integration and for the fake authorization server alike, so client id, secret and
// endpoints agree on both sides. The service string in it is also the key under which
// ZTOAuth2Client::client finds the shared client.
ZTOAuth2Configuration serviceConfiguration()
{
    return ZTOAuth2Configuration(
        QUrl(QStringLiteral("https://auth.oauthservice.example/oauth/authorize")),
        QStringLiteral("client-9"), QStringLiteral("com.quorvane.vek.test.oauthservice"),
        QStringLiteral("vekoauthservicetest"), QStringLiteral("s3cret"),
        QUrl(QStringLiteral("https://auth.oauthservice.example/oauth/token")));
}

class ZTOAuth2ServiceTestIntegration : public ZTOAuth2BasedIntegration {
    ZT_INTEGRATION_CLASS(
        ZTOAuth2ServiceTestIntegration, "com.quorvane.vek.test.oauthservice", "OAuthService")

public:
    ZTOAuth2ServiceTestIntegration() = default;
    explicit ZTOAuth2ServiceTestIntegration(const QVariantMap &dictionary)
        : ZTOAuth2BasedIntegration(dictionary)
    {
    }
    bool hasHardcodedAddress() const override { return true; }
    QString hardcodedAddress() const override { return kAPIHost; }
    ZTOAuth2Configuration authenticationConfiguration() const override
    {
        return serviceConfiguration();
    }
    // {"projects": [{"id": …, "name": …}]} through the account's center, as a service loads.
    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override
    {
        // The center is fetched as an argument, so when downloadCenter() throws for an account
        // without authorization, jsonDictionary is never entered and no request exists yet. A
        // reply needs a list under "projects"; a bare {} does not meet that.
        const QVariantMap reply = ZTServiceReply::jsonDictionary(*downloadCenter(),
            QUrl(QLatin1String("https://") + kAPIHost + QLatin1String("/projects")), {},
            ZTIntegrationNoConnectionError(),
            ZTServiceReply::Required::listAt(QStringLiteral("[projects]")));
        QList<ZTIntegrationProjectPtr> projects;
        for (const QVariant &item : reply.value(QStringLiteral("projects")).toList()) {
            const QVariantMap project = item.toMap();
            projects.append(
                ZTIntegrationProject::create(project.value(QStringLiteral("name")).toString(),
                    project.value(QStringLiteral("id")).toString(), std::nullopt));
        }
        return projects;
    }
    // The project's seconds as JSON.
    void postTime(ZTIntegrationProject &project) override
    {
        // As in the load, downloadCenter() may throw here before send runs, and then the block
        // that fills in the request is not reached either.
        ZTServiceReply::send(
            *downloadCenter(), QUrl(QLatin1String("https://") + kAPIHost + QLatin1String("/time")),
            [&](ZTURLRequest &request) {
                request.setHTTPMethod(QStringLiteral("POST"));
                request.addJSONContentToHeader();
                // The id and the seconds go out as they are: project "7" with 5400 seconds becomes
                // {"project": "7", "seconds": 5400}. The project's time is only read here, not
                // reset.
                request.setJSONBody(QVariantMap {{QStringLiteral("project"), project.projectID()},
                    {QStringLiteral("seconds"), project.time()}});
            },
            ZTIntegrationGenericTimePostingError());
    }
};

// A service that tells the user how to authorize, in its own words.
class ZTOAuth2ServiceWithItsOwnTextIntegration : public ZTOAuth2ServiceTestIntegration {
    ZT_INTEGRATION_CLASS(ZTOAuth2ServiceWithItsOwnTextIntegration,
        "com.quorvane.vek.test.oauthservice", "OAuthServiceWithText")

public:
    // This error reaches the caller in place of the general "cannot authenticate" text when
    // downloadCenter() finds no account, for loads and posts alike.
    ZTIntegrationError notAuthorizedError() const override
    {
        return ZTIntegrationErrorWithFailureReason(QStringLiteral("Press Authorize first."));
    }
};

} // namespace

// The stored dictionaries in the tests name this class as "Vek.ZTOAuth2ServiceTestIntegration", so
// renaming it means changing those strings too.
ZT_REGISTER_INTEGRATION(ZTOAuth2ServiceTestIntegration);
ZT_REGISTER_INTEGRATION(ZTOAuth2ServiceWithItsOwnTextIntegration);

namespace {

class ZTOAuth2BasedIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override { server.route(kAPIHost); }

    // Starts the authorization and runs the event loop until a code is stored, because authorize()
    // returns before the outcome is known. A timeout is recorded with EXPECT, since ASSERT cannot
    // be used in a function that returns a value; the integration is then returned without a code.
    std::shared_ptr<ZTOAuth2ServiceTestIntegration> authorized()
    {
        auto integration = ZTIntegration::create<ZTOAuth2ServiceTestIntegration>();
        integration->authorize();
        EXPECT_TRUE(ZTProcessEventsUntil(
            [&] { return integration->OAuth2Authentication()->code().has_value(); }));
        return integration;
    }

    // Has to be declared before the authorization server, which is constructed from it and
    // destroyed before it.
    ZTFakeServer server;
    ZTFakeAuthorizationServer authorization {server, serviceConfiguration()};
    ZTScriptedBrowser browser;
};

} // namespace

TEST_F(ZTOAuth2BasedIntegrationTest, AuthorizedAccountSendsItsRequestsWithItsToken)
{
    const auto integration = authorized();
    const auto account = integration->account();
    ASSERT_TRUE(account);
    // The stored code is the identifier of the client account, which is what lets a reloaded
    // integration find that account again.
    EXPECT_EQ(integration->OAuth2Authentication()->code(), account->identifier());
    EXPECT_EQ(integration->URLScheme(), QStringLiteral("https"));
    EXPECT_EQ(integration->authenticationType(), ZTAuthenticationType::oAuth2);

    server.on(QStringLiteral("GET"), QStringLiteral("/me"), ZTFakeResponse::json("{}"));
    const auto center = integration->downloadCenter();
    // The account has a center of its own, so its token is not attached to the one that other code
    // on this thread uses.
    EXPECT_NE(center, ZTDownloadCenter::forCurrentThread());
    ASSERT_TRUE(center->downloadJSONDictionary(
        QUrl(QLatin1String("https://") + kAPIHost + QLatin1String("/me"))));
    EXPECT_TRUE(authorization.isAuthorized(server.lastRequest()));

    // A relaunched account finds its client account by the stored identifier.
    const auto reloaded =
        ZTIntegration::integrationWithDictionary(integration->dictionaryRepresentation());
    const auto oauth = std::dynamic_pointer_cast<ZTOAuth2ServiceTestIntegration>(reloaded);
    ASSERT_TRUE(oauth);
    // Compares pointers: the reloaded integration has to hold the very same account object, not a
    // second one with equal contents.
    EXPECT_EQ(oauth->account(), account);
}

TEST_F(ZTOAuth2BasedIntegrationTest, AlreadyAuthorizedAccountOnlyShowsAnAlert)
{
    const auto integration = authorized();
    ZTScriptedAlertAnswerer alerts;
    ZTScriptedAlertAnswer ok;
    ok.expectedMessage = QStringLiteral("Vek is already authorized with this service.");
    alerts.enqueue(ok);

    integration->authorize();

    EXPECT_EQ(alerts.shownAlerts().size(), 1);
    // The one opened page comes from authorized(); a second authorization would have made it two.
    EXPECT_EQ(browser.openedURLs().size(), 1);
}

TEST_F(ZTOAuth2BasedIntegrationTest, StoredCodeOfNoAccountMeansNotAuthorized)
{
    const auto integration = std::dynamic_pointer_cast<ZTOAuth2ServiceTestIntegration>(
        ZTIntegration::integrationWithDictionary(
            {{ZTIntegrationClassDefaultsKey, QStringLiteral("Vek.ZTOAuth2ServiceTestIntegration")},
                {ZTIntegrationAuthenticationDefaultsKey,
                    QVariantMap {{QStringLiteral("QVCode"), QStringLiteral("gone")}}}}));
    ASSERT_TRUE(integration);
    // This call does the first lookup, with the code "gone", and so fixes the answer that the
    // later setCode() must not disturb.
    EXPECT_EQ(integration->account(), nullptr);
    EXPECT_EQ(ZTThrownFailureReason([&] { integration->downloadCenter(); }),
        QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                       "with Edit Account in the account's menu."));

    // Once looked up, the answer stays until an authorization replaces it.
    integration->OAuth2Authentication()->setCode(QStringLiteral("other"));
    EXPECT_EQ(integration->account(), nullptr);

    integration->authorize();
    // Waits for the account and not for a code, as authorized() does: the code is already "other"
    // here, so waiting for one would end at once, before the authorization had finished.
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return integration->account() != nullptr; }));
    EXPECT_EQ(browser.openedURLs().size(), 1);
    EXPECT_EQ(integration->OAuth2Authentication()->code(), integration->account()->identifier());
}

TEST_F(ZTOAuth2BasedIntegrationTest, RefusedAuthorizationShowsTheErrorAndChangesNothing)
{
    authorization.setReply(ZTFakeAuthorizationServer::Reply::error);
    auto integration = ZTIntegration::create<ZTOAuth2ServiceTestIntegration>();
    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueButton(0);

    integration->authorize();

    // The alert is the signal to wait for, because a refused authorization never stores a code.
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return alerts.shownAlerts().size() == 1; }));
    EXPECT_FALSE(alerts.shownAlerts().at(0).messageText.isEmpty());
    EXPECT_EQ(integration->OAuth2Authentication()->code(), std::nullopt);
    EXPECT_EQ(integration->account(), nullptr);
}

TEST_F(ZTOAuth2BasedIntegrationTest, AccountsOfOneServiceShareOneClient)
{
    const auto first = ZTIntegration::create<ZTOAuth2ServiceTestIntegration>();
    const auto second = ZTIntegration::create<ZTOAuth2ServiceTestIntegration>();
    const auto client = first->authenticationClient();
    // Pointer identity again: two separate integrations, and the lookup by service string below,
    // all lead to one client object.
    EXPECT_EQ(second->authenticationClient(), client);
    EXPECT_EQ(ZTOAuth2Client::client(QStringLiteral("com.quorvane.vek.test.oauthservice")), client);
    EXPECT_EQ(first->SSLSupport(), ZTSSLSupport::mandatory);
}

TEST_F(ZTOAuth2BasedIntegrationTest, ConnectivityProbeNeverCarriesTheAccountsToken)
{
    const auto integration = authorized();
    ZTIntegrationCenter::shared().addIntegration(integration);
    // An empty object lacks the projects list that the load requires, so this synchronization does
    // not get a usable answer from the service, although its request does arrive with the token.
    server.on(QStringLiteral("GET"), QStringLiteral("/projects"), ZTFakeResponse::json("{}"));

    bool ended = false;
    // Added before synchronize() so that the end of the synchronization cannot be missed.
    const auto observer = ZTNotificationCenter::defaultCenter().addObserver(
        ZTIntegrationCenterSynchronizationDidEndNotification,
        [&](const ZTNotification &) { ended = true; });
    integration->synchronize();
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return ended; }));
    // Background work may still be running when the end is announced; waiting for it makes the
    // list of requests complete before it is examined.
    ZTWaitForBackgroundBlocks();

    const auto probes = server.requests(QStringLiteral("HEAD"), QStringLiteral("/"));
    // ASSERT, because the next line indexes the list and would be out of range if no probe had
    // been sent.
    ASSERT_EQ(probes.size(), 1);
    EXPECT_EQ(probes.at(0).header(QStringLiteral("Authorization")), std::nullopt);
    EXPECT_TRUE(authorization.isAuthorized(
        server.requests(QStringLiteral("GET"), QStringLiteral("/projects")).at(0)));
}

// Without its token a request would go out as nobody: an account that is not
// authorized fails its load and its post before anything is sent.
TEST_F(ZTOAuth2BasedIntegrationTest, AnAccountThatIsNotAuthorizedSendsNothing)
{
    // Both paths would answer successfully, so a failure below can only come from the account
    // itself, and a request that slipped out would be counted.
    server.on(QStringLiteral("GET"), QStringLiteral("/projects"),
        ZTFakeResponse::json(R"({"projects": []})"));
    server.on(QStringLiteral("POST"), QStringLiteral("/time"), ZTFakeResponse::json("{}"));
    const QString authenticationError =
        QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                       "with Edit Account in the account's menu.");
    // The pointer type is the base integration, so the row with its own text also checks that the
    // overridden notAuthorizedError() is the one used.
    const struct {
        const char *what;
        std::shared_ptr<ZTOAuth2ServiceTestIntegration> integration;
        QString outcome;
    } cases[] = {
        {"never authorized", ZTIntegration::create<ZTOAuth2ServiceTestIntegration>(),
            authenticationError},
        {"its own text", ZTIntegration::create<ZTOAuth2ServiceWithItsOwnTextIntegration>(),
            QStringLiteral("Press Authorize first.")},
        {"a stored code of no account",
            std::dynamic_pointer_cast<ZTOAuth2ServiceTestIntegration>(
                ZTIntegration::integrationWithDictionary(
                    {{ZTIntegrationClassDefaultsKey,
                         QStringLiteral("Vek.ZTOAuth2ServiceTestIntegration")},
                        {ZTIntegrationAuthenticationDefaultsKey,
                            QVariantMap {{QStringLiteral("QVCode"), QStringLiteral("gone")}}}})),
            authenticationError},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(c.integration) << c.what;
        EXPECT_EQ(ZTThrownFailureReason([&] { c.integration->loadRemoteProjects(); }), c.outcome)
            << c.what;
        const auto project = ZTIntegrationProject::create(
            QStringLiteral("Website"), QStringLiteral("7"), std::nullopt);
        project->setIntegration(c.integration);
        project->setTime(600);
        EXPECT_EQ(ZTThrownFailureReason([&] { c.integration->postTime(*project); }), c.outcome)
            << c.what;
        // A failed post must leave the 600 seconds in place, or the user would lose time that was
        // never sent.
        EXPECT_EQ(project->time(), 600u) << c.what;
    }
    // Zero covers both calls of all three rows. It has to be checked before authorized() below,
    // since authorizing may itself reach the server.
    EXPECT_EQ(server.requestCount(), 0);

    // Authorized, the same account sends with its token.
    const auto integration = authorized();
    integration->loadRemoteProjects();
    EXPECT_TRUE(authorization.isAuthorized(server.lastRequest()));
}

namespace {

// The keychain of the test, which may refuse reads as a locked or a damaged one would.
class ZTRefusingKeychain : public ZTInMemoryKeychainBackend {
public:
    // While a refusal is set, a read gives no value together with the failure. Only reads are
    // overridden, so the stored tokens stay in memory and can be read again once the refusal is
    // cleared.
    ZTKeychainRead read(const QString &username, const QString &account) override
    {
        if (refusal)
            return {std::nullopt, refusal};
        return ZTInMemoryKeychainBackend::read(username, account);
    }

    std::optional<ZTKeychainFailure> refusal;
};

} // namespace

// Tokens the keychain would not give are still there: nothing goes out, and the
// user is told what to do with the keyring, not to authorize again. Tokens lost
// with a damaged keychain file are gone, and only authorizing again helps. Once
// the keychain answers, the same account sends with its token.
TEST_F(ZTOAuth2BasedIntegrationTest, TokensTheKeychainWouldNotGiveAreNeverReplacedByNone)
{
    const auto keychain = std::make_shared<ZTRefusingKeychain>();
    // Installed before authorized(), so that the tokens of the new account are written to this
    // keychain and the later reads go through it.
    ZTKeychainAccess::sharedAccess().setBackend(keychain);
    // The shared access outlives the test, so the backend is taken out again on every exit,
    // including an early return from a failed ASSERT.
    const auto restore = qScopeGuard([] { ZTKeychainAccess::sharedAccess().setBackend(nullptr); });
    server.on(QStringLiteral("GET"), QStringLiteral("/projects"),
        ZTFakeResponse::json(R"({"projects": []})"));
    const QString identifier = authorized()->account()->identifier();
    // As at the next launch: the tokens are read at the first request.
    const auto relaunched = ZTIntegration::create<ZTOAuth2ServiceTestIntegration>();
    // Built from the configuration and identifier alone, with no tokens handed over, so the first
    // request has to fetch them from the keychain.
    relaunched->setAccount(
        std::make_shared<ZTOAuth2Client::Account>(serviceConfiguration(), identifier));

    const QString unread =
        QStringLiteral("Vek could not read the password of this account, so nothing was sent. ");
    // Members left out of a failure keep their defaults, so the second row is neither locked nor
    // lost. Its reason "no reply" is quoted in the message, whereas the reason "locked" is not,
    // and the lost row gets the same text as an account that was never authorized.
    const struct {
        const char *what;
        ZTKeychainFailure refusal;
        QString outcome;
    } cases[] = {
        {"a locked keyring", {.locked = true, .reason = QStringLiteral("locked")},
            unread + QStringLiteral("The keyring is locked. Unlock it and try again.")},
        {"a keyring that does not answer", {.reason = QStringLiteral("no reply")},
            unread
                + QStringLiteral("The keyring did not answer (no reply). Try again once it does.")},
        {"tokens lost with a damaged file", {.reason = QStringLiteral("damaged"), .lost = true},
            QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                           "token with Edit Account in the account's menu.")},
    };
    // Authorizing has already used the server, so the check after the loop compares with this
    // count instead of with zero.
    const qsizetype requestsBefore = server.requestCount();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // All rows use the same account, so a failed read must not be remembered: otherwise the
        // text of one row would turn up in the next, and the final load would fail too.
        keychain->refusal = c.refusal;
        EXPECT_EQ(ZTThrownFailureReason([&] { relaunched->loadRemoteProjects(); }), c.outcome);
        const auto project = ZTIntegrationProject::create(
            QStringLiteral("Website"), QStringLiteral("7"), std::nullopt);
        project->setIntegration(relaunched);
        project->setTime(600);
        EXPECT_EQ(ZTThrownFailureReason([&] { relaunched->postTime(*project); }), c.outcome);
        EXPECT_EQ(project->time(), 600u);
    }
    EXPECT_EQ(server.requestCount(), requestsBefore);

    keychain->refusal.reset();
    relaunched->loadRemoteProjects();
    // Exactly one more request, the load itself: the tokens came from the keychain without a
    // renewal or a new authorization.
    EXPECT_EQ(server.requestCount(), requestsBefore + 1);
    EXPECT_TRUE(authorization.isAuthorized(server.lastRequest()));
}

namespace {

// An OAuth2 service on the shared service fixture, as the OAuth2 services are tested: its
// API takes only the current token of the account.
class ZTOAuth2ServiceTest : public ZTServiceTestCase {
protected:
    ZTOAuth2ServiceTest()
    {
        server.route(kAPIHost);
        // The handlers run when a request arrives and ask for the token that is current at that
        // moment, so a token replaced by a renewal is refused from then on.
        server.on(QStringLiteral("GET"), QStringLiteral("/projects"),
            [this](const ZTFakeRequest &request) {
                return authorized(
                    request, ZTFakeResponse::json(R"({"projects":[{"id":"7","name":"Website"}]})"));
            });
        server.on(
            QStringLiteral("POST"), QStringLiteral("/time"), [this](const ZTFakeRequest &request) {
                return authorized(request, ZTFakeResponse::json(R"({"id":1})", 201));
            });
    }

    // Gives the prepared answer only to a request with the current token. A post with it gets 201
    // and {"id":1}; the same post with an outdated token, or none, gets 401 and invalid_token.
    ZTFakeResponse authorized(const ZTFakeRequest &request, const ZTFakeResponse &answer) const
    {
        return authorization.isAuthorized(request)
            ? answer
            : ZTFakeResponse::json(R"({"error":"invalid_token"})", 401);
    }

    ZTFakeAuthorizationServer authorization {server, serviceConfiguration()};
};

} // namespace

TEST_F(ZTOAuth2ServiceTest, AnAuthorizedAccountTakesTheRoadToPostedTime)
{
    const auto account = authorizedAccount<ZTOAuth2ServiceTestIntegration>(authorization);
    ASSERT_TRUE(account->account());
    // The code comes back with the stored form.
    expectStoredFormRoundTrip(*account);

    // The 5400 seconds are an hour and a half. The token is asked for before the run starts,
    // whereas the log check below asks again after the renewal.
    const auto posted = postAlongTheRoad(account, {QStringLiteral("Website")}, 5400,
        QStringLiteral("Review"), authorization.currentAccessToken());
    ASSERT_TRUE(posted);
    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"), QStringLiteral("/time"));
    EXPECT_TRUE(authorization.isAuthorized(request));
    // "Website" was chosen by name, but the request carries the id "7" that the projects handler
    // gave for it, and the seconds arrive unchanged.
    EXPECT_EQ(request.json(),
        QVariant(QVariantMap {
            {QStringLiteral("project"), QStringLiteral("7")}, {QStringLiteral("seconds"), 5400}}));

    // The token was renewed on the way (the clock ran past its hour); it never reached the log.
    EXPECT_EQ(authorization.refreshCount(), 1);
    EXPECT_FALSE(ZTLogFileText().contains(authorization.currentAccessToken()));
    // Comes last, so whatever it sends cannot disturb the request, renewal and log checks above.
    expectFailsWithoutAReply(*account, posted.get());
}

} // namespace ZTOAuth2BasedIntegrationTestFile
} // namespace
