#pragma once

#include "ZTAddressBasedIntegration.h"

#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTOAuth2Authentication.h"

#include "ztcore/ZTOAuth2Client.h"
#include "ztcore/ZTOAuth2ClientAccount.h"

// An account of a service that authorizes through OAuth2. It is tied to one
// account of the service class's OAuth2 client, found by the identifier its
// credential stores, and sends its requests through that account's download
// center, which authorizes them.
class ZTOAuth2BasedIntegration : public ZTAddressBasedIntegration, public ZTIntegrationWithOAuth2 {
public:
    using Account = ZTOAuth2Client::Account;

    ZTOAuth2BasedIntegration();
    explicit ZTOAuth2BasedIntegration(const QVariantMap &dictionary);

    // The client of the service class: registered on first use, then shared by
    // every account of the class.
    std::shared_ptr<ZTOAuth2Client> authenticationClient() const;
    // The name the client is registered under; the service's identifier unless
    // the service keeps variants apart.
    virtual QString authenticationIdentifier() const;
    // Every concrete service gives its own; its name is authenticationIdentifier().
    virtual ZTOAuth2Configuration authenticationConfiguration() const;

    // The client account, looked up once by the stored identifier; null when
    // there is none (not authorized).
    std::shared_ptr<Account> account();
    void setAccount(std::shared_ptr<Account> account);

    // Main thread: starts authorizing a new client account, unless there is one.
    void authorize() override;
    std::optional<QString> awaitedReplyScheme() const override;
    // Main thread: an account that is never saved gives its client account
    // back, so its tokens do not stay in the keychain.
    void discardAuthorization();

    // The account's download center. Without an authorized account it throws
    // notAuthorizedError(): a request without the token would only be refused,
    // or reach the service as nobody. Tokens the keychain would not give (a
    // locked keyring) fail it as a secret that could not be read.
    std::shared_ptr<ZTDownloadCenter> downloadCenter() override;
    // What a request of an account that is not authorized fails with; a service
    // gives its own text that tells the user to authorize.
    ZTIntegrationError notAuthorizedError() const override;
    // Always OAuth2 over SSL, whatever a service could declare (see
    // baseAnswersAuthenticationAndSSL).
    ZTAuthenticationType authenticationType() const override;
    ZTSSLSupport SSLSupport() const override;
    static constexpr bool baseAnswersAuthenticationAndSSL = true;

private:
    std::shared_ptr<ZTOAuth2Authentication> requiredAuthentication() const;

    // The sync worker reads the account while the setup form may authorize.
    std::mutex m_accountMutex;
    bool m_isAccountComputed = false;
    std::shared_ptr<Account> m_account;
    // Main thread only.
    bool m_discarded = false;
    int m_repliesAwaited = 0;
};
