/*
 * Turns an authorization error into text: localizedDescription() picks a sentence by kind, and
 * description() wraps it with the domain, the code and the reason for the log lines of the client
 * and its accounts.
 */
#include "ZTOAuth2ClientError.h"

#include "ZTLocalizationCenter.h"

ZTOAuth2ClientError::ZTOAuth2ClientError(Kind kind, std::optional<QString> failureReason)
    : m_kind(kind)
    , m_failureReason(std::move(failureReason))
{
}

QString ZTOAuth2ClientError::localizedDescription() const
{
    QString key;
    // The English sentence is itself the lookup key, so rewording one changes what is looked up.
    // There is no default case: a new Kind needs its own, or the key stays empty.
    switch (m_kind) {
    case Kind::browserUnavailable:
        key = QStringLiteral("Vek could not open your web browser to authorize the account.");
        break;
    case Kind::authorizationDenied:
        key = QStringLiteral("The service did not authorize Vek.");
        break;
    case Kind::missingCode:
        key = QStringLiteral("The service's authorization reply holds no authorization code.");
        break;
    case Kind::tokenRequestFailed:
        key = QStringLiteral("Vek could not get an access token from the service.");
        break;
    case Kind::keychainFailure:
        key = QStringLiteral("Vek could not store the authorization in the keychain.");
        break;
    case Kind::notAuthorized:
        key = QStringLiteral("Vek holds no authorization for this account.");
        break;
    case Kind::refreshFailed:
        key = QStringLiteral("Vek could not renew its authorization with the service.");
        break;
    }
    return ZTLocalizationCenter::shared().localizedString(key);
}

QString ZTOAuth2ClientError::description() const
{
    QString text =
        domain + u' ' + QString::number(code()) + QStringLiteral(": ") + localizedDescription();
    // An unset or empty reason adds no parentheses; the reason "no tokens" appends " (no tokens)".
    if (m_failureReason && !m_failureReason->isEmpty())
        text += QStringLiteral(" (") + *m_failureReason + u')';
    return text;
}
