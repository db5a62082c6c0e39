#include "support/ZTServiceFakes.h"

#include <gtest/gtest.h>

namespace {
namespace ZTServiceFakesTestFile {

// The served fake is reached only through the names scripts/serve-fake maps to it: a
// host its routes are installed for but that it does not name would be looked up
// for real by the running program.
TEST(ZTServiceFakes, EveryHostAServedFakeAnswersForIsMappedToIt)
{
    ASSERT_FALSE(ZTServiceFakes::names().isEmpty());
    for (const QString &name : ZTServiceFakes::names()) {
        const auto fake = ZTServiceFakes::find(name);
        ASSERT_TRUE(fake) << name.toStdString();
        ZTFakeServer server(ZTFakeServer::Scheme::http);
        fake->install(server);
        for (const QString &host : server.routedHosts()) {
            EXPECT_TRUE(fake->hosts().contains(host))
                << name.toStdString() << " routes " << host.toStdString();
        }

        // The line the hosts file gets for the fake's address.
        testing::internal::CaptureStdout();
        EXPECT_EQ(ZTServiceFakes::printHost(name), 0);
        EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStdout()),
            fake->hosts().join(u' ') + u'\n')
            << name.toStdString();
    }

    // Mavenlink authorizes on its web host and serves data on its API host.
    EXPECT_EQ(ZTServiceFakes::find(QStringLiteral("Mavenlink"))->hosts(),
        (QStringList {QStringLiteral("api.mavenlink.com"), QStringLiteral("app.mavenlink.com")}));
}

} // namespace ZTServiceFakesTestFile
} // namespace
