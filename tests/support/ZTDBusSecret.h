/*
 * Carries a secret over D-Bus as one structure, with a pair of stream operators that write and
 * read its four members.
 */
#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QMetaType>
#include <QString>

// A secret as the Secret Service's D-Bus interface passes it: (oayays).
struct ZTDBusSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// The members go out in the order of the signature (oayays): session path, parameters, value,
// content type. The reading operator must keep the same order.
inline QDBusArgument &operator<<(QDBusArgument &argument, const ZTDBusSecret &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument &operator>>(const QDBusArgument &argument, ZTDBusSecret &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

// Lets a QVariant hold the type; D-Bus use also needs qDBusRegisterMetaType at run time.
Q_DECLARE_METATYPE(ZTDBusSecret)
