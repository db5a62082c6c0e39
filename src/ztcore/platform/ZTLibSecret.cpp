/*
 * Opens libsecret at run time and fills an object with pointers to the functions the keychain
 * calls. The first shared() or loadError() runs load() once, and both answer from that one stored
 * result. The file name is read at that moment, so setFileName() has an effect on them only when
 * it comes earlier.
 */
#include "ZTLibSecret.h"

#include <dlfcn.h>

#include <atomic>

namespace {

std::atomic<const char *> g_fileName {ZTLibSecret::defaultFileName};

// The pointer type is deduced from the member passed in, so a lookup is only as right as that
// member's declaration.
template<typename Function>
bool resolve(void *handle, const char *name, Function &function, QString &error)
{
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (!function)
        error = QLatin1String("it has no ") + QLatin1String(name);
    return function != nullptr;
}

} // namespace

const ZTLibSecret::Loaded &ZTLibSecret::loaded()
{
    // A static local is initialised once even when several threads arrive together. A failed load
    // is kept as well, so it is not tried again later in the process.
    static const Loaded instance = [] {
        Loaded result;
        result.library = load(g_fileName.load(), result.error);
        return result;
    }();
    return instance;
}

const ZTLibSecret *ZTLibSecret::shared()
{
    return loaded().library;
}

QString ZTLibSecret::loadError()
{
    return loaded().error;
}

void ZTLibSecret::setFileName(const char *fileName)
{
    g_fileName = fileName;
}

bool ZTLibSecret::isLoaded()
{
    // RTLD_NOLOAD gives a handle only for a library that is already mapped. That handle adds a
    // reference, which dlclose() gives back.
    void *handle = dlopen(g_fileName.load(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

const ZTLibSecret *ZTLibSecret::load(const char *fileName, QString &error)
{
    // Never closed: GLib keeps types and threads of its own once it has run.
    void *handle = dlopen(fileName, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        error = QString::fromLocal8Bit(dlerror());
        return nullptr;
    }
    // Lives as long as the process, like the library.
    auto *library = new ZTLibSecret;
    // The GLib calls come through libsecret's handle, which reaches its dependencies.
    const bool complete = resolve(handle, "secret_service_get_sync", library->serviceGetSync, error)
        && resolve(
            handle, "secret_collection_for_alias_sync", library->collectionForAliasSync, error)
        && resolve(handle, "secret_collection_get_locked", library->collectionGetLocked, error)
        && resolve(handle, "secret_password_store_sync", library->passwordStoreSync, error)
        && resolve(handle, "secret_password_lookup_sync", library->passwordLookupSync, error)
        && resolve(handle, "secret_password_clear_sync", library->passwordClearSync, error)
        && resolve(handle, "secret_password_free", library->passwordFree, error)
        && resolve(handle, "g_object_unref", library->objectUnref, error)
        && resolve(handle, "g_cancellable_new", library->cancellableNew, error)
        && resolve(handle, "g_cancellable_cancel", library->cancellableCancel, error)
        && resolve(handle, "g_cancellable_is_cancelled", library->cancellableIsCancelled, error)
        && resolve(handle, "g_error_free", library->errorFree, error);
    // The chain stops at the first name not found, so the error tells that one, as in
    // "libsecret-1.so.0: it has no secret_password_free".
    if (!complete) {
        error = QString::fromLocal8Bit(fileName) + QLatin1String(": ") + error;
        delete library;
        return nullptr;
    }
    return library;
}
