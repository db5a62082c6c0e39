/*
 * Ties an account to one account of a shared OAuth2 client and sends its requests through it. The
 * code in the credential is the link: account() matches it against the client's accounts,
 * authorize() writes it when the reply succeeds, and discardAuthorization() clears it. The matched
 * account is cached under a mutex because the sync worker and the setup form both use it. The
 * discard flag and the count of awaited replies belong to the main thread.
 */
#include "ZTOAuth2BasedIntegration.h"

#include "ztcore/ZTDownloadCenter.h"

#include "core/ZTLocalized.h"

#include "ztcore/ZTAlert.h"
#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTLog.h"

ZT_REGISTER_ABSTRACT_INTEGRATION(ZTOAuth2BasedIntegration);

ZTOAuth2BasedIntegration::ZTOAuth2BasedIntegration() = default;

ZTOAuth2BasedIntegration::ZTOAuth2BasedIntegration(const QVariantMap &dictionary)
    : ZTAddressBasedIntegration(dictionary)
{
}

std::shared_ptr<ZTOAuth2Client> ZTOAuth2BasedIntegration::authenticationClient() const
{
    // The lookup uses authenticationIdentifier() while registration uses the configuration, so
    // both must carry the same name; otherwise the lookup would miss a client that is already
    // registered.
    if (auto client = ZTOAuth2Client::client(authenticationIdentifier()))
        return client;
    return ZTOAuth2Client::registerClientWithConfiguration(authenticationConfiguration());
}

QString ZTOAuth2BasedIntegration::authenticationIdentifier() const
{
    return integrationIdentifier();
}

ZTOAuth2Configuration ZTOAuth2BasedIntegration::authenticationConfiguration() const
{
    ZTFatalError(QLatin1String("Abstract method called: ") + storedClassName(), __FILE__, __LINE__,
        "authenticationConfiguration");
}

std::shared_ptr<ZTOAuth2Authentication> ZTOAuth2BasedIntegration::requiredAuthentication() const
{
    auto credential = OAuth2Authentication();
    // A missing credential object is fatal. A credential without a code is the ordinary state of
    // an account not yet authorized, and account() answers null for it.
    if (!credential)
        ZT_FATAL_ERROR(description() + QLatin1String(" holds no OAuth2 authentication"));
    return credential;
}

std::shared_ptr<ZTOAuth2BasedIntegration::Account> ZTOAuth2BasedIntegration::account()
{
    std::lock_guard guard(m_accountMutex);
    if (m_isAccountComputed)
        return m_account;
    // Set before the lookup, so a missing code or one that matches no client account is remembered
    // as null too. From then on only setAccount() changes the answer.
    m_isAccountComputed = true;
    const auto code = requiredAuthentication()->code();
    if (!code)
        return nullptr;
    for (const auto &candidate : authenticationClient()->accounts()) {
        if (candidate->identifier() == *code) {
            m_account = candidate;
            break;
        }
    }
    return m_account;
}

void ZTOAuth2BasedIntegration::setAccount(std::shared_ptr<Account> account)
{
    std::lock_guard guard(m_accountMutex);
    m_isAccountComputed = true;
    m_account = std::move(account);
}

void ZTOAuth2BasedIntegration::discardAuthorization()
{
    // Set first, even when there is no account yet: a browser reply still on its way finds the
    // flag and gives its new account back.
    m_discarded = true;
    const auto discarded = account();
    if (!discarded)
        return;
    // The local copy taken above keeps the client account alive for removal once the cache and the
    // code no longer name it.
    setAccount(nullptr);
    requiredAuthentication()->setCode(std::nullopt);
    ZTPerformBlockAsync(
        [client = authenticationClient(), discarded] { client->removeAccount(discarded); });
}

void ZTOAuth2BasedIntegration::authorize()
{
    if (account()) {
        ZTAlert alert;
        alert.setMessageText(
            ZTLocalized(QStringLiteral("Vek is already authorized with this service.")));
        alert.addButton(ZTLocalized(QStringLiteral("OK")));
        alert.runModal();
        return;
    }
    // The callback holds a strong pointer, so this object outlives a form that closes before the
    // browser answers.
    const auto self = std::static_pointer_cast<ZTOAuth2BasedIntegration>(shared_from_this());
    // A count and not a flag, since authorize() can start again before the first reply. It rises
    // before the start, so a reply that came at once would still find it raised.
    ++m_repliesAwaited;
    authenticationClient()->startAccountAuthorization(
        [self](const ZTOAuth2Client::AuthorizationResult &result) {
            --self->m_repliesAwaited;
            if (!result.succeeded()) {
                const auto &error = result.error();
                if (error)
                    ZT_LOG(QLatin1String("Authorization failed: ") + error->description());
                // Nobody waits for this account any more.
                if (self->m_discarded)
                    return;
                ZTAlert alert;
                if (error) {
                    alert.setMessageText(error->localizedDescription());
                    alert.setInformativeText(error->localizedFailureReason().value_or(QString()));
                }
                alert.addButton(ZTLocalized(QStringLiteral("OK")));
                alert.runModal();
                return;
            }
            if (self->m_discarded) {
                // The browser answered after the account was thrown away.
                ZTPerformBlockAsync(
                    [client = self->authenticationClient(), account = result.account()] {
                        client->removeAccount(account);
                    });
                return;
            }
            // The cache serves requests of this run; the code saved below lets account() find the
            // same client account after a restart.
            self->setAccount(result.account());
            const auto credential = self->requiredAuthentication();
            credential->setCode(result.account()->identifier());
            credential->saveKeychainInformation();
        });
}

std::optional<QString> ZTOAuth2BasedIntegration::awaitedReplyScheme() const
{
    if (m_repliesAwaited == 0)
        return std::nullopt;
    return authenticationConfiguration().redirectionScheme();
}

std::shared_ptr<ZTDownloadCenter> ZTOAuth2BasedIntegration::downloadCenter()
{
    if (const auto clientAccount = account()) {
        // Tokens the keychain would not give are still there: authorizing again
        // would not help. Lost ones are gone, and the request says to authorize.
        if (const auto unread = clientAccount->unreadableTokens(); unread && !unread->lost)
            throw ZTIntegrationSecretUnreadableError(*unread);
        // The center gets only a weak pointer to this object, and uses this account's cookie jar.
        auto center = clientAccount->downloadCenter(weak_from_this());
        center->setCookieJar(cookieJar());
        return center;
    }
    throw notAuthorizedError();
}

ZTIntegrationError ZTOAuth2BasedIntegration::notAuthorizedError() const
{
    return ZTIntegrationAuthenticationError();
}

ZTAuthenticationType ZTOAuth2BasedIntegration::authenticationType() const
{
    return ZTAuthenticationType::oAuth2;
}

ZTSSLSupport ZTOAuth2BasedIntegration::SSLSupport() const
{
    return ZTSSLSupport::mandatory;
}
