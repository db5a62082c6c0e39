/*
 * Builds the errors that integration work ends in, each made of a domain, a code and an optional
 * reason in words. Failures with a fixed text, or none, are made once and handed out by reference;
 * those that name a host, a caller's reason or a keychain state are built anew for each call. The
 * code sorts a failure for callers, while the reason explains it to people, so several failures
 * share a code and differ in their text alone. Further advice is added by deriving a new error
 * from an existing one, which leaves the shared ones unchanged.
 */
#include "ZTIntegrationError.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTAuthentication.h"

ZTIntegrationError::ZTIntegrationError(
    QString domain, int code, std::optional<QString> failureReason)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_failureReason(std::move(failureReason))
{
    // Reads the members because the parameters have been moved from by now. Domain "D", code 5 and
    // reason "Timed out" give "D 5: Timed out"; without a reason it ends after the code.
    m_what = (m_domain + QLatin1Char(' ') + QString::number(m_code)
        + (m_failureReason ? QLatin1String(": ") + *m_failureReason : QString()))
                 .toUtf8();
}

const char *ZTIntegrationError::what() const noexcept
{
    // The text was built in the constructor, so nothing is allocated here and noexcept holds. The
    // pointer is good only while this error lives.
    return m_what.constData();
}

ZTIntegrationError ZTIntegrationError::addingSentence(const QString &sentence) const
{
    // The old reason is closed as a sentence first: "Not found" plus "Try again." becomes "Not
    // found. Try again." If the old reason is empty, or the sentence is, trimmed() below removes
    // the space left over.
    const QString reason = m_failureReason
        ? ZTIntegrationErrorSentence(*m_failureReason) + QLatin1Char(' ') + sentence
        : sentence;
    return ZTIntegrationError(m_domain, m_code, reason.trimmed());
}

QString ZTIntegrationErrorSentence(const QString &text)
{
    const QString trimmed = text.trimmed();
    // The empty test must come first, since back() needs at least one character. "Timed out" gains
    // a full stop, while a text ending in an ellipsis stays as it is.
    if (trimmed.isEmpty() || QStringLiteral(".!?\u2026").contains(trimmed.back()))
        return trimmed;
    return trimmed + QLatin1Char('.');
}

const ZTIntegrationError &ZTIntegrationNoConnectionError()
{
    // The text is localized at the first call and then kept until the program ends.
    static const ZTIntegrationError error(ZTIntegrationErrorDomain, ZTIntegrationGenericErrorCode,
        ZTLocalizationCenter::shared().localizedString(
            QStringLiteral("Vek cannot load data for this integration.")));
    return error;
}

