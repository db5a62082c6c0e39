/*
 * Declares the token authentication that also carries a user name, read from the dictionary at
 * construction. Accessors go through the base class's guarded() and setGuarded(), so new code
 * should use them rather than touch the fields.
 */
#pragma once

#include "ZTAPITokenAuthentication.h"

// A user name in the account's dictionary and an API token in the keychain.
class ZTUsernameAPITokenAuthentication : public ZTAPITokenAuthentication {
public:
    ZTUsernameAPITokenAuthentication(
        const QVariantMap &dictionary, const QString &account, const QString &accountIdentifier);

    QString username() const { return guarded(m_username); }
    void setUsername(const QString &username) { setGuarded(m_username, username); }
    QString usernameLabel() const { return guarded(m_usernameLabel); }
    void setUsernameLabel(const QString &label) { setGuarded(m_usernameLabel, label); }

    QVariantMap dictionaryRepresentation() const override;
    std::optional<QString> setupViewNibName() const override;
    QStringList boundKeys() const override;
    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QString &key, const QVariant &value) override;

private:
    QString m_username;
    // Not part of dictionaryRepresentation(), so a newly built object starts without a label.
    QString m_usernameLabel;
};
