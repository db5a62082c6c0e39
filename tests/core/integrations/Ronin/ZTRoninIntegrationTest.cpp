/*
 * Runs a Ronin account against a fake HTTP server, checking the project list it loads, the JSON it
 * posts for tracked time and the way it reads each kind of reply. The fake checks every request's
 * format and credentials before giving out its current answer, and tests swap that answer to play
 * failures. The same fake and an account setup are also registered with shared harnesses through
 * two macros, so the constants, routes and fixtures here serve more than the tests below. Project
 * IDs tie it together: an ID in the project list needs a matching hours route in the fake before
 * time can be posted to it.
 */
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/address_based/Ronin/ZTRoninIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"

#include "ztcore/ZTLog.h"

namespace {
namespace ZTRoninIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("ronin.example.com");
// An account under a path on its host.
const QString kAddress = QStringLiteral("ronin.example.com/acme");
// Holds characters that URL or form encoding would change, so a token altered on its way into the
// Basic credentials no longer equals this one and gets a 401.
const QString kToken = QStringLiteral("r0n1n+t0k/3n=&");

// Serves both as the fake's own answer to wrong credentials and as a reply the outcome tables put
// in place directly.
ZTFakeResponse unauthorized()
{
    return ZTFakeResponse::json("{\"error\": \"Invalid credentials\"}", 401);
}

// Ronin as far as the account uses it: Basic credentials of the token as user
// name and password on both requests, and an hours item of a text title and
// numeric hours, posted as JSON to a listed project.
class FakeRonin {
public:
    // The handlers capture this object, so it has to stay at its address for as long as the server
    // may call them. They read the answers at request time, which is why a test can replace one
    // after the routes are set up.
    explicit FakeRonin(ZTFakeServer &server)
    {
        server.on(QStringLiteral("GET"), QStringLiteral("/acme/projects"),
            [this](const ZTFakeRequest &request) { return checked(request, projects); });
        // One hours route per project ID the tests post to. A new project in a posting test needs
        // its ID here too.
        for (const QString &project :
            {QStringLiteral("42"), QStringLiteral("p-7"), QStringLiteral("44")}) {
            server.on(QStringLiteral("POST"),
                QLatin1String("/acme/projects/") + project + QLatin1String("/hours"),
                [this](const ZTFakeRequest &request) { return item(request); });
        }
    }

    ZTFakeResponse projects = ZTFakeResponse::fixture(QStringLiteral("Ronin/projects.json"));
    ZTFakeResponse posted = ZTFakeResponse::fixture(QStringLiteral("Ronin/hours.json"), 201);

private:
    // Compares the decoded user name and password as a pair, so a token sent in just one of the
    // two places is refused.
    static ZTFakeResponse checked(const ZTFakeRequest &request, const ZTFakeResponse &answer)
    {
        if (request.basicCredentials() != std::pair {kToken, kToken})
            return unauthorized();
        return answer;
    }

    // A JSON number can reach QVariant as either type, for instance 1.5 as a double and 0 as a
    // 64-bit integer. A number sent as a string is neither and fails.
    static bool isNumber(const QVariant &value)
    {
        return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong;
    }

    ZTFakeResponse item(const ZTFakeRequest &request) const
    {
        // Format comes before credentials: a badly formed post gets 415 or 422 even when its token
        // is wrong too.
        if (request.header(QStringLiteral("Content-Type")) != QStringLiteral("application/json"))
            return ZTFakeResponse::json("{\"error\": \"JSON only\"}", 415);
        const QVariantMap body = request.json().toMap();
        const QVariantMap item = body.value(QStringLiteral("project_item")).toMap();
        // A QVariantMap returns its keys sorted, so the list must be written alphabetically.
        // Comparing the whole list rejects extra keys as well as absent ones, and a body without
        // the outer key yields an empty map that fails here.
        if (body.size() != 1
            || item.keys() != QStringList {QStringLiteral("hours"), QStringLiteral("title")}
            || item.value(QStringLiteral("title")).typeId() != QMetaType::QString
            || !isNumber(item.value(QStringLiteral("hours"))))
            return ZTFakeResponse::json("{\"error\": \"Invalid hours item\"}", 422);
        return checked(request, posted);
    }
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Ronin"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kAddress + QStringLiteral(", API token: ")
        + kToken,
    .install = [](ZTFakeServer &server) {
        // Static because the handlers keep pointing at the fake after this function returns. A
        // further install destroys the previous fake and builds a fresh one with the default
        // answers.
        static std::optional<FakeRonin> ronin;
        ronin.emplace(server);
    }})

