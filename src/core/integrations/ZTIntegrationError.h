#pragma once

#include <QString>

#include <exception>
#include <optional>

inline const QString ZTIntegrationErrorDomain = QStringLiteral("ZTIntegrationErrorDomain");
inline constexpr int ZTIntegrationGenericErrorCode = -345;
inline constexpr int ZTIntegrationCustomErrorCode = -346;
// The user ended the call in one of its own questions: nothing to report.
inline constexpr int ZTIntegrationUserCancelledErrorCode = -347;
// A request went out and no answer came: the service may have acted on it, so a
// post may have arrived. A request that never reached the service has the
// generic code and may be sent again freely.
inline constexpr int ZTIntegrationNoAnswerErrorCode = -348;

// What a service throws when it cannot load its projects or post time. The
// alerts show the failure reason when there is one, else a text of their own.
class ZTIntegrationError : public std::exception {
public:
    ZTIntegrationError(
        QString domain, int code, std::optional<QString> failureReason = std::nullopt);

    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }
    const std::optional<QString> &localizedFailureReason() const { return m_failureReason; }

    const char *what() const noexcept override;

private:
    QString m_domain;
    int m_code;
    std::optional<QString> m_failureReason;
    QByteArray m_what;
};

// The shared errors. Their texts are localized once, at first use.
const ZTIntegrationError &ZTIntegrationNoConnectionError();
const ZTIntegrationError &ZTIntegrationAuthenticationError();
const ZTIntegrationError &ZTIntegrationGenericTimePostingError();
const ZTIntegrationError &ZTIntegrationGenericSyncError();
const ZTIntegrationError &ZTIntegrationUserCancelledError();

// An error carrying the service's own explanation, unchanged (an empty one too).
ZTIntegrationError ZTIntegrationErrorWithFailureReason(const QString &reason);

// No connection to the host could be made (generic code).
ZTIntegrationError ZTIntegrationUnreachableError(const QString &host);
// The request went out but no answer came (ZTIntegrationNoAnswerErrorCode).
ZTIntegrationError ZTIntegrationNoAnswerError(const QString &host);
// The service knows the account but refuses it this (a permission, a module).
ZTIntegrationError ZTIntegrationNotPermittedError();
