#include "ZTCookieStore.h"

#include "ZTCurl.h"

#include <mutex>

namespace {

// An easy handle attached to the shared jar, through which the store reads and edits it.
class StoreHandle {
public:
    StoreHandle()
    {
        m_handle = curl_easy_init();
        curl_easy_setopt(m_handle, CURLOPT_SHARE, ZTCurl::share());
    }

    template<typename Action> auto perform(Action &&action)
    {
        std::lock_guard guard(m_mutex);
        return action(m_handle);
    }

private:
    std::mutex m_mutex;
    CURL *m_handle = nullptr;
};

StoreHandle &storeHandle()
{
    // Kept for the whole process, like the share it reads.
    static StoreHandle *const handle = new StoreHandle;
    return *handle;
}

} // namespace

QList<ZTHTTPCookie> ZTCookieStore::allCookies()
{
    return storeHandle().perform([](CURL *handle) {
        QList<ZTHTTPCookie> cookies;
        curl_slist *lines = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &lines) != CURLE_OK)
            return cookies;
        for (const curl_slist *line = lines; line; line = line->next) {
            const auto cookie = ZTHTTPCookie::fromNetscapeLine(QString::fromUtf8(line->data));
            // The jar lists expired cookies until its next clean-up.
            if (cookie && !cookie->isExpired())
                cookies.append(*cookie);
        }
        curl_slist_free_all(lines);
        return cookies;
    });
}

QList<ZTHTTPCookie> ZTCookieStore::cookies(const QUrl &url)
{
    QList<ZTHTTPCookie> matching;
    for (const ZTHTTPCookie &cookie : allCookies()) {
        if (cookie.matches(url))
            matching.append(cookie);
    }
    return matching;
}

std::optional<ZTHTTPCookie> ZTCookieStore::cookieNamed(const QString &name, const QUrl &url)
{
    for (const ZTHTTPCookie &cookie : cookies(url)) {
        if (cookie.name == name)
            return cookie;
    }
    return std::nullopt;
}

void ZTCookieStore::removeCookies(const QUrl &url)
{
    // libcurl deletes a cookie by replacing it with an expired one of the same name, domain
    // and path; other cookies in the jar are left alone.
    QList<QByteArray> lines;
    for (ZTHTTPCookie cookie : cookies(url)) {
        cookie.expiresDate = QDateTime::fromSecsSinceEpoch(1, Qt::UTC);
        lines.append(cookie.netscapeLine());
    }
    addCookies(lines);
}

void ZTCookieStore::removeAllCookies()
{
    storeHandle().perform(
        [](CURL *handle) { return curl_easy_setopt(handle, CURLOPT_COOKIELIST, "ALL"); });
}

void ZTCookieStore::addCookies(const QList<QByteArray> &netscapeLines)
{
    storeHandle().perform([&](CURL *handle) {
        for (const QByteArray &line : netscapeLines)
            curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.constData());
        return 0;
    });
}