namespace {

class ZTRoninTest : public ZTServiceTestCase {
protected:
    ZTRoninTest()
    {
        server.route(kHost);
        fillInAPIToken(*account, kAddress, kToken);
    }

    // The default ID is the one the posting tests expect in the request path; another ID needs its
    // own route in the fake.
    ZTIntegrationProjectPtr project(quint64 seconds, const std::optional<QString> &text,
        const QString &projectID = QStringLiteral("42"))
    {
        return trackedNode(
            account, QStringLiteral("Website"), projectID, std::nullopt, seconds, text);
    }

    FakeRonin ronin {server};
    std::shared_ptr<ZTRoninIntegration> account = ZTIntegration::create<ZTRoninIntegration>();
};

} // namespace

TEST_F(ZTRoninTest, LoadsTheProjectsOverHTTPSUnderTheAddressPath)
{
    // Logging has to be on before the load, since the end of the test counts messages in the log
    // and looks for the token there.
    ZTDebugLog::setEnabled(true);
    // Switched off on purpose: the load has to work whatever this setting says, as the setup form
    // hides it.
    account->setSSLEnabled(false);
    const auto projects = account->loadRemoteProjects();
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Website [42]"), QStringLiteral("Mobile <app> & more [p-7]"),
            QStringLiteral("Support [44]")}));
    for (const auto &project : projects)
        EXPECT_EQ(project->integration(), account);
    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("GET"), QStringLiteral("/acme/projects"));
    EXPECT_EQ(request.basicCredentials(), std::pair(kToken, kToken));
    const QString log = ZTLogFileText();
    // Entries lacking a name or ID are skipped with one message each, so they show up in this
    // count and not in the tree above.
    EXPECT_EQ(log.count(QLatin1String("Missing name or ID in")), 3);
    EXPECT_FALSE(log.contains(kToken));
}

