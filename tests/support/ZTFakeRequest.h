#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>

// One request as the fake server received it.
struct ZTFakeRequest {
    QString method;
    // The request target as sent: path and query, percent-escapes kept.
    QString target;
    // The target's path, as sent.
    QString path;
    // The target's query, as sent, without "?"; empty when there is none.
    QString query;
    QList<std::pair<QString, QString>> headers;
    QByteArray body;

    // The first value of the field (names compare case-insensitively), or nothing.
    std::optional<QString> header(const QString &name) const;
    QList<QString> headerValues(const QString &name) const;
    // The decoded value of the first query item of the name, or nothing.
    std::optional<QString> queryValue(const QString &name) const;
    // The decoded value of the first field of a URL-encoded form body, or nothing.
    std::optional<QString> formValue(const QString &name) const;
    // The decoded names of the fields of a URL-encoded form body, in the order sent.
    QStringList formFieldNames() const;
    // The body as JSON; an invalid QVariant when it is none.
    QVariant json() const;
    // User name and password of a Basic Authorization field, decoded from UTF-8.
    std::optional<std::pair<QString, QString>> basicCredentials() const;
};
