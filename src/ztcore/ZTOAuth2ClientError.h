#pragma once

#include <QString>

#include <optional>

// Why an authorization, a token request or the authorization of a request failed.
// Its texts are what an alert shows; they never hold a token, a code or a secret.
class ZTOAuth2ClientError {
public:
    enum class Kind {
        // No browser could be opened for the authorization page.
        browserUnavailable = 1,
        // The service answered the authorization with an error (the user denied access).
        authorizationDenied = 3,
        // The reply carried neither a code nor an error.
        missingCode = 4,
        // The token endpoint gave no access token (no reply, an error, a malformed reply).
        tokenRequestFailed = 5,
        // The tokens could not be stored in the keychain.
        keychainFailure = 6,
        // The account holds no tokens (the keychain lost them).
        notAuthorized = 7,
        // The access token expired or was refused and could not be renewed.
        refreshFailed = 8,
    };

    static inline const QString domain = QStringLiteral("ZTOAuth2ClientErrorDomain");

    // failureReason: what the service or the transport said, shown below the message.
    explicit ZTOAuth2ClientError(Kind kind, std::optional<QString> failureReason = std::nullopt);

    Kind kind() const { return m_kind; }
    int code() const { return int(m_kind); }

    // The message in the user's language.
    QString localizedDescription() const;
    const std::optional<QString> &localizedFailureReason() const { return m_failureReason; }
    // The message and the reason, for the log.
    QString description() const;

private:
    Kind m_kind;
    std::optional<QString> m_failureReason;
};
