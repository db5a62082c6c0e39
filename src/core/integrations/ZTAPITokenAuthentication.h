#pragma once

#include "ZTAuthentication.h"

// An API token alone, in the keychain.
class ZTAPITokenAuthentication : public ZTAuthentication {
public:
    ZTAPITokenAuthentication(
        const QVariantMap &dictionary, const QString &account, const QString &accountIdentifier);

    QString APIToken() const { return lockedValue(m_APIToken); }
    void setAPIToken(const QString &token) { setLockedValue(m_APIToken, token); }

    // Also stores the token, as building the account's dictionary always has.
    QVariantMap dictionaryRepresentation() const override;
    void saveKeychainInformation() override;
    std::optional<QString> setupViewNibName() const override;
    QStringList boundKeys() const override;
    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QString &key, const QVariant &value) override;

protected:
    void readKeychainInformation() override;
    bool lacksSecret() const override;

private:
    QString m_APIToken;
};
