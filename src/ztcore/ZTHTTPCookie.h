#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// One HTTP cookie. Cookies without an expiry date are session cookies: they
// live as long as the process.
struct ZTHTTPCookie {
    QString name;
    QString value;
    // Lower case, without a leading dot.
    QString domain;
    // Whether the cookie also goes to subdomains of domain (it came with a Domain attribute).
    bool includesSubdomains = false;
    QString path = QStringLiteral("/");
    bool isSecure = false;
    bool isHTTPOnly = false;
    std::optional<QDateTime> expiresDate;

    bool isExpired(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    // Whether the cookie goes out with a request to the URL (domain, path and scheme match).
    bool matches(const QUrl &url) const;

    // The cookie that one Set-Cookie field value sets for a reply from the URL, or nothing
    // when the field is malformed or names a domain the URL does not belong to.
    static std::optional<ZTHTTPCookie> fromSetCookieHeader(
        const QString &fieldValue, const QUrl &url);
    // The cookie of one line of the Netscape cookie-file format, or nothing.
    static std::optional<ZTHTTPCookie> fromNetscapeLine(const QString &line);
    QByteArray netscapeLine() const;
};
