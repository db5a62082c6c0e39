#include "ZTFileKeychainBackend.h"

#include "ZTDamagedFileNotice.h"
#include "ZTLocalizationCenter.h"
#include "ZTLog.h"
#include "ZTNotificationCenter.h"
#include "ZTPaths.h"
#include "ZTPropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>

QString ZTFileKeychainBackend::defaultFilePath()
{
    return ZTPaths::applicationSupportDirectory() + QLatin1String("/Keychain.plist");
}

std::shared_ptr<ZTFileKeychainBackend> ZTFileKeychainBackend::forFile(const QString &filePath)
{
    static std::mutex mutex;
    static std::map<QString, std::weak_ptr<ZTFileKeychainBackend>> stores;
    std::lock_guard guard(mutex);
    std::erase_if(stores, [](const auto &entry) { return entry.second.expired(); });
    std::weak_ptr<ZTFileKeychainBackend> &entry = stores[filePath];
    auto store = entry.lock();
    if (!store) {
        store = std::make_shared<ZTFileKeychainBackend>(filePath);
        entry = store;
    }
    return store;
}

ZTFileKeychainBackend::ZTFileKeychainBackend(QString filePath)
    : m_filePath(std::move(filePath))
{
}

namespace {

// Where the file keeps the marks of lost items, beside the accounts: a list of
// dictionaries of "account" and "user". No keychain account has this name (they
// hold a "/").
const QString kLostItemsKey = QStringLiteral("ZTLostSecrets");
// The marks of the items the keyring holds, in the same form.
const QString kKeyringItemsKey = QStringLiteral("ZTKeyringSecrets");

QList<std::pair<QString, QString>> itemsFrom(const QVariant &marks)
{
    QList<std::pair<QString, QString>> items;
    for (const QVariant &mark : marks.toList()) {
        const QVariantMap item = mark.toMap();
        const QString account = item.value(QStringLiteral("account")).toString();
        if (!account.isEmpty())
            items.append({account, item.value(QStringLiteral("user")).toString()});
    }
    return items;
}

QVariantList marksOf(const QList<std::pair<QString, QString>> &items)
{
    QVariantList marks;
    for (const auto &[account, user] : items)
        marks.append(
            QVariantMap {{QStringLiteral("account"), account}, {QStringLiteral("user"), user}});
    return marks;
}

// What the user is told of a store that could not be read; the log has the
// reader's own words.
QString damageNotice(const ZTPropertyList::OwnedDictionary &loaded, const QString &path)
{
    const auto localized = [](const char *key) {
        return ZTLocalizationCenter::shared().localizedString(QString::fromUtf8(key));
    };
    return ZTDamagedFileNotice::details(
        {localized("The file that keeps them was damaged. Vek starts without your passwords "
                   "and tokens."),
            {},
            localized("Vek cannot open the file that keeps them. It starts without your "
                      "passwords and tokens, leaves the file as it is and stores none in it."),
            localized("The file that keeps them was damaged and could not be moved aside. Vek "
                      "starts without your passwords and tokens, leaves the file as it is and "
                      "stores none in it.")},
        loaded.keptAt, loaded.unreadable, path);
}

} // namespace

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
    m_lost = itemsFrom(m_items.take(kLostItemsKey));
    m_inKeyring = itemsFrom(m_items.take(kKeyringItemsKey));
    if (!loaded.problem.isEmpty()) {
        m_wholeStoreLost = true;
        ZTNotificationCenter::defaultCenter().post(FileDamagedNotification, {},
            {{QStringLiteral("problem"), damageNotice(loaded, m_filePath)},
                {QStringLiteral("keptAside"), loaded.keptAt.has_value()},
                {QStringLiteral("wholeStore"), true}});
    } else {
        dropWrongTypedSecrets();
    }
    // A store that others could read (copied in, restored from a backup) is closed at once.
    if (m_writable && QFileInfo::exists(m_filePath))
        QFile::setPermissions(m_filePath, ZTAtomicFile::ownerOnly);
}

