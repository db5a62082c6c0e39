#include "ztcore/ZTCurl.h"
#include "ztcore/ZTDownloadCenter.h"

#include "support/ZTFakeServer.h"

#include <gtest/gtest.h>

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
