/*
 * Holds one account's tokens, gives requests the current access token and renews it once it has
 * expired or been refused. accessTokenForRequest() and renewRejectedAccessToken() load the tokens
 * on demand and share renewLocked(), which replaces them and tries to store them. Methods ending
 * in Locked expect the caller to hold m_tokenMutex, which is not recursive. Download centers have
 * their own mutex, so fetching one does not wait for a renewal in progress.
 */
#include "ZTOAuth2ClientAccount.h"

#include "ZTClock.h"
#include "ZTDownloadCenter.h"
#include "ZTKeychainAccess.h"
#include "ZTLog.h"
#include "ZTOAuth2Authorizer.h"
#include "ZTOAuth2TokenEndpoint.h"

using Kind = ZTOAuth2ClientError::Kind;

ZTOAuth2Client::Account::Account(ZTOAuth2Configuration configuration, QString identifier)
    : m_configuration(std::move(configuration))
    , m_identifier(std::move(identifier))
{
}

ZTOAuth2Client::Account::Account(
    ZTOAuth2Configuration configuration, QString identifier, ZTOAuth2Tokens tokens)
    : m_configuration(std::move(configuration))
    , m_identifier(std::move(identifier))
    , m_tokens(std::move(tokens))
{
}

ZTOAuth2Client::Account::~Account() = default;

std::shared_ptr<ZTDownloadCenter> ZTOAuth2Client::Account::downloadCenter(
    const std::weak_ptr<ZTDownloadCenterOwner> &ownerIfNew)
{
    std::lock_guard guard(m_centersMutex);
    // A thread that ended leaves its center to the next thread given its id: never two
    // threads at once.
    std::shared_ptr<ZTDownloadCenter> &center = m_centers[std::this_thread::get_id()];
    // A thread's first call finds a null entry and fills it. On later calls ownerIfNew is ignored.
    if (!center) {
        center = std::make_shared<ZTDownloadCenter>(ownerIfNew);
        // The account holds the center, so the authorizer gets a weak pointer: a strong one could
        // keep the account alive through its own center.
        center->setAuthorizer(std::make_shared<ZTOAuth2Authorizer>(weak_from_this()));
    }
    return center;
}

std::optional<ZTOAuth2ClientError> ZTOAuth2Client::Account::lastError() const
{
    std::lock_guard guard(m_tokenMutex);
    return m_lastError;
}

std::optional<QString> ZTOAuth2Client::Account::accessTokenForRequest()
{
    // Held through a renewal: requests of other threads wait for its token instead of
    // renewing again.
    std::lock_guard guard(m_tokenMutex);
    if (!loadTokensLocked())
        return std::nullopt;
    // Retries a store that failed after an earlier renewal; it does nothing when no renewed tokens
    // are waiting.
    storeRenewedTokensLocked();
    // A configuration whose tokens never expire skips the date check, but a refused token is still
    // renewed through renewRejectedAccessToken().
    if (!m_configuration.tokenNeverExpires() && m_tokens->isExpired(ZTClock::now())) {
        ZT_LOG(QStringLiteral("The access token of %1 expired").arg(m_identifier));
        if (!renewLocked())
            return std::nullopt;
    }
    m_lastError.reset();
    return m_tokens->accessToken;
}

bool ZTOAuth2Client::Account::renewRejectedAccessToken(const QString &rejectedToken)
{
    std::lock_guard guard(m_tokenMutex);
    if (!loadTokensLocked())
        return false;
    // Two threads send token A and both are refused. The first renews it to B; the second then
    // finds B here, differing from A, and may resend without another renewal.
    if (m_tokens->accessToken != rejectedToken)
        return true;
    ZT_LOG(QStringLiteral("The service refused the access token of %1").arg(m_identifier));
    return renewLocked();
}

