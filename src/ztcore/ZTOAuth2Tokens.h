#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

// The tokens of one authorized account. They live in the keychain (as one item, so
// the access and the refresh token never get out of step) and in memory; never in
// the log or a settings file.
struct ZTOAuth2Tokens {
    QString accessToken;
    // Empty when the service gave none.
    QString refreshToken;
    // Nothing when the service announced no lifetime.
    std::optional<QDateTime> expirationDate;

    // A token this close to its end counts as expired, so it does not run out on the way.
    static constexpr qint64 expirationMarginSeconds = 30;

    bool isExpired(const QDateTime &now) const;

    // The tokens from a token endpoint's JSON reply received at the moment, or nothing when
    // it holds no access token or names a token type other than "bearer".
    static std::optional<ZTOAuth2Tokens> fromTokenReply(
        const QVariantMap &reply, const QDateTime &receivedAt);

    // The text stored in the keychain, and back; a damaged text gives nothing.
    QString keychainText() const;
    static std::optional<ZTOAuth2Tokens> fromKeychainText(const QString &text);
};
