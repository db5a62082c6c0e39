#include "ZTCurl.h"

#include <mutex>

void ZTCurl::ensureGlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
