/*
 * Runs a whole post against a fake server whose first matching sign-in or look-up is cut off. The
 * account is synchronized and its session data cleared, so that the post has to ask again; then
 * the look-up's handler is replaced by one that fails once. A single postTime call covers the
 * failure, the scripted "Try Again" and the second attempt. Request counts taken before and after
 * the post then show two look-ups and one entry.
 */
#include "ZTPostingFakes.h"

#include "core/ZTPreferenceKeys.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"

#include "support/ZTServiceFakes.h"

#include <algorithm>

namespace {
namespace ZTLookUpsBeforeAPostTestFile {

namespace {

// A request a service sends before the one that carries the entry: a sign-in, or a
// look-up of the user or of a list to choose from.
struct LookUp {
    // Serves as the test parameter too, so it must be a name that ZTPostingFakes::find knows.
    QString service;
    QString method;
    QString path;
    // Which of the requests to the path it is, where one path takes every command.
    std::function<bool(const ZTFakeRequest &request)> picks = {};
};

// FogBugz needs a filter because its commands share /api.asp: only a request with cmd=logon counts
// as the look-up there. The other rows are told apart by method and path alone.
const QList<LookUp> kLookUps {
    {QStringLiteral("FogBugz"), QStringLiteral("GET"), QStringLiteral("/api.asp"),
        [](const ZTFakeRequest &request) {
            return request.queryValue(QStringLiteral("cmd")) == QStringLiteral("logon");
        }},
    {QStringLiteral("Intervals"), QStringLiteral("GET"), QStringLiteral("/me/")},
    {QStringLiteral("Redmine"), QStringLiteral("GET"),
        QStringLiteral("/redmine//enumerations/time_entry_activities.xml")},
    {QStringLiteral("Unfuddle"), QStringLiteral("GET"), QStringLiteral("/api/v1/account")},
    {QStringLiteral("WorkflowMax"), QStringLiteral("GET"), QStringLiteral("/staff.api/list")},
    {QStringLiteral("YouTrack"), QStringLiteral("POST"),
        QStringLiteral("/youtrack/rest/user/login")},
};

// One name per row becomes one test. The test picks the first row with its name, so a second row
// for the same service would not be reached, and GoogleTest rejects repeated test names.
QStringList services()
{
    QStringList names;
    for (const LookUp &lookUp : kLookUps)
        names.append(lookUp.service);
    return names;
}

// In seconds: 5400 is an hour and a half.
constexpr quint64 kTime = 5400;

class ZTLookUpsBeforeAPostTest : public ZTPostingFixture { };

} // namespace

// A sign-in or look-up before the entry that goes unanswered made nothing at the
// service: the post fails with "Try Again", records no post, keeps the time, and
// the next try sends the entry once.
TEST_P(ZTLookUpsBeforeAPostTest, AnUnansweredLookUpLeavesThePostToTryAgain)
{
    const auto lookUp = std::find_if(kLookUps.cbegin(), kLookUps.cend(),
        [](const LookUp &candidate) { return candidate.service == GetParam(); });
    const auto fake = ZTPostingFakes::find(GetParam());
    const auto served = fake ? ZTServiceFakes::find(fake->service) : std::nullopt;
    // Stops here if a name is missing from any of the three tables, since all three results are
    // dereferenced below.
    ASSERT_TRUE(lookUp != kLookUps.cend() && fake && served) << GetParam().toStdString();
    // The check for zero time after the successful try relies on this preference.
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::ResetTimerUponPosting());
    for (const QString &host : served->hosts())
        server.route(host);
    served->install(server);

    const ZTIntegrationPtr account = fake->account(*this);
    ASSERT_TRUE(account);
    ZTIntegrationCenter::shared().addIntegration(account);
    synchronize(account);
    const auto node = ZTServiceTestCase::node(*account, fake->path);
    ASSERT_TRUE(node);
    // What the sync signed in for or looked up is asked for again.
    account->clearSessionData();
    node->setTime(kTime);

