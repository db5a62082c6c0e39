/*
 * Checks that a post survives the loss of a request it makes before its entry, with one test for
 * each row of a table of such requests. The test sets up the row's service through the posting
 * fixture, wraps the fake's handler so that the first matching request is cut off, and queues the
 * answers to the alerts before it starts the post. What holds at the moment of the refusal is
 * recorded while the alert is up, since the retry changes it, and is compared after the post has
 * returned.
 */
#include "ZTPostingFakes.h"

#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"

#include <algorithm>

namespace {
namespace ZTRequestsBeforeTheEntryTestFile {

namespace {

// A request a service's post sends before the one that carries the entry: a sign-in,
// a token, or a look-up (the user, the activities, the invoice to add a line to).
struct EarlierRequest {
    // Serves as the test's parameter and as the suffix of its name, so it has to be unique and
    // made of letters, digits and underscores only, as GoogleTest demands.
    QString name;
    // The registered posting fake, whose served fake answers the request.
    QString service;
    // Method and path have to be ones the served fake has a handler for, or the test stops before
    // it posts.
    QString method;
    QString path;
    // Which of the requests to that path it is, where one path takes them all.
    ZTRequestFilter which = {};
};

// Tells apart the calls of a service that takes them at one path, such as the get_token and login
// actions of TSheets at /api.php.
ZTRequestFilter queryValue(const QString &name, const QString &value)
{
    return
        [name, value](const ZTFakeRequest &request) { return request.queryValue(name) == value; };
}

// The same for a service that names the call in its JSON body. A body without a "method" member
// compares as an empty string and does not match.
ZTRequestFilter rpcMethod(const QString &method)
{
    return [method](const ZTFakeRequest &request) {
        return request.json().toMap().value(QStringLiteral("method")).toString() == method;
    };
}

// The table lives as long as the program, so references to its rows stay valid. A service with two
// requests before its entry has a row for each, as TeamLab has for its sign-in and its person.
const QList<EarlierRequest> &earlierRequests()
{
    static const QList<EarlierRequest> requests {
        {QStringLiteral("ActiveCollabUser"), QStringLiteral("ActiveCollab"), QStringLiteral("GET"),
            QStringLiteral("/api.php"),
            queryValue(QStringLiteral("path_info"), QStringLiteral("/info"))},
        {QStringLiteral("ActiveCollabV2User"), QStringLiteral("ActiveCollab v2"),
            QStringLiteral("GET"), QStringLiteral("/api.php"),
            queryValue(QStringLiteral("path_info"), QStringLiteral("/info"))},
        {QStringLiteral("ActiveCollab5SignIn"), QStringLiteral("ActiveCollab 5"),
            QStringLiteral("POST"), QStringLiteral("/api/v1/external/login")},
        {QStringLiteral("ApolloUser"), QStringLiteral("Apollo"), QStringLiteral("GET"),
            QStringLiteral("/v1/me")},
        {QStringLiteral("AtTaskSignIn"), QStringLiteral("AtTask"), QStringLiteral("POST"),
            QStringLiteral("/attask/api/login")},
        {QStringLiteral("BigTimeSignIn"), QStringLiteral("BigTime"), QStringLiteral("POST"),
            QStringLiteral("/BigtimeData/api/v2/session")},
        {QStringLiteral("BlinksaleInvoice"), QStringLiteral("Blinksale"), QStringLiteral("GET"),
            QStringLiteral("/invoices/3/")},
        {QStringLiteral("CeloxisLogin"), QStringLiteral("Celoxis"), QStringLiteral("GET"),
            QStringLiteral("/api.do"),
            queryValue(QStringLiteral("function"), QStringLiteral("login"))},
        {QStringLiteral("DingSignIn"), QStringLiteral("Ding"), QStringLiteral("POST"),
            QStringLiteral("/v1/auth")},
        {QStringLiteral("FogBugzLogOn"), QStringLiteral("FogBugz"), QStringLiteral("GET"),
            QStringLiteral("/api.asp"), queryValue(QStringLiteral("cmd"), QStringLiteral("logon"))},
        {QStringLiteral("FreeAgentUser"), QStringLiteral("FreeAgent"), QStringLiteral("GET"),
            QStringLiteral("/v2/users/me")},
        {QStringLiteral("IntervalsUser"), QStringLiteral("Intervals"), QStringLiteral("GET"),
            QStringLiteral("/me/")},
        {QStringLiteral("KimaiSignIn"), QStringLiteral("Kimai"), QStringLiteral("POST"),
            QStringLiteral("/tracker/core/json.php"), rpcMethod(QStringLiteral("authenticate"))},
        {QStringLiteral("LiquidPlannerActivities"), QStringLiteral("LiquidPlanner"),
            QStringLiteral("GET"), QStringLiteral("/api/workspaces/10/activities")},
        {QStringLiteral("PaymoV2SignIn"), QStringLiteral("Paymo v2"), QStringLiteral("GET"),
            QStringLiteral("/service/paymo.auth.login")},
        {QStringLiteral("RedmineActivities"), QStringLiteral("Redmine"), QStringLiteral("GET"),
            QStringLiteral("/redmine//enumerations/time_entry_activities.xml")},
        {QStringLiteral("TeamLabSignIn"), QStringLiteral("TeamLab"), QStringLiteral("POST"),
            QStringLiteral("/api/1.0/authentication.json")},
        {QStringLiteral("TeamLabPerson"), QStringLiteral("TeamLab"), QStringLiteral("GET"),
            QStringLiteral("/api/1.0/people/@self.json")},
        {QStringLiteral("TeamworkPMPerson"), QStringLiteral("TeamworkPM"), QStringLiteral("GET"),
            QStringLiteral("/authenticate.xml")},
        {QStringLiteral("TSheetsToken"), QStringLiteral("TSheets"), QStringLiteral("GET"),
            QStringLiteral("/api.php"),
            queryValue(QStringLiteral("action"), QStringLiteral("get_token"))},
        {QStringLiteral("TSheetsLogin"), QStringLiteral("TSheets"), QStringLiteral("GET"),
            QStringLiteral("/api.php"),
            queryValue(QStringLiteral("action"), QStringLiteral("login"))},
        {QStringLiteral("UnfuddleAccount"), QStringLiteral("Unfuddle"), QStringLiteral("GET"),
            QStringLiteral("/api/v1/account")},
        {QStringLiteral("WorkflowMaxStaff"), QStringLiteral("WorkflowMax"), QStringLiteral("GET"),
            QStringLiteral("/staff.api/list")},
        {QStringLiteral("YouTrackLogin"), QStringLiteral("YouTrack"), QStringLiteral("POST"),
            QStringLiteral("/youtrack/rest/user/login")},
        {QStringLiteral("ZipBooksSignIn"), QStringLiteral("ZipBooks"), QStringLiteral("POST"),
            QStringLiteral("/v1/auth/login")},
        {QStringLiteral("ZohoInvoice"), QStringLiteral("Zoho"), QStringLiteral("GET"),
            QStringLiteral("/api/v3/invoices/1234/")},
        {QStringLiteral("ZohoProjectsUser"), QStringLiteral("Zoho projects"), QStringLiteral("GET"),
            QStringLiteral("/api/v3/users/me/")},
    };
    return requests;
}

QStringList names()
{
    QStringList names;
    for (const EarlierRequest &request : earlierRequests())
        names.append(request.name);
    return names;
}

// An hour and a half in seconds. It must not be 0, or the reset after the successful post would
// not show.
constexpr quint64 kTime = 5400;

class ZTRequestsBeforeTheEntryTest : public ZTPostingFixture {
protected:
    // The name has to be in the table, because the result of the search is dereferenced unchecked.
    // The suite's parameters are taken from the same table, so they meet this.
    static const EarlierRequest &earlierRequest(const QString &name)
    {
        const auto &requests = earlierRequests();
        return *std::find_if(requests.cbegin(), requests.cend(),
            [&](const EarlierRequest &request) { return request.name == name; });
    }
};

} // namespace

// A request before the entry that is cut off made nothing at the service: the post
// says "Could not post time" with "Try Again", records nothing as maybe posted and
// keeps the time; the try again sends the one entry, and the time goes with it.
TEST_P(ZTRequestsBeforeTheEntryTest, ACutOffRequestIsRefusedAndTriedAgainForOneEntry)
{
    const EarlierRequest &earlier = earlierRequest(GetParam());
    const auto posting = setUpPosting(earlier.service);
    ASSERT_TRUE(posting);
    const ZTPostingFake &fake = posting->fake;
    const ZTIntegrationPtr account = posting->account;
    const ZTIntegrationProjectPtr node = posting->node;
    // What the synchronization signed in for or looked up is asked for again.
    account->clearSessionData();
    // Taken before the handler is replaced, because the replacement passes on to it every request
    // it does not cut off.
    const auto original = server.handler(earlier.method, earlier.path);
    ASSERT_TRUE(original) << "the fake does not answer " << earlier.method.toStdString() << ' '
                          << earlier.path.toStdString();
    int asked = 0;
    server.on(earlier.method, earlier.path, [&](const ZTFakeRequest &request) {
        // Another call at the same path gets its usual answer and is not counted, so the cut hits
        // only the request the row describes.
        if (earlier.which && !earlier.which(request))
            return original(request);
        // The first matching request is broken off and the later ones are answered, which lets the
        // retry get through.
        return ++asked == 1 ? ZTFakeResponse::cutOff() : original(request);
    });
    const auto entries = [&] {
        return countRequests(fake.method, fake.requestPath, fake.carriesEntry);
    };
    // The requests are counted as a difference, so that matching ones from the set-up do not count
    // as entries of this post.
    const qsizetype entriesBefore = entries();

    // Cleared so that a last post seen in the failure alert can only come from this attempt.
    node->setLastPost(std::nullopt);
    node->setTime(kTime);
    // The answers are queued in the order the alerts come: the title first, then the failure
    // alert, then the questions of the retry.
    alerts.enqueueText(QStringLiteral("Release notes"));
    // These stay empty if the failure alert is never answered, and an empty optional equals none
    // of the expected values, so the checks below fail then too.
    std::optional<qsizetype> entriesWhenRefused;
    std::optional<bool> recordedWhenRefused;
    std::optional<quint64> timeWhenRefused;
    ZTScriptedAlertAnswer tryAgain;
    tryAgain.button = 1; // "Try Again"
    // Runs while the alert is up. After the retry there is one entry and the time is 0, so these
    // values could not be read later.
    tryAgain.inspect = [&](ZTAlert &) {
        entriesWhenRefused = entries() - entriesBefore;
        recordedWhenRefused = node->lastPost().has_value();
        timeWhenRefused = node->time();
    };
    alerts.enqueue(tryAgain);
    // What the post asks after its title (an activity) comes after what it looks up, so
    // only the try again asks it.
    if (fake.answerQuestions)
        fake.answerQuestions(alerts);
    // Marks where this post's alerts and notices begin, so that earlier ones are left out of the
    // checks.
    const qsizetype shown = alerts.shownAlerts().size();
    const qsizetype notices = notifications->messages().size();

    node->postTime();

    // Every queued answer was used, and the title was queued only once, so the retry has to keep
    // the title already given.
    EXPECT_EQ(alerts.pendingAnswers(), 0);
    const QList<ZTShownAlert> alertsShown = alerts.shownAlerts().mid(shown);
    // The title asks with a text field and a chooser (an activity) with a pop-up.
    const auto failure =
        std::find_if(alertsShown.cbegin(), alertsShown.cend(), [](const ZTShownAlert &alert) {
            return !alert.hasTextField && alert.popUpTitles.isEmpty();
        });
    ASSERT_NE(failure, alertsShown.cend());
    EXPECT_TRUE(failure->messageText.startsWith(QLatin1String("Could not post time")))
        << failure->messageText.toStdString();
    EXPECT_EQ(failure->buttonTitles.last(), QStringLiteral("Try Again"));
    // Compared as an optional: 0 means that the alert was seen and no entry had been sent by then.
    EXPECT_EQ(entriesWhenRefused, 0) << "the entry went out after the earlier request failed";
    EXPECT_EQ(recordedWhenRefused, false) << "recorded as maybe posted";
    EXPECT_EQ(timeWhenRefused, kTime);
    // The try again asked once more and sent the one entry.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(entries() - entriesBefore, 1) << "the entry went out more than once, or never";
    // The whole list is compared, so a further notice, for example one about the failed attempt,
    // would fail here.
    EXPECT_EQ(notifications->messages().mid(notices),
        QStringList {QStringLiteral("Posted successfully")});
    // The time is reset because the set-up turned on the preference to reset the timer after
    // posting.
    EXPECT_EQ(node->time(), 0u);
    // The replacement handler refers to local variables of this test, so the fake gets its own
    // handler back before they go out of scope.
    server.on(earlier.method, earlier.path, original);
    // The center is shared by the whole program, so the account is taken out of it before the next
    // test.
    ZTIntegrationCenter::shared().removeIntegration(account);
}

INSTANTIATE_TEST_SUITE_P(Services, ZTRequestsBeforeTheEntryTest, ::testing::ValuesIn(names()),
    [](const ::testing::TestParamInfo<QString> &info) { return info.param.toStdString(); });

} // namespace ZTRequestsBeforeTheEntryTestFile
} // namespace
