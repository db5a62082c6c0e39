#include "ZTKeychainAccess.h"

#include "ZTInMemoryKeychainBackend.h"
#include "ZTKeychainCallsDeadline.h"

namespace {

ZTKeychainFailure unansweredInTime()
{
    return {false, QStringLiteral("the keyring did not answer in time")};
}

} // namespace

ZTKeychainAccess &ZTKeychainAccess::sharedAccess()
{
    static ZTKeychainAccess instance;
    return instance;
}

ZTKeychainAccess::ZTKeychainAccess()
    : m_backend(std::make_shared<ZTInMemoryKeychainBackend>())
{
}

std::shared_ptr<ZTKeychainBackend> ZTKeychainAccess::backend() const
{
    // Probing the keychain may block: callers on other threads wait here
    // for the one answer rather than probing again, but no longer than the
    // calling thread may wait for the keychain.
    const std::optional<ZTKeychainBackend::Deadline> threadDeadline =
        ZTKeychainCallsDeadline::forCurrentThread();
    std::unique_lock guard(m_mutex, std::defer_lock);
    if (!threadDeadline)
        guard.lock();
    else if (!guard.try_lock_until(*threadDeadline))
        return nullptr;
    if (m_backendFactory) {
        auto factory = std::move(m_backendFactory);
        m_backendFactory = nullptr;
        if (auto made = factory(ZTKeychainCallsDeadline::earliest(m_callsEndBy))) {
            if (m_callsEndBy)
                made->endCallsBy(*m_callsEndBy);
            m_backend = std::move(made);
        }
        m_madeBy = std::move(factory);
    }
    return m_backend;
}

void ZTKeychainAccess::setBackend(std::shared_ptr<ZTKeychainBackend> backend)
{
    if (!backend)
        backend = std::make_shared<ZTInMemoryKeychainBackend>();
    std::lock_guard guard(m_mutex);
    m_backend = std::move(backend);
    m_backendFactory = nullptr;
    m_madeBy = nullptr;
}

void ZTKeychainAccess::setBackendFactory(BackendFactory factory)
{
    std::shared_ptr<ZTKeychainBackend> former;
    std::lock_guard guard(m_mutex);
    m_backendFactory = std::move(factory);
    m_madeBy = nullptr;
    // Let go before the factory makes another: a store it would share goes
    // with it, and the new one reads its file afresh.
    former = std::exchange(m_backend, std::make_shared<ZTInMemoryKeychainBackend>());
}

void ZTKeychainAccess::endCallsBy(ZTKeychainBackend::Deadline deadline)
{
    std::shared_ptr<ZTKeychainBackend> made;
    {
        std::lock_guard guard(m_mutex);
        if (m_callsEndBy && *m_callsEndBy <= deadline)
            return;
        m_callsEndBy = deadline;
        // One still to be made is given it as it is made.
        if (!m_backendFactory)
            made = m_backend;
    }
    if (made)
        made->endCallsBy(deadline);
}

// The back end is used outside the lock: a call to the Secret Service may block.
bool ZTKeychainAccess::removePassword(const QString &username, const QString &account)
{
    const auto made = backend();
    return made && made->remove(username, account);
}

ZTKeychainRead ZTKeychainAccess::read(const QString &username, const QString &account) const
{
    const auto made = backend();
    if (!made)
        return {std::nullopt, unansweredInTime()};
    ZTKeychainRead read = made->read(username, account);
    read.keyringUnasked = !read.password && !read.failure && made->standsInForKeyring();
    read.noSessionBus = read.keyringUnasked && made->withoutSessionBus();
    chooseAgainAfter(made, read.failure, read.keyringUnasked);
    return read;
}

void ZTKeychainAccess::chooseAgainAfter(const std::shared_ptr<ZTKeychainBackend> &made,
    const std::optional<ZTKeychainFailure> &failure, bool keyringUnasked) const
{
    if (!keyringUnasked && (!failure || !failure->absent))
        return;
    // Chosen again at the next call: a keyring that has come up since is used
    // without a restart.
    std::lock_guard guard(m_mutex);
    if (m_madeBy && !m_backendFactory && m_backend == made)
        m_backendFactory = m_madeBy;
}

std::optional<ZTKeychainFailure> ZTKeychainAccess::store(
    const QString &password, const QString &username, const QString &account)
{
    const auto made = backend();
    if (!made)
        return unansweredInTime();
    std::optional<ZTKeychainFailure> failure = made->store(password, username, account);
    chooseAgainAfter(made, failure);
    return failure;
}
