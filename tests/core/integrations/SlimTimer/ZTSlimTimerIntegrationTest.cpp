/*
 * Drives the SlimTimer account through loading projects and posting hours against a fake of the
 * service that checks credentials, content type and body before it answers. The fake's two canned
 * replies are public members read at each request, so a test swaps one and calls the account again
 * to see how that reply is judged. The test fixture routes the host to the fake server and fills
 * in the token before a test body runs. The same fake and an account for it are also registered by
 * service name, with the replies that confirm or refuse a post.
 */
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/address_based/SlimTimer/ZTSlimTimerIntegration.h"

#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"

#include "ztcore/ZTLog.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
namespace ZTSlimTimerIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("slimtimer.com");
// Holds "&", "+", "=" and a blank, so an account that escaped the token like a query value before
// putting it in the Basic header would no longer match what the fake compares.
const QString kToken = QStringLiteral("st0k&n+= 1");
const QString kHoursPath = QStringLiteral("/projects/42/hours");

// Under 401 the account shows its own advice on checking the password or token, not this "error"
// text; under 503 or 422 the service's text is shown.
ZTFakeResponse accessDenied()
{
    return ZTFakeResponse::json(R"({"error": "Access denied"})", 401);
}

// The service as far as the account uses it: the token as user name and
// password, and hours of a project as a JSON number with a title.
class FakeSlimTimer {
public:
    // The handlers capture this, so the fake must stay at its address for as long as the server
    // may call them.
    explicit FakeSlimTimer(ZTFakeServer &server)
    {
        server.on(QStringLiteral("GET"), QStringLiteral("/projects"),
            [this](const ZTFakeRequest &request) {
                return authorized(request) ? projects : accessDenied();
            });
        server.on(QStringLiteral("POST"), kHoursPath, [this](const ZTFakeRequest &request) {
            // Credentials come first, so a wrong token gets the 401 whatever its body looks like.
            if (!authorized(request))
                return accessDenied();
            // An exact comparison: a content type with a charset parameter would be answered with
            // 415.
            if (request.header(QStringLiteral("Content-Type"))
                != QStringLiteral("application/json"))
                return ZTFakeResponse::json(R"({"error": "JSON only"})", 415);
            // A body that is not JSON, or has no "project_item" object, ends as an empty object
            // here and fails the key check below with 422.
            const QJsonObject item = QJsonDocument::fromJson(request.body)
                                         .object()
                                         .value(QLatin1String("project_item"))
                                         .toObject();
            // QJsonObject gives its keys sorted, so this list has to be alphabetical, and a
            // missing or extra key fails it. Hours sent as the text "0.25" are refused because
            // only a JSON number passes isDouble().
            if (item.keys() != QStringList {QStringLiteral("hours"), QStringLiteral("title")}
                || !item.value(QLatin1String("hours")).isDouble()
                || !item.value(QLatin1String("title")).isString())
                return ZTFakeResponse::json(R"({"error": "Invalid hours"})", 422);
            return created;
        });
    }

    ZTFakeResponse projects = ZTFakeResponse::fixture(QStringLiteral("SlimTimer/projects.json"));
    ZTFakeResponse created = ZTFakeResponse::fixture(QStringLiteral("SlimTimer/hours.json"));

private:
    static bool authorized(const ZTFakeRequest &request)
    {
        return request.basicCredentials() == std::pair {kToken, kToken};
    }
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("SlimTimer"),
    .host = kHost,
    .instructions = QStringLiteral("API token: ") + kToken,
    .install = [](ZTFakeServer &server) {
        // Static because the handlers still point to the fake after this lambda has returned.
        // Another install destroys the earlier fake, so only the server installed last may take
        // requests.
        static std::optional<FakeSlimTimer> slimTimer;
        slimTimer.emplace(server);
    }})

namespace {

class ZTSlimTimerTest : public ZTServiceTestCase {
protected:
    // The members below are initialised before this body runs, so the account already exists here.
    ZTSlimTimerTest()
    {
        server.route(kHost);
        fillInAPIToken(*account, QString(), kToken);
    }

    ZTIntegrationProjectPtr projectNode(quint64 seconds, const std::optional<QString> &text,
        const QString &id = QStringLiteral("42"))
    {
        // The project list is flat, so the node carries no subproject id.
        return trackedNode(account, QStringLiteral("Website"), id, std::nullopt, seconds, text);
    }

