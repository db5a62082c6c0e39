#pragma once

#include "ZTHTTPCookie.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <optional>

// The cookies of the process: the shared jar of requests that belong to no
// account, and every account's own jar (ZTCookieJar). Reads see every jar;
// cookies added here go to the shared one. Cookies live in memory only;
// session cookies last as long as the process. Thread-safe.
class ZTCookieStore {
public:
    // Every live cookie of every jar.
    static QList<ZTHTTPCookie> allCookies();
    // The live cookies of every jar that go out with a request to the URL.
    static QList<ZTHTTPCookie> cookies(const QUrl &url);
    // The first of those with the name, or nothing.
    static std::optional<ZTHTTPCookie> cookieNamed(const QString &name, const QUrl &url);

    // Forgets, in every jar, the cookies that would go out with a request to the URL.
    static void removeCookies(const QUrl &url);
    // Empties every jar ("Clear Cookies").
    static void removeAllCookies();

    // Stores cookies in the shared jar, given as lines of the Netscape cookie-file format (as
    // libcurl lists them), replacing cookies of the same name, domain and path.
    static void addCookies(const QList<QByteArray> &netscapeLines);
};