std::optional<ZTKeychainFailure> ZTOAuth2Client::Account::unreadableTokens()
{
    std::lock_guard guard(m_tokenMutex);
    if (loadTokensLocked())
        return std::nullopt;
    return m_readFailure;
}

std::optional<ZTKeychainFailure> ZTOAuth2Client::Account::saveTokens()
{
    std::lock_guard guard(m_tokenMutex);
    if (!m_tokens)
        return ZTKeychainFailure {.reason = QStringLiteral("no tokens to store")};
    return ZTKeychainAccess::sharedAccess().store(
        m_tokens->keychainText(), m_identifier, m_configuration.name());
}

bool ZTOAuth2Client::Account::loadTokensLocked()
{
    if (m_tokens)
        return true;
    const ZTKeychainRead read =
        ZTKeychainAccess::sharedAccess().read(m_identifier, m_configuration.name());
    // Overwritten at each attempt, so it is empty after a read that worked but found missing or
    // damaged tokens. That is how unreadableTokens() tells those cases from a keychain that could
    // not be read.
    m_readFailure = read.failure;
    if (read.password)
        m_tokens = ZTOAuth2Tokens::fromKeychainText(*read.password);
    if (!m_tokens) {
        QString reason = QStringLiteral("The keychain holds no tokens for the account.");
        if (read.failure)
            reason = QStringLiteral("The keychain could not be read: ") + read.failure->reason;
        else if (read.password)
            reason = QStringLiteral("The stored tokens are damaged.");
        failLocked(ZTOAuth2ClientError(Kind::notAuthorized, reason));
    }
    return m_tokens.has_value();
}

bool ZTOAuth2Client::Account::renewLocked()
{
    if (m_tokens->refreshToken.isEmpty()) {
        failLocked(ZTOAuth2ClientError(
            Kind::refreshFailed, QStringLiteral("The service gave no refresh token.")));
        return false;
    }
    auto result = ZTOAuth2TokenEndpoint(m_configuration).refresh(m_tokens->refreshToken);
    // A failed renewal leaves the old tokens in place, so a later request can try the refresh
    // again.
    if (!result.tokens) {
        failLocked(ZTOAuth2ClientError(Kind::refreshFailed,
            result.error ? result.error->localizedFailureReason() : std::nullopt));
        return false;
    }
    m_tokens = std::move(result.tokens);
    ZT_LOG(QStringLiteral("Renewed the access token of %1").arg(m_identifier));
    // Set before the attempt, so that a refusal leaves it set and the next accessTokenForRequest()
    // tries again.
    m_renewedTokensUnstored = true;
    storeRenewedTokensLocked();
    return true;
}

void ZTOAuth2Client::Account::storeRenewedTokensLocked()
{
    if (!m_renewedTokensUnstored)
        return;
    // The renewed tokens serve this run even when the keychain will not take them;
    // each request tries again, and only the first refusal is logged.
    const auto failure = ZTKeychainAccess::sharedAccess().store(
        m_tokens->keychainText(), m_identifier, m_configuration.name());
    if (!failure) {
        m_renewedTokensUnstored = false;
        // Logged only after an earlier refusal: refused, refused, then stored gives one warning
        // and one success line, while a store that works at once logs nothing here.
        if (m_renewedTokensRefused)
            ZT_LOG(QStringLiteral("Stored the renewed tokens of %1 in the keychain")
                       .arg(m_identifier));
        m_renewedTokensRefused = false;
        return;
    }
    if (!m_renewedTokensRefused)
        ZT_LOG_WARNING(
            QStringLiteral("Could not store the renewed tokens of %1 in the keychain: %2")
                .arg(m_identifier, failure->reason));
    m_renewedTokensRefused = true;
}

void ZTOAuth2Client::Account::failLocked(ZTOAuth2ClientError error)
{
    ZT_LOG_WARNING(
        m_configuration.name() + u' ' + m_identifier + QStringLiteral(": ") + error.description());
    m_lastError = std::move(error);
}
