/*
 * Carries an account's tokens between three forms: the endpoint's JSON reply, the struct in memory
 * and the compact JSON text for the keychain. fromTokenReply() turns a relative lifetime into an
 * absolute moment, which keychainText() writes as whole epoch seconds and fromKeychainText() reads
 * back, so isExpired() still works after a restart. Both readers refuse a set without an access
 * token and treat the other two fields as optional.
 */
#include "ZTOAuth2Tokens.h"

#include "ZTDictionary.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// These names are also the stored format: after renaming one, the value already in a keychain is
// no longer found.
const QString accessTokenKey = QStringLiteral("access_token");
const QString refreshTokenKey = QStringLiteral("refresh_token");
const QString expirationKey = QStringLiteral("expiration_date");

} // namespace

bool ZTOAuth2Tokens::isExpired(const QDateTime &now) const
{
    // With the margin of 30 a token ending at 12:00:00 is already expired at 11:59:30. One without
    // a date does not expire here.
    return expirationDate && now.secsTo(*expirationDate) <= expirationMarginSeconds;
}

std::optional<ZTOAuth2Tokens> ZTOAuth2Tokens::fromTokenReply(
    const QVariantMap &reply, const QDateTime &receivedAt)
{
    const auto accessToken = ZTDictionary::stringValue(reply.value(accessTokenKey));
    if (!accessToken || accessToken->isEmpty())
        return std::nullopt;
    // A reply that names no type is let through; only a stated type has to be bearer, in upper or
    // lower case.
    const auto tokenType = ZTDictionary::stringValue(reply.value(QStringLiteral("token_type")));
    if (tokenType && tokenType->compare(u"bearer", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    ZTOAuth2Tokens tokens;
    tokens.accessToken = *accessToken;
    tokens.refreshToken =
        ZTDictionary::stringValue(reply.value(refreshTokenKey)).value_or(QString());
    // A lifetime that is absent, not a number or not positive announces nothing.
    const QVariant lifetime = reply.value(QStringLiteral("expires_in"));
    if (ZTDictionary::stringValue(lifetime)) {
        if (const qint64 seconds = ZTDictionary::integerValue(lifetime); seconds > 0)
            tokens.expirationDate = receivedAt.addSecs(seconds);
    }
    return tokens;
}

QString ZTOAuth2Tokens::keychainText() const
{
    QJsonObject object {{accessTokenKey, accessToken}};
    if (!refreshToken.isEmpty())
        object.insert(refreshTokenKey, refreshToken);
    if (expirationDate)
        object.insert(expirationKey, expirationDate->toSecsSinceEpoch());
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<ZTOAuth2Tokens> ZTOAuth2Tokens::fromKeychainText(const QString &text)
{
    // Text that is no JSON object yields an empty object, so damage shows up below as a missing
    // access token.
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString accessToken = object.value(accessTokenKey).toString();
    if (accessToken.isEmpty())
        return std::nullopt;
    ZTOAuth2Tokens tokens;
    tokens.accessToken = accessToken;
    tokens.refreshToken = object.value(refreshTokenKey).toString();
    // isDouble() holds for whole JSON numbers too, and a double holds epoch seconds exactly.
    if (const QJsonValue expiration = object.value(expirationKey); expiration.isDouble())
        tokens.expirationDate = QDateTime::fromSecsSinceEpoch(qint64(expiration.toDouble()));
    return tokens;
}
