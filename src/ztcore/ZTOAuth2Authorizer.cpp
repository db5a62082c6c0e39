/*
 * Ties a download center's requests to its account's token: authorize() sends the current one and
 * keeps a copy, which shouldRetry() passes back after a 401 so the account can tell whether that
 * token was already replaced.
 */
#include "ZTOAuth2Authorizer.h"

#include "ZTHTTPResponse.h"
#include "ZTOAuth2ClientAccount.h"
#include "ZTURLRequest.h"

ZTOAuth2Authorizer::ZTOAuth2Authorizer(std::weak_ptr<ZTOAuth2Client::Account> account)
    : m_account(std::move(account))
{
}

bool ZTOAuth2Authorizer::authorize(ZTURLRequest &request)
{
    // Cleared first, so a failed authorize() leaves shouldRetry() nothing to renew.
    m_sentToken.clear();
    const auto account = m_account.lock();
    if (!account)
        return false;
    const auto token = account->accessTokenForRequest();
    if (!token)
        return false;
    m_sentToken = *token;
    request.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
    return true;
}

bool ZTOAuth2Authorizer::shouldRetry(const ZTHTTPResponse &response)
{
    if (response.statusCode() != 401 || m_sentToken.isEmpty())
        return false;
    const auto account = m_account.lock();
    return account && account->renewRejectedAccessToken(m_sentToken);
}
