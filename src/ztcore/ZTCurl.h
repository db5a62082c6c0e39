#pragma once

#include <QByteArray>

#include <curl/curl.h>

// The process-wide libcurl set-up behind the download centers and the cookie
// jars. Internal to ztcore: nothing outside it includes libcurl.
//
// libcurl is not linked: the curl_* calls ztcore makes are defined in ZTCurl.cpp
// and load the library at the first of them, so start-up maps neither it nor
// the TLS, Kerberos and LDAP libraries it brings.
namespace ZTCurl {

constexpr char libraryFileName[] = "libcurl.so.4";

// Runs curl_global_init once, whichever thread asks first.
void ensureGlobalInit();

// Whether libcurl is mapped into the process yet.
bool isLoaded();

// The folder of the system's certificate authorities, one file per authority
// under the hash of its name, when libcurl was built with one and verifies
// through OpenSSL, which then reads only the authorities a server's chain
// names; empty otherwise (the bundle file stays).
QByteArray certificateDirectory();

} // namespace ZTCurl
