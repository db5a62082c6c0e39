#include "support/ZTServiceFakes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <stdexcept>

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

// A person reaches one reply of the service through VEK_FAKE_ANSWER: the chosen
// request of the route gets it, every other one the fake's own answer. A refusal of
// a post's second request (FreeAgent's second day) needs the count.
TEST(ZTServiceFakes, TheChosenRequestOfARouteGetsTheGivenReply)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(R"({"errors": [{"message": "Closed"}]})");
    file.flush();
    const QString route =
        QStringLiteral("POST /v2/timeslips 422 application/json ") + file.fileName();
    const struct {
        QString count;
        QList<int> statuses;
    } cases[] = {
        {QString(), {422, 201, 201}},
        {QStringLiteral(" 1"), {422, 201, 201}},
        {QStringLiteral(" 2"), {201, 422, 201}},
    };
    for (const auto &c : cases) {
        ZTFakeServer server(ZTFakeServer::Scheme::http);
        server.on(QStringLiteral("POST"), QStringLiteral("/v2/timeslips"),
            ZTFakeResponse::json(R"({"timeslip": {}})", 201));
        ASSERT_TRUE(ZTServiceFakes::answerOnce(server, route + c.count)) << c.count.toStdString();
        const auto handler =
            server.handler(QStringLiteral("POST"), QStringLiteral("/v2/timeslips"));
        QList<int> statuses;
        for (int i = 0; i < 3; ++i)
            statuses << handler(ZTFakeRequest {}).status;
        EXPECT_EQ(statuses, c.statuses) << c.count.toStdString();
    }

    // "cut" for the status: the reply starts with the file's bytes and is broken off.
    {
        ZTFakeServer server(ZTFakeServer::Scheme::http);
        server.on(QStringLiteral("POST"), QStringLiteral("/v2/timeslips"),
            ZTFakeResponse::json(R"({"timeslip": {}})", 201));
        ASSERT_TRUE(ZTServiceFakes::answerOnce(server,
            QStringLiteral("POST /v2/timeslips cut application/json ") + file.fileName()));
        const auto handler =
            server.handler(QStringLiteral("POST"), QStringLiteral("/v2/timeslips"));
        const ZTFakeResponse cut = handler(ZTFakeRequest {});
        EXPECT_TRUE(cut.cutsOff);
        EXPECT_EQ(cut.body, QByteArray(R"({"errors": [{"message": "Closed"}]})"));
        EXPECT_FALSE(handler(ZTFakeRequest {}).cutsOff);
    }

    // Nothing is answered from an answer it cannot read.
    ZTFakeServer server(ZTFakeServer::Scheme::http);
    for (const QString &count :
        {QStringLiteral(" 0"), QStringLiteral(" two"), QStringLiteral(" 2 3")})
        EXPECT_FALSE(ZTServiceFakes::answerOnce(server, route + count)) << count.toStdString();
    EXPECT_FALSE(ZTServiceFakes::answerOnce(
        server, QStringLiteral("POST /v2/timeslips cuts application/json ") + file.fileName()));
}

// Two fakes of a service served at once (two people trying it, or one served twice) must
// not share its address: the kernel would split the program's connections between them,
// and the one watched would miss a synchronization the program made. The second one ends
// without writing its authority, which tells scripts/serve-fake to change nothing.
TEST(ZTServiceFakes, AServedFakeHasItsAddressAlone)
{
    ZTFakeServer first(ZTFakeServer::Scheme::https);
    ASSERT_THROW(
        ZTFakeServer(ZTFakeServer::Scheme::https, QStringLiteral("127.0.0.1"), first.port()),
        std::runtime_error);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString ca = folder.filePath(QStringLiteral("ca.pem"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZTServiceFakes::serve(ZTServiceFakes::names().constFirst(),
                  QStringLiteral("127.0.0.1"), first.port(), ca),
        1);
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find("served there already"), std::string::npos);
    EXPECT_FALSE(QFile::exists(ca));
}

} // namespace ZTServiceFakesTestFile
} // namespace
