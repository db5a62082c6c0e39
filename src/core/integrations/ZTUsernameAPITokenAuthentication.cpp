/*
 * Adds a user name to API token authentication. The name is read from the account's dictionary and
 * written back to it, while the token is left to the base class. Forms reach both through the key
 * methods, which answer for the name here and pass the remaining keys on.
 */
#include "ZTUsernameAPITokenAuthentication.h"

namespace {
QString storedUsername(const QVariantMap &dictionary)
{
    // Only text counts as a name: a stored number 42 gives an empty name, not "42".
    const QVariant value = dictionary.value(ZTAuthenticationUsernameDefaultsKey);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}
} // namespace

ZTUsernameAPITokenAuthentication::ZTUsernameAPITokenAuthentication(
    const QVariantMap &dictionary, const QString &account, const QString &accountIdentifier)
    : ZTAPITokenAuthentication(dictionary, account, accountIdentifier)
    , m_username(storedUsername(dictionary))
{
}

QVariantMap ZTUsernameAPITokenAuthentication::dictionaryRepresentation() const
{
    // Read once, so the name tested is the name returned.
    const QString name = username();
    if (name.isEmpty())
        return {};
    return {{ZTAuthenticationUsernameDefaultsKey, name}};
}

std::optional<QString> ZTUsernameAPITokenAuthentication::setupViewNibName() const
{
    return QStringLiteral("UsernameAPITokenAuthentication");
}

QStringList ZTUsernameAPITokenAuthentication::boundKeys() const
{
    return {QStringLiteral("username"), QStringLiteral("APIToken")};
}

QVariant ZTUsernameAPITokenAuthentication::valueForKey(const QString &key) const
{
    if (key == QLatin1String("username"))
        return username();
    // The label can be read by key but is not among boundKeys(); a write under this key goes to
    // the base class.
    if (key == QLatin1String("usernameLabel"))
        return usernameLabel();
    return ZTAPITokenAuthentication::valueForKey(key);
}

void ZTUsernameAPITokenAuthentication::setValueForKey(const QString &key, const QVariant &value)
{
    if (key == QLatin1String("username"))
        setUsername(value.toString());
    else
        ZTAPITokenAuthentication::setValueForKey(key, value);
}