    // Gives an empty object when the last body was not JSON or had no item, so a comparison fails
    // instead of the helper.
    QJsonObject postedItem() const
    {
        return QJsonDocument::fromJson(server.lastRequest().body)
            .object()
            .value(QLatin1String("project_item"))
            .toObject();
    }

    FakeSlimTimer slimTimer {server};
    std::shared_ptr<ZTSlimTimerIntegration> account =
        ZTIntegration::create<ZTSlimTimerIntegration>();
};

} // namespace

TEST_F(ZTSlimTimerTest, LoadsAFlatListOfProjects)
{
    // Switched on before the load because the log is read at the end: it must hold the note about
    // a missing name or ID but not the token.
    ZTDebugLog::setEnabled(true);
    const auto projects = account->loadRemoteProjects();
    // In the service's order, duplicates of a name kept; a numeric id is its digits.
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Website [42]"), QStringLiteral("Support [43]"),
            QStringLiteral("Website [45]")}));
    for (const auto &project : projects)
        EXPECT_EQ(project->integration(), account);
    const ZTFakeRequest request = onlyRequest(QStringLiteral("GET"), QStringLiteral("/projects"));
    EXPECT_EQ(request.basicCredentials(), std::pair(kToken, kToken));
    const QString log = ZTLogFileText();
    EXPECT_TRUE(log.contains(QLatin1String("Missing name or ID in")));
    EXPECT_FALSE(log.contains(kToken));
}

TEST_F(ZTSlimTimerTest, FailedLoadsThrowAndReturnNothing)
{
    const QString noProjects = QStringLiteral("No projects in response.");
    // One element that is no object fails the whole load, so project "A" beside it is not returned
    // either. The empty list that loads without error under 200 fails under 500: a usable body
    // does not make up for an error status.
    const ZTReplyCase cases[] = {
        {"an empty list", ZTFakeResponse::json(R"({"projects": []})"), ZTNoError},
        {"a wrong token", accessDenied(),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"the service's explanation", ZTFakeResponse::json(R"({"error": "Slow down"})", 503),
            QStringLiteral("Slow down")},
        {"no projects", ZTFakeResponse::json(R"({"user": {"id": 1}})"), noProjects},
        {"one element that is no object",
            ZTFakeResponse::json(R"({"projects": [{"id": 1, "name": "A"}, "B"]})"), noProjects},
        {"not JSON", ZTFakeResponse::text("<html/>", "text/html"), ZTNoConnection},
        {"a listing with an error status", ZTFakeResponse::json(R"({"projects": []})", 500),
            ZTNoConnection},
    };
    for (const ZTReplyCase &c : cases) {
        slimTimer.projects = c.reply;
        // A call that does not throw yields ZTNoError, so the case that succeeds fits in the same
        // table.
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.outcome)
            << c.what;
    }
    expectFailsWithoutAReply(*account, projectNode(60, QStringLiteral("x")).get());
}

TEST_F(ZTSlimTimerTest, PostsHoursAsANumberWithTheTitle)
{
    struct Case {
        quint64 seconds;
        std::optional<QString> text;
        double hours;
        QString title;
    };
    // Hours are seconds / 3600: 900 gives 0.25 and 5400 gives 1.5. Each "%@" in the text becomes
    // the duration, 900 seconds being 00:15:00. A node without text still sends a title, an empty
    // one, and zero seconds are posted too.
    const Case cases[] = {
        {900, QStringLiteral("Fixed %@ & %@"), 0.25, QStringLiteral("Fixed 00:15:00 & 00:15:00")},
        {5400, QStringLiteral("Call"), 1.5, QStringLiteral("Call")},
        {0, std::nullopt, 0, QString()},
    };
    for (const Case &c : cases) {
        account->postTime(*projectNode(c.seconds, c.text));
        EXPECT_EQ(server.lastRequest().path, kHoursPath);
        // Whole objects are compared, so an extra key would fail. The hours 0.25, 1.5 and 0 are
        // exact in binary, which lets them be compared without a tolerance.
        EXPECT_EQ(postedItem(),
            QJsonObject({{QStringLiteral("hours"), c.hours}, {QStringLiteral("title"), c.title}}))
            << c.seconds;
    }
    EXPECT_EQ(server.lastRequest().basicCredentials(), std::pair(kToken, kToken));

    // An id is one path segment: "/" must go out as %2F and "?" as %3F, or "4/2?x" would split the
    // path and start a query. The route is registered in its escaped form to match.
    server.on(QStringLiteral("POST"), QStringLiteral("/projects/4%2F2%3Fx/hours"),
        ZTFakeResponse::json(R"({"id": 1})"));
    account->postTime(*projectNode(60, QStringLiteral("x"), QStringLiteral("4/2?x")));
    EXPECT_EQ(server.lastRequest().target, QStringLiteral("/projects/4%2F2%3Fx/hours"));
}

