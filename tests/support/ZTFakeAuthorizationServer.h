#pragma once

#include "ZTFakeServer.h"

#include "ztcore/ZTOAuth2Configuration.h"

#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

// An OAuth2 authorization server on a fake server, for the configuration's client: its
// authorization page redirects to the client's redirect URI at once (as if the user had
// agreed), and its token endpoint trades the codes it issued and its refresh tokens for
// tokens. It routes the hosts of both configuration URLs to the fake server.
//
// The token endpoint wants the client's id and secret the way the configuration says
// (form fields or HTTP Basic), and a form.
//
// Tokens count up: "access-1", "refresh-1", then "access-2", "refresh-2" after a refresh.
// Service tests protect their fake API with isAuthorized().
class ZTFakeAuthorizationServer {
public:
    // How the authorization page answers.
    enum class Reply {
        code,
        // The user denied access: "error=access_denied".
        error,
        // A reply with a state of its own, as a forged one would carry.
        wrongState,
        // A reply without any state.
        noState,
    };

    ZTFakeAuthorizationServer(ZTFakeServer &server, ZTOAuth2Configuration configuration);

    void setReply(Reply reply);
    // The lifetime announced with each access token; nothing announces none.
    void setExpiresIn(std::optional<int> seconds);
    // Refresh requests are refused with "invalid_grant".
    void setRefreshFails(bool fails);
    // Every token request gets this reply instead (a refusal, a malformed reply); nothing
    // restores the endpoint.
    void setTokenReply(std::optional<ZTFakeResponse> reply);
    // How long the token endpoint takes to answer (to let requests pile up behind a refresh).
    void setTokenDelay(std::chrono::milliseconds delay);

    QString currentAccessToken() const;
    QString currentRefreshToken() const;
    int codeExchangeCount() const;
    int refreshCount() const;

    // Whether the request carries "Authorization: Bearer <current access token>".
    bool isAuthorized(const ZTFakeRequest &request) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
