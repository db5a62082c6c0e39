#pragma once

#include "ZTAuthentication.h"
#include "ZTIntegrationError.h"

#include <memory>

// What an OAuth2 account does when the user presses Authorize.
class ZTIntegrationWithOAuth2 {
public:
    virtual ~ZTIntegrationWithOAuth2() = default;
    virtual void authorize() = 0;
    // Main thread: the scheme of the reply address ("vekmavenlink") that an authorization
    // started by authorize() waits for; nothing while none waits.
    virtual std::optional<QString> awaitedReplyScheme() const { return std::nullopt; }
    // What a request fails with when the account's authorization cannot be used (none,
    // or a renewal the service refused): it tells the user to authorize again.
    virtual ZTIntegrationError notAuthorizedError() const
    {
        return ZTIntegrationAuthenticationError();
    }
};

// Holds only the identifier of the OAuth2 client account; the tokens belong to
// that account.
class ZTOAuth2Authentication : public ZTAuthentication {
public:
    ZTOAuth2Authentication(
        const QVariantMap &dictionary, const QString &account, const QString &accountIdentifier);

    std::optional<QString> code() const { return lockedValue(m_code); }
    void setCode(const std::optional<QString> &code) { setLockedValue(m_code, code); }
    // Weak: the integration owns this object.
    std::shared_ptr<ZTIntegrationWithOAuth2> integration() const { return m_integration.lock(); }
    void setIntegration(const std::weak_ptr<ZTIntegrationWithOAuth2> &integration)
    {
        m_integration = integration;
    }

    // The Authorize button.
    void authorize();

    QVariantMap dictionaryRepresentation() const override;
    std::optional<QString> setupViewNibName() const override;
    QStringList boundKeys() const override;
    QVariant valueForKey(const QString &key) const override;

private:
    std::optional<QString> m_code;
    std::weak_ptr<ZTIntegrationWithOAuth2> m_integration;
};
