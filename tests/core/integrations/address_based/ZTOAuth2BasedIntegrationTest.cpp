#include "core/integrations/address_based/ZTOAuth2BasedIntegration.h"

#include "support/ZTFakeAuthorizationServer.h"
#include "support/ZTFakeServer.h"
#include "support/ZTProcessEvents.h"
#include "support/ZTScriptedAlertAnswerer.h"
#include "support/ZTScriptedBrowser.h"

#include "core/integrations/center/ZTIntegrationCenter.h"

#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTDownloadCenter.h"
#include "ztcore/ZTNotificationCenter.h"

#include <gtest/gtest.h>

namespace {

const QString kAPIHost = QStringLiteral("api.oauthservice.example");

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
    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override
    {
        // Through the account's center, as a service loads.
        downloadCenter()->downloadText(
            QUrl(QLatin1String("https://") + kAPIHost + QLatin1String("/projects")));
        ++loads;
        return {};
    }
    std::atomic<int> loads {0};
};

} // namespace

ZT_REGISTER_INTEGRATION(ZTOAuth2ServiceTestIntegration);

namespace {

class ZTOAuth2BasedIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override { server.route(kAPIHost); }

    std::shared_ptr<ZTOAuth2ServiceTestIntegration> authorized()
    {
        auto integration = ZTIntegration::create<ZTOAuth2ServiceTestIntegration>();
        integration->authorize();
        EXPECT_TRUE(ZTProcessEventsUntil(
            [&] { return integration->OAuth2Authentication()->code().has_value(); }));
        return integration;
    }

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
    EXPECT_EQ(integration->OAuth2Authentication()->code(), account->identifier());
    EXPECT_EQ(integration->URLScheme(), QStringLiteral("https"));
    EXPECT_EQ(integration->authenticationType(), ZTAuthenticationType::oAuth2);

    server.on(QStringLiteral("GET"), QStringLiteral("/me"), ZTFakeResponse::json("{}"));
    const auto center = integration->downloadCenter();
    EXPECT_NE(center, ZTDownloadCenter::forCurrentThread());
    ASSERT_TRUE(center->downloadJSONDictionary(
        QUrl(QLatin1String("https://") + kAPIHost + QLatin1String("/me"))));
    EXPECT_TRUE(authorization.isAuthorized(server.lastRequest()));

    // A relaunched account finds its client account by the stored identifier.
    const auto reloaded =
        ZTIntegration::integrationWithDictionary(integration->dictionaryRepresentation());
    const auto oauth = std::dynamic_pointer_cast<ZTOAuth2ServiceTestIntegration>(reloaded);
    ASSERT_TRUE(oauth);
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
    EXPECT_EQ(integration->account(), nullptr);
    EXPECT_EQ(
        integration->downloadCenter(), integration->ZTAddressBasedIntegration::downloadCenter());

    // Once looked up, the answer stays until an authorization replaces it.
    integration->OAuth2Authentication()->setCode(QStringLiteral("other"));
    EXPECT_EQ(integration->account(), nullptr);

    integration->authorize();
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
    EXPECT_EQ(second->authenticationClient(), client);
    EXPECT_EQ(ZTOAuth2Client::client(QStringLiteral("com.quorvane.vek.test.oauthservice")), client);
    EXPECT_EQ(first->SSLSupport(), ZTSSLSupport::mandatory);
}

TEST_F(ZTOAuth2BasedIntegrationTest, ConnectivityProbeNeverCarriesTheAccountsToken)
{
    const auto integration = authorized();
    ZTIntegrationCenter::shared().addIntegration(integration);
    server.on(QStringLiteral("GET"), QStringLiteral("/projects"), ZTFakeResponse::json("{}"));

    bool ended = false;
    const auto observer = ZTNotificationCenter::defaultCenter().addObserver(
        ZTIntegrationCenterSynchronizationDidEndNotification,
        [&](const ZTNotification &) { ended = true; });
    integration->synchronize();
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return ended; }));
    ZTWaitForBackgroundBlocks();

    const auto probes = server.requests(QStringLiteral("HEAD"), QStringLiteral("/"));
    ASSERT_EQ(probes.size(), 1);
    EXPECT_EQ(probes.at(0).header(QStringLiteral("Authorization")), std::nullopt);
    EXPECT_TRUE(authorization.isAuthorized(
        server.requests(QStringLiteral("GET"), QStringLiteral("/projects")).at(0)));
}
