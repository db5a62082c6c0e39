/*
 * Exercises how HTTP replies become documents, accepted posts or errors, and what the user is then
 * told. The first tests call ZTServiceReply directly, with canned replies from a fake server that
 * is reached through a route for its host. Others go through postTime() of a project, where a
 * failure turns into a scripted alert whose button decides whether another request goes out; they
 * judge the outcome by the requests the server counted, the alert texts and the notifications. The
 * last group posts in two requests and checks that an accepted one is not repeated, be it on a
 * retry, later, or after the project was rebuilt from its dictionary.
 */
#include "ZTServiceTestCase.h"
#include "ZTSyncFixture.h"

#include "core/ZTPreferenceKeys.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/log_entries/ZTTimeLogEntry.h"

#include "support/ZTRecordingNotificationBackend.h"
#include "support/ZTScriptedAlertAnswerer.h"

#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTDownloadCenterTesting.h"

namespace {
namespace ZTServiceReplyTestFile {

namespace {

const QString kHost = QStringLiteral("replies.example");

// One row of the table below: a canned reply and whether it must be read. The reason is compared
// just for rows that are not accepted.
struct ReplyCase {
    const char *name;
    ZTFakeResponse reply;
    bool accepted;
    // The failure reason of what is thrown: the caller's error unless said here.
    QString reason = QStringLiteral("Nope.");
};

// GoogleTest finds this by argument-dependent lookup and prints a row by its name. Without it a
// failure would dump the raw bytes of the struct.
void PrintTo(const ReplyCase &reply, std::ostream *stream)
{
    *stream << reply.name;
}

// GoogleTest builds a new fixture object for each row, so no reply or connection carries over from
// one row to the next. The server is declared before the center and therefore outlives it on
// destruction.
class ZTServiceReplyJSON : public ::testing::TestWithParam<ReplyCase> {
protected:
    ZTServiceReplyJSON() { server.route(kHost); }
    ZTFakeServer server;
    ZTDownloadCenter center;
    // The reason equals the default in ReplyCase, so a row that gives no reason of its own asserts
    // that the caller's error comes through.
    const ZTIntegrationError error = ZTIntegrationErrorWithFailureReason(QStringLiteral("Nope."));
    const QUrl url = QUrl(QLatin1String("https://") + kHost + QLatin1String("/projects"));
};

} // namespace

// To be read, a reply needs a 2xx status, a JSON object as its body and a value other than null at
// the key path. The key path is what tells the wanted document from an error document that is just
// as well-formed.
TEST_P(ZTServiceReplyJSON, OnlyTheExpectedDocumentWithA2xxStatusIsRead)
{
    server.on(QStringLiteral("GET"), QStringLiteral("/projects"), GetParam().reply);
    if (GetParam().accepted) {
        const QVariantMap root =
            ZTServiceReply::jsonDictionary(center, url, {}, error, QStringLiteral("[projects]"));
        EXPECT_TRUE(root.contains(QStringLiteral("projects")));
        return;
    }
    // Caught by hand because the reason is compared as well as the type. If nothing is thrown,
    // ADD_FAILURE reports it; an exception of another type leaves the test body and fails the row
    // too.
    try {
        ZTServiceReply::jsonDictionary(center, url, {}, error, QStringLiteral("[projects]"));
        ADD_FAILURE() << "an unusable reply was read";
    } catch (const ZTIntegrationError &thrown) {
        EXPECT_EQ(thrown.localizedFailureReason(), GetParam().reason);
    }
}

// The rows fail one condition at a time where they can: ServerError has a perfect body and falls
// to its status, ErrorDocument lacks the key, NullList has the key without a value, and Array is
// valid JSON but no dictionary. An empty list, as in the first row, is still a list. The names
// become part of the test names, so they must be unique and hold just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Replies, ZTServiceReplyJSON,
    ::testing::Values(ReplyCase {"List", ZTFakeResponse::json(R"({"projects": []})"), true},
        ReplyCase {"Created", ZTFakeResponse::json(R"({"projects": [1]})", 201), true},
        ReplyCase {"ServerError", ZTFakeResponse::json(R"({"projects": []})", 500), false},
        ReplyCase {"Unauthorized", ZTFakeResponse::json(R"({"error": "token"})", 401), false,
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        ReplyCase {"Redirected", ZTFakeResponse::text("", "text/plain", 304), false},
        ReplyCase {"HTMLPage", ZTFakeResponse::text("<html></html>", "text/html"), false},
        ReplyCase {"Truncated", ZTFakeResponse::json(R"({"projects": [)"), false},
        ReplyCase {"ErrorDocument", ZTFakeResponse::json(R"({"error": "rate"})"), false},
        ReplyCase {"NullList", ZTFakeResponse::json(R"({"projects": null})"), false},
        ReplyCase {"Array", ZTFakeResponse::json("[]"), false}),
    [](const ::testing::TestParamInfo<ReplyCase> &info) { return std::string(info.param.name); });

// Covers the readers for arrays and XML, where the expected document is told by its top-level type
// or its root name, and then the requests that get no reply.
TEST(ZTServiceReply, ArraysXMLAndMissingReplies)
{
    ZTFakeServer server;
    server.route(kHost);
    server.on(QStringLiteral("GET"), QStringLiteral("/list"), ZTFakeResponse::json("[1, 2]"));
    server.on(QStringLiteral("GET"), QStringLiteral("/object"), ZTFakeResponse::json("{}"));
    server.on(QStringLiteral("GET"), QStringLiteral("/issues"),
        ZTFakeResponse::xml("<issues><issue id=\"1\"/></issues>"));
    server.on(QStringLiteral("GET"), QStringLiteral("/prefixed"),
        ZTFakeResponse::xml("<ns1:issues xmlns:ns1=\"urn:tracker\"><ns1:issue/></ns1:issues>"));
    ZTDownloadCenter center;
    const ZTIntegrationError &error = ZTIntegrationNoConnectionError();
    const auto at = [](const char *path) {
        return QUrl(QLatin1String("https://") + kHost + QLatin1String(path));
    };

    EXPECT_EQ(ZTServiceReply::jsonArray(center, at("/list"), {}, error).size(), 2);
    // The body {} is well-formed JSON under a 2xx; it is turned down because its top level is an
    // object and not an array.
    EXPECT_THROW(ZTServiceReply::jsonArray(center, at("/object"), {}, error), ZTIntegrationError);
    EXPECT_EQ(
        ZTServiceReply::xmlDocument(center, at("/issues"), {}, error, QStringLiteral("issues"))
            .rootElement()
            ->name(),
        QStringLiteral("issues"));
    // The same reply that was read above, now with another root name expected. A readable document
    // of the wrong kind must not reach the caller.
    EXPECT_THROW(
        ZTServiceReply::xmlDocument(center, at("/issues"), {}, error, QStringLiteral("error")),
        ZTIntegrationError);
    // The body of this path is the JSON text [1, 2], from which no XML document can be had.
    EXPECT_THROW(
        ZTServiceReply::xmlDocument(center, at("/list"), {}, error, QStringLiteral("issues")),
        ZTIntegrationError);
    // The server's own prefix on the root: the local name is the root's name, a
    // prefixed name must match as written.
    EXPECT_NO_THROW(
        ZTServiceReply::xmlDocument(center, at("/prefixed"), {}, error, QStringLiteral("issues")));
    EXPECT_NO_THROW(ZTServiceReply::xmlDocument(
        center, at("/prefixed"), {}, error, QStringLiteral("ns1:issues")));
    // The reply writes its root as ns1:issues, so the local name agrees and the prefix alone
    // causes the refusal.
    EXPECT_THROW(ZTServiceReply::xmlDocument(
                     center, at("/prefixed"), {}, error, QStringLiteral("ns2:issues")),
        ZTIntegrationError);
    // An issue element does exist in this reply, but as a child. The name is checked against the
    // root and not searched for in the whole tree.
    EXPECT_THROW(
        ZTServiceReply::xmlDocument(center, at("/prefixed"), {}, error, QStringLiteral("issue")),
        ZTIntegrationError);
    // A missing address is reported with the same error type as a failed request, so callers need
    // one catch for both.
    EXPECT_THROW(ZTServiceReply::send(center, std::nullopt, {}, error), ZTIntegrationError);

    const int port = ZTClosedLoopbackPort();
    // Leads port 443 of this host to a local port where the connection fails, so the error arises
    // before there is any reply to judge.
    ZTDownloadCenterTesting::setRoute(QStringLiteral("down.example"), 443, port);
    EXPECT_THROW(
        ZTServiceReply::send(center, QUrl(QStringLiteral("https://down.example/")), {}, error),
        ZTIntegrationError);
    // The route is set through a static call and does not end with the local objects, so it must
    // be taken back here. A failed EXPECT_THROW does not leave the test, so this line is still
    // reached after one.
    ZTDownloadCenterTesting::removeRoute(QStringLiteral("down.example"), 443);
}

namespace {

// Adds a project that is ready to post and a recorder for notifications, so a test can run
// postTime() and compare what was sent with what the user was told.
class ZTServiceReplyPosting : public ZTSyncFixture {
protected:
    void SetUp() override
    {
        // The base is set up before the project is made. The member initialisers below have run by
        // then, so the recorder is installed before SetUp() starts.
        ZTSyncFixture::SetUp();
        project = postableProject();
    }
    // The total since the test began, not since the last call. A retry or a second post therefore
    // shows as 2, and a declined question leaves the number as it was.
    qsizetype posts() const
    {
        return server.requests(QStringLiteral("POST"), QStringLiteral("/time_entries")).size();
    }

