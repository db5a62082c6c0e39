#pragma once

#include <QString>

#include <exception>
#include <optional>

inline const QString ZTIntegrationErrorDomain = QStringLiteral("ZTIntegrationErrorDomain");
inline constexpr int ZTIntegrationGenericErrorCode = -345;
inline constexpr int ZTIntegrationCustomErrorCode = -346;
// The user ended the call in one of its own questions: nothing to report.
inline constexpr int ZTIntegrationUserCancelledErrorCode = -347;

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