    // Counts the requests received so far, not just those of the post. Without a filter each
    // request to the path counts.
    const auto count = [&](const QString &method, const QString &path,
                           const std::function<bool(const ZTFakeRequest &)> &picks) {
        const QList<ZTFakeRequest> requests = server.requests(method, path);
        return std::count_if(requests.cbegin(), requests.cend(),
            [&](const ZTFakeRequest &request) { return !picks || picks(request); });
    };
    const auto original = server.handler(lookUp->method, lookUp->path);
    ASSERT_TRUE(original);
    // The synchronization may already have sent such requests, so only the growth from here on is
    // compared.
    const qsizetype lookUpsBefore = count(lookUp->method, lookUp->path, lookUp->picks);
    const qsizetype entriesBefore = count(fake->method, fake->requestPath, fake->carriesEntry);
    bool cutOff = false;
    server.on(lookUp->method, lookUp->path, [&](const ZTFakeRequest &request) {
        // Requests the filter turns down do not use up the failure. For FogBugz, another command
        // passes through, the first logon is cut off, and the second logon gets the service's own
        // answer.
        if ((lookUp->picks && !lookUp->picks(request)) || cutOff)
            return original(request);
        cutOff = true;
        return ZTFakeResponse::cutOff();
    });

    // Answers are queued in the order the alerts are expected: the entry's text, the failure, then
    // the service's own questions, which follow a look-up that worked. The text is queued once
    // because the retry must not ask for it again.
    alerts.enqueueText(QStringLiteral("Release notes"));
    // Both start without a value, so if the failure alert never appears the comparisons below fail
    // instead of passing on a default.
    std::optional<quint64> timeWhenFailed;
    std::optional<bool> recordedWhenFailed;
    ZTScriptedAlertAnswer tryAgain;
    tryAgain.button = 1; // "Try Again"
    // The state has to be read while the alert is up: once postTime returns, the retry has already
    // reset the time and recorded a post.
    tryAgain.inspect = [&](ZTAlert &) {
        timeWhenFailed = node->time();
        recordedWhenFailed = node->lastPost().has_value();
    };
    alerts.enqueue(tryAgain);
    if (fake->answerQuestions)
        fake->answerQuestions(alerts);

    node->postTime();

    EXPECT_EQ(alerts.pendingAnswers(), 0);
    const QList<ZTShownAlert> shown = alerts.shownAlerts();
    const auto failure = std::find_if(shown.cbegin(), shown.cend(), [](const ZTShownAlert &alert) {
        return alert.messageText.startsWith(QLatin1String("Could not post time"));
    });
    ASSERT_NE(failure, shown.cend());
    EXPECT_EQ(failure->buttonTitles.last(), QStringLiteral("Try Again"));
    EXPECT_EQ(timeWhenFailed, kTime);
    EXPECT_EQ(recordedWhenFailed, false) << "a post that never went out was recorded";
    // One look-up that was cut off and one made by the retry.
    EXPECT_EQ(count(lookUp->method, lookUp->path, lookUp->picks) - lookUpsBefore, 2);
    EXPECT_EQ(count(fake->method, fake->requestPath, fake->carriesEntry) - entriesBefore, 1)
        << "the entry went out more than once, or never";
    EXPECT_TRUE(notifications->messages().contains(QStringLiteral("Posted successfully")));
    EXPECT_EQ(node->time(), 0u);
    // The replacement handler refers to locals of this test, so the service's own handler is put
    // back before they go out of scope.
    server.on(lookUp->method, lookUp->path, original);
    ZTIntegrationCenter::shared().removeIntegration(account);
}

// The names are used unchanged as test names, so a new row's service may contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Services, ZTLookUpsBeforeAPostTest, ::testing::ValuesIn(services()),
    [](const ::testing::TestParamInfo<QString> &info) { return info.param.toStdString(); });

} // namespace ZTLookUpsBeforeAPostTestFile
} // namespace
