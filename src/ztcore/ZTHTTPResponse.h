#pragma once

#include "ZTHTTPCookie.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

// One HTTP reply as it came back: the final response after any redirects the
// download center followed.
class ZTHTTPResponse {
public:
    ZTHTTPResponse() = default;
    ZTHTTPResponse(
        int statusCode, QUrl url, QList<std::pair<QString, QString>> headers, QByteArray body);

    int statusCode() const { return m_statusCode; }
    // The address that answered (after redirects).
    const QUrl &url() const { return m_url; }
    // Every header line in the order received; a name may repeat (Set-Cookie).
    const QList<std::pair<QString, QString>> &headers() const { return m_headers; }
    const QByteArray &body() const { return m_body; }

    // The first value of the field (names compare case-insensitively), or nothing.
    std::optional<QString> header(const QString &name) const;
    QList<QString> headerValues(const QString &name) const;

    // The cookies the reply sets, read from its Set-Cookie fields for its URL.
    QList<ZTHTTPCookie> cookies() const;

    // The body as text, decoded by the charset the reply names (UTF-8 when it names none).
    QString text() const;

private:
    int m_statusCode = 0;
    QUrl m_url;
    QList<std::pair<QString, QString>> m_headers;
    QByteArray m_body;
};
