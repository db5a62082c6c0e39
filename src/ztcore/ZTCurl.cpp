/*
 * Defines the curl_* functions that the rest of the library calls and forwards each one through a
 * table of pointers found with dlopen and dlsym. The table is built once, by whichever call first
 * reaches library(), and a failed load is remembered as well, so another file name has to be set
 * before that. Functions that take no handle check that the table is complete. Those that take one
 * test it for null, since no handle can have been made without libcurl.
 */
#include "ZTCurl.h"

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Only the pointer is stored, so the text it points to has to stay valid until library() has used
// it.
const char *g_libraryFileName = ZTCurl::libraryFileName;

// libcurl sets up OpenSSL asking for every libcrypto error text, about 0.6 MiB
// of tables, only to word failures of certificate and key files the program
// never reads; the TLS layer's own texts and every error code stay.
void skipCryptoErrorTexts()
{
    // This call goes through the wrapper defined below and so loads libcurl, which lets the
    // RTLD_NOLOAD lookup further down find it. It gives null when libcurl is unavailable.
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    // The 8 is the length of "OpenSSL/", so "OpenSSL/3.0.2" passes and "GnuTLS/3.7" does not.
    // Another TLS library has no such flag to set.
    if (!info || !info->ssl_version || std::strncmp(info->ssl_version, "OpenSSL/", 8) != 0)
        return;
    // OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS, the same since OpenSSL 1.1.0. Once
    // given, later requests for the texts are ignored.
    constexpr std::uint64_t noCryptoTexts = 0x1;
    using Init = int (*)(std::uint64_t, const void *);
    // RTLD_NOLOAD gives a handle only when the library is already mapped, but still adds a
    // reference, which dlclose() below gives back.
    void *handle = dlopen(ZTCurl::libraryFileName, RTLD_NOW | RTLD_NOLOAD);
    // Searched through libcurl's own dependencies, whatever libcrypto's file is named.
    const auto init =
        handle ? reinterpret_cast<Init>(dlsym(handle, "OPENSSL_init_crypto")) : nullptr;
    // When the symbol is not found nothing is lost but the saving in memory: the texts are then
    // loaded as usual.
    if (init)
        init(noCryptoTexts, nullptr);
    if (handle)
        dlclose(handle);
}

} // namespace

