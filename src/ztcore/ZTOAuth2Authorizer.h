#pragma once

#include "ZTDownloadCenterAuthorizer.h"
#include "ZTOAuth2Client.h"

#include <QString>

#include <memory>

// One download center's handle on an OAuth2 account: puts the account's bearer token
// on every request and, when the service refuses it, has the account renew it once.
// Each center has its own handle (it remembers the token its last request carried);
// the tokens themselves are the account's, shared by all its centers.
class ZTOAuth2Authorizer : public ZTDownloadCenterAuthorizer {
public:
    explicit ZTOAuth2Authorizer(std::weak_ptr<ZTOAuth2Client::Account> account);

    bool authorize(ZTURLRequest &request) override;
    bool shouldRetry(const ZTHTTPResponse &response) override;

private:
    std::weak_ptr<ZTOAuth2Client::Account> m_account;
    QString m_sentToken;
};
