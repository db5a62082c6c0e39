#pragma once

#include "ZTHTTPCookie.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <optional>

// The one cookie store of the process, shared by every download center on every
// thread: a cookie that one request receives goes out with the next request to
// the same site, whichever download center sends it. Cookies live in memory
// only; session cookies last as long as the process. Thread-safe.
class ZTCookieStore {
public:
    // Every live cookie.
    static QList<ZTHTTPCookie> allCookies();
    // The live cookies that go out with a request to the URL.
    static QList<ZTHTTPCookie> cookies(const QUrl &url);
    // The first of those with the name, or nothing.
    static std::optional<ZTHTTPCookie> cookieNamed(const QString &name, const QUrl &url);

    // Forgets the cookies that would go out with a request to the URL.
    static void removeCookies(const QUrl &url);
    static void removeAllCookies();

    // Stores cookies given as lines of the Netscape cookie-file format (as libcurl lists them),
    // replacing cookies of the same name, domain and path.
    static void addCookies(const QList<QByteArray> &netscapeLines);
};
