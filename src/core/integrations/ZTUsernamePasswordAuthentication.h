#pragma once

#include "ZTAuthentication.h"

// A user name in the account's dictionary, its password in the keychain.
class ZTUsernamePasswordAuthentication : public ZTAuthentication {
public:
    ZTUsernamePasswordAuthentication(
        const QVariantMap &dictionary, const QString &account, const QString &accountIdentifier);

    QString username() const { return guarded(m_username); }
    void setUsername(const QString &username) { setGuarded(m_username, username); }
    QString password() const { return guarded(m_password); }
    void setPassword(const QString &password) { setGuarded(m_password, password); }
    QString usernameLabel() const { return guarded(m_usernameLabel); }
    void setUsernameLabel(const QString &label) { setGuarded(m_usernameLabel, label); }

    QVariantMap dictionaryRepresentation() const override;
    void saveKeychainInformation() override;
    std::optional<QString> setupViewNibName() const override;
    QStringList boundKeys() const override;
    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QString &key, const QVariant &value) override;

private:
    QString m_username;
    QString m_password;
    QString m_usernameLabel;
};
