#pragma once

#include "ZTHTTPCookie.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// One jar of cookies, in memory only: what one account's requests receive goes
// out with its next requests, and never with another account's. A download
// center sends with the jar it is given, else with the shared one. Every live
// jar is known to ZTCookieStore, so "Clear Cookies" empties them all.
// Thread-safe: one account may send from several threads at once.
class ZTCookieJar {
public:
    ZTCookieJar();
    ~ZTCookieJar();
    ZTCookieJar(const ZTCookieJar &) = delete;
    ZTCookieJar &operator=(const ZTCookieJar &) = delete;

    // The jar of requests that belong to no account.
    static const std::shared_ptr<ZTCookieJar> &shared();
    // Runs the action on every jar alive now, the shared one included; none goes meanwhile.
    static void forEachJar(const std::function<void(ZTCookieJar &jar)> &action);

    // Every live cookie.
    QList<ZTHTTPCookie> allCookies() const;
    // The live cookies that go out with a request to the URL.
    QList<ZTHTTPCookie> cookies(const QUrl &url) const;
    // The first of those with the name, or nothing.
    std::optional<ZTHTTPCookie> cookieNamed(const QString &name, const QUrl &url) const;

    // Forgets the cookies that would go out with a request to the URL.
    void removeCookies(const QUrl &url);
    void removeAllCookies();
    // Stores cookies given as lines of the Netscape cookie-file format (as libcurl lists them),
    // replacing cookies of the same name, domain and path.
    void addCookies(const QList<QByteArray> &netscapeLines);

    // The libcurl share handle that holds the cookies (a CURLSH), made at the first
    // call; internal to ztcore. An easy handle attached to it must be detached before
    // the jar goes.
    void *shareHandle() const;

private:
    void openLocked() const;

    // libcurl's locks of the share, one per kind of shared data.
    mutable std::array<std::mutex, 8> m_shareLocks;
    mutable void *m_share = nullptr;
    // An easy handle attached to the share, through which the jar reads and edits it.
    mutable std::mutex m_handleMutex;
    mutable void *m_handle = nullptr;
};
