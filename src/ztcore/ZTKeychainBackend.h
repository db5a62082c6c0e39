#pragma once

#include <QString>

#include <chrono>
#include <optional>

// Why a keychain call could not be done. A locked keyring is the user's to
// unlock; anything else (no service, a refusal) carries the reason given.
struct ZTKeychainFailure {
    bool locked = false;
    // For the log; never holds the secret.
    QString reason;
    // The secret was stored once and is gone (a damaged store): only the user
    // can give it again.
    bool lost = false;
    // A store that failed while the secret is still kept whole where it was
    // read from (a file the keyring was to take it from): nothing is lost.
    bool stillKept = false;
    // No keyring answers, and the secret was moved into one: it is there, out
    // of reach until the keyring comes up.
    bool absent = false;
    // Nothing is stored for an item its owner cannot do without (a password
    // that was never given, or an item removed behind the program's back).
    bool missing = false;
    // The program was started without a session bus: no keyring can answer
    // before it is started again.
    bool noSessionBus = false;
    // The call reached the keyring and was cut short by its deadline: the
    // keyring may still carry it out, so a secret it was to store may be there.
    bool cutShort = false;
};

// What a read found: the secret, no item (both empty), or a failure, after
// which nothing is known of what the keychain holds.
struct ZTKeychainRead {
    std::optional<QString> password;
    std::optional<ZTKeychainFailure> failure;
    // No item, from a store kept while no keyring answers: a keyring may hold
    // the item all the same.
    bool keyringUnasked = false;
    // ... and none can answer before a restart (no session bus).
    bool noSessionBus = false;
};

// Where ZTKeychainAccess keeps its secrets. One item per (user name, account)
// pair; saving replaces the item. Implementations never log a secret.
class ZTKeychainBackend {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    virtual ~ZTKeychainBackend() = default;

    // From now on no call waits past the deadline (the earliest given counts):
    // one not done by then fails, and what it was moving stays where it was.
    // For quitting, which a hung session bus must not hold. A back end that
    // never waits on another process has nothing to do.
    virtual void endCallsBy(Deadline deadline) { (void)deadline; }

    // The secret, no item, or why nothing is known.
    virtual ZTKeychainRead read(const QString &username, const QString &account) = 0;
    // Nothing when stored, else why not.
    virtual std::optional<ZTKeychainFailure> store(
        const QString &password, const QString &username, const QString &account) = 0;
    // True when no such item is left (also when there was none).
    virtual bool remove(const QString &username, const QString &account) = 0;
    // The keyring holds the item now: a copy kept here goes, and a store that
    // remembers where secrets went keeps a mark of it, so that a run with no
    // keyring never takes the missing copy for a missing secret.
    virtual void noteHeldByKeyring(const QString &username, const QString &account)
    {
        remove(username, account);
    }
    // Whether this store stands in for a keyring that does not answer: an item
    // missing here is then no proof that none is stored.
    virtual bool standsInForKeyring() const { return false; }
    // Whether no keyring can answer before the program starts again.
    virtual bool withoutSessionBus() const { return false; }
};