TEST_F(ZTSlimTimerTest, APostIsDoneWhenTheReplyNamesTheItem)
{
    // The key "id" decides, not its value, so null confirms the post. An "error" of null is no
    // refusal, which leaves a 200 without "id" unconfirmed. The lambda puts each case's reply into
    // the fixture's fake, which still checks the request before giving it out.
    expectPostOutcomes(
        *account, *projectNode(5400, QStringLiteral("Review")),
        {
            {"the documented reply",
                ZTFakeResponse::fixture(QStringLiteral("SlimTimer/hours.json")), ZTNoError},
            {"a null id", ZTFakeResponse::json(R"({"id": null})"), ZTNoError},
            // A 200 without the item's id: the service may hold the hours.
            {"no id", ZTFakeResponse::json(R"({"error": null})"), ZTUnconfirmed(kHost)},
            {"its errors under 200",
                ZTFakeResponse::json(R"({"errors": ["Project is completed"]})"),
                QStringLiteral("Project is completed")},
            {"its error under 200", ZTFakeResponse::json(R"({"error": "Project is completed"})"),
                QStringLiteral("Project is completed")},
            {"the service's explanation",
                ZTFakeResponse::json(R"({"error": "Project is completed"})", 422),
                QStringLiteral("Project is completed")},
            {"a wrong token", accessDenied(),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
            {"a server error", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
                ZTGenericError},
        },
        [&](const ZTFakeResponse &reply) { slimTimer.created = reply; }, QStringLiteral("POST"),
        kHoursPath);
}

// The confirmation with extras puts an empty "errors" beside "id", since a post with an id counts
// as taken whatever else the reply holds.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("SlimTimer"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTSlimTimerIntegration>();
            // Has to be the token the fake above compares with; another one would turn each post
            // into a 401.
            fixture.fillInAPIToken(*account, QString(), kToken);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website")},
    .method = QStringLiteral("POST"),
    .requestPath = kHoursPath,
    .rule = QStringLiteral(
        "Taken when the reply has \"id\", whatever else it holds and the status; refused when "
        "it carries \"error\" or \"errors\" instead or the status is an error; a 2xx uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("SlimTimer/hours.json")),
    .confirmationWithExtras = ZTFakeResponse::json(R"({"id": 77, "errors": []})"),
    .refusals = {{ZTFakeResponse::json(R"({"errors": ["Project is completed"]})"),
        QStringLiteral("Project is completed")}},
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::json(R"({"id": null})")})

TEST_F(ZTSlimTimerTest, TheTokenNeverGoesOutInTheClearWhateverTheStoredSwitch)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.slimtimer"));
    EXPECT_EQ(account->address(), kHost);
    QVariantMap stored = expectStoredFormRoundTrip(*account);
    // Makes the stored form that of an account with SSL switched off; loading it must still give
    // https.
    stored.insert(ZTIntegrationUseSSLDefaultsKey, false);
    const auto older = std::dynamic_pointer_cast<ZTSlimTimerIntegration>(
        ZTIntegration::integrationWithDictionary(stored));
    // Asserted, not expected, because the lines below dereference the pointer.
    ASSERT_TRUE(older);
    EXPECT_EQ(older->URLScheme(), QStringLiteral("https"));
    // The switch is kept as it was stored.
    EXPECT_EQ(older->dictionaryRepresentation().value(ZTIntegrationUseSSLDefaultsKey), false);
    EXPECT_TRUE(older->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
}

TEST_F(ZTSlimTimerTest, ARoadFromANewAccountToPostedTime)
{
    // 15 * 60 = 900 seconds, so the posted hours are 900 / 3600 = 0.25. Asserted because the body
    // read below means something only after the post went out.
    ASSERT_TRUE(postAlongTheRoad(
        account, {QStringLiteral("Website")}, 15 * 60, QStringLiteral("Fixed the footer"), kToken));
    EXPECT_EQ(postedItem(),
        QJsonObject({{QStringLiteral("hours"), 0.25},
            {QStringLiteral("title"), QStringLiteral("Fixed the footer")}}));
}

} // namespace ZTSlimTimerIntegrationTestFile
} // namespace
