#include "ZTCookieJar.h"

#include "ZTCurl.h"

#include <QSet>

namespace {

using ShareLocks = std::array<std::mutex, 8>;
static_assert(CURL_LOCK_DATA_LAST <= 8, "one lock per kind of shared data");

void lockShare(CURL *, curl_lock_data data, curl_lock_access, void *locks)
{
    static_cast<ShareLocks *>(locks)->at(size_t(data)).lock();
}

void unlockShare(CURL *, curl_lock_data data, void *locks)
{
    static_cast<ShareLocks *>(locks)->at(size_t(data)).unlock();
}

// Every live jar. A jar leaves it before it is torn down, so a jar found here
// while the mutex is held stays whole.
// Kept for the whole process, like the shared jar: a jar may go after main() returned.
std::mutex &jarsMutex()
{
    static auto *const mutex = new std::mutex;
    return *mutex;
}
QSet<ZTCookieJar *> &jars()
{
    static auto *const set = new QSet<ZTCookieJar *>;
    return *set;
}

} // namespace

ZTCookieJar::ZTCookieJar()
{
    std::lock_guard guard(jarsMutex());
    jars().insert(this);
}

ZTCookieJar::~ZTCookieJar()
{
    {
        std::lock_guard guard(jarsMutex());
        jars().remove(this);
    }
    if (m_handle)
        curl_easy_cleanup(static_cast<CURL *>(m_handle));
    if (m_share)
        curl_share_cleanup(static_cast<CURLSH *>(m_share));
}

void ZTCookieJar::openLocked() const
{
    if (m_handle)
        return;
    // Made at the first request or cookie through the jar, not with the account:
    // libcurl's global and TLS set-up wait for the network's first use.
    // Without libcurl the jar stays closed and holds nothing.
    if (ZTCurl::unavailableReason())
        return;
    ZTCurl::ensureGlobalInit();
    CURLSH *share = curl_share_init();
    if (!share)
        qFatal("libcurl could not make a share handle.");
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lockShare);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlockShare);
    curl_share_setopt(share, CURLSHOPT_USERDATA, &m_shareLocks);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    CURL *handle = curl_easy_init();
    if (!handle)
        qFatal("libcurl could not make a handle.");
    curl_easy_setopt(handle, CURLOPT_SHARE, share);
    m_share = share;
    m_handle = handle;
}

void *ZTCookieJar::shareHandle() const
{
    std::lock_guard guard(m_handleMutex);
    openLocked();
    return m_share;
}

const std::shared_ptr<ZTCookieJar> &ZTCookieJar::shared()
{
    // Kept for the whole process: download centers of threads that outlive main() may send.
    static const auto *const jar =
        new std::shared_ptr<ZTCookieJar>(std::make_shared<ZTCookieJar>());
    return *jar;
}

void ZTCookieJar::forEachJar(const std::function<void(ZTCookieJar &jar)> &action)
{
    shared();
    std::lock_guard guard(jarsMutex());
    for (ZTCookieJar *jar : std::as_const(jars()))
        action(*jar);
}

QList<ZTHTTPCookie> ZTCookieJar::allCookies() const
{
    std::lock_guard guard(m_handleMutex);
    QList<ZTHTTPCookie> cookies;
    // A jar nothing went through holds nothing.
    if (!m_handle)
        return cookies;
    curl_slist *lines = nullptr;
    if (curl_easy_getinfo(static_cast<CURL *>(m_handle), CURLINFO_COOKIELIST, &lines) != CURLE_OK)
        return cookies;
    for (const curl_slist *line = lines; line; line = line->next) {
        const auto cookie = ZTHTTPCookie::fromNetscapeLine(QString::fromUtf8(line->data));
        // The jar lists expired cookies until its next clean-up.
        if (cookie && !cookie->isExpired())
            cookies.append(*cookie);
    }
    curl_slist_free_all(lines);
    return cookies;
}

QList<ZTHTTPCookie> ZTCookieJar::cookies(const QUrl &url) const
{
    QList<ZTHTTPCookie> matching;
    for (const ZTHTTPCookie &cookie : allCookies()) {
        if (cookie.matches(url))
            matching.append(cookie);
    }
    return matching;
}

std::optional<ZTHTTPCookie> ZTCookieJar::cookieNamed(const QString &name, const QUrl &url) const
{
    for (const ZTHTTPCookie &cookie : cookies(url)) {
        if (cookie.name == name)
            return cookie;
    }
    return std::nullopt;
}

void ZTCookieJar::removeCookies(const QUrl &url)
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

void ZTCookieJar::removeAllCookies()
{
    std::lock_guard guard(m_handleMutex);
    if (m_handle)
        curl_easy_setopt(static_cast<CURL *>(m_handle), CURLOPT_COOKIELIST, "ALL");
}

void ZTCookieJar::addCookies(const QList<QByteArray> &netscapeLines)
{
    if (netscapeLines.isEmpty())
        return;
    std::lock_guard guard(m_handleMutex);
    openLocked();
    for (const QByteArray &line : netscapeLines)
        curl_easy_setopt(static_cast<CURL *>(m_handle), CURLOPT_COOKIELIST, line.constData());
}
