#include "ZTInMemoryKeychainBackend.h"

bool ZTInMemoryKeychainBackend::save(
    const QString &password, const QString &username, const QString &account)
{
    std::lock_guard guard(m_mutex);
    m_items.insert({account, username}, password);
    return true;
}

std::optional<QString> ZTInMemoryKeychainBackend::password(
    const QString &username, const QString &account)
{
    std::lock_guard guard(m_mutex);
    const auto it = m_items.constFind({account, username});
    if (it == m_items.cend())
        return std::nullopt;
    return *it;
}

bool ZTInMemoryKeychainBackend::remove(const QString &username, const QString &account)
{
    std::lock_guard guard(m_mutex);
    m_items.remove({account, username});
    return true;
}
