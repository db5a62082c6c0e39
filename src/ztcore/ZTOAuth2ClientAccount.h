#pragma once

#include "ZTKeychainBackend.h"
#include "ZTOAuth2Client.h"
#include "ZTOAuth2Tokens.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class ZTDownloadCenter;
class ZTDownloadCenterOwner;

// One authorized account of an OAuth2 client. Its download centers put the
// account's bearer token on every request. Each thread gets a center of its own
// (a center is never shared between threads); all of them use the one token
// state, so the sync worker and a posting thread may send at once and an expired
// token is renewed once, however many requests find it expired.
//
// The tokens are read from the keychain when the first request needs them, on the
// requesting thread, and written back there after each renewal.
class ZTOAuth2Client::Account : public std::enable_shared_from_this<Account> {
public:
    // An account whose tokens are in the keychain.
    Account(ZTOAuth2Configuration configuration, QString identifier);
    // A newly authorized account; saveTokens() stores its tokens.
    Account(ZTOAuth2Configuration configuration, QString identifier, ZTOAuth2Tokens tokens);
    ~Account();
    Account(const Account &) = delete;
    Account &operator=(const Account &) = delete;

    // Also the keychain user name of the tokens (the keychain account is the client's name).
    const QString &identifier() const { return m_identifier; }

    // The calling thread's download center of this account, made on first use there with
    // the owner given.
    std::shared_ptr<ZTDownloadCenter> downloadCenter(
        const std::weak_ptr<ZTDownloadCenterOwner> &ownerIfNew = {});

    // Why the account could not authorize its last request (no tokens, a renewal that
    // failed); nothing once a request was authorized again.
    std::optional<ZTOAuth2ClientError> lastError() const;

    // For the download centers' authorizers. The access token to send, renewed first when
    // it expired; nothing when there is none to send.
    std::optional<QString> accessTokenForRequest();
    // The service refused the token: renews it unless another request did so already.
    // True when a request may be sent again with the current token.
    bool renewRejectedAccessToken(const QString &rejectedToken);

    // Reads the tokens from the keychain unless they are held already. Why the
    // keychain could not be read, or nothing (the tokens are held, or there are
    // none and a request says the account is not authorized).
    std::optional<ZTKeychainFailure> unreadableTokens();

    // Writes the tokens to the keychain; nothing when stored, else why not.
    std::optional<ZTKeychainFailure> saveTokens();

private:
    bool loadTokensLocked();
    bool renewLocked();
    void storeRenewedTokensLocked();
    void failLocked(ZTOAuth2ClientError error);

    const ZTOAuth2Configuration m_configuration;
    const QString m_identifier;

    mutable std::mutex m_tokenMutex;
    std::optional<ZTOAuth2Tokens> m_tokens;
    std::optional<ZTOAuth2ClientError> m_lastError;
    // Why the last read of the tokens failed; asked again at the next request.
    std::optional<ZTKeychainFailure> m_readFailure;
    // Renewed tokens the keychain has not taken yet: the next launch would start
    // from the ones the service may have dropped.
    bool m_renewedTokensUnstored = false;
    // The keychain refused them once already: that was logged.
    bool m_renewedTokensRefused = false;

    std::mutex m_centersMutex;
    std::map<std::thread::id, std::shared_ptr<ZTDownloadCenter>> m_centers;
};
