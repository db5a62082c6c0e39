#include "ZTSecretServiceKeychainBackend.h"

#include "ZTLibSecret.h"
#include "ztcore/ZTFileKeychainBackend.h"
#include "ztcore/ZTKeychainCallsDeadline.h"
#include "ztcore/ZTLog.h"

#include <QCryptographicHash>
#include <QScopeGuard>

#include <atomic>
#include <condition_variable>
#include <system_error>
#include <thread>

namespace {

using Deadline = ZTKeychainBackend::Deadline;

const QString kNoAnswerInTime = QStringLiteral("the keyring did not answer in time");

// The libsecret calls of one operation. With a deadline they share a
// cancellable, which a watching thread cancels as the deadline passes: a hung
// session bus would otherwise hold each call for D-Bus's 25 s.
class BoundedCalls {
public:
    BoundedCalls(const ZTLibSecret &library, std::optional<Deadline> deadline)
        : m_library(library)
    {
        if (!deadline)
            return;
        m_cancellable = m_library.cancellableNew();
        if (std::chrono::steady_clock::now() >= *deadline) {
            m_library.cancellableCancel(m_cancellable);
            return;
        }
        try {
            m_watch = std::thread([this, until = *deadline] {
                std::unique_lock lock(m_doneMutex);
                if (!m_doneCondition.wait_until(lock, until, [this] { return m_done; }))
                    m_library.cancellableCancel(m_cancellable);
            });
        } catch (const std::system_error &) {
            // Nothing could watch the time: nothing may wait.
            m_library.cancellableCancel(m_cancellable);
        }
    }
    ~BoundedCalls()
    {
        if (m_watch.joinable()) {
            {
                std::lock_guard guard(m_doneMutex);
                m_done = true;
            }
            m_doneCondition.notify_one();
            m_watch.join();
        }
        if (m_cancellable)
            m_library.objectUnref(m_cancellable);
    }
    BoundedCalls(const BoundedCalls &) = delete;
    BoundedCalls &operator=(const BoundedCalls &) = delete;

    GCancellable *cancellable() const { return m_cancellable; }
    // Whether the deadline cut the calls short.
    bool cutShort() const
    {
        return m_cancellable && m_library.cancellableIsCancelled(m_cancellable);
    }

private:
    const ZTLibSecret &m_library;
    GCancellable *m_cancellable = nullptr;
    std::mutex m_doneMutex;
    std::condition_variable m_doneCondition;
    bool m_done = false;
    std::thread m_watch;
};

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

ZTKeychainFailure failure(const char *what, const QString &account, const ZTLibSecret &library,
    const BoundedCalls &calls, GError *error)
{
    const QString reason = calls.cutShort() ? kNoAnswerInTime
        : error                             ? QString::fromUtf8(error->message)
                                            : QStringLiteral("no reason given");
    if (error)
        library.errorFree(error);
    return failure(what, account, reason);
}

QString reasonFor(const BoundedCalls &calls, GError *error)
{
    if (calls.cutShort())
        return kNoAnswerInTime;
    return error ? QString::fromUtf8(error->message)
                 : QStringLiteral("it has no default collection");
}

// The collection secrets are stored into, or null with `error` set when the
// service could not be asked (left null when it has no such collection).
SecretCollection *defaultCollection(
    const ZTLibSecret &library, SecretServiceFlags flags, const BoundedCalls &calls, GError **error)
{
    // Past the deadline already (or nothing could watch it): nothing is asked.
    if (calls.cutShort())
        return nullptr;
    SecretService *service = library.serviceGetSync(flags, calls.cancellable(), error);
    if (!service)
        return nullptr;
    SecretCollection *collection = library.collectionForAliasSync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, calls.cancellable(), error);
    library.objectUnref(service);
    return collection;
}

