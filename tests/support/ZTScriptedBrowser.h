#pragma once

#include "ztcore/ZTOAuth2Client.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// Stands in for the user's browser in OAuth2 authorizations. While it exists it is the
// clients' browser opener: it loads the authorization page on a worker thread through a
// download center (so routed hosts reach their fakes), and when the page redirects to
// anything but http(s) (the program's "<scheme>://oauth?..."), it hands that URL to
// ZTOAuth2Client::handleRedirectURL() on the main thread, as the desktop would.
class ZTScriptedBrowser {
public:
    ZTScriptedBrowser();
    // Removes the opener; a page still loading delivers nothing.
    ~ZTScriptedBrowser();
    ZTScriptedBrowser(const ZTScriptedBrowser &) = delete;
    ZTScriptedBrowser &operator=(const ZTScriptedBrowser &) = delete;

    // False: acts as if no browser could be opened.
    void setAvailable(bool available);

    QList<QUrl> openedURLs() const;
    QList<QUrl> deliveredURLs() const;

    // Starts an authorization on the client and runs the main event loop until its handler
    // ran; nothing when it did not run in time.
    static std::optional<ZTOAuth2Client::AuthorizationResult> authorize(
        ZTOAuth2Client &client, int milliseconds = 10000);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