    ZTIntegrationProjectPtr project;
    std::shared_ptr<ZTRecordingNotificationBackend> notifications =
        ZTRecordingNotificationBackend::install();
};

} // namespace

// Three rounds with the same time: an uncertain reply, a declined question and a confirmed one.
// The count of posts goes 1, 1, 2.
TEST_F(ZTServiceReplyPosting, AWebPageUnder2xxKeepsTheTimeAndIsNeverSentAgainBlindly)
{
    // A 200 with a sign-in page is what a captive network may answer in place of the service. The
    // status looks like success, so the body has to raise the doubt.
    server.on(QStringLiteral("POST"), QStringLiteral("/time_entries"),
        ZTFakeResponse::text("<html>Sign in to the network", "text/html", 200));
    const quint64 time = project->time();
    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueButton(0); // "OK", the only button

    project->postTime();

    EXPECT_EQ(posts(), 1);
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_EQ(alerts.shownAlerts().at(0).buttonTitles, QStringList {QStringLiteral("OK")});
    EXPECT_EQ(alerts.shownAlerts().at(0).messageText,
        QStringLiteral("Vek cannot tell whether the time for 'Site' was posted. ")
            + ZTUnconfirmed(ZTSyncTestIntegration::host));
    // The time must survive an uncertain post. If it were cleared and the service had never seen
    // the request, the tracked time would be lost.
    EXPECT_EQ(project->time(), time);
    // Neither success nor failure is announced, since neither is known; the alert above is the
    // whole report.
    EXPECT_TRUE(notifications->messages().isEmpty());

    // The same time again only with the user's word; No is the default.
    alerts.enqueueButton(0);
    project->postTime();
    EXPECT_EQ(posts(), 1);
    ASSERT_EQ(alerts.shownAlerts().size(), 2);
    EXPECT_TRUE(alerts.shownAlerts().at(1).messageText.startsWith(
        QStringLiteral("This time for 'Site' may have been posted to ")));
    // The first title belongs to button 0, the one just pressed, which is why the count stayed at
    // 1.
    EXPECT_EQ(alerts.shownAlerts().at(1).buttonTitles.first(), QStringLiteral("No"));

    // Yes sends it; new time needs no question.
    server.on(QStringLiteral("POST"), QStringLiteral("/time_entries"), ZTFakeResponse::json("{}"));
    alerts.enqueueButton(1); // "Post Again"
    project->postTime();
    EXPECT_EQ(posts(), 2);
    // The first message stems from the declined question and the second from the post that was
    // confirmed. The uncertain round added none, as checked above.
    EXPECT_EQ(notifications->messages(),
        QStringList({QStringLiteral("Nothing was posted for 'Site'."),
            QStringLiteral("Posted successfully")}));
}

// The record of the post is stored with the node: a restart in between still asks.
TEST_F(ZTServiceReplyPosting, ATakenPostStillAsksAfterARestart)
{
    server.on(QStringLiteral("POST"), QStringLiteral("/time_entries"), ZTFakeResponse::json("{}"));
    ZTScriptedAlertAnswerer alerts;
    project->postTime();
    ASSERT_EQ(posts(), 1);

    // Going through the dictionary stands in for the restart. A record kept just in the old object
    // would be lost here, and the time would be posted without a question.
    const auto reloaded = ZTIntegrationProject::projectWithDictionary(
        project->dictionaryRepresentation(), integration);
    integration->setAvailableProjects({reloaded});
    alerts.enqueueButton(0); // "No"
    reloaded->postTime();
    EXPECT_EQ(posts(), 1);
    // The wording tells the two records apart: "was posted" after an accepted reply, "may have
    // been posted" after an uncertain one.
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_TRUE(alerts.shownAlerts().at(0).messageText.startsWith(
        QStringLiteral("This time for 'Site' was posted to ")));
}

// An accepted post is remembered together with its time. Posting again asks first, both with the
// time unchanged and after more was added.
TEST_F(ZTServiceReplyPosting, TheSameTimeTakenOnceIsPostedAgainOnlyWhenTheUserSaysSo)
{
    server.on(QStringLiteral("POST"), QStringLiteral("/time_entries"), ZTFakeResponse::json("{}"));
    ZTScriptedAlertAnswerer alerts;
    project->postTime();
    ASSERT_EQ(posts(), 1);

    // "Reset timer after posting" is off: the node keeps the posted time.
    alerts.enqueueButton(0); // "No"
    project->postTime();
    EXPECT_EQ(posts(), 1);
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_TRUE(alerts.shownAlerts().at(0).messageText.startsWith(
        QStringLiteral("This time for 'Site' was posted to ") + integration->name()
        + QStringLiteral(" at ")))
        << alerts.shownAlerts().at(0).messageText.toStdString();

    // More time tracked since is asked about too: the service holds the rest.
    project->setTime(project->time() + 60);
    // Button 1 declines here, whereas button 0 did in the question before. This alert also offers
    // to post the added part, so a position cannot be carried over from one question to the other.
    alerts.enqueueButton(1); // "No"
    project->postTime();
    EXPECT_EQ(posts(), 1);
    ASSERT_EQ(alerts.shownAlerts().size(), 2);
    // The 60 seconds added above are the difference between the current time and the posted one,
    // shown as 00:01:00.
    EXPECT_TRUE(alerts.shownAlerts().at(1).buttonTitles.contains(
        QStringLiteral("Post Only the 00:01:00 Added")));
}

// One call of postTime() covers both requests: the 503 is a clear refusal, so the alert may offer
// a retry at once, and the button sends the request again from within the same call.
TEST_F(ZTServiceReplyPosting, RefusedPostIsOfferedAgainAndSentOnceMore)
{
    int replies = 0;
    // The handler runs once per request and counts through a reference, so the first request gets
    // the 503 and later ones the 200.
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
    // The refused attempt leaves no notification of its own; just the final result is announced.
    EXPECT_EQ(notifications->messages(), QStringList {QStringLiteral("Posted successfully")});
}

// The rows fix which sign wins. A gateway status such as 502, 504 or 524 overrides the body, even
// a confirmation. A web page confirms nothing. A confirmation beats a refusal beside it. With a
// confirmation defined but not found, and no refusal, a 2xx stays uncertain; with none defined,
// the 2xx is taken.
TEST(ZTServiceReply, APostIsTakenRefusedOrUncertainByOneRule)
{
    ZTFakeServer server;
    server.route(kHost);
    ZTDownloadCenter center;
    const ZTIntegrationError error = ZTIntegrationErrorWithFailureReason(QStringLiteral("Nope."));
    // Takes the text for a refusal from the reply, so {"status": "fail", "message": "Locked"}
    // gives "Locked". A reply without a message at the top level falls back to the caller's
    // "Nope.".
    const auto said = ZTServiceReply::jsonMessage({QStringLiteral("[message]")});
    // The outcome is the failure reason of the thrown error, or ZTNoError where send() must return
    // normally.
    struct Case {
        const char *what;
        ZTFakeResponse reply;
        ZTServiceReply::Acceptance acceptance;
        QString outcome;
    };
    // Three ways out under a 2xx: an id takes the post, a status of "fail" refuses it, and
    // {"status": "ok"} does neither and so leaves it uncertain.
    const ZTServiceReply::Acceptance failStatus {
        .confirms = ZTServiceReply::jsonHas(QStringLiteral("[id]")),
        .refuses = ZTServiceReply::jsonEquals(QStringLiteral("[status]"), QStringLiteral("fail"))};
    // With no confirmation defined, the error member alone decides. It counts only when it holds
    // something: {"code": -32000} refuses, while null, "", false and {} do not.
    const ZTServiceReply::Acceptance rpcError {
        .confirms = {}, .refuses = ZTServiceReply::jsonHas(QStringLiteral("[error]"))};
    const ZTServiceReply::Acceptance xmlStatus {
        .refuses = ZTServiceReply::xmlHas(QStringLiteral("Response/Status[.='ERROR']"))};
    const ZTServiceReply::Acceptance errorList {
        .confirms = ZTServiceReply::jsonHas(QStringLiteral("[id]")),
        .refuses = ZTServiceReply::jsonHas(QStringLiteral("[errors]"))};
    // The message may come with a success as well as with a failure. It can serve as a refusal
    // only because the confirmation is looked at first: a reply with both SID and message is
    // taken.
    const ZTServiceReply::Acceptance messageRefuses {
        .confirms = ZTServiceReply::jsonHas(QStringLiteral("[SID]")),
        .refuses = ZTServiceReply::jsonHas(QStringLiteral("[message]"))};
    // A service whose reply alone says whether the entry was made.
    const ZTServiceReply::Acceptance replyAlone {
        .confirms = ZTServiceReply::jsonHas(QStringLiteral("[id]")),
        .status = ZTPostStatus::ignored};
    // Any document but one whose root is named "html", as written.
    const ZTServiceReply::Acceptance anyDocument {
        .confirms = ZTServiceReply::xmlHas(QStringLiteral("/*[not(self::html)]"))};
    // A service that wants a 2xx and whose reply names the entry it made.
    const ZTServiceReply::Acceptance statusDoubts {
        .confirms = ZTServiceReply::jsonHas(QStringLiteral("[id]")),
        .status = ZTPostStatus::doubts};
    // The path matches a day_entry at any depth, so it would also match one inside an HTML page.
    // The two page rows that use this rule show that the check for a page comes before it.
    const ZTServiceReply::Acceptance dayEntry {
        .confirms = ZTServiceReply::xmlHas(QStringLiteral("//day_entry")),
        .status = ZTPostStatus::ignored};
    // The body {"id": 4} under 500 shows what the status setting does: failStatus refuses with
    // "Nope.", replyAlone takes the post, and statusDoubts reports a confirmation with an error.
    // Under 502 even replyAlone does not take it. A 503 is not counted among the gateways, so its
    // message "Busy" is passed on, whereas the message of the 504 is not.
    const Case cases[] = {
        {"confirmed", ZTFakeResponse::json(R"({"id": 4})", 201), failStatus, ZTNoError},
        {"an empty body", ZTFakeResponse::text("", "text/plain", 201), failStatus,
            ZTUnconfirmed(kHost)},
        {"an unreadable body", ZTFakeResponse::text("<html>Thanks", "text/html"), failStatus,
            ZTUnconfirmed(kHost)},
        {"a body without the id", ZTFakeResponse::json(R"({"status": "ok"})"), failStatus,
            ZTUnconfirmed(kHost)},
        {"status fail", ZTFakeResponse::json(R"({"status": "fail", "message": "Locked"})"),
            failStatus, QStringLiteral("Locked")},
        {"a JSON-RPC error", ZTFakeResponse::json(R"({"error": {"code": -32000}})"), rpcError,
            QStringLiteral("Nope.")},
        {"a JSON-RPC result", ZTFakeResponse::json(R"({"result": 1, "error": null})"), rpcError,
            ZTNoError},
        {"an XML status", ZTFakeResponse::xml("<Response><Status>ERROR</Status></Response>"),
            xmlStatus, QStringLiteral("Nope.")},
        {"an XML success", ZTFakeResponse::xml("<Response><Status>OK</Status></Response>"),
            xmlStatus, ZTNoError},
        {"an error status", ZTFakeResponse::json(R"({"message": "Busy"})", 503), failStatus,
            QStringLiteral("Busy")},
        // The confirmation wins over whatever else the reply holds: refusing it
        // would offer to send the entry twice.
        {"confirmed beside an empty error list",
            ZTFakeResponse::json(R"({"id": 77, "errors": []})"), errorList, ZTNoError},
        {"confirmed beside an error list", ZTFakeResponse::json(R"({"id": 77, "errors": ["x"]})"),
            errorList, ZTNoError},
        {"confirmed beside a message",
            ZTFakeResponse::json(R"({"SID": 99102, "message": "Time entry saved."})"),
            messageRefuses, ZTNoError},
        {"an error list without the confirmation",
            ZTFakeResponse::json(R"({"errors": ["Project is archived"]})"), errorList,
            QStringLiteral("Nope.")},
        {"a message without the confirmation", ZTFakeResponse::json(R"({"message": "Locked"})"),
            messageRefuses, QStringLiteral("Locked")},
        // An empty error says nothing: with no confirmation defined, the 2xx is taken.
        {"an empty error list", ZTFakeResponse::json(R"({"errors": []})"),
            {.refuses = ZTServiceReply::jsonHas(QStringLiteral("[errors]"))}, ZTNoError},
        {"an empty error text", ZTFakeResponse::json(R"({"error": ""})"), rpcError, ZTNoError},
        {"a false error", ZTFakeResponse::json(R"({"error": false})"), rpcError, ZTNoError},
        {"an empty error object", ZTFakeResponse::json(R"({"error": {}})"), rpcError, ZTNoError},
        // Without a confirmation of its own, any 2xx is taken but a web page.
        {"an empty body where none is defined", ZTFakeResponse::text("", "text/plain", 200),
            rpcError, ZTNoError},
        {"a portal page where none is defined",
            ZTFakeResponse::text("<!DOCTYPE html><title>Wi-Fi</title>", "text/plain", 200),
            rpcError, ZTUnconfirmed(kHost)},
        // Where the reply alone decides, the confirmation under an error status is taken;
        // without it the status refuses as ever.
        {"confirmed under 500 where the reply decides", ZTFakeResponse::json(R"({"id": 4})", 500),
            replyAlone, ZTNoError},
        {"confirmed under 401 where the reply decides", ZTFakeResponse::json(R"({"id": 4})", 401),
            replyAlone, ZTNoError},
        {"confirmed under 500 where the status counts", ZTFakeResponse::json(R"({"id": 4})", 500),
            failStatus, QStringLiteral("Nope.")},
        // The entry made, says the reply; not, says its status: never offered again blindly.
        {"confirmed under 500 where the status is read beside it",
            ZTFakeResponse::json(R"({"id": 4})", 500), statusDoubts, ZTConfirmedWithError(kHost)},
        // A confirmation that names no entry: uncertain under an error status, unless
        // the service's own refusal stands beside it.
        {"an unnamed confirmation under 500 where the reply decides",
            ZTFakeResponse::json(R"({"id": null})", 500),
            ZTServiceReply::jsonEntry(QStringLiteral("[id]")), ZTConfirmedWithError(kHost)},
        {"an unnamed confirmation beside the service's refusal",
            ZTFakeResponse::json(
                R"({"id": null, "errors": ["locked"], "message": "Task is locked"})", 422),
            ZTServiceReply::jsonEntry(
                QStringLiteral("[id]"), ZTServiceReply::jsonHas(QStringLiteral("[errors]"))),
            QStringLiteral("Task is locked")},
        // A gateway's own body, whatever its format, says nothing of the entry.
        {"a gateway's JSON under 504", ZTFakeResponse::json(R"({"message": "timed out"})", 504),
            failStatus, ZTNoAnswerInTime(kHost)},
        {"a gateway's XML under 502", ZTFakeResponse::xml("<Error>Bad gateway</Error>", 502),
            failStatus,
            QStringLiteral("A gateway got no valid answer from the server %1.").arg(kHost)},
        // Nor does the service's own refusal under a gateway's status, which may be the
        // gateway's body in the same words: the entry may be there.
        {"the service's refusal under 502",
            ZTFakeResponse::json(R"({"status": "fail", "message": "Locked"})", 502), failStatus,
            QStringLiteral("A gateway got no valid answer from the server %1.").arg(kHost)},
        {"the service's refusal under a CDN's 524",
            ZTFakeResponse::json(R"({"status": "fail", "message": "Locked"})", 524), failStatus,
            ZTNoAnswerInTime(kHost)},
        {"the service's confirmation under 502 where the reply decides",
            ZTFakeResponse::json(R"({"id": 4})", 502), replyAlone,
            QStringLiteral("A gateway got no valid answer from the server %1.").arg(kHost)},
        {"confirmed under 201 where the status is read beside it",
            ZTFakeResponse::json(R"({"id": 4})", 201), statusDoubts, ZTNoError},
        {"an error status without the confirmation where the status is read beside it",
            ZTFakeResponse::json(R"({"message": "Busy"})", 503), statusDoubts,
            QStringLiteral("Busy")},
        {"a page under 500 where the status is read beside it",
            ZTFakeResponse::text("<html><body>{\"id\": 4}</body></html>", "text/html", 500),
            statusDoubts, QStringLiteral("Nope.")},
        {"an error status without the confirmation where the reply decides",
            ZTFakeResponse::json(R"({"message": "Busy"})", 503), replyAlone,
            QStringLiteral("Busy")},
        {"a wrong password where the reply decides", ZTFakeResponse::json("{}", 401), replyAlone,
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        // A page confirms nothing, whatever the case of its tags or its label.
        {"an upper-case page", ZTFakeResponse::text("<HTML><BODY>Wi-Fi</BODY></HTML>", "text/html"),
            anyDocument, ZTUnconfirmed(kHost)},
        {"an upper-case page labelled XML",
            ZTFakeResponse::text(
                "\xef\xbb\xbf<?xml version=\"1.0\"?>\n<!-- portal -->\n<HTML><BODY/></HTML>",
                "application/xml"),
            anyDocument, ZTUnconfirmed(kHost)},
        {"a page holding the confirmation",
            ZTFakeResponse::text("<html><body><day_entry/></body></html>", "application/xml"),
            dayEntry, ZTUnconfirmed(kHost)},
        {"a page under 500 holding the confirmation",
            ZTFakeResponse::text("<html><body><day_entry/></body></html>", "text/html", 500),
            dayEntry, QStringLiteral("Nope.")},
        {"a document that is no page", ZTFakeResponse::xml("<?xml version=\"1.0\"?><HTMLish/>"),
            anyDocument, ZTNoError},
    };
    // Each round registers its reply for the same path, so the newest one has to replace the one
    // before. The name of the row is added to the output because all rows share one expectation.
    for (const Case &c : cases) {
        server.on(QStringLiteral("POST"), QStringLiteral("/entries"), c.reply);
        // Turns the exception into a value, so taken, refused and uncertain posts can be compared
        // in the same way and a throw does not end the loop.
        EXPECT_EQ(ZTThrownFailureReason([&] {
            ZTServiceReply::send(
                center, QUrl(QLatin1String("https://") + kHost + QLatin1String("/entries")),
                [](ZTURLRequest &request) { request.setHTTPMethod(QStringLiteral("POST")); }, error,
                said, c.acceptance);
        }),
            c.outcome)
            << c.what;
    }
}

// The check for a page has to skip a byte order mark, blank space, comments, processing
// instructions and a document type before it reaches the root element, whatever their length.
TEST(ZTServiceReply, AWebPageIsFoundPastAnyPrefaceAtTheCostOfOnePass)
{
    // Builds the response directly, without a server, and labels each body as XML. The answer must
    // therefore come from the body and not from the content type.
    const auto page = [](const QByteArray &body) {
        return ZTServiceReply::isWebPage(
            ZTHTTPResponse(200, QUrl(QStringLiteral("https://replies.example/")),
                {{QStringLiteral("Content-Type"), QStringLiteral("application/xml")}}, body));
    };
    const QByteArray signIn = "<html><body>Sign in</body></html>";
    struct Case {
        const char *what;
        QByteArray body;
        bool isPage;
    };
    // The rows rule out shortcuts. Long prefaces defeat a look at the first kilobyte alone, and
    // the entity "x>y" defeats a search for the next > as the end of the document type. The name
    // html-ish shows that the whole element name counts, not its beginning. In the comment that
    // never ends, the html tag is still part of the comment, so there is no root to find.
    const Case cases[] = {
        {"a page behind a comment of 1.5 KB", "<!-- " + QByteArray(1536, 'x') + " -->" + signIn,
            true},
        {"a page behind 1,100 blank lines", QByteArray(1100, '\n') + signIn, true},
        {"a page behind a long processing instruction",
            "<?xml-stylesheet href=\"" + QByteArray(4000, 'a') + "\"?>\r\n\t" + signIn, true},
        {"a page behind a document type with an internal subset",
            "<?xml version=\"1.0\"?><!DOCTYPE page [<!ENTITY a \"x>y\">]>" + signIn, true},
        {"a page behind many small comments", QByteArray("<!---->").repeated(5000) + signIn, true},
        {"an upper-case document type of a page", "\xef\xbb\xbf<!DOCTYPE HTML>\n<HTML/>", true},
        {"a document behind a long comment", "<!-- " + QByteArray(1536, 'x') + " --><html-ish/>",
            false},
        {"a document with its own document type",
            "<!DOCTYPE time_entry SYSTEM \"x.dtd\"><time_entry><id>1</id></time_entry>", false},
        {"a comment that never ends", "<!-- " + QByteArray(1536, 'x') + signIn, false},
        {"nothing but blank lines", QByteArray(2000, '\n'), false},
        {"JSON", R"({"html": "<html>"})", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(page(c.body), c.isPage) << c.what;

    // Eight megabytes of preface are one pass, not one per comment.
    const QByteArray huge = QByteArray("<!-- x -->\n").repeated(800'000) + signIn;
    // The preface is 800,000 times 11 bytes, about 8.8 MB. A scan that went back to the top for
    // each comment would read some 4.4 MB on average 800,000 times, so such a change would show as
    // a test that hardly ends.
    EXPECT_TRUE(page(huge));
    // The same preface with the page cut off and another root in its place. The answer still hangs
    // on the root, however far behind it stands.
    EXPECT_FALSE(page(huge.chopped(signIn.size()) + "<entry/>"));
}

namespace {

// A service that posts in two requests, the entry and then its note, and whose
// center gives up on a silent server after a second.
class ZTTwoStepIntegration : public ZTSyncTestIntegration {
public:
    // Hands out the same center that postTime() uses, so the short limit holds for whoever asks
    // the integration for its center.
    std::shared_ptr<ZTDownloadCenter> downloadCenter() override { return m_center; }

    // Sends a look-up, the entry and the note, in that order. Each call throws when its reply is
    // not accepted, which ends the post there, so a failed look-up means that no entry was sent.
    void postTime(ZTIntegrationProject &project) override
    {
        const QString base = QLatin1String("https://") + host + QLatin1String("/time_entries");
        // Sends one JSON body by POST and returns the response if it was accepted. No rule of its
        // own is passed, so a 2xx with the body {} is enough.
        const auto post = [&](const QString &url, const QVariantMap &body) {
            return ZTServiceReply::send(
                *m_center, QUrl(url),
                [&](ZTURLRequest &request) {
                    request.setHTTPMethod(QStringLiteral("POST"));
                    request.setJSONBody(body);
                },
                ZTIntegrationGenericTimePostingError());
        };
        // A look-up before the entry: a read, not a post.
        ZTServiceReply::jsonDictionary(*m_center,
            QUrl(QLatin1String("https://") + host + QLatin1String("/me")), {},
            ZTIntegrationNoConnectionError());
        // Runs the callback only if the step "entry" has not yet been accepted for this post;
        // otherwise the stored result comes back and nothing is sent. The reply {"id": "e7"} is
        // kept as "e7". That text is needed again on a retry, when there is no new reply to read
        // it from.
        const QString entry = project.postingSteps().perform(QStringLiteral("entry"), [&] {
            const auto reply = ZTDownloadCenter::parseJSON(post(base,
                {{QStringLiteral("seconds"),
                    QVariant::fromValue(project.time())}}).body());
            return reply
                ? ZTDictionary::stringForKeyPath(*reply, QStringLiteral("[id]")).value_or(QString())
                : QString();
        });
        // The address contains the id, as in /time_entries/e7/note, so the entry must come first.
        // The note is not wrapped in a step: it is the last request, and a retry is meant to send
        // it again.
        post(base + QLatin1Char('/') + entry + QLatin1String("/note"),
            {{QStringLiteral("note"), project.lastEntryTitle()}});
    }

private:
    // The center has no owner, and its stall limit of one second keeps the tests with a silent
    // server short.
    std::shared_ptr<ZTDownloadCenter> m_center =
        std::make_shared<ZTDownloadCenter>(std::weak_ptr<ZTDownloadCenterOwner>(),
            ZTDownloadSession {.stallTimeout = std::chrono::seconds(1)});
};

// Moves the project of the base fixture to an account that posts in two requests, so a test can
// let the first succeed and the second fail.
class ZTServiceReplySteps : public ZTServiceReplyPosting {
protected:
    void SetUp() override
    {
        ZTServiceReplyPosting::SetUp();
        // The look-up runs before each entry, so it is answered by default. A test that wants it
        // to fail registers another reply for the same path.
        server.on(QStringLiteral("GET"), QStringLiteral("/me"), ZTFakeResponse::json("{}"));
        account = ZTIntegration::create<ZTTwoStepIntegration>();
        ZTIntegrationCenter::shared().addIntegration(account);
        // Without this the project would still post through the integration it was made with, and
        // no note would be sent.
        project->setIntegration(account);
    }
    // Like posts(), but for a given path, so entries and notes can be counted apart.
    qsizetype requests(const QString &path) const
    {
        return server.requests(QStringLiteral("POST"), path).size();
    }

    std::shared_ptr<ZTTwoStepIntegration> account;
};

} // namespace

// The entry is accepted, the first note gets a 503 and the retry a 200. That makes one entry and
// two notes within a single call of postTime().
TEST_F(ZTServiceReplySteps, TryingAgainSendsOnlyTheRequestsNotYetAccepted)
{
    server.on(QStringLiteral("POST"), QStringLiteral("/time_entries"),
        ZTFakeResponse::json(R"({"id": "e7"})", 201));
    int notes = 0;
    server.on(QStringLiteral("POST"), QStringLiteral("/time_entries/e7/note"),
        [&](const ZTFakeRequest &) {
            return ++notes == 1 ? ZTFakeResponse::json("{}", 503) : ZTFakeResponse::json("{}");
        });
    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueButton(1); // "Try Again"

    project->postTime();

    EXPECT_EQ(requests(QStringLiteral("/time_entries")), 1) << "the entry was sent twice";
    EXPECT_EQ(requests(QStringLiteral("/time_entries/e7/note")), 2);
    EXPECT_EQ(notifications->messages(), QStringList {QStringLiteral("Posted successfully")});

    // A new post of the same project starts afresh; less time than was taken goes
    // out only with the user's word.
    project->setTime(60);
    alerts.enqueueButton(1); // "Post 00:01:00 More"
    project->postTime();
    // The second entry shows that the accepted steps are dropped once a post is complete. Had
    // "entry" been kept, its stored "e7" would have been used and the count would still be 1.
    EXPECT_EQ(requests(QStringLiteral("/time_entries")), 2);
}

// Later, the same time: the entry the service took is not made again, also after
// a restart (the accepted steps are stored with the node).
TEST_F(ZTServiceReplySteps, ALaterPostOfTheSameTimeResumesAfterTheAcceptedSteps)
{
    // Both rounds share one fixture and one server, the second with the project rebuilt in
    // between. The request counts keep growing, so each round compares with the numbers it started
    // from.
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "after a restart" : "in the same run");
        const qsizetype entriesBefore = requests(QStringLiteral("/time_entries"));
        const qsizetype notesBefore = requests(QStringLiteral("/time_entries/e7/note"));
        // Each round uses a time of its own, 1200 and then 2400 seconds, which keeps it apart from
        // the post that the round before completed. Clearing the last post keeps the question
        // about a repeated post from coming up.
        project->setTime(restart ? 2400 : 1200);
        project->setLastPost(std::nullopt);
        server.on(QStringLiteral("POST"), QStringLiteral("/time_entries"),
            ZTFakeResponse::json(R"({"id": "e7"})", 201));
        int notes = 0;
        // Registered anew in each round because the handler refers to the counter of that round,
        // which is gone when the round ends.
        server.on(QStringLiteral("POST"), QStringLiteral("/time_entries/e7/note"),
            [&](const ZTFakeRequest &) {
                return ++notes == 1 ? ZTFakeResponse::json(R"({"message": "Busy"})", 503)
                                    : ZTFakeResponse::json("{}");
            });
        ZTScriptedAlertAnswerer alerts;
        alerts.enqueueButton(0); // "OK": not now
        project->postTime();
        // One note has gone out and was refused. The rest of the round makes sense only from this
        // state, hence the assertion that stops the test.
        ASSERT_EQ(requests(QStringLiteral("/time_entries/e7/note")), notesBefore + 1);
        // The 503 is a clear refusal, so no last post is recorded although the entry was accepted.
        // What remains to be done is kept in the steps instead.
        EXPECT_FALSE(project->lastPost()) << "a refused post is no post that may have arrived";

        auto later = project;
        if (restart) {
            // The accepted entry and its id have to come through the dictionary, or the rebuilt
            // project would send the entry a second time.
            later = ZTIntegrationProject::projectWithDictionary(
                project->dictionaryRepresentation(), account);
            account->setAvailableProjects({later});
        }
        // Resumes at the note. Over the whole test the entries go from 0 to 1 and then to 2, and
        // the notes from 0 to 2 and then to 4.
        later->postTime();
        EXPECT_EQ(requests(QStringLiteral("/time_entries")), entriesBefore + 1)
            << "the entry was sent twice";
        EXPECT_EQ(requests(QStringLiteral("/time_entries/e7/note")), notesBefore + 2);
        EXPECT_EQ(notifications->messages().last(), QStringLiteral("Posted successfully"));
    }
}

// The alert must separate a post that may have arrived, where the user should look at the service
// first, from one that surely did not. The deciding point is whether the entry was sent, not which
// error came up: the first two rows both time out and yet get different texts.
TEST_F(ZTServiceReplySteps, AFailureAlertSaysWhetherThePostMayHaveArrived)
{
    // The set-up runs just before the post of its row, and the advice is compared as the beginning
    // of the informative text, which may go on after it.
    struct Case {
        const char *what;
        std::function<void()> setUp;
        QString message;
        QString advice;
    };
    const QString checkThere = account->name()
        + QStringLiteral(" may have received the time all the same. Check it there before you "
                         "post it again, so the time is not entered twice.");
    // The order of the rows matters, since each set-up leaves its replies in place. The first
    // relies on the look-up answered by the fixture, the second then silences it, and the third
    // redirects the host itself, after which the replies registered before no longer play a part.
    const Case cases[] = {
        {"sent, then no answer",
            [&] {
                server.on(QStringLiteral("POST"), QStringLiteral("/time_entries"),
                    ZTFakeResponse::silence());
            },
            QStringLiteral("Vek cannot tell whether the time for 'Site' was posted. The server %1 "
                           "did not answer in time.")
                .arg(ZTSyncTestIntegration::host),
            checkThere},
        // Nothing of the entry went out: trying again is safe.
        {"a look-up before the entry unanswered",
            [&] {
                server.on(QStringLiteral("POST"), QStringLiteral("/time_entries"),
                    ZTFakeResponse::json(R"({"id": "e7"})", 201));
                server.on(QStringLiteral("GET"), QStringLiteral("/me"), ZTFakeResponse::silence());
            },
            QStringLiteral("Could not post time for 'Site'. The server %1 did not answer in time.")
                .arg(ZTSyncTestIntegration::host),
            QStringLiteral("Check login information, internet connection and ") + account->name()
                + QStringLiteral("'s availability.")},
        {"never connected",
            [&] {
                ZTDownloadCenterTesting::setRoute(
                    ZTSyncTestIntegration::host, 443, ZTClosedLoopbackPort());
            },
            QStringLiteral("Could not post time for 'Site'. The server %1 could not be reached. "
                           "Check the address and your internet connection.")
                .arg(ZTSyncTestIntegration::host),
            QStringLiteral("Check login information, internet connection and ") + account->name()
                + QStringLiteral("'s availability.")},
    };
    for (const Case &c : cases) {
        c.setUp();
        // The first row leaves a record of a post that may have arrived. Without clearing it, the
        // next row would be met by the question about posting again instead of the failure alert.
        project->setLastPost(std::nullopt);
        // A new answerer for each row starts with an empty list, so exactly one alert is expected
        // every time.
        ZTScriptedAlertAnswerer alerts;
        alerts.enqueueButton(0); // "OK"
        project->postTime();
        ASSERT_EQ(alerts.shownAlerts().size(), 1) << c.what;
        EXPECT_EQ(alerts.shownAlerts().at(0).messageText, c.message) << c.what;
        EXPECT_TRUE(alerts.shownAlerts().at(0).informativeText.startsWith(c.advice))
            << c.what << ": " << alerts.shownAlerts().at(0).informativeText.toStdString();
        // Only a post that may have arrived is remembered as one.
        EXPECT_EQ(
            project->lastPost().has_value(), c.message.startsWith(QLatin1String("Vek cannot")))
            << c.what;
    }
}

} // namespace ZTServiceReplyTestFile
} // namespace
