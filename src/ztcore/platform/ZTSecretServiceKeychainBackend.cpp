#include "ZTSecretServiceKeychainBackend.h"

#include "ztcore/ZTFileKeychainBackend.h"
#include "ztcore/ZTLog.h"

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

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

// Logs a failed call by the account it was for; the error text of libsecret
// never holds the secret.
void logFailure(const char *what, const QString &account, GError *error)
{
    ZT_LOG_WARNING(QLatin1String("Secret Service: could not ") + QLatin1String(what)
        + QLatin1String(" the password for account \"") + account + QLatin1String("\": ")
        + (error ? QString::fromUtf8(error->message) : QStringLiteral("no reason given")));
    if (error)
        g_error_free(error);
}

} // namespace

// A service can answer and still have nowhere to store: a keyring daemon started
// on a bus without a login keyring or a way to ask for one fails every store.
bool ZTSecretServiceKeychainBackend::isAvailable()
{
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    SecretCollection *collection = nullptr;
    if (service) {
        collection = secret_collection_for_alias_sync(
            service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
        g_object_unref(service);
    }
    if (!collection) {
        ZT_LOG(QLatin1String("No usable Secret Service: ")
            + (error ? QString::fromUtf8(error->message)
                     : QStringLiteral("it has no default collection")));
        if (error)
            g_error_free(error);
        return false;
    }
    g_object_unref(collection);
    return true;
}

std::shared_ptr<ZTKeychainBackend> ZTSecretServiceKeychainBackend::preferredBackend()
{
    if (isAvailable())
        return std::make_shared<ZTSecretServiceKeychainBackend>();
    auto fallback = std::make_shared<ZTFileKeychainBackend>();
    static std::atomic<bool> warned {false};
    if (!warned.exchange(true))
        ZT_LOG_WARNING(QLatin1String("No Secret Service answers; passwords are kept in ")
            + fallback->filePath() + QLatin1String(", readable only by this user."));
    return fallback;
}

bool ZTSecretServiceKeychainBackend::save(
    const QString &password, const QString &username, const QString &account)
{
    QByteArray secret = password.toUtf8();
    const QByteArray user = username.toUtf8();
    const QByteArray place = account.toUtf8();
    const QByteArray label = QStringLiteral("Vek (%1)").arg(account).toUtf8();
    std::lock_guard guard(m_mutex);
    GError *error = nullptr;
    // Items with the same attributes are replaced, not added beside.
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT,
        label.constData(), secret.constData(), nullptr, &error, "username", user.constData(),
        "account", place.constData(), nullptr);
    secret.fill('\0');
    if (!stored) {
        logFailure("store", account, error);
        return false;
    }
    return true;
}

std::optional<QString> ZTSecretServiceKeychainBackend::password(
    const QString &username, const QString &account)
{
    const QByteArray user = username.toUtf8();
    const QByteArray place = account.toUtf8();
    std::lock_guard guard(m_mutex);
    GError *error = nullptr;
    gchar *secret = secret_password_lookup_sync(schema(), nullptr, &error, "username",
        user.constData(), "account", place.constData(), nullptr);
    if (error) {
        logFailure("read", account, error);
        return std::nullopt;
    }
    if (!secret)
        return std::nullopt;
    const QString result = QString::fromUtf8(secret);
    secret_password_free(secret); // wipes the copy
    return result;
}

bool ZTSecretServiceKeychainBackend::remove(const QString &username, const QString &account)
{
    const QByteArray user = username.toUtf8();
    const QByteArray place = account.toUtf8();
    std::lock_guard guard(m_mutex);
    GError *error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "username", user.constData(), "account",
        place.constData(), nullptr);
    if (error) {
        logFailure("remove", account, error);
        return false;
    }
    return true;
}
