#pragma once

#include "ZTKeychainBackend.h"

#include <optional>

// While in scope, no keychain call the calling thread makes waits past the
// deadline: one not done by then fails as unanswered. For work that holds the
// UI thread (the launch reads every account's secret there). Scopes nest; the
// earliest deadline counts.
class ZTKeychainCallsDeadline {
public:
    using Deadline = ZTKeychainBackend::Deadline;

    explicit ZTKeychainCallsDeadline(Deadline deadline);
    ~ZTKeychainCallsDeadline();
    ZTKeychainCallsDeadline(const ZTKeychainCallsDeadline &) = delete;
    ZTKeychainCallsDeadline &operator=(const ZTKeychainCallsDeadline &) = delete;

    static std::optional<Deadline> forCurrentThread();
    // The earlier of the calling thread's deadline and `other`.
    static std::optional<Deadline> earliest(std::optional<Deadline> other);

private:
    std::optional<Deadline> m_outer;
};
