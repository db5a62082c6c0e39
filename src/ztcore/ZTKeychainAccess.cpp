#include "ZTKeychainAccess.h"

#include "ZTInMemoryKeychainBackend.h"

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
    std::lock_guard guard(m_mutex);
    if (m_backendFactory) {
        // Probing the keychain may block: callers on other threads wait here
        // for the one answer rather than probing again.
        auto factory = std::move(m_backendFactory);
        m_backendFactory = nullptr;
        if (auto made = factory(m_callsEndBy)) {
            if (m_callsEndBy)
                made->endCallsBy(*m_callsEndBy);
            m_backend = std::move(made);
        }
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
}

void ZTKeychainAccess::setBackendFactory(BackendFactory factory)
{
    std::lock_guard guard(m_mutex);
    m_backendFactory = std::move(factory);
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
    return backend()->remove(username, account);
}

ZTKeychainRead ZTKeychainAccess::read(const QString &username, const QString &account) const
{
    return backend()->read(username, account);
}

std::optional<ZTKeychainFailure> ZTKeychainAccess::store(
    const QString &password, const QString &username, const QString &account)
{
    return backend()->store(password, username, account);
}