void ZTCurl::ensureGlobalInit()
{
    static std::once_flag once;
    // Other threads wait here until the first has finished, so none goes on with libcurl half set
    // up. The flag has to be given before curl_global_init(), as OpenSSL loads the texts when
    // libcurl sets it up.
    std::call_once(once, [] {
        skipCryptoErrorTexts();
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

QByteArray ZTCurl::certificateDirectory()
{
    // Worked out once per process, so a folder that appears or goes away later is not noticed.
    static const QByteArray directory = []() -> QByteArray {
        const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
        // The age is tested before capath is read: an older libcurl returns a shorter structure
        // that ends before that field.
        if (!info || info->age < CURLVERSION_SEVENTH || !info->capath || !info->ssl_version
            || std::strncmp(info->ssl_version, "OpenSSL/", 8) != 0)
            return {};
        // The path is decoded only to look at the folder. What is returned are libcurl's own
        // bytes, so no change of encoding can alter them.
        const QFileInfo folder(QFile::decodeName(info->capath));
        return folder.isDir() && folder.isReadable() ? QByteArray(info->capath) : QByteArray();
    }();
    return directory;
}

bool ZTCurl::isLoaded()
{
    // Asks without loading. A curl_* call would answer the question by mapping the library itself.
    void *handle = dlopen(libraryFileName, RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

namespace {

using Function = void (*)();

// libcurl's entry points, resolved at the first call. Without libcurl (a hard
// dependency of the package) every call fails as libcurl fails when it cannot
// start, and unavailableReason() says what is missing.
struct Library {
    CURLcode (*globalInit)(long);
    CURL *(*easyInit)();
    void (*easyCleanup)(CURL *);
    void (*easyReset)(CURL *);
    CURLcode (*easyPerform)(CURL *);
    // Declared with the ellipsis as in libcurl, because a variadic function may only be called
    // through a variadic type.
    CURLcode (*easySetopt)(CURL *, CURLoption, ...);
    CURLcode (*easyGetinfo)(CURL *, CURLINFO, ...);
    const char *(*easyStrerror)(CURLcode);
    curl_version_info_data *(*versionInfo)(CURLversion);
    CURLSH *(*shareInit)();
    CURLSHcode (*shareCleanup)(CURLSH *);
    CURLSHcode (*shareSetopt)(CURLSH *, CURLSHoption, ...);
    curl_slist *(*slistAppend)(curl_slist *, const char *);
    void (*slistFreeAll)(curl_slist *);
    // Empty when every entry point above was found.
    QString problem;

    bool isAvailable() const { return problem.isEmpty(); }
};

// The pointer type comes from the field, and dlsym() checks nothing, so each field has to match
// libcurl's own signature. Only the first missing name is reported; later ones just leave their
// pointers null.
template<typename Pointer>
void resolve(void *handle, const char *name, Pointer &pointer, QString &problem)
{
    pointer = reinterpret_cast<Pointer>(dlsym(handle, name));
    if (!pointer && problem.isEmpty())
        problem = QStringLiteral("%1 has no %2")
                      .arg(QString::fromLocal8Bit(g_libraryFileName), QString::fromLatin1(name));
}

const Library &library()
{
    // Initialisation of a local static runs once even when several threads arrive together, so the
    // table needs no lock and does not change afterwards.
    static const Library instance = [] {
        Library functions {};
        // Never closed: libcurl's global state lives as long as the process.
        void *handle = dlopen(g_libraryFileName, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!handle) {
            // dlerror() clears its message when read, so it is called once and the result kept for
            // both the test and the text.
            const char *reason = dlerror();
            functions.problem = reason ? QString::fromLocal8Bit(reason)
                                       : QString(QString::fromLocal8Bit(g_libraryFileName)
                                           + QStringLiteral(" cannot be loaded"));
            return functions;
        }
        QString &problem = functions.problem;
        // A new wrapper needs a field in Library and a line here. One missing name makes the whole
        // library count as unavailable, so a wrapper that has checked isAvailable() can call its
        // pointer without a further test.
        resolve(handle, "curl_global_init", functions.globalInit, problem);
        resolve(handle, "curl_easy_init", functions.easyInit, problem);
        resolve(handle, "curl_easy_cleanup", functions.easyCleanup, problem);
        resolve(handle, "curl_easy_reset", functions.easyReset, problem);
        resolve(handle, "curl_easy_perform", functions.easyPerform, problem);
        resolve(handle, "curl_easy_setopt", functions.easySetopt, problem);
        resolve(handle, "curl_easy_getinfo", functions.easyGetinfo, problem);
        resolve(handle, "curl_easy_strerror", functions.easyStrerror, problem);
        resolve(handle, "curl_version_info", functions.versionInfo, problem);
        resolve(handle, "curl_share_init", functions.shareInit, problem);
        resolve(handle, "curl_share_cleanup", functions.shareCleanup, problem);
        resolve(handle, "curl_share_setopt", functions.shareSetopt, problem);
        resolve(handle, "curl_slist_append", functions.slistAppend, problem);
        resolve(handle, "curl_slist_free_all", functions.slistFreeAll, problem);
        return functions;
    }();
    return instance;
}

} // namespace

std::optional<QString> ZTCurl::unavailableReason()
{
    const QString &problem = library().problem;
    if (problem.isEmpty())
        return std::nullopt;
    return problem;
}

void ZTCurl::setLibraryFileNameForTesting(const char *fileName)
{
    g_libraryFileName = fileName;
}

// The names are parenthesised so that libcurl's type-checking macros of the same
// names leave the definitions alone.

CURLcode(curl_global_init)(long flags)
{
    if (!library().isAvailable())
        return CURLE_FAILED_INIT;
    return library().globalInit(flags);
}

CURL *(curl_easy_init)()
{
    if (!library().isAvailable())
        return nullptr;
    return library().easyInit();
}

void(curl_easy_cleanup)(CURL *handle)
{
    // Null is what curl_easy_init() gives without libcurl, so a failed start can be cleaned up
    // like any other.
    if (handle)
        library().easyCleanup(handle);
}

void(curl_easy_reset)(CURL *handle)
{
    if (handle)
        library().easyReset(handle);
}

CURLcode(curl_easy_perform)(CURL *handle)
{
    // A handle that is not null came from curl_easy_init(), which gives one only when the table is
    // complete, so no second check is needed.
    if (!handle)
        return CURLE_FAILED_INIT;
    return library().easyPerform(handle);
}

// The one argument is passed on as the type libcurl reads for the option,
// which the option's number range tells.
CURLcode(curl_easy_setopt)(CURL *handle, CURLoption option, ...)
{
    // Returning before va_start leaves no argument list to close.
    if (!handle)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    const auto setopt = library().easySetopt;
    // Option numbers are grouped by type in steps of 10000: CURLOPT_TIMEOUT is 13 and takes a
    // long, CURLOPT_URL is 10002 and takes a pointer, CURLOPT_WRITEFUNCTION is 20011 and takes a
    // function. Callers have to pass exactly that type, so 1L and not 1, since va_arg reads a full
    // long.
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = setopt(handle, option, va_arg(arguments, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = setopt(handle, option, va_arg(arguments, void *));
    else if (option < CURLOPTTYPE_OFF_T)
        result = setopt(handle, option, va_arg(arguments, Function));
    else if (option < CURLOPTTYPE_BLOB)
        result = setopt(handle, option, va_arg(arguments, curl_off_t));
    else
        result = setopt(handle, option, va_arg(arguments, void *));
    va_end(arguments);
    return result;
}

// Every piece of information is written through a pointer.
CURLcode(curl_easy_getinfo)(CURL *handle, CURLINFO info, ...)
{
    va_list arguments;
    va_start(arguments, info);
    // Taken before the test for null, so that both returns come after va_end. Libcurl knows from
    // the info number what the pointer really points to.
    void *target = va_arg(arguments, void *);
    va_end(arguments);
    if (!handle)
        return CURLE_FAILED_INIT;
    return library().easyGetinfo(handle, info, target);
}

const char *(curl_easy_strerror)(CURLcode code)
{
    if (!library().isAvailable())
        return "libcurl is not available";
    return library().easyStrerror(code);
}

curl_version_info_data *(curl_version_info)(CURLversion age)
{
    if (!library().isAvailable())
        return nullptr;
    return library().versionInfo(age);
}

CURLSH *(curl_share_init)()
{
    if (!library().isAvailable())
        return nullptr;
    return library().shareInit();
}

CURLSHcode(curl_share_cleanup)(CURLSH *share)
{
    // Releasing the null share that curl_share_init() gives without libcurl counts as success.
    return share ? library().shareCleanup(share) : CURLSHE_OK;
}

CURLSHcode(curl_share_setopt)(CURLSH *share, CURLSHoption option, ...)
{
    if (!share)
        return CURLSHE_INVALID;
    va_list arguments;
    va_start(arguments, option);
    const auto setopt = library().shareSetopt;
    CURLSHcode result;
    // Share options are numbered one after another with no ranges for types, so the type is chosen
    // by name. An option not listed here is passed on as a data pointer.
    switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
        // The kind of data to share is an enum, which arrives as an int in a variable argument
        // list.
        result = setopt(share, option, va_arg(arguments, int));
        break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC:
        result = setopt(share, option, va_arg(arguments, Function));
        break;
    default:
        result = setopt(share, option, va_arg(arguments, void *));
        break;
    }
    va_end(arguments);
    return result;
}

curl_slist *(curl_slist_append)(curl_slist *list, const char *text)
{
    // Without libcurl a list built through this function is still null, so the caller sees null,
    // as it does when libcurl fails to append.
    if (!library().isAvailable())
        return list;
    return library().slistAppend(list, text);
}

void(curl_slist_free_all)(curl_slist *list)
{
    if (list)
        library().slistFreeAll(list);
}