// A value that is no password is lost to its account: the file as it was is
// kept for the user, and the store goes on without it.
void ZTFileKeychainBackend::dropWrongTypedSecrets()
{
    QVariantMap items = m_items;
    QStringList lost;
    // Which items went, by keychain account and user name (none for all of an
    // account's): the user is told which accounts need their password again.
    QVariantList lostItems;
    QList<Item> marks = m_lost;
    const auto noteLost = [&lostItems, &marks](const QString &account, const QString &user) {
        lostItems.append(
            QVariantMap {{QStringLiteral("account"), account}, {QStringLiteral("user"), user}});
        marks.append({account, user});
    };
    for (auto account = items.begin(); account != items.end();) {
        if (account.value().typeId() != QMetaType::QVariantMap) {
            lost.append(QLatin1String("account \"") + account.key() + QLatin1String("\" (a ")
                + QString::fromUtf8(account.value().typeName())
                + QLatin1String(" instead of its user names)"));
            noteLost(account.key(), QString());
            account = items.erase(account);
            continue;
        }
        QVariantMap users = account.value().toMap();
        for (auto user = users.begin(); user != users.end();) {
            if (user.value().typeId() == QMetaType::QString) {
                ++user;
                continue;
            }
            // The value itself is never written out: it may be the secret.
            lost.append(QLatin1String("user \"") + user.key() + QLatin1String("\" of account \"")
                + account.key() + QLatin1String("\" (a ")
                + QString::fromUtf8(user.value().typeName()) + QLatin1String(")"));
            noteLost(account.key(), user.key());
            user = users.erase(user);
        }
        if (users.isEmpty())
            account = items.erase(account);
        else
            *account++ = users;
    }
    if (lost.isEmpty())
        return;
    const QString listed = lost.join(QStringLiteral(", "));
    // The file as read, as private as the file: the stored value may still be
    // of use to the user.
    const std::optional<QString> keptAt =
        ZTAtomicFile::keepCopyAside(m_filePath, ZTAtomicFile::ownerOnly);
    const bool keptAside = keptAt && writeItems(items, marks);
    // The log names each value and its type; the user learns which accounts
    // lost their password from whoever knows the accounts.
    QString logged = QLatin1String("The keychain file held no password for ") + listed;
    const QString lostText = ZTLocalizationCenter::shared().localizedString(
        QStringLiteral("Something other than a password was stored in place of some of them."));
    QString problem = lostText;
    if (keptAside) {
        logged += QLatin1String("; the file as it was is kept as ") + *keptAt + u'.';
        problem = ZTDamagedFileNotice::keptAside(lostText, {}, *keptAt);
    } else {
        // Left in the file as it is; only this run goes without it.
        m_items = items;
        m_lost = marks;
        logged += QLatin1Char('.');
    }
    ZT_LOG_WARNING(logged);
    ZTNotificationCenter::defaultCenter().post(FileDamagedNotification, {},
        {{QStringLiteral("problem"), problem}, {QStringLiteral("keptAside"), keptAside},
            {QStringLiteral("wholeStore"), false}, {QStringLiteral("lost"), lostItems}});
}

bool ZTFileKeychainBackend::writeItems(
    const QVariantMap &items, const QList<Item> &lost, const QList<Item> &inKeyring)
{
    if (!m_writable) {
        ZT_LOG_WARNING(QLatin1String("The keychain file ") + m_filePath
            + QLatin1String(" is left as it is; the secret was not stored."));
        return false;
    }
    // Every launch and quit stores each account's secrets again: unchanged, the
    // file is not rewritten.
    if (items == m_items && lost == m_lost && inKeyring == m_inKeyring
        && QFileInfo::exists(m_filePath))
        return true;
    QVariantMap contents = items;
    if (!lost.isEmpty())
        contents.insert(kLostItemsKey, marksOf(lost));
    if (!inKeyring.isEmpty())
        contents.insert(kKeyringItemsKey, marksOf(inKeyring));
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    const ZTFileWriteResult result =
        ZTPropertyList::write(m_filePath, contents, ZTAtomicFile::ownerOnly);
    if (!result) {
        ZT_LOG_WARNING(
            QLatin1String("The keychain file could not be written: ") + result.errorString);
        return false;
    }
    m_items = items;
    m_lost = lost;
    m_inKeyring = inKeyring;
    return true;
}

bool ZTFileKeychainBackend::isLost(const QString &username, const QString &account) const
{
    return m_lost.contains(Item {account, username}) || m_lost.contains(Item {account, QString()});
}

