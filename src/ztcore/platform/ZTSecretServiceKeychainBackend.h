#pragma once

#include "ztcore/ZTKeychainBackend.h"

#include <memory>
#include <mutex>

// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet, ...) through
// libsecret, under the schema "com.quorvane.vek.Password" with the attributes
// "username" and "account". Calls are synchronous and may wait for the service
// or for the user to unlock the keyring; a call that fails gives false or
// nothing and leaves a line in the log.
class ZTSecretServiceKeychainBackend : public ZTKeychainBackend {
public:
    static constexpr char schemaName[] = "com.quorvane.vek.Password";

    // Whether a Secret Service answers on the session bus and has a default
    // collection to store into.
    static bool isAvailable();
    // The Secret Service when it answers, otherwise the private file store,
    // with one warning in the log per process.
    static std::shared_ptr<ZTKeychainBackend> preferredBackend();

    bool save(const QString &password, const QString &username, const QString &account) override;
    std::optional<QString> password(const QString &username, const QString &account) override;
    bool remove(const QString &username, const QString &account) override;

private:
    std::mutex m_mutex;
};
