#pragma once

#include "ZTKeychainBackend.h"

#include <QVariantMap>

#include <mutex>

// Secrets in a property list readable only by the user (mode 0600), for
// desktops where no Secret Service answers. The file holds one dictionary per
// account, from user name to secret, and is rewritten atomically on each change.
// A damaged file is kept aside and reported; the store then starts empty.
// The items lost with it are known until the user stores them again, also in
// later runs: reading one is a failure, never a missing item, so nothing is
// sent without its secret.
class ZTFileKeychainBackend : public ZTKeychainBackend {
public:
    // Posted on the default center when a damaged or unreadable store was found
    // (its secrets are gone for now), or a value in it that is no password;
    // userInfo "problem" says what happened, "keptAside" whether the file as it
    // was is kept (no later launch finds the problem again), "wholeStore"
    // whether every secret is gone, else "lost" which items went, each a
    // dictionary of "account" and "user" (empty for all of the account's).
    static inline const QString FileDamagedNotification =
        QStringLiteral("ZTFileKeychainBackendFileDamagedNotification");

    // The store in the Application Support folder.
    static QString defaultFilePath();

    explicit ZTFileKeychainBackend(QString filePath = defaultFilePath());

    QString filePath() const { return m_filePath; }

    ZTKeychainRead read(const QString &username, const QString &account) override;
    std::optional<ZTKeychainFailure> store(
        const QString &password, const QString &username, const QString &account) override;
    bool remove(const QString &username, const QString &account) override;

private:
    // One lost item: a keychain account and a user name (empty for all of the
    // account's).
    using LostItem = std::pair<QString, QString>;

    void loadIfNeeded();
    void dropWrongTypedSecrets();
    bool writeItems(const QVariantMap &items, const QList<LostItem> &lost);
    bool writeItems(const QVariantMap &items) { return writeItems(items, m_lost); }
    bool isLost(const QString &username, const QString &account) const;
    // The marks the item no longer needs once it is stored or removed.
    QList<LostItem> lostWithout(const QString &username, const QString &account) const;

    const QString m_filePath;
    std::mutex m_mutex;
    bool m_loaded = false;
    bool m_writable = true;
    // This run found the whole store unreadable: every item not stored since
    // is lost, and marked so at its first read.
    bool m_wholeStoreLost = false;
    QVariantMap m_items;
    QList<LostItem> m_lost;
};
