#pragma once

#include "ztcore/ZTKeychainBackend.h"

#include <QString>

#include <exception>
#include <optional>

inline const QString ZTIntegrationErrorDomain = QStringLiteral("ZTIntegrationErrorDomain");
inline constexpr int ZTIntegrationGenericErrorCode = -345;
inline constexpr int ZTIntegrationCustomErrorCode = -346;
// The user ended the call in one of its own questions: nothing to report.
inline constexpr int ZTIntegrationUserCancelledErrorCode = -347;
// A post went out and no usable answer came (none, a cut-off or too large one, or
// a 2xx that neither confirms nor refuses): the service may have taken it, so it
// is never sent again without the user's word. A request that never reached the
// service has the generic code and may be sent again freely.
inline constexpr int ZTIntegrationUncertainErrorCode = -348;
// The program itself refuses the post (a node the service cannot take time on):
// nothing was sent, and trying again would change nothing.
inline constexpr int ZTIntegrationCannotPostErrorCode = -349;

// What a service throws when it cannot load its projects or post time. The
// alerts show the failure reason when there is one, else a text of their own.
class ZTIntegrationError : public std::exception {
public:
    ZTIntegrationError(
        QString domain, int code, std::optional<QString> failureReason = std::nullopt);

    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }
    const std::optional<QString> &localizedFailureReason() const { return m_failureReason; }
    // The same error, with a sentence after its reason (or as its reason).
    ZTIntegrationError addingSentence(const QString &sentence) const;

    const char *what() const noexcept override;

private:
    QString m_domain;
    int m_code;
    std::optional<QString> m_failureReason;
    QByteArray m_what;
};

// A reason as a sentence of an alert: trimmed, with a full stop unless it ends
// in a mark of its own.
QString ZTIntegrationErrorSentence(const QString &text);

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
// The request went out but no answer came; the reason says what came instead:
// nothing in time, a reply too large, a cut-off one. `code` is
// ZTIntegrationUncertainErrorCode for the request that carries an entry, else the
// generic code: a sign-in or a look-up made nothing at the service.
ZTIntegrationError ZTIntegrationNoAnswerError(
    const QString &host, int code = ZTIntegrationUncertainErrorCode);
ZTIntegrationError ZTIntegrationReplyTooLargeError(
    const QString &host, int code = ZTIntegrationUncertainErrorCode);
ZTIntegrationError ZTIntegrationReplyCutOffError(
    const QString &host, int code = ZTIntegrationUncertainErrorCode);
// The user stopped waiting after the entry went out (ZTIntegrationUncertainErrorCode).
ZTIntegrationError ZTIntegrationStoppedWaitingError(const QString &host);
// A 2xx reply to a post that neither confirms the entry nor refuses it
// (ZTIntegrationUncertainErrorCode).
ZTIntegrationError ZTIntegrationUnconfirmedPostError(const QString &host);
// A gateway's or a CDN's failure status to a post (502, 520-527 but those that
// mean it waited in vain): it got no valid answer from the service
// (ZTIntegrationUncertainErrorCode).
ZTIntegrationError ZTIntegrationBadGatewayError(const QString &host);
// The service's word that it made the entry under an error status
// (ZTIntegrationUncertainErrorCode).
ZTIntegrationError ZTIntegrationConfirmedWithErrorPostError(const QString &host);
// A post the program refuses before sending anything (ZTIntegrationCannotPostErrorCode).
ZTIntegrationError ZTIntegrationCannotPostError(const QString &reason);
// The account's password or token could not be read from the keychain, or
// none is there, so nothing was sent; the reason says what is wrong with the keyring and what to do.
// A secret known lost is ZTIntegrationCannotPostErrorCode: only entering it again
// helps, never trying again. Otherwise the generic code (a keyring locked for now).
ZTIntegrationError ZTIntegrationSecretUnreadableError(const ZTKeychainFailure &failure);
// The service knows the account but refuses it this (a permission, a module).
ZTIntegrationError ZTIntegrationNotPermittedError();
