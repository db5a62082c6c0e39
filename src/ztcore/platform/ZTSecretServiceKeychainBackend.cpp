#include "ZTSecretServiceKeychainBackend.h"

#include "ZTLibSecret.h"
#include "ztcore/ZTFileKeychainBackend.h"
#include "ztcore/ZTLog.h"

#include <QCryptographicHash>

#include <atomic>

namespace {

const SecretSchema *schema()
{
    static const SecretSchema instance = [] {
        SecretSchema schema {};
        schema.name = ZTSecretServiceKeychainBackend::schemaName;
        schema.flags = SECRET_SCHEMA_NONE;
        schema.attributes[0] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return schema;
    }();
    return &instance;
}

// Logs a failed call by the account it was for and gives it as a failure; the
// error text of libsecret never holds the secret.
ZTKeychainFailure failure(
    const char *what, const QString &account, const QString &reason, bool locked = false)
{
    ZT_LOG_WARNING(QLatin1String("Secret Service: could not ") + QLatin1String(what)
        + QLatin1String(" the password for account \"") + account + QLatin1String("\": ") + reason);
    return {locked, reason};
}

ZTKeychainFailure failure(
    const char *what, const QString &account, const ZTLibSecret &library, GError *error)
{
    const QString reason =
        error ? QString::fromUtf8(error->message) : QStringLiteral("no reason given");
    if (error)
        library.errorFree(error);
    return failure(what, account, reason);
}

QString reasonFor(GError *error)
{
    return error ? QString::fromUtf8(error->message)
                 : QStringLiteral("it has no default collection");
}

// The collection secrets are stored into, or null with `error` set when the
// service could not be asked (left null when it has no such collection).
SecretCollection *defaultCollection(
    const ZTLibSecret &library, SecretServiceFlags flags, GError **error)
{
    SecretService *service = library.serviceGetSync(flags, nullptr, error);
    if (!service)
        return nullptr;
    SecretCollection *collection = library.collectionForAliasSync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error);
    library.objectUnref(service);
    return collection;
}

// Nothing when the default collection answers and is unlocked; otherwise the
// call is logged as failed. A locked keyring is reported instead of unlocked:
// libsecret would have the service prompt the user and wait for the answer
// without bound.
std::optional<ZTKeychainFailure> closedCollection(
    const ZTLibSecret &library, const char *what, const QString &account)
{
    GError *error = nullptr;
    SecretCollection *collection = defaultCollection(library, SECRET_SERVICE_NONE, &error);
    if (!collection) {
        const QString reason = reasonFor(error);
        if (error)
            library.errorFree(error);
        return failure(what, account, reason);
    }
    const bool locked = library.collectionGetLocked(collection);
    library.objectUnref(collection);
    if (locked)
        return failure(
            what, account, QStringLiteral("the keyring is locked; unlock it and try again"), true);
    return std::nullopt;
}

// The library, or null with the failed call logged in `failed`.
const ZTLibSecret *libraryFor(
    const char *what, const QString &account, std::optional<ZTKeychainFailure> &failed)
{
    const ZTLibSecret *library = ZTLibSecret::shared();
    if (!library)
        failed = failure(what, account, ZTLibSecret::loadError());
    return library;
}

} // namespace

// A service can answer and still have nowhere to store: a keyring daemon started
// on a bus without a login keyring or a way to ask for one fails every store.
bool ZTSecretServiceKeychainBackend::isAvailable()
{
    const ZTLibSecret *library = ZTLibSecret::shared();
    if (!library) {
        ZT_LOG(QLatin1String("No usable Secret Service: libsecret cannot be loaded: ")
            + ZTLibSecret::loadError());
        return false;
    }
    GError *error = nullptr;
    SecretCollection *collection = defaultCollection(*library, SECRET_SERVICE_OPEN_SESSION, &error);
    if (!collection) {
        ZT_LOG(QLatin1String("No usable Secret Service: ") + reasonFor(error));
        if (error)
            library->errorFree(error);
        return false;
    }
    library->objectUnref(collection);
    return true;
}

ZTSecretServiceKeychainBackend::ZTSecretServiceKeychainBackend(
    std::shared_ptr<ZTKeychainBackend> formerStore)
    : m_formerStore(std::move(formerStore))
{
}

