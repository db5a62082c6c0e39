#include "ZTSyncFixture.h"

#include "core/ZTPreferenceKeys.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/log_entries/ZTTimeLogEntry.h"

#include "support/ZTRecordingNotificationBackend.h"
#include "support/ZTScriptedAlertAnswerer.h"

#include "ztcore/ZTDownloadCenterTesting.h"

namespace {

const QString kHost = QStringLiteral("replies.example");

struct ReplyCase {
    const char *name;
    ZTFakeResponse reply;
    bool accepted;
    // The failure reason of what is thrown: the caller's error unless said here.
    QString reason = QStringLiteral("Nope.");
};

void PrintTo(const ReplyCase &reply, std::ostream *stream)
{
    *stream << reply.name;
}

class ZTServiceReplyJSON : public ::testing::TestWithParam<ReplyCase> {
protected:
    ZTServiceReplyJSON() { server.route(kHost); }
    ZTFakeServer server;
    ZTDownloadCenter center;
    const ZTIntegrationError error = ZTIntegrationErrorWithFailureReason(QStringLiteral("Nope."));
    const QUrl url = QUrl(QLatin1String("https://") + kHost + QLatin1String("/projects"));
};

} // namespace

TEST_P(ZTServiceReplyJSON, OnlyTheExpectedDocumentWithA2xxStatusIsRead)
{
    server.on(QStringLiteral("GET"), QStringLiteral("/projects"), GetParam().reply);
    if (GetParam().accepted) {
        const QVariantMap root =
            ZTServiceReply::jsonDictionary(center, url, {}, error, QStringLiteral("[projects]"));
        EXPECT_TRUE(root.contains(QStringLiteral("projects")));
        return;
    }
    try {
        ZTServiceReply::jsonDictionary(center, url, {}, error, QStringLiteral("[projects]"));
        ADD_FAILURE() << "an unusable reply was read";
    } catch (const ZTIntegrationError &thrown) {
        EXPECT_EQ(thrown.localizedFailureReason(), GetParam().reason);
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, ZTServiceReplyJSON,
    ::testing::Values(ReplyCase {"List", ZTFakeResponse::json(R"({"projects": []})"), true},
        ReplyCase {"Created", ZTFakeResponse::json(R"({"projects": [1]})", 201), true},
        ReplyCase {"ServerError", ZTFakeResponse::json(R"({"projects": []})", 500), false},
        ReplyCase {"Unauthorized", ZTFakeResponse::json(R"({"error": "token"})", 401), false,
            QStringLiteral("Vek cannot authenticate with this integration.")},
        ReplyCase {"Redirected", ZTFakeResponse::text("", "text/plain", 304), false},
        ReplyCase {"HTMLPage", ZTFakeResponse::text("<html></html>", "text/html"), false},
        ReplyCase {"Truncated", ZTFakeResponse::json(R"({"projects": [)"), false},
        ReplyCase {"ErrorDocument", ZTFakeResponse::json(R"({"error": "rate"})"), false},
        ReplyCase {"NullList", ZTFakeResponse::json(R"({"projects": null})"), false},
        ReplyCase {"Array", ZTFakeResponse::json("[]"), false}),
    [](const ::testing::TestParamInfo<ReplyCase> &info) { return std::string(info.param.name); });

TEST(ZTServiceReply, ArraysXMLAndMissingReplies)
{
    ZTFakeServer server;
    server.route(kHost);
    server.on(QStringLiteral("GET"), QStringLiteral("/list"), ZTFakeResponse::json("[1, 2]"));
    server.on(QStringLiteral("GET"), QStringLiteral("/object"), ZTFakeResponse::json("{}"));
    server.on(QStringLiteral("GET"), QStringLiteral("/issues"),
        ZTFakeResponse::xml("<issues><issue id=\"1\"/></issues>"));
    ZTDownloadCenter center;
    const ZTIntegrationError &error = ZTIntegrationNoConnectionError();
    const auto at = [](const char *path) {
        return QUrl(QLatin1String("https://") + kHost + QLatin1String(path));
    };

    EXPECT_EQ(ZTServiceReply::jsonArray(center, at("/list"), {}, error).size(), 2);
    EXPECT_THROW(ZTServiceReply::jsonArray(center, at("/object"), {}, error), ZTIntegrationError);
    EXPECT_EQ(
        ZTServiceReply::xmlDocument(center, at("/issues"), {}, error, QStringLiteral("issues"))
            .rootElement()
            ->name(),
        QStringLiteral("issues"));
    EXPECT_THROW(
        ZTServiceReply::xmlDocument(center, at("/issues"), {}, error, QStringLiteral("error")),
        ZTIntegrationError);
    EXPECT_THROW(
        ZTServiceReply::xmlDocument(center, at("/list"), {}, error, QStringLiteral("issues")),
        ZTIntegrationError);
    EXPECT_THROW(ZTServiceReply::send(center, std::nullopt, {}, error), ZTIntegrationError);

    const int port = ZTClosedLoopbackPort();
    ZTDownloadCenterTesting::setRoute(QStringLiteral("down.example"), 443, port);
    EXPECT_THROW(
        ZTServiceReply::send(center, QUrl(QStringLiteral("https://down.example/")), {}, error),
        ZTIntegrationError);
    ZTDownloadCenterTesting::removeRoute(QStringLiteral("down.example"), 443);
}

namespace {

class ZTServiceReplyPosting : public ZTSyncFixture {
protected:
    void SetUp() override
    {
        ZTSyncFixture::SetUp();
        ZTPreferences::shared().setBoolean(
            true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
        project = ZTIntegrationProject::create(QStringLiteral("Site"), QStringLiteral("P1"));
        project->setIntegration(integration);
        integration->setAvailableProjects({project});
        project->setTime(900);
        auto entry = std::make_shared<ZTTimeLogEntry>(project);
        entry->setText(QStringLiteral("Design"));
        project->addLogEntry(entry);
    }
    qsizetype posts() const
    {
        return server.requests(QStringLiteral("POST"), QStringLiteral("/time_entries")).size();
    }

    ZTIntegrationProjectPtr project;
    std::shared_ptr<ZTRecordingNotificationBackend> notifications =
        ZTRecordingNotificationBackend::install();
};

} // namespace

TEST_F(ZTServiceReplyPosting, AcceptedPostWithAnUnreadableBodyIsPostedOnce)
{
    server.on(QStringLiteral("POST"), QStringLiteral("/time_entries"),
        ZTFakeResponse::text("<html>Thanks!", "text/html", 201));
    ZTScriptedAlertAnswerer alerts; // a "Try Again" alert fails the test

    project->postTime();

    EXPECT_EQ(posts(), 1);
    EXPECT_EQ(server.lastRequest().json().toMap().value(QStringLiteral("note")),
        QStringLiteral("Design"));
    EXPECT_EQ(notifications->messages(), QStringList {QStringLiteral("Posted successfully")});
}

TEST_F(ZTServiceReplyPosting, RefusedPostIsOfferedAgainAndSentOnceMore)
{
    int replies = 0;
    server.on(QStringLiteral("POST"), QStringLiteral("/time_entries"), [&](const ZTFakeRequest &) {
        return ++replies == 1 ? ZTFakeResponse::json(R"({"error": "busy"})", 503)
                              : ZTFakeResponse::json("{}", 200);
    });
    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueButton(1); // "Try Again"

    project->postTime();

    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_EQ(alerts.shownAlerts().at(0).buttonTitles.last(), QStringLiteral("Try Again"));
    EXPECT_EQ(posts(), 2);
    EXPECT_EQ(notifications->messages(), QStringList {QStringLiteral("Posted successfully")});
}
