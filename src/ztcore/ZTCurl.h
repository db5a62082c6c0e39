#pragma once

#include <curl/curl.h>

// The process-wide libcurl set-up behind the download centers and the cookie
// jars. Internal to ztcore: nothing outside it includes libcurl.
namespace ZTCurl {

// Runs curl_global_init once, whichever thread asks first.
void ensureGlobalInit();

} // namespace ZTCurl