std::shared_ptr<ZTKeychainBackend> ZTSecretServiceKeychainBackend::preferredBackend()
{
    if (isAvailable())
        return std::make_shared<ZTSecretServiceKeychainBackend>(
            std::make_shared<ZTFileKeychainBackend>());
    auto fallback = std::make_shared<ZTFileKeychainBackend>();
    static std::atomic<bool> warned {false};
    if (!warned.exchange(true))
        ZT_LOG_WARNING(QLatin1String("No Secret Service answers; passwords are kept in ")
            + fallback->filePath() + QLatin1String(", readable only by this user."));
    return fallback;
}

std::optional<ZTKeychainFailure> ZTSecretServiceKeychainBackend::store(
    const QString &password, const QString &username, const QString &account)
{
    QByteArray secret = password.toUtf8();
    const Key key {username, account};
    const QByteArray hash = QCryptographicHash::hash(secret, QCryptographicHash::Sha256);
    {
        std::lock_guard guard(m_mutex);
        const auto held = m_held.find(key);
        if (held != m_held.end() && held->second == hash) {
            secret.fill('\0');
            return std::nullopt;
        }
    }
    const QByteArray user = username.toUtf8();
    const QByteArray place = account.toUtf8();
    const QByteArray label = QStringLiteral("Vek (%1)").arg(account).toUtf8();
    std::optional<ZTKeychainFailure> failed;
    const ZTLibSecret *library = libraryFor("store", account, failed);
    if (!library) {
        secret.fill('\0');
        return failed;
    }
    std::lock_guard guard(m_mutex);
    // Unknown until the service says it took the new one.
    m_held.erase(key);
    if ((failed = closedCollection(*library, "store", account))) {
        secret.fill('\0');
        return failed;
    }
    GError *error = nullptr;
    // Items with the same attributes are replaced, not added beside.
    const gboolean stored = library->passwordStoreSync(schema(), SECRET_COLLECTION_DEFAULT,
        label.constData(), secret.constData(), nullptr, &error, "username", user.constData(),
        "account", place.constData(), nullptr);
    secret.fill('\0');
    if (!stored)
        return failure("store", account, *library, error);
    m_held[key] = hash;
    // Only now that the service holds it: an earlier copy stays until then. One
    // that cannot be removed is harmless, as the service's copy is read first.
    if (m_formerStore)
        m_formerStore->remove(username, account);
    return std::nullopt;
}

ZTKeychainRead ZTSecretServiceKeychainBackend::read(const QString &username, const QString &account)
{
    const QByteArray user = username.toUtf8();
    const QByteArray place = account.toUtf8();
    std::optional<ZTKeychainFailure> failed;
    const ZTLibSecret *library = libraryFor("read", account, failed);
    if (!library)
        return {std::nullopt, failed};
    std::lock_guard guard(m_mutex);
    const Key key {username, account};
    m_held.erase(key);
    if ((failed = closedCollection(*library, "read", account)))
        return {std::nullopt, failed};
    GError *error = nullptr;
    gchar *secret = library->passwordLookupSync(schema(), nullptr, &error, "username",
        user.constData(), "account", place.constData(), nullptr);
    if (error)
        return {std::nullopt, failure("read", account, *library, error)};
    // One read from the former store is not held by the service: its next save moves it.
    if (!secret) {
        if (!m_formerStore)
            return {};
        return m_formerStore->read(username, account);
    }
    m_held[key] = QCryptographicHash::hash(
        QByteArrayView(secret, qsizetype(qstrlen(secret))), QCryptographicHash::Sha256);
    const QString result = QString::fromUtf8(secret);
    library->passwordFree(secret); // wipes the copy
    // A copy the file kept (a save killed before it was taken out) goes now:
    // the service holds the secret, and a held one is never stored again.
    if (m_formerStore)
        m_formerStore->remove(username, account);
    return {result, std::nullopt};
}

bool ZTSecretServiceKeychainBackend::remove(const QString &username, const QString &account)
{
    const QByteArray user = username.toUtf8();
    const QByteArray place = account.toUtf8();
    std::optional<ZTKeychainFailure> failed;
    const ZTLibSecret *library = libraryFor("remove", account, failed);
    if (!library)
        return false;
    std::lock_guard guard(m_mutex);
    m_held.erase({username, account});
    if (closedCollection(*library, "remove", account))
        return false;
    GError *error = nullptr;
    library->passwordClearSync(schema(), nullptr, &error, "username", user.constData(), "account",
        place.constData(), nullptr);
    if (error) {
        failure("remove", account, *library, error);
        return false;
    }
    return !m_formerStore || m_formerStore->remove(username, account);
}
