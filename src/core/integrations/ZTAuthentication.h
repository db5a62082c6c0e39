#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <mutex>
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

    // The setup form writes the credential on the UI thread while a sync reads it
    // on its worker: the stored values are read and written through these.
    template<typename T> T lockedValue(const T &field) const
    {
        std::lock_guard guard(m_valuesMutex);
        return field;
    }
    template<typename T> void setLockedValue(T &field, const T &value)
    {
        std::lock_guard guard(m_valuesMutex);
        field = value;
    }

private:
    mutable std::mutex m_valuesMutex;
    QString m_accountInformation;
    QString m_accountIdentifier;
};

inline const QString ZTAuthenticationUsernameDefaultsKey =
    QStringLiteral("QVAuthenticationUsername");