QList<ZTFileKeychainBackend::Item> ZTFileKeychainBackend::lostWithout(
    const QString &username, const QString &account) const
{
    QList<Item> lost = m_lost;
    lost.removeAll(Item {account, username});
    lost.removeAll(Item {account, QString()});
    return lost;
}

std::optional<ZTKeychainFailure> ZTFileKeychainBackend::store(
    const QString &password, const QString &username, const QString &account)
{
    std::lock_guard guard(m_mutex);
    loadIfNeeded();
    QVariantMap items = m_items;
    QVariantMap users = items.value(account).toMap();
    users.insert(username, password);
    items.insert(account, users);
    // A keyring that never answers again must not hold the account for ever:
    // the new secret is the user's word, and it is kept here, as with no
    // keyring at all, in place of the mark.
    QList<Item> inKeyring = m_inKeyring;
    const bool overMark = inKeyring.removeAll(Item {account, username}) > 0;
    if (!writeItems(items, lostWithout(username, account), inKeyring))
        return ZTKeychainFailure {false, QStringLiteral("it could not be written")};
    if (overMark) {
        ZT_LOG_WARNING(QLatin1String("No keyring answers; a new secret of account \"") + account
            + QLatin1String("\" is kept in ") + m_filePath
            + QLatin1String(", readable only by this user."));
        ZTNotificationCenter::defaultCenter().post(StoredInPlaceOfKeyringNotification, {},
            {{QStringLiteral("account"), account}, {QStringLiteral("user"), username}});
    }
    return std::nullopt;
}

bool ZTFileKeychainBackend::remove(const QString &username, const QString &account)
{
    std::lock_guard guard(m_mutex);
    loadIfNeeded();
    QList<Item> inKeyring = m_inKeyring;
    inKeyring.removeAll(Item {account, username});
    const QVariantMap items = withoutCopy(username, account);
    const QList<Item> lost = lostWithout(username, account);
    if (items == m_items && lost == m_lost && inKeyring == m_inKeyring)
        return true;
    return writeItems(items, lost, inKeyring);
}

void ZTFileKeychainBackend::noteHeldByKeyring(const QString &username, const QString &account)
{
    std::lock_guard guard(m_mutex);
    loadIfNeeded();
    QList<Item> inKeyring = m_inKeyring;
    if (!inKeyring.contains(Item {account, username}))
        inKeyring.append({account, username});
    const QVariantMap items = withoutCopy(username, account);
    const QList<Item> lost = lostWithout(username, account);
    if (items == m_items && lost == m_lost && inKeyring == m_inKeyring)
        return;
    // A mark that cannot be written is kept for this run.
    if (!writeItems(items, lost, inKeyring))
        m_inKeyring = inKeyring;
}

QVariantMap ZTFileKeychainBackend::withoutCopy(
    const QString &username, const QString &account) const
{
    QVariantMap items = m_items;
    QVariantMap users = items.value(account).toMap();
    if (!users.remove(username))
        return items;
    if (users.isEmpty())
        items.remove(account);
    else
        items.insert(account, users);
    return items;
}

ZTKeychainFailure ZTFileKeychainBackend::noKeyring() const
{
    ZTKeychainFailure failure {
        false, QStringLiteral("no keyring answers, and the secret is kept in it")};
    failure.absent = true;
    failure.noSessionBus = m_withoutSessionBus;
    return failure;
}

ZTKeychainRead ZTFileKeychainBackend::read(const QString &username, const QString &account)
{
    std::lock_guard guard(m_mutex);
    loadIfNeeded();
    const QVariant secret = m_items.value(account).toMap().value(username);
    if (secret.typeId() == QMetaType::QString)
        return {secret.toString(), std::nullopt};
    if (m_inKeyring.contains(Item {account, username}))
        return {std::nullopt, noKeyring()};
    // Marked at once: a later run reads a sound file, which no longer says
    // that this item was in the one that broke.
    if (m_wholeStoreLost && !isLost(username, account)) {
        QList<Item> lost = m_lost;
        lost.append({account, username});
        if (!m_writable || !writeItems(m_items, lost))
            m_lost = lost;
    }
    if (!isLost(username, account))
        return {};
    return {std::nullopt,
        ZTKeychainFailure {
            false, QStringLiteral("it was lost with a damaged keychain file"), true}};
}