const ZTIntegrationError &ZTIntegrationAuthenticationError()
{
    static const ZTIntegrationError error(ZTIntegrationErrorDomain, ZTIntegrationGenericErrorCode,
        ZTLocalizationCenter::shared().localizedString(
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")));
    return error;
}

const ZTIntegrationError &ZTIntegrationGenericTimePostingError()
{
    // Has no reason, so a sentence added with addingSentence() becomes the whole reason.
    static const ZTIntegrationError error(ZTIntegrationErrorDomain, ZTIntegrationGenericErrorCode);
    return error;
}

const ZTIntegrationError &ZTIntegrationGenericSyncError()
{
    static const ZTIntegrationError error(ZTIntegrationErrorDomain, ZTIntegrationGenericErrorCode);
    return error;
}

const ZTIntegrationError &ZTIntegrationUserCancelledError()
{
    // Carries no text; its own code sets a cancellation apart from the generic failures.
    static const ZTIntegrationError error(
        ZTIntegrationErrorDomain, ZTIntegrationUserCancelledErrorCode);
    return error;
}

ZTIntegrationError ZTIntegrationErrorWithFailureReason(const QString &reason)
{
    return ZTIntegrationError(ZTIntegrationErrorDomain, ZTIntegrationCustomErrorCode, reason);
}

ZTIntegrationError ZTIntegrationUnreachableError(const QString &host)
{
    return ZTIntegrationError(ZTIntegrationErrorDomain, ZTIntegrationGenericErrorCode,
        ZTLocalized(QStringLiteral("The server %@ could not be reached. Check the address and "
                                   "your internet connection."),
            {host}));
}

ZTIntegrationError ZTIntegrationNoAnswerError(const QString &host, int code)
{
    // The code comes from the caller, so the same text can stand for failures that are sorted
    // differently.
    return ZTIntegrationError(ZTIntegrationErrorDomain, code,
        ZTLocalized(QStringLiteral("The server %@ did not answer in time."), {host}));
}

ZTIntegrationError ZTIntegrationReplyTooLargeError(const QString &host, int code)
{
    return ZTIntegrationError(ZTIntegrationErrorDomain, code,
        ZTLocalized(QStringLiteral("The reply of the server %@ was too large."), {host}));
}

ZTIntegrationError ZTIntegrationReplyCutOffError(const QString &host, int code)
{
    return ZTIntegrationError(ZTIntegrationErrorDomain, code,
        ZTLocalized(QStringLiteral("The server %@ broke off its reply."), {host}));
}

ZTIntegrationError ZTIntegrationStoppedWaitingError(const QString &host)
{
    // The uncertain code marks that the request may have taken effect although no answer was seen.
    return ZTIntegrationError(ZTIntegrationErrorDomain, ZTIntegrationUncertainErrorCode,
        ZTLocalized(QStringLiteral("You stopped waiting before the server %@ answered."), {host}));
}

ZTIntegrationError ZTIntegrationUnconfirmedPostError(const QString &host)
{
    return ZTIntegrationError(ZTIntegrationErrorDomain, ZTIntegrationUncertainErrorCode,
        ZTLocalized(
            QStringLiteral("The server %@ answered without confirming the entry."), {host}));
}

ZTIntegrationError ZTIntegrationBadGatewayError(const QString &host)
{
    return ZTIntegrationError(ZTIntegrationErrorDomain, ZTIntegrationUncertainErrorCode,
        ZTLocalized(
            QStringLiteral("A gateway got no valid answer from the server %@."), {host}));
}

ZTIntegrationError ZTIntegrationConfirmedWithErrorPostError(const QString &host)
{
    // Uncertain despite the confirmation, because the two halves of the answer contradict each
    // other.
    return ZTIntegrationError(ZTIntegrationErrorDomain, ZTIntegrationUncertainErrorCode,
        ZTLocalized(QStringLiteral("The server %@ confirmed the entry but answered with an error."),
            {host}));
}

ZTIntegrationError ZTIntegrationCannotPostError(const QString &reason)
{
    return ZTIntegrationError(ZTIntegrationErrorDomain, ZTIntegrationCannotPostErrorCode, reason);
}

ZTIntegrationError ZTIntegrationSecretUnreadableError(const ZTKeychainFailure &failure)
{
    // Only the user can give one that was lost or never stored.
    const bool onlyTheUser = failure.lost || (failure.missing && !failure.absent);
    // Code and text are chosen separately. A secret both missing and absent, but not lost, gets
    // the generic code with the "has no password" text; one lost but not missing gets the
    // cannot-post code with the "could not read" text.
    return ZTIntegrationError(ZTIntegrationErrorDomain,
        onlyTheUser ? ZTIntegrationCannotPostErrorCode : ZTIntegrationGenericErrorCode,
        failure.missing
            ? ZTLocalized(QStringLiteral("Vek has no password or token of this account, so "
                                         "nothing was sent. %@"),
                {ZTAuthentication::keyringProblem(failure)})
            : ZTLocalized(QStringLiteral("Vek could not read the password of this account, so "
                                         "nothing was sent. %@"),
                {ZTAuthentication::keyringProblem(failure)}));
}

ZTIntegrationError ZTIntegrationNotPermittedError()
{
    return ZTIntegrationError(ZTIntegrationErrorDomain, ZTIntegrationGenericErrorCode,
        ZTLocalized(QStringLiteral("Your account may not do this. Check its permissions, and that "
                                   "the feature (module) is enabled for it on the service.")));
}
