#include "ZTFileKeychainBackend.h"

#include "ZTLog.h"
#include "ZTNotificationCenter.h"
#include "ZTPaths.h"
#include "ZTPropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString ZTFileKeychainBackend::defaultFilePath()
{
    return ZTPaths::applicationSupportDirectory() + QLatin1String("/Keychain.plist");
}

ZTFileKeychainBackend::ZTFileKeychainBackend(QString filePath)
    : m_filePath(std::move(filePath))
{
}

// Read on first use, so that choosing this store at start costs nothing.
void ZTFileKeychainBackend::loadIfNeeded()
{
    if (m_loaded)
        return;
    m_loaded = true;
    ZTPropertyList::OwnedDictionary loaded =
        ZTPropertyList::readOwnedDictionary(m_filePath, QStringLiteral("The keychain file"));
    m_items = std::move(loaded.values);
    m_writable = loaded.writable;
    if (!loaded.problem.isEmpty())
        ZTNotificationCenter::defaultCenter().post(
            FileDamagedNotification, {}, {{QStringLiteral("problem"), loaded.problem}});
    // A store that others could read (copied in, restored from a backup) is closed at once.
    if (m_writable && QFileInfo::exists(m_filePath))
        QFile::setPermissions(m_filePath, ZTAtomicFile::ownerOnly);
}

bool ZTFileKeychainBackend::store(const QVariantMap &items)
{
    if (!m_writable) {
        ZT_LOG_WARNING(QLatin1String("The keychain file ") + m_filePath
            + QLatin1String(" is left as it is; the secret was not stored."));
        return false;
    }
    // Every launch and quit stores each account's secrets again: unchanged, the
    // file is not rewritten.
    if (items == m_items && QFileInfo::exists(m_filePath))
        return true;
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    const ZTFileWriteResult result =
        ZTPropertyList::write(m_filePath, items, ZTAtomicFile::ownerOnly);
    if (!result) {
        ZT_LOG_WARNING(
            QLatin1String("The keychain file could not be written: ") + result.errorString);
        return false;
    }
    m_items = items;
    return true;
}

bool ZTFileKeychainBackend::save(
    const QString &password, const QString &username, const QString &account)
{
    std::lock_guard guard(m_mutex);
    loadIfNeeded();
    QVariantMap items = m_items;
    QVariantMap users = items.value(account).toMap();
    users.insert(username, password);
    items.insert(account, users);
    return store(items);
}

std::optional<QString> ZTFileKeychainBackend::password(
    const QString &username, const QString &account)
{
    std::lock_guard guard(m_mutex);
    loadIfNeeded();
    const QVariant secret = m_items.value(account).toMap().value(username);
    if (secret.typeId() != QMetaType::QString)
        return std::nullopt;
    return secret.toString();
}

bool ZTFileKeychainBackend::remove(const QString &username, const QString &account)
{
    std::lock_guard guard(m_mutex);
    loadIfNeeded();
    QVariantMap users = m_items.value(account).toMap();
    if (!users.contains(username))
        return true;
    QVariantMap items = m_items;
    users.remove(username);
    if (users.isEmpty())
        items.remove(account);
    else
        items.insert(account, users);
    return store(items);
}
