#pragma once

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

#include <optional>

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

// Why libcurl cannot be used (not installed, or not the library it should
// be), loading it when it was not; nothing when it can. Without it every
// curl_* call fails as libcurl does when it cannot start.
std::optional<QString> unavailableReason();

// Tests only, before the first curl_* call: the file loaded as libcurl.
void setLibraryFileNameForTesting(const char *fileName);

// Whether libcurl is mapped into the process yet.
bool isLoaded();

// The folder of the system's certificate authorities, one file per authority
// under the hash of its name, when libcurl was built with one and verifies
// through OpenSSL, which then reads only the authorities a server's chain
// names; empty otherwise (the bundle file stays).
QByteArray certificateDirectory();

} // namespace ZTCurl
