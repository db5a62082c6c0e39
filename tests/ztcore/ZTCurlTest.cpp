#include "ztcore/ZTCurl.h"
#include "ztcore/ZTCookieJar.h"
#include "ztcore/ZTDownloadCenter.h"
#include "ztcore/ZTDownloadCenterError.h"

#include "support/ZTFakeServer.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
namespace ZTCurlTestFile {

// libcurl and the TLS libraries behind it are mapped at the first request, not
// with the program (each case runs in a process of its own under ctest); the
// request then goes out through the loaded library as through a linked one.
TEST(ZTCurl, LibcurlIsLoadedAtTheFirstRequestNotAtStart)
{
    ASSERT_FALSE(ZTCurl::isLoaded()) << "linked in, or loaded by an earlier case";
    ZTFakeServer server {ZTFakeServer::Scheme::https};
    server.on("GET", "/projects", ZTFakeResponse::json(R"({"projects":[{"id":7}]})"));
    EXPECT_FALSE(ZTCurl::isLoaded());

    ZTDownloadCenter center;
    const auto reply =
        center.downloadJSONDictionary(server.url("/projects?page=2"), [](ZTURLRequest &request) {
            request.setUsername(QStringLiteral("ada"), QStringLiteral("pw"));
        });
    EXPECT_TRUE(ZTCurl::isLoaded());
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->value(QStringLiteral("projects"))
                  .toList()
                  .value(0)
                  .toMap()
                  .value(QStringLiteral("id")),
        QVariant(7));
    EXPECT_EQ(center.lastHTTPStatusCode(), 200);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.lastRequest().basicCredentials(),
        std::pair(QStringLiteral("ada"), QStringLiteral("pw")));
}

// The load hides GnuTLS's own set-up behind a variable that only the load may
// see: programs started later (the browser, the sound player) inherit the
// environment as it was, and TLS through OpenSSL still checks certificates.
TEST(ZTCurl, LoadingLeavesTheEnvironmentAsItWas)
{
    ASSERT_FALSE(ZTCurl::isLoaded()) << "linked in, or loaded by an earlier case";
    ASSERT_FALSE(qEnvironmentVariableIsSet("GNUTLS_NO_IMPLICIT_INIT"));
    const QStringList before = QProcessEnvironment::systemEnvironment().toStringList();
    char **const array = environ;

    ZTFakeServer server {ZTFakeServer::Scheme::https};
    server.on("GET", "/ping", ZTFakeResponse::json(R"({"ok":true})"));
    ZTDownloadCenter center;
    EXPECT_TRUE(center.downloadJSONDictionary(server.url("/ping")).has_value());
    ASSERT_TRUE(ZTCurl::isLoaded());

    EXPECT_EQ(environ, array);
    EXPECT_FALSE(qEnvironmentVariableIsSet("GNUTLS_NO_IMPLICIT_INIT"));
    EXPECT_EQ(QProcessEnvironment::systemEnvironment().toStringList(), before);

    // A certificate for another name is still refused.
    server.setCertificateHostName("other.example.com");
    ZTDownloadCenter checking;
    EXPECT_FALSE(checking.downloadJSONDictionary(server.url("/ping")).has_value());
    ASSERT_TRUE(checking.lastError().has_value());
    EXPECT_EQ(checking.lastError()->kind(), ZTDownloadCenterError::Kind::certificateRefused);
    EXPECT_EQ(server.requestCount(), 1);
}

// Without libcurl the program goes on: each request fails as on a dead
// network, cookies are neither kept nor sent, and what is missing can be told.
TEST(ZTCurl, WithoutLibcurlRequestsFailAndTheReasonIsKnown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ZTCurl::setLibraryFileNameForTesting("libcurl-not-installed.so.4");
            const auto reason = ZTDownloadCenter::networkUnavailableReason();
            bool ok = reason && reason->contains(QStringLiteral("libcurl-not-installed.so.4"));
            ZTDownloadCenter center;
            ok = ok && !center.downloadText(QUrl(QStringLiteral("https://example.com/")));
            ok = ok && center.lastError()
                && center.lastError()->kind() == ZTDownloadCenterError::Kind::transport;
            ZTCookieJar::shared()->addCookies({"example.com\tFALSE\t/\tTRUE\t0\ta\tb"});
            ok = ok && ZTCookieJar::shared()->allCookies().isEmpty();
            std::fprintf(stderr, "reason: %s\n", qPrintable(reason.value_or(QString())));
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "reason: .*libcurl-not-installed");
}

} // namespace ZTCurlTestFile
} // namespace
