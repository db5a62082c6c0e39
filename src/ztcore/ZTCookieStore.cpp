/*
 * Applies each read or removal to the live jars through ZTCookieJar::forEachJar, which holds the
 * jar list's mutex throughout, so these lambdas must not create or destroy a jar.
 */
#include "ZTCookieStore.h"

#include "ZTCookieJar.h"

QList<ZTHTTPCookie> ZTCookieStore::allCookies()
{
    QList<ZTHTTPCookie> cookies;
    ZTCookieJar::forEachJar([&](ZTCookieJar &jar) { cookies += jar.allCookies(); });
    return cookies;
}

QList<ZTHTTPCookie> ZTCookieStore::cookies(const QUrl &url)
{
    QList<ZTHTTPCookie> cookies;
    ZTCookieJar::forEachJar([&](ZTCookieJar &jar) { cookies += jar.cookies(url); });
    return cookies;
}

std::optional<ZTHTTPCookie> ZTCookieStore::cookieNamed(const QString &name, const QUrl &url)
{
    // Jars come in the unspecified order of a QSet, so when several hold this name, which one's
    // cookie is returned is not fixed.
    for (const ZTHTTPCookie &cookie : cookies(url)) {
        if (cookie.name == name)
            return cookie;
    }
    return std::nullopt;
}

void ZTCookieStore::removeCookies(const QUrl &url)
{
    ZTCookieJar::forEachJar([&](ZTCookieJar &jar) { jar.removeCookies(url); });
}

void ZTCookieStore::removeAllCookies()
{
    ZTCookieJar::forEachJar([](ZTCookieJar &jar) { jar.removeAllCookies(); });
}

void ZTCookieStore::addCookies(const QList<QByteArray> &netscapeLines)
{
    ZTCookieJar::shared()->addCookies(netscapeLines);
}
