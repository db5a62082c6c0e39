#pragma once

#include "ztcore/ZTKeychainBackend.h"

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

    // Why the stored secret could not be read (a locked keyring, a secret lost
    // with a damaged store): the fields
    // hold nothing of it, and nothing may be sent with them. Gone once a read
    // succeeds or the user has filled in every secret field.
    std::optional<ZTKeychainFailure> secretReadFailure() const;
    // A secret the credential cannot do without is empty although it was
    // read (nothing stored, or no keyring answered for the file that stands
    // in for it): nothing may be sent. A failure marked `missing`, `absent`
    // when no keyring was asked.
    std::optional<ZTKeychainFailure> missingSecret() const;
    // Either of the two after asking the keychain again, which fills in the
    // secret fields the user has left empty.
    std::optional<ZTKeychainFailure> readSecretAgainIfUnread();
    // Why the last write of the secret failed: it is held in memory only, and
    // the next saveKeychainInformation() tries again.
    std::optional<ZTKeychainFailure> secretStoreFailure() const;

    // What went wrong with the keyring and what to do, for the user: "The
    // keyring is locked. Unlock it and try again."
    static QString keyringProblem(const ZTKeychainFailure &failure);

protected:
    // The keychain account of the items of this credential.
    QString keychainAccount() const;
    // A failed read is kept as secretReadFailure(), a failed write as
    // secretStoreFailure(). While what the keychain holds is unknown, nothing is
    // written in its place: a secret the user typed is then held as unstored.
    std::optional<QString> readSecret(const QString &username) const;
    void writeSecret(const QString &secret, const QString &username);
    // Reads the keychain again into the secret fields that are empty; what the
    // user typed meanwhile stays. Each credential with a secret gives its own.
    virtual void readKeychainInformation() { }
    // Whether a secret the service needs is empty.
    virtual bool lacksSecret() const { return false; }

    // The setup form writes the credential on the UI thread while a sync reads it
    // on its worker: the stored values are read and written through these.
    template<typename T> T lockedValue(const T &field) const
    {
        std::lock_guard guard(m_valuesMutex);
        return field;
    }
    template<typename T> void setLockedValue(T &field, const T &value) const
    {
        std::lock_guard guard(m_valuesMutex);
        field = value;
    }
    void setLockedValueIfEmpty(QString &field, const QString &value) const
    {
        std::lock_guard guard(m_valuesMutex);
        if (field.isEmpty())
            field = value;
    }

private:
    // The values of the keys the form binds but the user name: the secrets.
    QStringList secretFieldValues() const;

    mutable std::mutex m_valuesMutex;
    mutable std::optional<ZTKeychainFailure> m_readFailure;
    // The last read found nothing where no keyring answered.
    mutable bool m_keyringUnasked = false;
    mutable bool m_noSessionBus = false;
    std::optional<ZTKeychainFailure> m_storeFailure;
    QString m_accountInformation;
    QString m_accountIdentifier;
};

inline const QString ZTAuthenticationUsernameDefaultsKey =
    QStringLiteral("QVAuthenticationUsername");
