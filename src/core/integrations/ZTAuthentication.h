#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The credential of an account. The public part (a user name) is stored in the
// account's dictionary; secrets live only in the keychain, under the keychain
// account the service names (accountInformation) joined with the account's own
// identifier, so two accounts on one host never share a secret.
class ZTAuthentication {
public:
    // accountIdentifier: the account's own identifier (its UID).
    ZTAuthentication(
        const QVariantMap &dictionary, const QString &account, const QString &accountIdentifier);
    virtual ~ZTAuthentication();
    ZTAuthentication(const ZTAuthentication &) = delete;
    ZTAuthentication &operator=(const ZTAuthentication &) = delete;

    QString accountInformation() const { return m_accountInformation; }
    void setAccountInformation(const QString &account) { m_accountInformation = account; }
    QString accountIdentifier() const { return m_accountIdentifier; }

    virtual QVariantMap dictionaryRepresentation() const;
    virtual void saveKeychainInformation();
    // The setup form's name; none for a credential without a form.
    virtual std::optional<QString> setupViewNibName() const;

    // The form binds its fields to these by key ("username", "password", ...).
    virtual QStringList boundKeys() const;
    virtual QVariant valueForKey(const QString &key) const;
    virtual void setValueForKey(const QString &key, const QVariant &value);

protected:
    // The keychain account of the items of this credential.
    QString keychainAccount() const;
    std::optional<QString> readSecret(const QString &username) const;
    void writeSecret(const QString &secret, const QString &username) const;

private:
    QString m_accountInformation;
    QString m_accountIdentifier;
};

inline const QString ZTAuthenticationUsernameDefaultsKey =
    QStringLiteral("QVAuthenticationUsername");
