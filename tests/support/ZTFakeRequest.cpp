/*
 * Looks up header fields, query items and form fields in a received request. Query and form share
 * one parser, which decodes on each call, so the stored request stays as sent.
 */
#include "ZTFakeRequest.h"

#include "ztcore/ZTDownloadCenter.h"

#include <QUrlQuery>

namespace {

// Plus signs go first, so "a%2Bb+c" becomes "a+b c" and an escaped plus survives.
QString decoded(QString text)
{
    return QUrl::fromPercentEncoding(text.replace(u'+', u' ').toUtf8());
}

std::optional<QString> decodedItem(const QString &encoded, const QString &name)
{
    // Splitting comes before decoding, so an escaped "&" or "=" stays part of its value. Only the
    // first "=" separates: "a=b=c" gives "b=c". An item without "=" has an empty value, unlike an
    // absent one, which gives nothing.
    for (const QString &item : encoded.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(u'=');
        const QString key = equals < 0 ? item : item.left(equals);
        const QString value = equals < 0 ? QString() : item.mid(equals + 1);
        if (decoded(key) == name)
            return decoded(value);
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> ZTFakeRequest::header(const QString &name) const
{
    const QList<QString> values = headerValues(name);
    if (values.isEmpty())
        return std::nullopt;
    return values.first();
}

QList<QString> ZTFakeRequest::headerValues(const QString &name) const
{
    QList<QString> values;
    for (const auto &[fieldName, value] : headers) {
        if (fieldName.compare(name, Qt::CaseInsensitive) == 0)
            values.append(value);
    }
    return values;
}

std::optional<QString> ZTFakeRequest::queryValue(const QString &name) const
{
    return decodedItem(query, name);
}

std::optional<QString> ZTFakeRequest::formValue(const QString &name) const
{
    return decodedItem(QString::fromUtf8(body), name);
}

QStringList ZTFakeRequest::formFieldNames() const
{
    QStringList names;
    // Without "=" the index is -1, and left(-1) returns the whole item as the name.
    for (const QString &item : QString::fromUtf8(body).split(u'&', Qt::SkipEmptyParts))
        names.append(decoded(item.left(item.indexOf(u'='))));
    return names;
}

QVariant ZTFakeRequest::json() const
{
    return ZTDownloadCenter::parseJSON(body).value_or(QVariant());
}

std::optional<std::pair<QString, QString>> ZTFakeRequest::basicCredentials() const
{
    const auto authorization = header(QStringLiteral("Authorization"));
    if (!authorization || !authorization->startsWith(u"Basic "))
        return std::nullopt;
    const QString decoded =
        QString::fromUtf8(QByteArray::fromBase64(authorization->mid(6).toLatin1()));
    // Split at the first colon, since a password may contain more: "user:pa:ss" gives "user" and
    // "pa:ss".
    const qsizetype colon = decoded.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    return std::pair {decoded.left(colon), decoded.mid(colon + 1)};
}
