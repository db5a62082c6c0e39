#pragma once

#include "ZTKeychainBackend.h"

#include <QHash>

#include <mutex>

// Secrets held for the life of the process only: what tests use, and what the
// keychain uses until a platform back end is installed.
class ZTInMemoryKeychainBackend : public ZTKeychainBackend {
public:
    ZTKeychainRead read(const QString &username, const QString &account) override;
    std::optional<ZTKeychainFailure> store(
        const QString &password, const QString &username, const QString &account) override;
    bool remove(const QString &username, const QString &account) override;

private:
    std::mutex m_mutex;
    QHash<std::pair<QString, QString>, QString> m_items; // (account, user name) -> secret
};
