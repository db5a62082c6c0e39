/*
 * Keeps a user name in the account's dictionary and its password in the keychain, filed under that
 * name. The name must therefore be known before the password can be read or written. Forms use the
 * key methods, which handle the name and password here and leave other keys to the base class.
 */
#include "ZTUsernamePasswordAuthentication.h"

ZTUsernamePasswordAuthentication::ZTUsernamePasswordAuthentication(
    const QVariantMap &dictionary, const QString &account, const QString &accountIdentifier)
    : ZTAuthentication(dictionary, account, accountIdentifier)
{
    const QVariant username = dictionary.value(ZTAuthenticationUsernameDefaultsKey);
    // A value that is not text is ignored and leaves the name empty, which also skips the keychain
    // read below.
    if (username.typeId() == QMetaType::QString)
        m_username = username.toString();
    // A missing keychain item gives an empty password rather than an error; lacksSecret() then
    // reports it.
    if (!m_username.isEmpty())
        m_password = readSecret(m_username).value_or(QString());
}

void ZTUsernamePasswordAuthentication::readKeychainInformation()
{
    if (username().isEmpty())
        return;
    // A failed read leaves the present password alone.
    if (const auto stored = readSecret(username()))
        setPasswordIfEmpty(*stored);
}

QVariantMap ZTUsernamePasswordAuthentication::dictionaryRepresentation() const
{
    if (username().isEmpty())
        return {};
    return {{ZTAuthenticationUsernameDefaultsKey, username()}};
}

void ZTUsernamePasswordAuthentication::saveKeychainInformation()
{
    // An empty password is not written, so this method leaves an item already in the keychain as
    // it is.
    if (username().isEmpty() || password().isEmpty())
        return;
    writeSecret(password(), username());
}

std::optional<QString> ZTUsernamePasswordAuthentication::setupViewNibName() const
{
    return QStringLiteral("UserPasswordAuthentication");
}

QStringList ZTUsernamePasswordAuthentication::boundKeys() const
{
    return {QStringLiteral("username"), QStringLiteral("password")};
}

QVariant ZTUsernamePasswordAuthentication::valueForKey(const QString &key) const
{
    if (key == QLatin1String("username"))
        return username();
    if (key == QLatin1String("password"))
        return password();
    // Readable for the form's caption, but setValueForKey() has no case for it and hands such a
    // write to the base class.
    if (key == QLatin1String("usernameLabel"))
        return m_usernameLabel;
    return ZTAuthentication::valueForKey(key);
}

void ZTUsernamePasswordAuthentication::setValueForKey(const QString &key, const QVariant &value)
{
    if (key == QLatin1String("username"))
        setUsername(value.toString());
    else if (key == QLatin1String("password"))
        setPassword(value.toString());
    else
        ZTAuthentication::setValueForKey(key, value);
}

bool ZTUsernamePasswordAuthentication::lacksSecret() const
{
    return password().isEmpty();
}
