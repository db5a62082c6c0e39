/*
 * Runs one test body over a table of sign-in and token requests, one run per row. Each run wraps
 * the fake server's handler for the row's request so that the first matching call is cut off, then
 * posts time with the alert answers queued beforehand. The state at the refusal is captured from
 * inside the failure alert, before the retry changes it; the rest is checked once postTime()
 * returns. A row's name is both the test parameter and the key that finds the row again.
 */
#include "ZTPostingFakes.h"

#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"

namespace {
namespace ZTSignInBeforeThePostTestFile {

namespace {

// A request a service sends before the entry of a post (a sign-in, a token).
struct EarlierRequest {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits or
    // underscores, as GoogleTest requires.
    QString name;
    QString service;
    QString method;
    QString path;
    // Which of the calls to that path it is, where one path takes them all.
    ZTRequestFilter which = {};
};

ZTRequestFilter queryAction(const QString &action)
{
    // Captures the action by value, since the filter stays in the static table long after the
    // argument is gone.
    return [action](const ZTFakeRequest &request) {
        return request.queryValue(QStringLiteral("action")) == action;
    };
}

ZTRequestFilter rpcMethod(const QString &method)
{
    return [method](const ZTFakeRequest &request) {
        return request.json().toMap().value(QStringLiteral("method")).toString() == method;
    };
}

const QList<EarlierRequest> &earlierRequests()
{
    // Built on first use, so names() can read it while the suite is being registered, and kept for
    // the whole run, so references to its rows stay valid.
    static const QList<EarlierRequest> requests {
        {QStringLiteral("BigTime"), QStringLiteral("BigTime"), QStringLiteral("POST"),
            QStringLiteral("/BigtimeData/api/v2/session")},
        {QStringLiteral("PaymoV2"), QStringLiteral("Paymo v2"), QStringLiteral("GET"),
            QStringLiteral("/service/paymo.auth.login")},
        {QStringLiteral("TSheetsToken"), QStringLiteral("TSheets"), QStringLiteral("GET"),
            QStringLiteral("/api.php"), queryAction(QStringLiteral("get_token"))},
        {QStringLiteral("TSheetsLogin"), QStringLiteral("TSheets"), QStringLiteral("GET"),
            QStringLiteral("/api.php"), queryAction(QStringLiteral("login"))},
        {QStringLiteral("Kimai"), QStringLiteral("Kimai"), QStringLiteral("POST"),
            QStringLiteral("/tracker/core/json.php"), rpcMethod(QStringLiteral("authenticate"))},
    };
    return requests;
}

constexpr quint64 kTime = 5400;

// A sign-in cut off before the entry went out made nothing at the service: the post
// is refused with "Try Again", never left "may have been posted", and the second
// try sends the one entry.
class ZTSignInBeforeThePostTest : public ZTPostingFixture {
protected:
    // The name must be in the table, as the result of the search is dereferenced unchecked; the
    // parameters come from names(), which reads the same table.
    static const EarlierRequest &earlierRequest(const QString &name)
    {
        const auto &requests = earlierRequests();
        return *std::find_if(requests.cbegin(), requests.cend(),
            [&](const EarlierRequest &request) { return request.name == name; });
    }
};

QStringList names()
{
    QStringList names;
    for (const EarlierRequest &request : earlierRequests())
        names.append(request.name);
    return names;
}

} // namespace

TEST_P(ZTSignInBeforeThePostTest, ACutOffSignInIsRefusedAndTriedAgainWithoutAnEntry)
{
    const EarlierRequest &earlier = earlierRequest(GetParam());
    const auto posting = setUpPosting(earlier.service);
    ASSERT_TRUE(posting);
    const auto fake = &posting->fake;
    const ZTIntegrationPtr account = posting->account;
    const ZTIntegrationProjectPtr node = posting->node;
    // The post signs in afresh.
    account->clearSessionData();
    // Taken before the override below, which needs it to answer the calls it lets through.
    const auto original = server.handler(earlier.method, earlier.path);
    ASSERT_TRUE(original);
    int signIns = 0;
    server.on(earlier.method, earlier.path, [&](const ZTFakeRequest &request) {
        // Other calls to a shared path pass through uncounted: in the TSheetsLogin row, get_token
        // is answered as usual and only login is cut off.
        if (earlier.which && !earlier.which(request))
            return original(request);
        return ++signIns == 1 ? ZTFakeResponse::cutOff() : original(request);
    });
    const auto entries = [&] {
        return countRequests(fake->method, fake->requestPath, fake->carriesEntry);
    };

    node->setTime(kTime);
    alerts.enqueueText(QStringLiteral("Release notes"));
    if (fake->answerQuestions)
        fake->answerQuestions(alerts);
    // These start at values that fail the checks below, so an alert that never opens cannot pass
    // for a correct refusal.
    std::optional<qsizetype> entriesWhenRefused;
    bool recordedAsPosted = true;
    std::optional<quint64> timeWhenRefused;
    ZTScriptedAlertAnswer tryAgain;
    tryAgain.button = 1; // "Try Again"
    // Runs while the alert is up, before its button starts the second try, which sends an entry
    // and resets the time.
    tryAgain.inspect = [&](ZTAlert &) {
        entriesWhenRefused = entries();
        recordedAsPosted = node->lastPost().has_value();
        timeWhenRefused = node->time();
    };
    alerts.enqueue(tryAgain);
    // The second try puts the service's own questions again, so their answers are queued a second
    // time, behind "Try Again"; the title is queued only once.
    if (fake->answerQuestions)
        fake->answerQuestions(alerts);
    const qsizetype shown = alerts.shownAlerts().size();

    node->postTime();

    EXPECT_EQ(alerts.pendingAnswers(), 0);
    const QList<ZTShownAlert> alertsShown = alerts.shownAlerts().mid(shown);
    // The failure is the first alert with neither a text field nor pop-ups, which passes over the
    // title prompt and questions with pop-ups.
    const auto failure =
        std::find_if(alertsShown.cbegin(), alertsShown.cend(), [](const ZTShownAlert &alert) {
            return !alert.hasTextField && alert.popUpTitles.isEmpty();
        });
    ASSERT_NE(failure, alertsShown.cend());
    EXPECT_TRUE(failure->messageText.startsWith(QLatin1String("Could not post time")))
        << failure->messageText.toStdString();
    EXPECT_EQ(failure->buttonTitles.last(), QStringLiteral("Try Again"));
    EXPECT_EQ(entriesWhenRefused, 0) << "the entry went out after the sign-in failed";
    EXPECT_FALSE(recordedAsPosted) << "recorded as possibly posted";
    EXPECT_EQ(timeWhenRefused, kTime);
    // The second try signed in and sent the one entry.
    EXPECT_EQ(entries(), 1);
    EXPECT_EQ(signIns, 2);
    EXPECT_EQ(node->time(), 0u);
    // The replacement handler refers to locals of this test, so the original goes back before they
    // end.
    server.on(earlier.method, earlier.path, original);
    ZTIntegrationCenter::shared().removeIntegration(account);
}

INSTANTIATE_TEST_SUITE_P(Services, ZTSignInBeforeThePostTest, ::testing::ValuesIn(names()),
    [](const ::testing::TestParamInfo<QString> &info) { return info.param.toStdString(); });

} // namespace ZTSignInBeforeThePostTestFile
} // namespace
