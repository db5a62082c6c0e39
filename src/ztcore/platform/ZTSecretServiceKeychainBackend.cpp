#include "ZTSecretServiceKeychainBackend.h"

#include "ZTLibSecret.h"
#include "ztcore/ZTFileKeychainBackend.h"
#include "ztcore/ZTKeychainCallsDeadline.h"
#include "ztcore/ZTLog.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QScopeGuard>

#include <atomic>
#include <condition_variable>
#include <map>
#include <system_error>
#include <thread>

namespace {

using Deadline = ZTKeychainBackend::Deadline;

const QString kNoAnswerInTime = QStringLiteral("the keyring did not answer in time");

// Cancels the calls of every operation under way at its deadline, from one
// thread for the process: a launch reading many accounts' secrets must not
// start and join a thread per call. Never destroyed, as a call may still be
// under way while the process ends.
class DeadlineWatcher {
public:
    static DeadlineWatcher &shared()
    {
        static auto *instance = new DeadlineWatcher;
        return *instance;
    }

    // False when nothing can watch the time.
    bool watch(const ZTLibSecret &library, GCancellable *cancellable, Deadline deadline)
    {
        std::lock_guard guard(m_mutex);
        if (!m_started) {
            try {
                std::thread(&DeadlineWatcher::run, this).detach();
            } catch (const std::system_error &) {
                return false;
            }
            m_started = true;
        }
        m_library = &library;
        m_watched[cancellable] = deadline;
        m_changed.notify_one();
        return true;
    }
    // Before the cancellable goes.
    void withdraw(GCancellable *cancellable)
    {
        std::lock_guard guard(m_mutex);
        m_watched.erase(cancellable);
    }
    // The operations under way end by the deadline too.
    void cutBy(Deadline deadline)
    {
        std::lock_guard guard(m_mutex);
        for (auto &[cancellable, until] : m_watched)
            until = std::min(until, deadline);
        m_changed.notify_one();
    }
    void cutBy(GCancellable *cancellable, Deadline deadline)
    {
        std::lock_guard guard(m_mutex);
        const auto watched = m_watched.find(cancellable);
        if (watched == m_watched.end() || watched->second <= deadline)
            return;
        watched->second = deadline;
        m_changed.notify_one();
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            Deadline next = Deadline::max();
            for (auto entry = m_watched.begin(); entry != m_watched.end();) {
                if (entry->second <= now) {
                    // Cancelled under the lock: the cancellable cannot go meanwhile.
                    m_library->cancellableCancel(entry->first);
                    entry = m_watched.erase(entry);
                    continue;
                }
                next = std::min(next, entry->second);
                ++entry;
            }
            if (next == Deadline::max())
                m_changed.wait(lock);
            else
                m_changed.wait_until(lock, next);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<GCancellable *, Deadline> m_watched;
    const ZTLibSecret *m_library = nullptr;
    bool m_started = false;
};

// The libsecret calls of one operation share a cancellable, which the watcher
// cancels as the deadline passes or a quit cuts the operations under way
// short: a hung session bus would otherwise hold each call for D-Bus's 25 s.
class BoundedCalls {
public:
    BoundedCalls(const ZTLibSecret &library, std::optional<Deadline> deadline)
        : m_library(library)
        , m_cancellable(library.cancellableNew())
    {
        if (!m_cancellable)
            return;
        const Deadline until = deadline.value_or(Deadline::max());
        if (std::chrono::steady_clock::now() >= until) {
            m_library.cancellableCancel(m_cancellable);
            return;
        }
        if (DeadlineWatcher::shared().watch(m_library, m_cancellable, until))
            m_watched = true;
        else if (deadline)
            // Nothing could watch the time: nothing may wait.
            m_library.cancellableCancel(m_cancellable);
    }
    ~BoundedCalls()
    {
        if (m_watched)
            DeadlineWatcher::shared().withdraw(m_cancellable);
        if (m_cancellable)
            m_library.objectUnref(m_cancellable);
    }
    BoundedCalls(const BoundedCalls &) = delete;
    BoundedCalls &operator=(const BoundedCalls &) = delete;

    // A deadline set since the calls' own was taken (a quit's, which cut the
    // calls under way as these were starting) counts too.
    void endBy(std::optional<Deadline> deadline) const
    {
        if (m_watched && deadline)
            DeadlineWatcher::shared().cutBy(m_cancellable, *deadline);
    }
    GCancellable *cancellable() const { return m_cancellable; }
    // Whether the deadline cut the calls short.
    bool cutShort() const
    {
        return m_cancellable && m_library.cancellableIsCancelled(m_cancellable);
    }

private:
    const ZTLibSecret &m_library;
    GCancellable *m_cancellable = nullptr;
    bool m_watched = false;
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
    ZTKeychainFailure made = failure(what, account, reason);
    made.cutShort = calls.cutShort();
    return made;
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

// A process finds its session bus by the address it was started with: one
// that names nothing stays so, and no keyring can answer it before a restart.
bool ZTSecretServiceKeychainBackend::sessionBusIsMissing()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty())
        return true;
    // Only a socket path can be looked at; any other address may well answer.
    for (const QString &transport : address.split(u';')) {
        const QString prefix = QStringLiteral("unix:path=");
        if (!transport.startsWith(prefix))
            return false;
        const QString path = transport.mid(prefix.size()).section(u',', 0, 0);
        if (QFileInfo::exists(path))
            return false;
    }
    return true;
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
    // One file store whichever is chosen, and however often.
    auto fallback = ZTFileKeychainBackend::forFile();
    if (probe(callsEndBy) != Probe::unavailable)
        return std::make_shared<ZTSecretServiceKeychainBackend>(fallback);
    fallback->setWithoutSessionBus(sessionBusIsMissing());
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
    // A call under way since before (a synchronization reading a secret
    // again) ends by the same deadline: a quit waits on the keyring once.
    DeadlineWatcher::shared().cutBy(deadline);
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
    calls.endBy(callsEndBy());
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
    // A copy in the file is the newer one: kept there while no keyring
    // answered, or the same secret left by a save killed as the keyring took
    // it. The next save moves it.
    if (m_formerStore) {
        ZTKeychainRead former = m_formerStore->read(username, account);
        if (former.password) {
            m_readFromFormerStore[key] =
                QCryptographicHash::hash(former.password->toUtf8(), QCryptographicHash::Sha256);
            return former;
        }
    }
    const BoundedCalls calls(*library, deadline);
    calls.endBy(callsEndBy());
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
    calls.endBy(callsEndBy());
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
