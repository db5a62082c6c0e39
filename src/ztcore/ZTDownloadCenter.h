#pragma once

#include "ZTDownloadCenterAuthorizer.h"
#include "ZTDownloadCenterError.h"
#include "ZTDownloadCenterOwner.h"
#include "ZTDownloadSession.h"
#include "ZTHTTPResponse.h"
#include "ZTURLRequest.h"
#include "ZTXMLDocument.h"

#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ZTCookieJar;

// Synchronous HTTP(S) on the calling thread, over libcurl. Each thread has its
// own download center (forCurrentThread()); an object may also keep its own.
// One center is never used by two threads at once.
//
// A download builds a GET request for the URL, lets the modifier edit it, sends
// it and waits. It gives nothing when the URL did not form (absent, invalid,
// relative or not http(s)), when no reply came, or when the reply is not of the
// kind asked for; otherwise it gives the reply whatever its HTTP status.
// Redirects are followed on the same host only and never from https to http,
// keeping method and body. TLS certificates are always verified. Cookies go to
// and come from the center's jar: an account's own, or the shared one.
//
// No log line and no error shows user information, query values or a value a
// request or the owner marks secret, in any of its written forms.
class ZTDownloadCenter {
public:
    using RequestModifier = std::function<void(ZTURLRequest &request)>;

    explicit ZTDownloadCenter(
        std::weak_ptr<ZTDownloadCenterOwner> owner = {}, ZTDownloadSession session = {});
    ~ZTDownloadCenter();
    ZTDownloadCenter(const ZTDownloadCenter &) = delete;
    ZTDownloadCenter &operator=(const ZTDownloadCenter &) = delete;

    // The calling thread's download center, made on first use there with the given owner.
    static std::shared_ptr<ZTDownloadCenter> forCurrentThread(
        const std::weak_ptr<ZTDownloadCenterOwner> &ownerIfNew = {});

    // The top-level JSON object of the reply.
    std::optional<QVariantMap> downloadJSONDictionary(
        const std::optional<QUrl> &url, const RequestModifier &modifier = {});
    // Any JSON value; JSON null gives a null QVariant, which is a value.
    std::optional<QVariant> downloadJSON(
        const std::optional<QUrl> &url, const RequestModifier &modifier = {});
    std::optional<ZTXMLDocument> downloadXMLDocument(
        const std::optional<QUrl> &url, const RequestModifier &modifier = {});
    // The body as text, also when it is empty, whenever a reply came.
    std::optional<QString> downloadText(
        const std::optional<QUrl> &url, const RequestModifier &modifier = {});
    std::optional<QString> downloadString(
        const std::optional<QUrl> &url, const RequestModifier &modifier = {})
    {
        return downloadText(url, modifier);
    }
    // A HEAD request; the response, or nothing when none came.
    std::optional<ZTHTTPResponse> sendHeadRequest(
        const std::optional<QUrl> &url, const RequestModifier &modifier = {});
    // What every download goes through: the reply as it came, or nothing.
    std::optional<ZTHTTPResponse> download(
        const std::optional<QUrl> &url, const RequestModifier &modifier = {});

    // JSON text as a QVariant tree (objects as QVariantMap, arrays as QVariantList); integers
    // that fit 64 bits stay exact (qlonglong). Any top-level value is accepted.
    // Why no request can go out (libcurl is missing or unusable, loaded here if
    // it was not), or nothing.
    static std::optional<QString> networkUnavailableReason();

    static std::optional<QVariant> parseJSON(const QByteArray &data);
    static std::optional<QVariant> parseJSON(const QString &text)
    {
        return parseJSON(text.toUtf8());
    }

    // The status of the last reply; 0 from the start of each request until a reply comes.
    int lastHTTPStatusCode() const { return m_lastHTTPStatusCode; }
    int lastStatusCode() const { return lastHTTPStatusCode(); }
    int lastResponseStatusCode() const { return lastHTTPStatusCode(); }
    // The last reply, or nothing when the last request got none.
    const std::optional<ZTHTTPResponse> &lastResponse() const { return m_lastResponse; }
    // Why the last request failed, or nothing when it did not; it also tells a request
    // that went out unanswered from one that never reached the server.
    const std::optional<ZTDownloadCenterError> &lastError() const { return m_lastError; }

    // Forgets the cookies held for the URL, so the next request there carries none.
    void clearCookies(const QUrl &url);
    // The jar requests send from and store into; none means the shared one.
    void setCookieJar(std::shared_ptr<ZTCookieJar> jar);
    std::shared_ptr<ZTCookieJar> cookieJar() const;

    std::shared_ptr<ZTDownloadCenterOwner> owner() const { return m_owner.lock(); }
    const ZTDownloadSession &session() const { return m_session; }

    // Authorizes every request after its modifier ran; nothing removes it.
    void setAuthorizer(std::shared_ptr<ZTDownloadCenterAuthorizer> authorizer);

    // The URL as logs may show it: no user information, query values or fragment.
    static QString loggableURL(const QUrl &url);
    // The text with every written form of each secret (as typed, percent-escaped, as a form
    // value) replaced by "*".
    static QString masked(const QString &text, const QStringList &secrets);

private:
    std::optional<ZTHTTPResponse> perform(
        const std::optional<QUrl> &url, const RequestModifier &modifier, const QString &method);
    std::optional<ZTHTTPResponse> send(const ZTURLRequest &request);
    // A reply that gave nothing decoded: unparsable, or left for a quit.
    void failToDecode(const QString &detail, const QUrl &url);
    void fail(ZTDownloadCenterError::Kind kind, const QString &detail, const QUrl &url,
        bool requestSent = false);
    // The URL as this request's log lines show it.
    QString loggable(const QUrl &url) const;

    std::weak_ptr<ZTDownloadCenterOwner> m_owner;
    ZTDownloadSession m_session;
    std::shared_ptr<ZTDownloadCenterAuthorizer> m_authorizer;
    std::shared_ptr<ZTCookieJar> m_cookieJar;
    // What the current request's log lines mask: the owner's secrets and the request's.
    QStringList m_secrets;
    // Sends with the shared cookie jar; the second sends requests that carry no stored
    // cookies, with a jar of its own whose cookies then go to the shared one.
    void *m_handle = nullptr;
    void *m_privateHandle = nullptr;

    int m_lastHTTPStatusCode = 0;
    std::optional<ZTHTTPResponse> m_lastResponse;
    std::optional<ZTDownloadCenterError> m_lastError;
};
