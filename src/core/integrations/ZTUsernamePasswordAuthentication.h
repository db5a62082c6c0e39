/*
 * Declares the authentication that signs in with a user name and password. Constructing it with a
 * stored name already reads the keychain. Subclasses can keep the password in another stored form
 * by overriding the keychain methods, and use the protected setter to fill it in.
 */
#pragma once

#include "ZTAuthentication.h"

// A user name in the account's dictionary, its password in the keychain.
class ZTUsernamePasswordAuthentication : public ZTAuthentication {
public:
    ZTUsernamePasswordAuthentication(
        const QVariantMap &dictionary, const QString &account, const QString &accountIdentifier);

    QString username() const { return lockedValue(m_username); }
    void setUsername(const QString &username) { setLockedValue(m_username, username); }
    QString password() const { return lockedValue(m_password); }
    void setPassword(const QString &password) { setLockedValue(m_password, password); }
    QString usernameLabel() const { return m_usernameLabel; }
    void setUsernameLabel(const QString &label) { m_usernameLabel = label; }

    QVariantMap dictionaryRepresentation() const override;
    void saveKeychainInformation() override;
    std::optional<QString> setupViewNibName() const override;
    QStringList boundKeys() const override;
    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QString &key, const QVariant &value) override;

protected:
    void readKeychainInformation() override;
    bool lacksSecret() const override;
    // For subclasses that take the password out of an item they parse themselves, as m_password is
    // private.
    void setPasswordIfEmpty(const QString &password)
    {
        setLockedValueIfEmpty(m_password, password);
    }

private:
    QString m_username;
    QString m_password;
    // Not written by dictionaryRepresentation(), so it must be set again on each new object.
    QString m_usernameLabel;
};
