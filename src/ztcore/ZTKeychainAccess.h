#pragma once

#include "ZTKeychainBackend.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Passwords and tokens, one item per user name and account. The back end is
// chosen at the first use of a secret (ZTPlatform::install() leaves a factory
// that picks the Secret Service or a private file), so start-up never waits on
// the keychain; until then, and in tests, secrets are kept in memory. Calls may block
// on the back end: make them off the UI thread. No secret is ever logged.
class ZTKeychainAccess {
public:
    static ZTKeychainAccess &sharedAccess();

    ZTKeychainAccess();

    // Null when the calling thread's ZTKeychainCallsDeadline passed while
    // another thread was choosing it.
    std::shared_ptr<ZTKeychainBackend> backend() const;
    void setBackend(std::shared_ptr<ZTKeychainBackend> backend);
    // The back end is made by the factory when a secret is first needed; it is
    // given the deadline of endCallsBy() if one was set before. It is made
    // again after a read found the keyring that holds the secret absent.
    using BackendFactory = std::function<std::shared_ptr<ZTKeychainBackend>(
        std::optional<ZTKeychainBackend::Deadline> callsEndBy)>;
    void setBackendFactory(BackendFactory factory);
    // No call of the back end, made or still to be made, waits past the
    // deadline; see ZTKeychainBackend::endCallsBy().
    void endCallsBy(ZTKeychainBackend::Deadline deadline);

    // The secret, or no item, or why the read failed: a read that failed is no
    // missing item, and a locked keyring is the user's to unlock.
    ZTKeychainRead read(const QString &username, const QString &account) const;
    // Replaces an existing item. Nothing when stored, else why not.
    std::optional<ZTKeychainFailure> store(
        const QString &password, const QString &username, const QString &account);
    // True when no such item is left afterwards.
    bool removePassword(const QString &username, const QString &account);

private:
    // After a keyring found absent, or an item missing from the store that
    // stands in for it: a keyring that has come up since is used.
    void chooseAgainAfter(const std::shared_ptr<ZTKeychainBackend> &made,
        const std::optional<ZTKeychainFailure> &failure, bool keyringUnasked = false) const;

    // Timed: a thread with a deadline does not wait for another's probe.
    mutable std::timed_mutex m_mutex;
    // Both settle on first use, which may come through a const call.
    mutable std::shared_ptr<ZTKeychainBackend> m_backend;
    mutable BackendFactory m_backendFactory;
    // The factory the back end was made by, to choose again.
    mutable BackendFactory m_madeBy;
    std::optional<ZTKeychainBackend::Deadline> m_callsEndBy;
};
