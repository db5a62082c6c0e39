#pragma once

#include "ZTOAuth2ClientError.h"
#include "ZTOAuth2Configuration.h"
#include "ZTOAuth2Tokens.h"

#include <QVariantMap>

#include <optional>

// Trades an authorization code or a refresh token for tokens at a client's token
// endpoint: a form POST carrying the client's credentials, answered with JSON.
// Synchronous, on the calling thread; never on the UI thread.
class ZTOAuth2TokenEndpoint {
public:
    // The tokens, or why there are none.
    struct Result {
        std::optional<ZTOAuth2Tokens> tokens;
        std::optional<ZTOAuth2ClientError> error;
    };

    explicit ZTOAuth2TokenEndpoint(ZTOAuth2Configuration configuration);

    // The redirect URI goes along, the same as in the authorization.
    Result exchangeCode(const QString &code) const;
    // A reply without a new refresh token keeps the one given.
    Result refresh(const QString &refreshToken) const;

private:
    Result request(QVariantMap form) const;

    ZTOAuth2Configuration m_configuration;
};
