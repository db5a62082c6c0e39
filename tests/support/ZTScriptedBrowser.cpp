/*
 * Plays the browser's part in an authorization across two threads. The opener notes the URL and
 * returns at once; a worker loads the page and resolves its Location header; the main thread then
 * notes the target and passes it to the OAuth2 client.
 */
#include "ZTScriptedBrowser.h"

#include "ZTProcessEvents.h"

#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTDownloadCenter.h"

#include <mutex>

// Held jointly by the browser object, the opener and the queued blocks, so a page that finishes
// late still finds it alive. The mutex guards the other members.
struct ZTScriptedBrowser::State {
    std::mutex mutex;
    bool available = true;
    bool closed = false;
    QList<QUrl> opened;
    QList<QUrl> delivered;

    bool open(const std::shared_ptr<State> &self, const QUrl &url);
};

bool ZTScriptedBrowser::State::open(const std::shared_ptr<State> &self, const QUrl &url)
{
    {
        std::lock_guard guard(mutex);
        if (!available)
            return false;
        opened.append(url);
    }
    ZTPerformBlockAsync([self, url] {
        ZTDownloadCenter center;
        const auto page = center.download(url);
        const auto location = page ? page->header(QStringLiteral("Location")) : std::nullopt;
        if (!location)
            return;
        const QUrl target = url.resolved(QUrl(*location));
        const QString scheme = target.scheme().toLower();
        if (scheme == u"http" || scheme == u"https")
            return;
        ZTPerformBlockOnMainThreadAsync([self, target] {
            {
                // The lock ends before the redirect is handled, because code run by the handler
                // may call deliveredURLs() or open another page, and this mutex is not recursive.
                std::lock_guard guard(self->mutex);
                if (self->closed)
                    return;
                self->delivered.append(target);
            }
            ZTOAuth2Client::handleRedirectURL(target);
        });
    });
    return true;
}

ZTScriptedBrowser::ZTScriptedBrowser()
    : m_state(std::make_shared<State>())
{
    ZTOAuth2Client::setBrowserOpener(
        [state = m_state](const QUrl &url) { return state->open(state, url); });
}

ZTScriptedBrowser::~ZTScriptedBrowser()
{
    ZTOAuth2Client::setBrowserOpener({});
    std::lock_guard guard(m_state->mutex);
    m_state->closed = true;
}

void ZTScriptedBrowser::setAvailable(bool available)
{
    std::lock_guard guard(m_state->mutex);
    m_state->available = available;
}

QList<QUrl> ZTScriptedBrowser::openedURLs() const
{
    std::lock_guard guard(m_state->mutex);
    return m_state->opened;
}

QList<QUrl> ZTScriptedBrowser::deliveredURLs() const
{
    std::lock_guard guard(m_state->mutex);
    return m_state->delivered;
}

std::optional<ZTOAuth2Client::AuthorizationResult> ZTScriptedBrowser::authorize(
    ZTOAuth2Client &client, int milliseconds)
{
    // Shared with the handler, which may still run after the wait has timed out and this function
    // has returned.
    auto result = std::make_shared<std::optional<ZTOAuth2Client::AuthorizationResult>>();
    client.startAccountAuthorization(
        [result](const ZTOAuth2Client::AuthorizationResult &outcome) { *result = outcome; });
    ZTProcessEventsUntil([&] { return result->has_value(); }, milliseconds);
    return *result;
}
