/*
 * Holds a single token in memory and mirrors it in the keychain, with the account information as
 * the user name. The constructor reads it, a later keychain read fills it in only while it is
 * empty, and saving writes it back.
 */
#include "ZTAPITokenAuthentication.h"

ZTAPITokenAuthentication::ZTAPITokenAuthentication(
    const QVariantMap &dictionary, const QString &account, const QString &accountIdentifier)
    : ZTAuthentication(dictionary, account, accountIdentifier)
{
    // A failed read leaves the token empty, which lacksSecret() then reports.
    m_APIToken = readSecret(account).value_or(QString());
}

void ZTAPITokenAuthentication::readKeychainInformation()
{
    if (const auto stored = readSecret(accountInformation()))
        setLockedValueIfEmpty(m_APIToken, *stored);
}

QVariantMap ZTAPITokenAuthentication::dictionaryRepresentation() const
{
    // The token is secret, so the returned dictionary stays empty; the cast is needed because
    // saving is not const.
    const_cast<ZTAPITokenAuthentication *>(this)->saveKeychainInformation();
    return {};
}

void ZTAPITokenAuthentication::saveKeychainInformation()
{
    if (APIToken().isEmpty())
        return;
    writeSecret(APIToken(), accountInformation());
}

std::optional<QString> ZTAPITokenAuthentication::setupViewNibName() const
{
    return QStringLiteral("APITokenAuthentication");
}

QStringList ZTAPITokenAuthentication::boundKeys() const
{
    return {QStringLiteral("APIToken")};
}

QVariant ZTAPITokenAuthentication::valueForKey(const QString &key) const
{
    if (key == QLatin1String("APIToken"))
        return APIToken();
    return ZTAuthentication::valueForKey(key);
}

void ZTAPITokenAuthentication::setValueForKey(const QString &key, const QVariant &value)
{
    if (key == QLatin1String("APIToken"))
        setAPIToken(value.toString());
    else
        ZTAuthentication::setValueForKey(key, value);
}

bool ZTAPITokenAuthentication::lacksSecret() const
{
    return APIToken().isEmpty();
}
