#pragma once

#include <QString>

// Why a download gave nothing (or a reply that could not be used).
class ZTDownloadCenterError {
public:
    enum class Kind {
        // No URL, or not an absolute http(s) URL.
        invalidURL,
        // A header with CR, LF or NUL, or a malformed method or header name: nothing was sent.
        invalidRequest,
        // The authorizer refused to authorize the request: nothing was sent.
        notAuthorized,
        // No connection, TLS failure, reset, and other transport errors.
        transport,
        // The server's certificate was refused (unknown authority, another host
        // name, expired); the detail is libcurl's reason.
        certificateRefused,
        // The connection could not be made in time, or the server stopped sending.
        timedOut,
        // The user stopped waiting (not a quit, which is timedOut).
        cancelled,
        replyTooLarge,
        tooManyRedirects,
        // A redirect to another host or from https to http; the redirect reply is kept.
        redirectRefused,
        // A reply came but is not of the kind asked for (JSON, XML).
        unparsableReply,
    };

    // address: the URL as logs may show it (no credentials, no query values).
    ZTDownloadCenterError(Kind kind, QString detail, QString address, bool requestSent = false);

    Kind kind() const { return m_kind; }
    const QString &detail() const { return m_detail; }
    const QString &address() const { return m_address; }
    // The request went out whole and no answer came (a time-out or a reset after
    // sending): the server may have acted on it. False when no connection was made.
    bool requestWasSent() const { return m_requestSent; }

    static QString name(Kind kind);
    // "timedOut (Operation too slow) for https://host/path"
    QString description() const;

private:
    Kind m_kind;
    QString m_detail;
    QString m_address;
    bool m_requestSent;
};
