#pragma once

#include "ZTKeychainBackend.h"

#include <QVariantMap>

#include <atomic>
#include <memory>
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

    // Posted on the default center when a secret the keyring was to keep is
    // stored in this file instead, as no keyring answers: userInfo "account"
    // and "user" name the item.
    static inline const QString StoredInPlaceOfKeyringNotification =
        QStringLiteral("ZTFileKeychainBackendStoredInPlaceOfKeyringNotification");

    // The store in the Application Support folder.
    static QString defaultFilePath();
    // The one store of the file while any holds it, else a new one: two
    // caches of one file would each write it whole over the other's secrets.
    static std::shared_ptr<ZTFileKeychainBackend> forFile(const QString &filePath = defaultFilePath());

    explicit ZTFileKeychainBackend(QString filePath = defaultFilePath());

    QString filePath() const { return m_filePath; }

    ZTKeychainRead read(const QString &username, const QString &account) override;
    std::optional<ZTKeychainFailure> store(
        const QString &password, const QString &username, const QString &account) override;
    bool remove(const QString &username, const QString &account) override;
    // The item is marked as held by the keyring: read while none answers, it
    // is unreachable rather than missing. A secret stored over the mark (the
    // user's new one, with no keyring answering) is kept here, and the mark
    // goes: the keyring takes this newer copy once it answers again.
    void noteHeldByKeyring(const QString &username, const QString &account) override;
    bool standsInForKeyring() const override { return true; }
    // Set by whoever chose this store for want of a session bus.
    void setWithoutSessionBus(bool without) { m_withoutSessionBus = without; }
    bool withoutSessionBus() const override { return m_withoutSessionBus; }

private:
    // One item: a keychain account and a user name (for a lost one, empty for
    // all of the account's).
    using Item = std::pair<QString, QString>;

    void loadIfNeeded();
    void dropWrongTypedSecrets();
    bool writeItems(
        const QVariantMap &items, const QList<Item> &lost, const QList<Item> &inKeyring);
    bool writeItems(const QVariantMap &items, const QList<Item> &lost)
    {
        return writeItems(items, lost, m_inKeyring);
    }
    bool writeItems(const QVariantMap &items) { return writeItems(items, m_lost); }
    bool isLost(const QString &username, const QString &account) const;
    // The items without the item's copy.
    QVariantMap withoutCopy(const QString &username, const QString &account) const;
    ZTKeychainFailure noKeyring() const;
    // The marks the item no longer needs once it is stored or removed.
    QList<Item> lostWithout(const QString &username, const QString &account) const;

    const QString m_filePath;
    std::mutex m_mutex;
    bool m_loaded = false;
    bool m_writable = true;
    // This run found the whole store unreadable: every item not stored since
    // is lost, and marked so at its first read.
    bool m_wholeStoreLost = false;
    QVariantMap m_items;
    QList<Item> m_lost;
    // The items moved into the keyring, which this file no longer holds.
    QList<Item> m_inKeyring;
    std::atomic_bool m_withoutSessionBus = false;
};
