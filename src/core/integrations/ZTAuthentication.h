#pragma once

#include <mutex>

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

    QString accountInformation() const { return guarded(m_accountInformation); }
    void setAccountInformation(const QString &account)
    {
        setGuarded(m_accountInformation, account);
    }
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
    // The fields are read on the synchronization worker while the setup form
    // writes them on the main thread: every access after construction goes
    // through these.
    template<typename T> T guarded(const T &field) const
    {
        std::lock_guard guard(m_fieldsMutex);
        return field;
    }
    template<typename T> void setGuarded(T &field, const T &value)
    {
        std::lock_guard guard(m_fieldsMutex);
        field = value;
    }

    // The keychain account of the items of this credential.
    QString keychainAccount() const;
    std::optional<QString> readSecret(const QString &username) const;
    void writeSecret(const QString &secret, const QString &username) const;

private:
    mutable std::mutex m_fieldsMutex;
    QString m_accountInformation;
    QString m_accountIdentifier;
};

inline const QString ZTAuthenticationUsernameDefaultsKey =
    QStringLiteral("QVAuthenticationUsername");
