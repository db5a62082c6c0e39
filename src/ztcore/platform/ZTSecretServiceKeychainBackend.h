#pragma once

#include "ztcore/ZTKeychainBackend.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet, ...) through
// libsecret, under the schema "com.quorvane.vek.Password" with the attributes
// "username" and "account". Calls are synchronous and wait for the service, never
// for the user: a locked keyring is not unlocked from here but reported, and the
// call fails until the user unlocks it. A call that fails gives false or nothing
// (read() and store() say why), leaves a line in the log and writes nowhere else.
class ZTSecretServiceKeychainBackend : public ZTKeychainBackend {
public:
    static constexpr char schemaName[] = "com.quorvane.vek.Password";

    // `formerStore` holds what was saved while no Secret Service answered: an item
    // the service lacks is read from it, and leaves it once the service is seen
    // to hold it (stored or read), so that no copy stays in the file.
    explicit ZTSecretServiceKeychainBackend(std::shared_ptr<ZTKeychainBackend> formerStore = {});

    // Whether a Secret Service answers on the session bus and has a default
    // collection to store into.
    static bool isAvailable(std::optional<Deadline> callsEndBy = std::nullopt);
    // Whether the process has no session bus to find a keyring on.
    static bool sessionBusIsMissing();
    // The Secret Service when it answers, otherwise the private file store,
    // with one warning in the log per process. A service that did not answer
    // by the deadline is kept: its calls fail, and no secret goes to the file.
    static std::shared_ptr<ZTKeychainBackend> preferredBackend(
        std::optional<Deadline> callsEndBy = std::nullopt);

    void endCallsBy(Deadline deadline) override;
    bool remove(const QString &username, const QString &account) override;
    ZTKeychainRead read(const QString &username, const QString &account) override;
    std::optional<ZTKeychainFailure> store(
        const QString &password, const QString &username, const QString &account) override;

private:
    using Key = std::pair<QString, QString>;
    enum class Probe { available, unavailable, unanswered };

    static Probe probe(std::optional<Deadline> callsEndBy);
    std::optional<Deadline> callsEndBy() const;

    // Timed: a call under way on another thread may hang, and the quit's own
    // calls wait for it no longer than their deadline.
    std::timed_mutex m_mutex;
    const std::shared_ptr<ZTKeychainBackend> m_formerStore;
    // What the service was last seen to hold in this run (stored or read), by
    // user and account, as a hash: every save stores each account's secret, and
    // one the service holds already costs no call.
    std::map<Key, QByteArray> m_held;
    // What was read from the former store, as a hash: while the service has not
    // taken it, the file still holds it whole.
    std::map<Key, QByteArray> m_readFromFormerStore;
    // endCallsBy()'s deadline, in ticks of the steady clock; the largest value
    // when there is none.
    std::atomic<Deadline::rep> m_callsEndBy {Deadline::max().time_since_epoch().count()};
};
