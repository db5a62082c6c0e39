#pragma once

class ZTURLRequest;
class ZTHTTPResponse;

// Adds credentials to every request of a download center (an OAuth2 account's
// bearer token, say), after the request modifier ran.
class ZTDownloadCenterAuthorizer {
public:
    virtual ~ZTDownloadCenterAuthorizer() = default;

    // False stops the request: nothing is sent.
    virtual bool authorize(ZTURLRequest &request) = 0;
    // Asked once about the reply to an authorized request. True sends the request once more,
    // authorized afresh (after refreshing an expired token, say).
    virtual bool shouldRetry(const ZTHTTPResponse &) { return false; }
};
