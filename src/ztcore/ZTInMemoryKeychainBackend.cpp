/*
 * Keeps passwords in a map in memory, with each method holding the mutex for its whole access. The
 * key puts the account first, although the methods take the user name first.
 */
#include "ZTInMemoryKeychainBackend.h"

std::optional<ZTKeychainFailure> ZTInMemoryKeychainBackend::store(
    const QString &password, const QString &username, const QString &account)
{
    std::lock_guard guard(m_mutex);
    m_items.insert({account, username}, password);
    return std::nullopt;
}

ZTKeychainRead ZTInMemoryKeychainBackend::read(const QString &username, const QString &account)
{
    std::lock_guard guard(m_mutex);
    const auto it = m_items.constFind({account, username});
    if (it == m_items.cend())
        return {};
    return {*it, std::nullopt};
}

bool ZTInMemoryKeychainBackend::remove(const QString &username, const QString &account)
{
    std::lock_guard guard(m_mutex);
    m_items.remove({account, username});
    // Removing an item that is not there also succeeds.
    return true;
}
