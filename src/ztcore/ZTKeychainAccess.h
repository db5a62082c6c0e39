#pragma once

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class ZTKeychainBackend;

// Passwords and tokens, one item per user name and account. The back end is
// chosen at start (ZTPlatform::install() picks the Secret Service or a private
// file); until then, and in tests, secrets are kept in memory. Calls may block
// on the back end: make them off the UI thread. No secret is ever logged.
class ZTKeychainAccess {
public:
    static ZTKeychainAccess &sharedAccess();

    ZTKeychainAccess();

    std::shared_ptr<ZTKeychainBackend> backend() const;
    void setBackend(std::shared_ptr<ZTKeychainBackend> backend);

    // Replaces an existing item. False when the back end could not store it.
    bool save(const QString &password, const QString &username, const QString &account);
    std::optional<QString> password(const QString &username, const QString &account) const;
    // True when no such item is left afterwards.
    bool removePassword(const QString &username, const QString &account);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<ZTKeychainBackend> m_backend;
};
