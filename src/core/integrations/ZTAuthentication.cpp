#include "ZTAuthentication.h"

#include "ztcore/ZTKeychainAccess.h"
#include "ztcore/ZTLog.h"

ZTAuthentication::ZTAuthentication(
    const QVariantMap &, const QString &account, const QString &accountIdentifier)
    : m_accountInformation(account)
    , m_accountIdentifier(accountIdentifier)
{
}

ZTAuthentication::~ZTAuthentication() = default;

QVariantMap ZTAuthentication::dictionaryRepresentation() const
{
    ZT_FATAL_ERROR(QStringLiteral("Abstract method called: dictionaryRepresentation"));
}

void ZTAuthentication::saveKeychainInformation() { }

std::optional<QString> ZTAuthentication::setupViewNibName() const
{
    return std::nullopt;
}

QStringList ZTAuthentication::boundKeys() const
{
    return {};
}

QVariant ZTAuthentication::valueForKey(const QString &) const
{
    return {};
}

void ZTAuthentication::setValueForKey(const QString &, const QVariant &) { }

QString ZTAuthentication::keychainAccount() const
{
    return m_accountIdentifier + QLatin1Char('/') + accountInformation();
}

std::optional<QString> ZTAuthentication::readSecret(const QString &username) const
{
    return ZTKeychainAccess::sharedAccess().password(username, keychainAccount());
}

void ZTAuthentication::writeSecret(const QString &secret, const QString &username) const
{
    if (!ZTKeychainAccess::sharedAccess().save(secret, username, keychainAccount()))
        ZT_LOG_WARNING(QStringLiteral("Could not store a secret of an account in the keychain"));
}