// Nothing when the default collection answers and is unlocked; otherwise the
// call is logged as failed. A locked keyring is reported instead of unlocked:
// libsecret would have the service prompt the user and wait for the answer
// without bound.
std::optional<ZTKeychainFailure> closedCollection(
    const ZTLibSecret &library, const BoundedCalls &calls, const char *what, const QString &account)
{
    GError *error = nullptr;
    SecretCollection *collection = defaultCollection(library, SECRET_SERVICE_NONE, calls, &error);
    if (!collection) {
        const QString reason = reasonFor(calls, error);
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
ZTSecretServiceKeychainBackend::Probe ZTSecretServiceKeychainBackend::probe(
    std::optional<Deadline> callsEndBy)
{
    const ZTLibSecret *library = ZTLibSecret::shared();
    if (!library) {
        ZT_LOG(QLatin1String("No usable Secret Service: libsecret cannot be loaded: ")
            + ZTLibSecret::loadError());
        return Probe::unavailable;
    }
    const BoundedCalls calls(*library, callsEndBy);
    GError *error = nullptr;
    SecretCollection *collection =
        defaultCollection(*library, SECRET_SERVICE_OPEN_SESSION, calls, &error);
    if (!collection) {
        ZT_LOG(QLatin1String("No usable Secret Service: ") + reasonFor(calls, error));
        if (error)
            library->errorFree(error);
        return calls.cutShort() ? Probe::unanswered : Probe::unavailable;
    }
    library->objectUnref(collection);
    return Probe::available;
}

bool ZTSecretServiceKeychainBackend::isAvailable(std::optional<Deadline> callsEndBy)
{
    return probe(callsEndBy) == Probe::available;
}

ZTSecretServiceKeychainBackend::ZTSecretServiceKeychainBackend(
    std::shared_ptr<ZTKeychainBackend> formerStore)
    : m_formerStore(std::move(formerStore))
{
}

std::shared_ptr<ZTKeychainBackend> ZTSecretServiceKeychainBackend::preferredBackend(
    std::optional<Deadline> callsEndBy)
{
    if (probe(callsEndBy) != Probe::unavailable)
        return std::make_shared<ZTSecretServiceKeychainBackend>(
            std::make_shared<ZTFileKeychainBackend>());
    auto fallback = std::make_shared<ZTFileKeychainBackend>();
    static std::atomic<bool> warned {false};
    if (!warned.exchange(true))
        ZT_LOG_WARNING(QLatin1String("No Secret Service answers; passwords are kept in ")
            + fallback->filePath() + QLatin1String(", readable only by this user."));
    return fallback;
}

void ZTSecretServiceKeychainBackend::endCallsBy(Deadline deadline)
{
    const Deadline::rep ticks = deadline.time_since_epoch().count();
    Deadline::rep current = m_callsEndBy.load();
    while (ticks < current && !m_callsEndBy.compare_exchange_weak(current, ticks)) { }
}

std::optional<ZTKeychainBackend::Deadline> ZTSecretServiceKeychainBackend::callsEndBy() const
{
    const Deadline deadline {Deadline::duration(m_callsEndBy.load())};
    if (deadline == Deadline::max())
        return ZTKeychainCallsDeadline::forCurrentThread();
    return ZTKeychainCallsDeadline::earliest(deadline);
}

namespace {

// The backend's lock, taken by the deadline when there is one; an empty lock
// when it passed first.
std::unique_lock<std::timed_mutex> lockBy(std::timed_mutex &mutex, std::optional<Deadline> deadline)
{
    if (!deadline)
        return std::unique_lock(mutex);
    std::unique_lock lock(mutex, std::defer_lock);
    (void)lock.try_lock_until(*deadline);
    return lock;
}

} // namespace

std::optional<ZTKeychainFailure> ZTSecretServiceKeychainBackend::store(
    const QString &password, const QString &username, const QString &account)
{
    QByteArray secret = password.toUtf8();
    const Key key {username, account};
    const QByteArray hash = QCryptographicHash::hash(secret, QCryptographicHash::Sha256);
    const auto wipe = qScopeGuard([&] { secret.fill('\0'); });
    const std::optional<Deadline> deadline = callsEndBy();
    std::unique_lock guard = lockBy(m_mutex, deadline);
    if (!guard)
        return failure("store", account, kNoAnswerInTime);
    const auto held = m_held.find(key);
    if (held != m_held.end() && held->second == hash)
        return std::nullopt;
    // A failure leaves a copy read from the former store where it is.
    const auto stillKept = [&](ZTKeychainFailure failed) {
        const auto former = m_readFromFormerStore.find(key);
        failed.stillKept = former != m_readFromFormerStore.end() && former->second == hash;
        return failed;
    };
    const QByteArray user = username.toUtf8();
    const QByteArray place = account.toUtf8();
    const QByteArray label = QStringLiteral("Vek (%1)").arg(account).toUtf8();
    std::optional<ZTKeychainFailure> failed;
    const ZTLibSecret *library = libraryFor("store", account, failed);
    if (!library)
        return stillKept(*failed);
    // Unknown until the service says it took the new one.
    m_held.erase(key);
    const BoundedCalls calls(*library, deadline);
    if ((failed = closedCollection(*library, calls, "store", account)))
        return stillKept(*failed);
    GError *error = nullptr;
    // Items with the same attributes are replaced, not added beside.
    const gboolean stored = library->passwordStoreSync(schema(), SECRET_COLLECTION_DEFAULT,
        label.constData(), secret.constData(), calls.cancellable(), &error, "username",
        user.constData(), "account", place.constData(), nullptr);
    if (!stored)
        return stillKept(failure("store", account, *library, calls, error));
    m_held[key] = hash;
    m_readFromFormerStore.erase(key);
    // Only now that the service holds it: an earlier copy stays until then. One
    // that cannot be removed is harmless, as the service's copy is read first.
    if (m_formerStore)
        m_formerStore->noteHeldByKeyring(username, account);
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
    const std::optional<Deadline> deadline = callsEndBy();
    std::unique_lock guard = lockBy(m_mutex, deadline);
    if (!guard)
        return {std::nullopt, failure("read", account, kNoAnswerInTime)};
    const Key key {username, account};
    m_held.erase(key);
    m_readFromFormerStore.erase(key);
    const BoundedCalls calls(*library, deadline);
    if ((failed = closedCollection(*library, calls, "read", account)))
        return {std::nullopt, failed};
    GError *error = nullptr;
    gchar *secret = library->passwordLookupSync(schema(), calls.cancellable(), &error, "username",
        user.constData(), "account", place.constData(), nullptr);
    if (error)
        return {std::nullopt, failure("read", account, *library, calls, error)};
    // One read from the former store is not held by the service: its next save moves it.
    if (!secret) {
        if (!m_formerStore)
            return {};
        ZTKeychainRead former = m_formerStore->read(username, account);
        // Marked as moved here, yet the keyring answers without it: it is gone.
        if (former.failure && former.failure->absent) {
            m_formerStore->remove(username, account);
            return {};
        }
        if (former.password)
            m_readFromFormerStore[key] =
                QCryptographicHash::hash(former.password->toUtf8(), QCryptographicHash::Sha256);
        return former;
    }
    m_held[key] = QCryptographicHash::hash(
        QByteArrayView(secret, qsizetype(qstrlen(secret))), QCryptographicHash::Sha256);
    const QString result = QString::fromUtf8(secret);
    library->passwordFree(secret); // wipes the copy
    // A copy the file kept (a save killed before it was taken out) goes now:
    // the service holds the secret, and a held one is never stored again.
    if (m_formerStore)
        m_formerStore->noteHeldByKeyring(username, account);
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
    const std::optional<Deadline> deadline = callsEndBy();
    std::unique_lock guard = lockBy(m_mutex, deadline);
    if (!guard) {
        failure("remove", account, kNoAnswerInTime);
        return false;
    }
    m_held.erase({username, account});
    m_readFromFormerStore.erase({username, account});
    const BoundedCalls calls(*library, deadline);
    if (closedCollection(*library, calls, "remove", account))
        return false;
    GError *error = nullptr;
    library->passwordClearSync(schema(), calls.cancellable(), &error, "username", user.constData(),
        "account", place.constData(), nullptr);
    if (error) {
        failure("remove", account, *library, calls, error);
        return false;
    }
    return !m_formerStore || m_formerStore->remove(username, account);
}
