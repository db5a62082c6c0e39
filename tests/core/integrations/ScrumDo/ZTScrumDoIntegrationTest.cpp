/*
 * Tests a ScrumDo account that loads organizations with their projects or stories and posts time
 * as JSON. A load asks for the organizations first and then for my_stories of each usable one; a
 * post goes to the time_entries path of one project. FakeScrumDo answers behind Basic credentials
 * from reply members that the tests replace to bring about failures. The synchronization type
 * setting decides whether the tree ends at projects or at stories, and which nodes without ids are
 * refused before a request is sent. Two registrations offer the fake and a filled-in account to
 * code outside the fixture.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/address_based/ScrumDo/ZTScrumDoIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"

#include <QJsonDocument>

namespace {
namespace ZTScrumDoIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("app.scrumdo.com");
const QString kUser = QStringLiteral("anna");
// The colon checks that Basic credentials are split at the first one only, and the umlaut checks
// that both sides agree on the text encoding.
const QString kPassword = QStringLiteral("p&ss w\u00f6rd:1");
// Ends in a slash because the other paths are formed by appending a slug to it.
const QString kOrganizations = QStringLiteral("/api/v2/organizations/");

ZTFakeResponse notAuthenticated()
{
    return ZTFakeResponse::json(R"({"detail": "Invalid username/password."})", 401);
}

// The message is put between the quotes without escaping, so it must not contain a quote or a
// backslash.
ZTFakeResponse badRequest(const char *message)
{
    return ZTFakeResponse::json(QByteArray(R"({"detail": ")") + message + "\"}", 400);
}

// ScrumDo's version 2 interface as far as the account uses it: Basic credentials on
// every request, exact paths with their trailing slashes, slugs percent-encoded in
// them, and time entries of a project whose "story_id", when sent, is one of the
// project's stories as an integer.
class FakeScrumDo {
public:
    explicit FakeScrumDo(ZTFakeServer &server)
    {
        server.on(QStringLiteral("GET"), kOrganizations,
            [this](const ZTFakeRequest &request) { return signedIn(request, organizations); });
        // Handlers exist just for the keys present at construction, while the reply is looked up
        // at each request. Replacing the reply of "odd" later therefore works, but a newly added
        // slug would have no handler.
        for (const QString &path : myStories.keys()) {
            server.on(QStringLiteral("GET"), kOrganizations + path + QStringLiteral("/my_stories"),
                [this, path](const ZTFakeRequest &request) {
                    return signedIn(request, myStories.value(path));
                });
        }
        for (const auto &[project, stories] : postable) {
            // The handler outlives this loop, so it captures a copy of the ids and not the loop's
            // binding.
            const QList<qint64> storyIDs = stories;
            server.on(QStringLiteral("POST"),
                kOrganizations + project + QStringLiteral("/time_entries/"),
                [this, storyIDs](const ZTFakeRequest &request) {
                    // The entry is checked before the credentials, as an argument of the call, and
                    // its answer is dropped when the sign-in fails. That works because timeEntry
                    // changes nothing.
                    return signedIn(request, timeEntry(storyIDs, request));
                });
        }
    }

    ZTFakeResponse organizations =
        ZTFakeResponse::fixture(QStringLiteral("ScrumDo/organizations.json"));
    // By the organization's slug as it stands in the path.
    QMap<QString, ZTFakeResponse> myStories {
        {QStringLiteral("acme"),
            ZTFakeResponse::fixture(QStringLiteral("ScrumDo/my_stories-acme.json"))},
        {QStringLiteral("r%26d%20lab"),
            ZTFakeResponse::json(
                R"([[{"name": "Lab", "slug": "lab"}, [{"id": 1, "summary": "Try"}]]])")},
        {QStringLiteral("broken"), ZTFakeResponse::json(R"([[{"name": "No slug"}, []]])")},
        {QStringLiteral("empty"), ZTFakeResponse::json("[]")},
        {QStringLiteral("short"), ZTFakeResponse::json(R"([[{"name": "P", "slug": "p"}]])")},
        {QStringLiteral("odd"),
            ZTFakeResponse::json(
                R"([[{"name": "Q", "slug": "q"}, [{"id": 1, "summary": "s"}, "not a story"]]])")},
    };
    // Replaces the answer to a well-formed entry only; a malformed one still gets its 400. While
    // empty, the default 201 with an id applies.
    std::optional<ZTFakeResponse> entryReply;

private:
    // Declared last, yet ready in the constructor's body, since all members are initialised before
    // it runs. The website accepts stories 815 and 816; mobile has none, so any "story_id" sent
    // there is refused.
    const QList<std::pair<QString, QList<qint64>>> postable {
        {QStringLiteral("acme/projects/website"), {815, 816}},
        {QStringLiteral("acme/projects/mobile"), {}},
        {QStringLiteral("r%26d%20lab/projects/lab"), {1}}};

    // Every handler passes through here, so a request with wrong or absent credentials gets the
    // 401 whatever its path.
    static ZTFakeResponse signedIn(const ZTFakeRequest &request, const ZTFakeResponse &answer)
    {
        if (request.basicCredentials() != std::pair {kUser, kPassword})
            return notAuthenticated();
        return answer;
    }

    ZTFakeResponse timeEntry(const QList<qint64> &stories, const ZTFakeRequest &request) const
    {
        if (request.header(QStringLiteral("Content-Type")) != QStringLiteral("application/json"))
            return ZTFakeResponse::json(R"({"detail": "Unsupported media type"})", 415);
        const QVariantMap entry = request.json().toMap();
        // Qt reads a whole JSON number as LongLong and a fractional one as Double: 45 minutes
        // arrive as the first, 1.5 as the second. Both are valid, but a number sent as text is
        // not.
        const auto minutes = entry.value(QStringLiteral("minutes_spent")).typeId();
        // The map returns its keys sorted, so the comparison does not depend on the order in the
        // body. The optional "story_id" is taken out first; any other extra key makes the entry
        // malformed.
        QStringList keys = entry.keys();
        keys.removeOne(QStringLiteral("story_id"));
        if (keys != QStringList {QStringLiteral("minutes_spent"), QStringLiteral("notes")}
            || entry.value(QStringLiteral("notes")).typeId() != QMetaType::QString
            || (minutes != QMetaType::Double && minutes != QMetaType::LongLong))
            return badRequest("The time entry is malformed.");
        if (entry.contains(QStringLiteral("story_id"))) {
            const QVariant story = entry.value(QStringLiteral("story_id"));
            // A story sent as the text "815" is refused just like an id that belongs to another
            // project.
            if (story.typeId() != QMetaType::LongLong || !stories.contains(story.toLongLong()))
                return badRequest("No such story.");
        }
        return entryReply.value_or(
            ZTFakeResponse::json(R"({"id": 77, "minutes_spent": 1.5, "notes": "x"})", 201));
    }
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("ScrumDo"),
    .host = kHost,
    .instructions = QStringLiteral("User name: ") + kUser + QStringLiteral(", password: ")
        + kPassword,
    .install = [](ZTFakeServer &server) {
        // Lives on after the lambda because the server's handlers point to it; each install
        // replaces it with a fake that has the default replies.
        static std::optional<FakeScrumDo> scrumDo;
        scrumDo.emplace(server);
    }})

namespace {

using Type = ZTScrumDoSychronizationType;

class ZTScrumDoTest : public ZTServiceTestCase {
protected:
    ZTScrumDoTest() { server.route(kHost); }

    // The defaults describe story 815 of acme/website, which the fake accepts, so a test names
    // just the part it varies. Passing no project or no story leaves that id off the node.
    ZTIntegrationProjectPtr node(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &project = QStringLiteral("website"),
        const std::optional<QString> &story = QStringLiteral("815"))
    {
        auto node = trackedNode(account, QStringLiteral("As a buyer I pay"), QStringLiteral("acme"),
            project, seconds, text);
        node->setAdditionalID(story);
        return node;
    }

    // Reads whatever request came last, so it has to be called before another one is made.
    QVariantMap posted() const { return server.lastRequest().json().toMap(); }

    FakeScrumDo scrumDo {server};
    std::shared_ptr<ZTScrumDoIntegration> account =
        newAccount<ZTScrumDoIntegration>(QString(), kUser, kPassword);
};

} // namespace

TEST_F(ZTScrumDoTest, ProjectsModeListsEveryWellFormedProjectOfTheUsersOrganizations)
{
    ZTDebugLog::setEnabled(true);
    account->setSSLEnabled(false);
    const auto organizations = account->loadRemoteProjects();
    // An organization with a malformed project, or without projects, is left out.
    EXPECT_EQ(tree(organizations),
        (QStringList {QStringLiteral("Acme [acme]"), QStringLiteral("  Website [acme/website]"),
            QStringLiteral("  Mobile [acme/mobile]"), QStringLiteral("  Backend [acme/backend]"),
            QStringLiteral("R&D [r&d lab]"), QStringLiteral("  Lab [r&d lab/lab]"),
            QStringLiteral("Short [short]"), QStringLiteral("  P [short/p]"),
            QStringLiteral("Odd stories [odd]"), QStringLiteral("  Q [odd/q]")}));
    for (const auto &organization : organizations) {
        EXPECT_EQ(organization->integration(), account);
        for (const auto &project : organization->subprojects()) {
            EXPECT_EQ(project->parentProject(), organization);
            EXPECT_FALSE(project->hasSubprojects());
        }
    }

    // Over https whatever the stored switch; exact paths, slugs escaped; nothing asked
    // for an organization without a name.
    QStringList paths;
    // Requests are compared in the order they were made: the organizations, then one my_stories
    // request for each usable organization in the list's order. The slug "r&d lab" stays plain in
    // the tree and is escaped only in the path.
    for (const ZTFakeRequest &request : server.requests()) {
        paths.append(request.path);
        EXPECT_EQ(request.basicCredentials(), std::pair(kUser, kPassword));
    }
    EXPECT_EQ(paths,
        (QStringList {kOrganizations, kOrganizations + QStringLiteral("acme/my_stories"),
            kOrganizations + QStringLiteral("r%26d%20lab/my_stories"),
            kOrganizations + QStringLiteral("broken/my_stories"),
            kOrganizations + QStringLiteral("empty/my_stories"),
            kOrganizations + QStringLiteral("short/my_stories"),
            kOrganizations + QStringLiteral("odd/my_stories")}));
    const QString log = ZTLogFileText();
    EXPECT_TRUE(log.contains(QLatin1String("companyDict missing name or ID")));
    EXPECT_TRUE(log.contains(QLatin1String("projectDict missing name or ID")));
    // The password goes out with every request as part of the credentials, so it must not reach
    // the log with them.
    EXPECT_FALSE(log.contains(kPassword));
}

TEST_F(ZTScrumDoTest, StoriesModeListsTheUsersStoriesUnderTheirProjects)
{
    ZTDebugLog::setEnabled(true);
    // The replies are the same as in projects mode but are judged more strictly. Mobile and
    // Backend vanish for lack of a usable story, and Odd vanishes although the first of its two
    // stories is complete.
    account->setSetting(ZTScrumDoIntegration::synchronizationType, Type::stories);
    // Projects without a usable story, and organizations with a short entry or a story
    // that is no object, are left out.
    EXPECT_EQ(treeWithAdditionalIDs(account->loadRemoteProjects()),
        (QStringList {QStringLiteral("Acme [acme]"), QStringLiteral("  Website [acme/website]"),
            QStringLiteral("    As a buyer I pay [acme/website#815]"),
            QStringLiteral("    As a buyer I see my orders [acme/website#816]"),
            QStringLiteral("R&D [r&d lab]"), QStringLiteral("  Lab [r&d lab/lab]"),
            QStringLiteral("    Try [r&d lab/lab#1]")}));
    const QString log = ZTLogFileText();
    // The log lines tell the three reasons for leaving something out apart, which the tree alone
    // cannot show.
    EXPECT_TRUE(log.contains(QLatin1String("storyDict missing name or ID")));
    EXPECT_TRUE(log.contains(QLatin1String("Can't cast tupple[1] to array of dictionaries")));
    EXPECT_TRUE(log.contains(QLatin1String("An entry of my_stories is too short")));
}

TEST_F(ZTScrumDoTest, AListWithoutOrganizationsIsAnEmptyTree)
{
    scrumDo.organizations = ZTFakeResponse::json("[]");
    // An empty list is a valid answer in both modes: the load returns no nodes and does not throw.
    for (const Type type : {Type::projects, Type::stories}) {
        account->setSetting(ZTScrumDoIntegration::synchronizationType, type);
        EXPECT_TRUE(account->loadRemoteProjects().isEmpty());
    }
}

namespace {

// Used for the organizations, for my_stories and for a synchronization, so a case added here has
// to hold for all three. A reply that is not JSON counts as no connection, JSON of the wrong shape
// as the generic error, and a "detail" under 200 is shown as the reason.
QList<ZTReplyCase> listFailures()
{
    return {
        {"a wrong password", notAuthenticated(),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"an HTML error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTNoConnection},
        {"an error object under 200", ZTFakeResponse::json(R"({"detail": "Throttled."})"),
            QStringLiteral("Throttled.")},
        {"a login page", ZTFakeResponse::fixture(QStringLiteral("ScrumDo/login.html")),
            ZTNoConnection},
        {"a cut-off reply", ZTFakeResponse::json(R"([{"name": "Acme", "sl)"), ZTNoConnection},
        {"an object for a list", ZTFakeResponse::json(R"({"results": []})"), ZTGenericError},
        {"a list of texts", ZTFakeResponse::json(R"(["acme"])"), ZTGenericError},
    };
}

} // namespace

TEST_F(ZTScrumDoTest, FailedListsFailTheLoad)
{
    expectLoadOutcomes(*account, listFailures(),
        [&](const ZTFakeResponse &reply) { scrumDo.organizations = reply; });
    // Brings the good list back; with the last failing one in place, the load would end before it
    // asked for any my_stories.
    scrumDo.organizations = ZTFakeResponse::fixture(QStringLiteral("ScrumDo/organizations.json"));
    // One entry that is no list fails the whole load, not just its organization.
    expectLoadOutcomes(*account,
        listFailures()
            + QList<ZTReplyCase> {{"an entry that is no list",
                ZTFakeResponse::json(R"([[{"name": "P", "slug": "p"}, []], {"name": "Q"}])"),
                ZTGenericError}},
        [&](const ZTFakeResponse &reply) { scrumDo.myStories[QStringLiteral("odd")] = reply; });
    expectFailsWithoutAReply(*account, node(60, QStringLiteral("x")).get());
}

TEST_F(ZTScrumDoTest, AFailedSynchronizationKeepsTheTree)
{
    // Mobile has no stories and appears in projects mode only, which is the default that this
    // account still has.
    expectFailedSynchronizationsKeepTheTree(account,
        {QStringLiteral("Acme"), QStringLiteral("Mobile")}, listFailures(),
        [&](const ZTFakeResponse &reply) { scrumDo.organizations = reply; });
}

TEST_F(ZTScrumDoTest, PostsMinutesToTheStoryWhateverTheUsersLocale)
{
    account->setSetting(ZTScrumDoIntegration::synchronizationType, Type::stories);
    {
        // German writes 1.5 as "1,5". The 90 seconds must go out as the JSON number 1.5, so
        // formatting them through the locale would break the body.
        const ZTGermanLocaleScope german;
        account->postTime(*node(90, QStringLiteral("Paid & <done> %@ \u00fc")));
    }
    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"),
        kOrganizations + QStringLiteral("acme/projects/website/time_entries/"));
    EXPECT_EQ(request.basicCredentials(), std::pair(kUser, kPassword));
    // Compares parsed values, so neither the order of the keys nor the spacing matters.
    EXPECT_EQ(request.json(),
        QJsonDocument::fromJson(ZTReadTestFile(VEK_FIXTURES_DIR "/ScrumDo/time_entry-story.json"))
            .toVariant());
    // The types are checked separately because QVariant compares numbers across types: a story id
    // of type Double would still equal the LongLong in the fixture.
    EXPECT_EQ(posted().value(QStringLiteral("story_id")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(posted().value(QStringLiteral("minutes_spent")).typeId(), QMetaType::Double);
}

TEST_F(ZTScrumDoTest, AStoryKeepsItsStoryWhateverTheModeAndNodesWithoutTheirIdsSendNothing)
{
    struct Case {
        const char *what;
        Type type;
        ZTIntegrationProjectPtr node;
        // Empty means that the key "story_id" must be absent from the body, not merely null.
        std::optional<QVariant> story;
    };
    // The node's own ids decide what is sent, not the mode: the second case runs in projects mode
    // and still sends 815. The third holds "816" as text on the node and has to arrive as an
    // integer. The first also shows that zero seconds without a text can be posted.
    const Case posts[] = {
        {"a project in projects mode", Type::projects,
            node(0, std::nullopt, QStringLiteral("mobile"), std::nullopt), std::nullopt},
        // Loaded in stories mode, posted after the switch: the story is not lost.
        {"a story after the switch to projects", Type::projects, node(60, QStringLiteral("x")),
            QVariant(qint64(815))},
        {"a story given as text", Type::stories,
            node(60, QStringLiteral("x"), QStringLiteral("website"), QStringLiteral("816")),
            QVariant(qint64(816))},
    };
    for (const Case &c : posts) {
        account->setSetting(ZTScrumDoIntegration::synchronizationType, c.type);
        EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*c.node); }), ZTNoError) << c.what;
        EXPECT_EQ(posted().contains(QStringLiteral("story_id")), c.story.has_value()) << c.what;
        if (c.story) {
            EXPECT_EQ(posted().value(QStringLiteral("story_id")), *c.story) << c.what;
        }
    }
    // Refers to the last case of the loop, whose text is "x".
    EXPECT_EQ(posted().value(QStringLiteral("notes")), QStringLiteral("x"));

    account->setSetting(ZTScrumDoIntegration::synchronizationType, Type::projects);
    // Without a project id no path can be formed, so the post is refused in the app and the server
    // must see nothing.
    ZTExpectCannotPost(*account, *node(60, QStringLiteral("x"), std::nullopt, std::nullopt), server,
        QStringLiteral("Time can only be posted to a project."));
    account->setSetting(ZTScrumDoIntegration::synchronizationType, Type::stories);
    // A node of mobile without a story is postable in projects mode, as the first case above
    // shows. In stories mode the same ids are refused, with a reason that names stories.
    ZTExpectCannotPost(*account,
        *node(60, QStringLiteral("x"), QStringLiteral("mobile"), std::nullopt), server,
        QStringLiteral("Time can only be posted to one of your stories."));
}

TEST_F(ZTScrumDoTest, APostIsTakenWhenTheReplyNamesTheEntryAndRefusedByAnErrorStatus)
{
    // A success status without an "id" is uncertain, whatever else the reply holds, since the
    // entry may exist and a second post could double it. An error status without one is a refusal.
    const QList<ZTReplyCase> cases {
        // The service may hold an entry it did not name.
        {"an empty 201", ZTFakeResponse::text("", "application/json", 201), ZTUnconfirmed(kHost)},
        {"an XML reply", ZTFakeResponse::xml("<entry id=\"7\"/>", 201), ZTUnconfirmed(kHost)},
        {"another object", ZTFakeResponse::json(R"({"minutes_spent": 90})", 201),
            ZTUnconfirmed(kHost)},
        // Only the "id" tells: a message under 200 names no entry either way.
        {"a message under 200", ZTFakeResponse::json(R"({"detail": "Story is archived"})"),
            ZTUnconfirmed(kHost)},
        {"an explained refusal", badRequest("Minutes must be positive"),
            QStringLiteral("Minutes must be positive")},
        {"a server error", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTGenericError},
        {"a wrong password", notAuthenticated(),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
    };
    account->setSetting(ZTScrumDoIntegration::synchronizationType, Type::stories);
    // The reply is used only after the fake has accepted the entry, so a malformed post would show
    // up here as a different reason.
    expectPostOutcomes(
        *account, *node(5400, QStringLiteral("Review")), cases,
        [&](const ZTFakeResponse &reply) { scrumDo.entryReply = reply; }, QStringLiteral("POST"),
        kOrganizations + QStringLiteral("acme/projects/website/time_entries/"));
    // Taken: the time goes with these (the posting workflow resets it).
    const QList<ZTReplyCase> taken {
        {"the new entry", ZTFakeResponse::json(R"({"id": null})", 201), ZTNoError},
    };
    // Builds a new node for each reply, because a taken post resets the time of the node it was
    // given.
    expectPostsTaken(
        taken, [&](const ZTFakeResponse &reply) { scrumDo.entryReply = reply; },
        [&] { account->postTimeTo(*node(5400, QStringLiteral("Review"))); });
}

// The account stays in its default projects mode, so the path ends at the project Website and not
// at a story. The request path has to be one that the fake registers for posting.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("ScrumDo"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTScrumDoIntegration>();
            fixture.fillIn(*account, QString(), kUser, kPassword);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Acme"), QStringLiteral("Website")},
    .method = QStringLiteral("POST"),
    .requestPath = kOrganizations + QStringLiteral("acme/projects/website/time_entries/"),
    .rule = QStringLiteral("Taken when the reply has \"id\", whatever its value and the status; "
                           "without it an error status is refused, another 2xx uncertain."),
    .confirmation = ZTFakeResponse::json(R"({"id": 77, "minutes_spent": 90})", 201),
    .refusals = {{badRequest("Minutes must be positive"),
        QStringLiteral("Minutes must be positive")}},
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::json(R"({"id": null})", 201)})

TEST_F(ZTScrumDoTest, OnTheServicesHostOverHTTPSWithItsOwnSetting)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.scrumdo"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("ScrumDo"));
    EXPECT_EQ(account->address(), kHost);
    EXPECT_FALSE(account->setupFieldAttributes(QStringLiteral("address")).isEditable);
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    // The service adds one form after the common ones; it belongs to the integration and holds the
    // account's own settings.
    EXPECT_EQ(account->setupView()->forms().last(),
        (ZTSetupView::Form {
            QStringLiteral("ScrumDo"), ZTSetupView::Owner::integration, account->settings()}));
    EXPECT_EQ(account->setting(ZTScrumDoIntegration::synchronizationType), Type::projects);

    // Goes through the key by name with a raw number, and the stored form has to contain that
    // number again.
    account->setValueForKey(QStringLiteral("synchronizationType"), 1);
    QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(stored.value(ZTScrumDoSynchronizationTypeKey), 1);

    // An account stored with SSL off still reaches the service over https.
    stored.insert(QStringLiteral("QVIntegrationUseSSL"), false);
    // Both numbers lie outside the known types. Such an account must still be created and fall
    // back to projects, although the dictionary came from an account stored with 1.
    for (const int raw : {2, -1}) {
        stored.insert(ZTScrumDoSynchronizationTypeKey, raw);
        const auto other = std::dynamic_pointer_cast<ZTScrumDoIntegration>(
            ZTIntegration::integrationWithDictionary(stored));
        // Stops the test when no account was created, because the next lines dereference it.
        ASSERT_TRUE(other);
        EXPECT_EQ(other->setting(ZTScrumDoIntegration::synchronizationType), Type::projects) << raw;
        EXPECT_EQ(other->URLScheme(), QStringLiteral("https"));
    }
}

TEST_F(ZTScrumDoTest, ARoadFromANewAccountToPostedTime)
{
    account->setSetting(ZTScrumDoIntegration::synchronizationType, Type::stories);
    // The names lead through all three levels to a story, which exists in the tree only in stories
    // mode. Its organization is the one whose slug needs escaping.
    ASSERT_TRUE(postAlongTheRoad(account,
        {QStringLiteral("R&D"), QStringLiteral("Lab"), QStringLiteral("Try")}, 45 * 60,
        QStringLiteral("Spiked it"), kPassword));
    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"),
        kOrganizations + QStringLiteral("r%26d%20lab/projects/lab/time_entries/"));
    // 45 * 60 seconds are 2700, sent as 45 minutes. The story goes out as the integer 1 under its
    // lab project.
    EXPECT_EQ(QJsonDocument::fromJson(request.body),
        QJsonDocument::fromJson(R"({"story_id": 1, "notes": "Spiked it", "minutes_spent": 45})"));
}

} // namespace ZTScrumDoIntegrationTestFile
} // namespace
