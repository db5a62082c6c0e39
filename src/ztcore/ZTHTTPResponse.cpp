/*
 * Gives access to a finished reply: its header fields by name, its cookies and its body as text.
 * The values are set at construction and the methods derive their results anew on each call;
 * cookies() and text() both go through the header lookups.
 */
#include "ZTHTTPResponse.h"

#include <QStringDecoder>

ZTHTTPResponse::ZTHTTPResponse(
    int statusCode, QUrl url, QList<std::pair<QString, QString>> headers, QByteArray body)
    : m_statusCode(statusCode)
    , m_url(std::move(url))
    , m_headers(std::move(headers))
    , m_body(std::move(body))
{
}

std::optional<QString> ZTHTTPResponse::header(const QString &name) const
{
    for (const auto &[fieldName, value] : m_headers) {
        if (fieldName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QList<QString> ZTHTTPResponse::headerValues(const QString &name) const
{
    QList<QString> values;
    for (const auto &[fieldName, value] : m_headers) {
        if (fieldName.compare(name, Qt::CaseInsensitive) == 0)
            values.append(value);
    }
    return values;
}

QList<ZTHTTPCookie> ZTHTTPResponse::cookies() const
{
    QList<ZTHTTPCookie> cookies;
    // Each field is parsed by itself, since an Expires date may contain a comma and joined fields
    // could not be split reliably. Fields that give no cookie are skipped, and repeated names stay
    // in order.
    for (const QString &field : headerValues(QStringLiteral("Set-Cookie"))) {
        if (const auto cookie = ZTHTTPCookie::fromSetCookieHeader(field, m_url))
            cookies.append(*cookie);
    }
    return cookies;
}

QString ZTHTTPResponse::text() const
{
    const QString type = header(QStringLiteral("Content-Type")).value_or(QString());
    for (const QStringView parameter : QStringView(type).split(u';')) {
        const QStringView trimmed = parameter.trimmed();
        if (!trimmed.startsWith(u"charset=", Qt::CaseInsensitive))
            continue;
        QString charset = trimmed.mid(8).toString().remove(u'"').trimmed();
        // ISO-8859-1 has the same first 128 characters, so ASCII text decodes unchanged.
        if (charset.compare(u"us-ascii", Qt::CaseInsensitive) == 0)
            charset = QStringLiteral("ISO-8859-1");
        // An encoding name Qt does not know falls through to UTF-8, unless a later charset
        // parameter fits.
        if (const auto encoding = QStringConverter::encodingForName(charset.toLatin1().constData()))
            return QStringDecoder(*encoding).decode(m_body);
    }
    // The decoder drops a leading byte order mark.
    return QStringDecoder(QStringConverter::Utf8).decode(m_body);
}