TEST_F(ZTRoninTest, AnEmptyListIsNoErrorAndAnythingElseIsOne)
{
    ronin.projects = ZTFakeResponse::json("{\"projects\": []}");
    EXPECT_TRUE(account->loadRemoteProjects().isEmpty());

    // Each row gives a label, a reply and the expected failure. Readable JSON of the wrong shape
    // is a generic error, an error text is shown as the service wrote it, even with status 200,
    // and a body that is not JSON counts as no connection.
    expectLoadOutcomes(*account,
        {
            // Another document is no empty list, which would drop every project.
            {"no projects", ZTFakeResponse::json("{\"page\": 1}"), ZTGenericError},
            {"projects a string", ZTFakeResponse::json("{\"projects\": \"none\"}"), ZTGenericError},
            {"projects holding a number",
                ZTFakeResponse::json("{\"projects\": [{\"id\": 1, \"name\": \"A\"}, 2]}"),
                ZTGenericError},
            {"an error document", ZTFakeResponse::json("{\"error\": \"Account suspended\"}"),
                QStringLiteral("Account suspended")},
            {"a wrong token", unauthorized(),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
            {"a malformed reply", ZTFakeResponse::json("{\"projects\": ["), ZTNoConnection},
            {"a server error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
                ZTNoConnection},
        },
        [&](const ZTFakeResponse &reply) { ronin.projects = reply; });
    expectFailsWithoutAReply(*account, project(60, QStringLiteral("x")).get());
}

TEST_F(ZTRoninTest, PostsUnroundedHoursWithTheTimeInTheTitle)
{
    struct Case {
        quint64 seconds;
        QString text;
        QString projectID;
        QByteArray body;
    };
    // Hours are seconds divided by 3600: 5400 gives 1.5, and 1200 gives a third at full double
    // precision. Each %@ becomes the time, here 01:30:00, while a lone % stays. The accented
    // letter goes out as two UTF-8 bytes, and zero seconds are still posted.
    const Case cases[] = {
        {5400, QStringLiteral("Review %@ of %@"), QStringLiteral("42"),
            "{\"project_item\":{\"hours\":1.5,\"title\":\"Review 01:30:00 of 01:30:00\"}}"},
        {1200, QStringLiteral("<&>%+\u00e9"), QStringLiteral("p-7"),
            "{\"project_item\":{\"hours\":0.3333333333333333,\"title\":\"<&>%+\xc3\xa9\"}}"},
        {0, QStringLiteral("Call"), QStringLiteral("44"),
            "{\"project_item\":{\"hours\":0,\"title\":\"Call\"}}"},
    };
    // German writes decimals with a comma. Hours formatted by locale would come out as 1,5 and
    // break the JSON, so this must stay in force while the loop posts.
    const ZTGermanLocaleScope german;
    for (const Case &c : cases) {
        EXPECT_EQ(ZTThrownFailureReason(
                      [&] { account->postTime(*project(c.seconds, c.text, c.projectID)); }),
            ZTNoError);
        const ZTFakeRequest request = server.lastRequest();
        EXPECT_EQ(
            request.path, QLatin1String("/acme/projects/") + c.projectID + QLatin1String("/hours"));
        EXPECT_EQ(request.body.toStdString(), c.body.toStdString());
        EXPECT_EQ(request.basicCredentials(), std::pair(kToken, kToken));
    }
    EXPECT_FALSE(account->canPostEmptyTitle());
}

TEST_F(ZTRoninTest, APostIsTakenWithTheNewItemsIdAndRefusedOnItsError)
{
    const auto node = project(5400, QStringLiteral("Review"));
    // The key "id" at the top level decides first, and the status matters only without it. So an
    // id with status 500 is success, an error text with 422 is a refusal showing that text, and
    // the same kind of text with 200 leaves the outcome unconfirmed.
    expectPostOutcomes(
        *account, *node,
        {
            {"the new item", ZTFakeResponse::fixture(QStringLiteral("Ronin/hours.json"), 201),
                ZTNoError},
            {"a null id", ZTFakeResponse::json("{\"id\": null}"), ZTNoError},
            // The service may have taken the time: it is never sent again unasked.
            {"a success without id", ZTFakeResponse::json("{\"ok\": true}"), ZTUnconfirmed(kHost)},
            {"an id further down", ZTFakeResponse::json("{\"item\": {\"id\": 1}}"),
                ZTUnconfirmed(kHost)},
            {"an empty success", ZTFakeResponse::text("", "application/json", 201),
                ZTUnconfirmed(kHost)},
            // The item is there whatever the status says: trying again would make a second.
            {"an id with an error status", ZTFakeResponse::json("{\"id\": 1}", 500), ZTNoError},
            // Only "id" is read: without it the service may hold the item.
            {"an error under 200", ZTFakeResponse::json("{\"error\": \"Project is closed\"}"),
                ZTUnconfirmed(kHost)},
            {"the service's explanation",
                ZTFakeResponse::json("{\"error\": \"Hours missing\"}", 422),
                QStringLiteral("Hours missing")},
            {"a wrong token", unauthorized(),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
        },
        [&](const ZTFakeResponse &reply) { ronin.posted = reply; }, QStringLiteral("POST"),
        QStringLiteral("/acme/projects/42/hours"));
}

// Describes the posting rules to the shared harness. They must agree with the outcome table above:
// a null id confirms, even beside an "error" key, and does so under any status.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Ronin"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTRoninIntegration>();
            fixture.fillInAPIToken(*account, kAddress, kToken);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/acme/projects/42/hours"),
    .rule = QStringLiteral("Taken when the reply has \"id\", even null, whatever the status; "
                           "without it an error status is refused, another 2xx uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("Ronin/hours.json"), 201),
    .confirmationWithExtras = ZTFakeResponse::json(R"({"id": null, "error": null})", 201),
    .refusals = {{ZTFakeResponse::json("{\"error\": \"Project is closed\"}", 422),
        QStringLiteral("Project is closed")}},
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::json(R"({"id": null})", 201)})

TEST_F(ZTRoninTest, AnAccountOfItsOwnOverHTTPSOnly)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.ronin"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("Ronin"));
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_FALSE(account->additionalSetupViewNibName());
    const QVariantMap stored = expectStoredFormRoundTrip(*account);
    // The stored form names the class by this string and keeps the address with its path, so a
    // rename that changes the string fails here.
    EXPECT_EQ(
        stored.value(ZTIntegrationClassDefaultsKey), QStringLiteral("Vek.ZTRoninIntegration"));
    EXPECT_EQ(stored.value(ZTIntegrationAddressDefaultsKey), kAddress);
}

TEST_F(ZTRoninTest, ARoadFromANewAccountToPostedTime)
{
    // The project is picked by its name, yet the request must carry its ID, p-7. 45 minutes are
    // 2700 seconds, hence 0.75 hours in the body. A failure on the way ends the test, as there
    // would be no post to inspect.
    ASSERT_TRUE(postAlongTheRoad(account, {QStringLiteral("Mobile <app> & more")}, 45 * 60,
        QStringLiteral("Sent the notices"), kToken));
    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/acme/projects/p-7/hours"));
    EXPECT_EQ(request.body,
        QByteArray("{\"project_item\":{\"hours\":0.75,\"title\":\"Sent the notices\"}}"));
}

} // namespace ZTRoninIntegrationTestFile
} // namespace
