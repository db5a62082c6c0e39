#include "ZTCurl.h"

#include <array>
#include <mutex>

namespace {

std::array<std::mutex, CURL_LOCK_DATA_LAST> g_shareLocks;

void lockShare(CURL *, curl_lock_data data, curl_lock_access, void *)
{
    g_shareLocks.at(size_t(data)).lock();
}

void unlockShare(CURL *, curl_lock_data data, void *)
{
    g_shareLocks.at(size_t(data)).unlock();
}

} // namespace

void ZTCurl::ensureGlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURLSH *ZTCurl::share()
{
    // Never cleaned up: download centers of threads that outlive main() may still use it.
    static CURLSH *const handle = [] {
        ensureGlobalInit();
        CURLSH *share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lockShare);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlockShare);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        return share;
    }();
    return handle;
}
