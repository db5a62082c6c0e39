#pragma once

#include "ZTUsernamePasswordAuthentication.h"

// A user name, a password and an API token; the token and the password share one
// keychain item, "token|password".
class ZTUsernamePasswordAPITokenAuthentication : public ZTUsernamePasswordAuthentication {
public:
    ZTUsernamePasswordAPITokenAuthentication(
        const QVariantMap &dictionary, const QString &account, const QString &accountIdentifier);

    QString APIToken() const { return lockedValue(m_APIToken); }
    void setAPIToken(const QString &token) { setLockedValue(m_APIToken, token); }

    void saveKeychainInformation() override;
    std::optional<QString> setupViewNibName() const override;
    QStringList boundKeys() const override;
    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QString &key, const QVariant &value) override;

    // The stored form: a bar or backslash inside a part is escaped with a
    // backslash, so any token and password come back as they were; text
    // without either is unchanged.
    static QString combinedSecret(const QString &token, const QString &password);
    // Token and password of a stored item. An item without a bar (written as a
    // password alone) gives its whole text as both.
    static std::pair<QString, QString> splitSecret(const QString &stored);

protected:
    void readKeychainInformation() override;
    bool lacksSecret() const override;

private:
    QString m_APIToken;
};
