#pragma once

#include "ZTKeychainBackend.h"

#include <QVariantMap>

#include <mutex>

// Secrets in a property list readable only by the user (mode 0600), for
// desktops where no Secret Service answers. The file holds one dictionary per
// account, from user name to secret, and is rewritten atomically on each change.
// A damaged file is kept aside and reported; the store then starts empty.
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
    void loadIfNeeded();
    void dropWrongTypedSecrets();
    bool writeItems(const QVariantMap &items);

    const QString m_filePath;
    std::mutex m_mutex;
    bool m_loaded = false;
    bool m_writable = true;
    QVariantMap m_items;
};
