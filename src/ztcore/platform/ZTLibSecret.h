#pragma once

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QString>

// libsecret, loaded when a secret is first needed rather than with the program:
// it brings GIO and a dozen other libraries that start-up has no use for. Where
// it is not installed, shared() is null and the keychain falls back to the file.
class ZTLibSecret {
public:
    static constexpr char defaultFileName[] = "libsecret-1.so.0";

    // Loaded at the first call, once per process; null when it cannot be.
    static const ZTLibSecret *shared();
    // Why shared() is null: the loader's message.
    static QString loadError();
    // The library the first shared() loads. For tests: call before any use.
    static void setFileName(const char *fileName);
    // Whether the library is mapped into the process, by this or by anyone.
    static bool isLoaded();

    SecretService *(*serviceGetSync)(SecretServiceFlags, GCancellable *, GError **) = nullptr;
    SecretCollection *(*collectionForAliasSync)(
        SecretService *, const gchar *, SecretCollectionFlags, GCancellable *, GError **) = nullptr;
    gboolean (*collectionGetLocked)(SecretCollection *) = nullptr;
    gboolean (*passwordStoreSync)(const SecretSchema *, const gchar *, const gchar *, const gchar *,
        GCancellable *, GError **, ...) = nullptr;
    gchar *(*passwordLookupSync)(const SecretSchema *, GCancellable *, GError **, ...) = nullptr;
    gboolean (*passwordClearSync)(const SecretSchema *, GCancellable *, GError **, ...) = nullptr;
    void (*passwordFree)(gchar *) = nullptr;
    void (*objectUnref)(gpointer) = nullptr;
    GCancellable *(*cancellableNew)() = nullptr;
    void (*cancellableCancel)(GCancellable *) = nullptr;
    gboolean (*cancellableIsCancelled)(GCancellable *) = nullptr;
    void (*errorFree)(GError *) = nullptr;

private:
    struct Loaded {
        const ZTLibSecret *library = nullptr;
        QString error;
    };
    static const Loaded &loaded();

    ZTLibSecret() = default;
    // Null with the reason in `error` when the library or a call is missing.
    static const ZTLibSecret *load(const char *fileName, QString &error);
};
