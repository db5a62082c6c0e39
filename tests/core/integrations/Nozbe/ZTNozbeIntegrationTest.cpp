/*
 * Runs the Nozbe account against a fake server and checks how it loads projects with their tasks,
 * posts time as a note and reports failures. The path helpers build the exact addresses on which
 * FakeNozbe listens, so a request with a wrong key, application key or segment order finds no
 * route. ZTNozbeTest joins server, fake and account; a test replaces a reply, loads or posts, and
 * reads the requests back. Two registrations offer the same fake and its posting rules under the
 * service's name.
 */
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/address_based/Nozbe/ZTNozbeIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"

#include "ztcore/ZTLog.h"

namespace {
namespace ZTNozbeIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("webapp.nozbe.com");
// The plus and the slash are there to show the encoding: unencoded, the slash would split the path
// into one more segment.
const QString kToken = QStringLiteral("a1b2+c3/d4");
// The token as one path segment.
const QString kTokenInPath = QStringLiteral("a1b2%2Bc3%2Fd4");
// These hashes decide which task routes exist and for which projects a note is accepted. The order
// matters to no route, but a project missing here would be unknown to the fake.
const QStringList kProjectsWithTasks {
    QStringLiteral("a61cf3e2"), QStringLiteral("b7d21c09"), QStringLiteral("c9e01f77")};

// The key comes before the application key here and in tasksPath; notePath has them the other way
// round. Routes are registered with the full path, so the order has to be kept.
QString projectsPath()
{
    return QLatin1String("/sync2/getdata/key-") + kTokenInPath
        + QLatin1String("/what-project/app_key-Tq8Lm2Vx5R");
}

QString tasksPath(const QString &project)
{
    return QLatin1String("/sync2/getdata/key-") + kTokenInPath
        + QLatin1String("/what-task/project_hash-") + project
        + QLatin1String("/app_key-Tq8Lm2Vx5R");
}

// Both keys are part of the path, so the body of a post holds nothing but the note.
QString notePath()
{
    return QLatin1String("/sync2/process/app_key-Tq8Lm2Vx5R/key-") + kTokenInPath;
}

// Nozbe's sync interface as far as the account uses it: the token and the
// application key in exact paths (any other path is unknown), no
// Authorization header, and a note of three texts on a known project.
class FakeNozbe {
public:
    // The handlers keep a pointer to this object and look up the replies on each request, so a
    // reply changed later takes effect. The fake has to stay in place while the server may call
    // it.
    explicit FakeNozbe(ZTFakeServer &server)
    {
        server.on(QStringLiteral("GET"), projectsPath(),
            [this](const ZTFakeRequest &request) { return checked(request, projects); });
        for (const QString &project : kProjectsWithTasks) {
            // The project is captured by value because the handler runs long after the loop
            // variable is gone.
            server.on(QStringLiteral("GET"), tasksPath(project),
                [this, project](const ZTFakeRequest &request) {
                    // A reply stored in tasks wins over the fixture named after the project. The
                    // fixture is an argument of value and is therefore built even when it is not
                    // used.
                    return checked(request,
                        tasks.value(project,
                            ZTFakeResponse::fixture(
                                QLatin1String("Nozbe/tasks-") + project + ".json")));
                });
        }
        server.on(QStringLiteral("POST"), notePath(),
            [this](const ZTFakeRequest &request) { return processed(request); });
    }

    ZTFakeResponse projects = ZTFakeResponse::fixture(QStringLiteral("Nozbe/projects.json"));
    // Empty at first; a test inserts a reply for the one project it wants to change, and the
    // others keep their fixtures.
    QMap<QString, ZTFakeResponse> tasks;
    ZTFakeResponse note = ZTFakeResponse::fixture(QStringLiteral("Nozbe/note.json"));

private:
    // The token belongs in the path, so a request that carries an Authorization header as well is
    // turned down with 400.
    static ZTFakeResponse checked(const ZTFakeRequest &request, const ZTFakeResponse &answer)
    {
        if (request.header(QStringLiteral("Authorization")))
            return ZTFakeResponse::json("{\"error\": \"Unexpected authorization\"}", 400);
        return answer;
    }

    ZTFakeResponse processed(const ZTFakeRequest &request) const
    {
        // A body of another shape does not need a check of its own: the conversions give empty
        // lists and maps, and the comparison of the keys below then refuses it.
        const QVariantList notes = request.json().toMap().value(QStringLiteral("note")).toList();
        const QVariantMap note = notes.value(0).toMap();
        // A QVariantMap returns its keys sorted, so this list has to be in alphabetical order. The
        // order of the members in the JSON text plays no part.
        const QStringList keys {
            QStringLiteral("body"), QStringLiteral("name"), QStringLiteral("project_hash")};
        // The body has to be text too: "60" passes, the number 60 does not.
        bool texts = true;
        for (const QVariant &value : note)
            texts = texts && value.typeId() == QMetaType::QString;
        // These refusals come without an error status and without a "note" member, so the account
        // cannot take them for a confirmation.
        if (request.json().toMap().size() != 1 || notes.size() != 1 || note.keys() != keys
            || !texts)
            return ZTFakeResponse::json("{\"error\": \"Invalid note\"}");
        if (!kProjectsWithTasks.contains(note.value(QStringLiteral("project_hash")).toString()))
            return ZTFakeResponse::json("{\"error\": \"Unknown project\"}");
        // The local note hides the member of the same name, hence this->.
        return checked(request, this->note);
    }
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Nozbe"),
    .host = kHost,
    .instructions = QStringLiteral("API token: ") + kToken,
    .install = [](ZTFakeServer &server) {
        // The fake has to outlive the install call because the server's handlers point to it. A
        // further install replaces it by one with fresh replies.
        static std::optional<FakeNozbe> nozbe;
        nozbe.emplace(server);
    }})

namespace {

class ZTNozbeTest : public ZTServiceTestCase {
protected:
    ZTNozbeTest()
    {
        server.route(kHost);
        // No address is filled in, since the host of this account is fixed.
        fillInAPIToken(*account, QString(), kToken);
    }

    // Without a task the node is the project itself; with one it is a task below project a61cf3e2.
    ZTIntegrationProjectPtr node(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &task = std::nullopt)
    {
        return trackedNode(
            account, QStringLiteral("Website"), QStringLiteral("a61cf3e2"), task, seconds, text);
    }

    // Each step gives an empty value if the body has another shape, so a bad body leads to an
    // empty map and a failed comparison, not to a crash.
    QVariantMap postedNote() const
    {
        return server.lastRequest()
            .json()
            .toMap()
            .value(QStringLiteral("note"))
            .toList()
            .value(0)
            .toMap();
    }

    // Filtering by method and path leaves the listing requests out of the count.
    QList<ZTFakeRequest> posts() const
    {
        return server.requests(QStringLiteral("POST"), notePath());
    }

    // The server is a member of the base class and so exists before the fake registers its routes
    // on it.
    FakeNozbe nozbe {server};
    std::shared_ptr<ZTNozbeIntegration> account = ZTIntegration::create<ZTNozbeIntegration>();
};

} // namespace

TEST_F(ZTNozbeTest, LoadsProjectsWithTheirTasksOverHTTPSWithTheTokenInThePathOnly)
{
    // The log is read at the end of the test, so logging has to be on before the load.
    ZTDebugLog::setEnabled(true);
    // A stored switch the user cannot see never sends the token in the clear.
    account->setSSLEnabled(false);
    const auto projects = account->loadRemoteProjects();
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Website [a61cf3e2]"),
            QStringLiteral("  Write copy [a61cf3e2/t1a2b3c4]"),
            QStringLiteral("  Review [a61cf3e2/t5d6e7f8]"),
            QStringLiteral("Mobile <app> & more [b7d21c09]"),
            QStringLiteral("  Push notices [b7d21c09/u1v2w3x4]")}));
    for (const auto &project : projects)
        EXPECT_EQ(project->integration(), account);

    // Entries without a text name and hash get no task request.
    QStringList paths;
    // The requests are kept in the order they arrived, so the comparison below also shows that the
    // projects come first and their tasks follow in list order.
    for (const ZTFakeRequest &request : server.requests()) {
        paths.append(request.path);
        EXPECT_FALSE(request.header(QStringLiteral("Authorization")));
    }
    // Project c9e01f77 is asked for its tasks although the expected tree above does not contain
    // it.
    EXPECT_EQ(paths,
        (QStringList {projectsPath(), tasksPath(QStringLiteral("a61cf3e2")),
            tasksPath(QStringLiteral("b7d21c09")), tasksPath(QStringLiteral("c9e01f77"))}));
    const QString log = ZTLogFileText();
    EXPECT_EQ(log.count(QLatin1String("[projDict] Missing name or hash in")), 3);
    EXPECT_EQ(log.count(QLatin1String("[taskDict] Missing name or hash in")), 3);
    // Both spellings are searched: the paths contain the encoded token, so a logged address would
    // escape a search for the plain one.
    EXPECT_FALSE(log.contains(kToken));
    EXPECT_FALSE(log.contains(kTokenInPath));
}

TEST_F(ZTNozbeTest, FailedLoadsThrowAndReturnNothing)
{
    // The service's own explanation is used with or without an error status. Replies that offer
    // none end in the general connection failure.
    const ZTReplyCase cases[] = {
        // Another document is no empty list, which would drop every project.
        {"an object", ZTFakeResponse::json("{\"error\": \"Wrong key\"}"),
            QStringLiteral("Wrong key")},
        {"a list of other things", ZTFakeResponse::json("[1, 2]"), ZTNoConnection},
        {"a malformed reply", ZTFakeResponse::json("[{\"hash\": "), ZTNoConnection},
        {"an error status", ZTFakeResponse::json("{\"error\": \"Unknown app key\"}", 403),
            QStringLiteral("Unknown app key")},
        {"a server error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTNoConnection},
    };
    for (const ZTReplyCase &c : cases) {
        nozbe.projects = c.reply;
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.outcome)
            << c.what;
    }
    // An empty list is a valid answer and gives an empty tree without a failure, unlike the
    // replies above.
    nozbe.projects = ZTFakeResponse::json("[]");
    EXPECT_TRUE(account->loadRemoteProjects().isEmpty());
    expectFailsWithoutAReply(*account, node(60, QStringLiteral("x")).get());
}

TEST_F(ZTNozbeTest, AProjectWhoseTasksCannotBeReadFailsTheLoadAndKeepsTheStoredTree)
{
    // The account is added to the center before it is synchronized, and the first synchronization
    // provides the tree that the later ones must keep.
    ZTIntegrationCenter::shared().addIntegration(account);
    synchronize(account);
    const QStringList loaded = tree(*account);
    // Two projects and three tasks make five lines. The assertion stops here otherwise, as
    // comparing with an empty tree would prove nothing.
    ASSERT_EQ(loaded.size(), 5);

    // Two wrong shapes: an object in place of the list, and a list holding a text in place of a
    // task object.
    for (const QByteArray &reply : {QByteArray("{\"tasks\": []}"), QByteArray("[\"t1\"]")}) {
        // The bad reply belongs to the project asked last. The first two have been read by then,
        // yet no partial result may replace the stored tree.
        nozbe.tasks.insert(QStringLiteral("c9e01f77"), ZTFakeResponse::json(reply));
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), ZTNoConnection);
        // The answer to the alert is queued before the synchronization that fails, so that it is
        // ready when needed.
        alerts.enqueueButton(0);
        synchronize(account);
        EXPECT_EQ(tree(*account), loaded) << reply.toStdString();
    }
}

TEST_F(ZTNozbeTest, TheNoteBodyIsTheTimeInMinuteSteps)
{
    // The cases pair the last second of a step with the first of the next: 599 s give 5 and 600 s
    // give 15, 4499 s give 60 and 4500 s give 90. From 7500 s on minutes are rounded to the
    // nearest: 7529 s are 125.48 minutes and give 125, 7530 s are 125.5 and give 126.
    const std::pair<quint64, const char *> cases[] = {{0, "5"}, {599, "5"}, {600, "15"},
        {1199, "15"}, {1200, "30"}, {2699, "30"}, {2700, "60"}, {4499, "60"}, {4500, "90"},
        {6299, "90"}, {6300, "120"}, {7499, "120"}, {7500, "125"}, {7529, "125"}, {7530, "126"},
        {36000, "600"}};
    for (const auto &[seconds, minutes] : cases)
        EXPECT_EQ(ZTNozbeIntegration::minutesBucket(seconds), QLatin1String(minutes)) << seconds;

    // Through the wire, the edges the service sees.
    for (const auto &[seconds, minutes] :
        {std::pair {599, "5"}, {600, "15"}, {7500, "125"}, {7530, "126"}}) {
        account->postTime(*node(seconds, QStringLiteral("x")));
        EXPECT_EQ(postedNote().value(QStringLiteral("body")), QLatin1String(minutes)) << seconds;
    }
}

TEST_F(ZTNozbeTest, PostsANoteOnTheProjectWhateverTheUsersLocale)
{
    struct Case {
        const char *what;
        quint64 seconds;
        std::optional<QString> text;
        std::optional<QString> task;
        QString name;
    };
    // Both placeholders take the same time, 5400 s as 01:30:00. A missing text is sent as an empty
    // name, since the fake refuses a note without that key.
    const Case cases[] = {
        {"the time twice", 5400, QStringLiteral("Review %@ of %@"), std::nullopt,
            QStringLiteral("Review 01:30:00 of 01:30:00")},
        {"no text", 60, std::nullopt, std::nullopt, QString()},
        {"a task posts to its project", 60, QStringLiteral("<&>%+\u00e9"),
            QStringLiteral("t1a2b3c4"), QStringLiteral("<&>%+\u00e9")},
    };
    // This scope lasts to the end of the test, so all cases are posted under the German locale.
    const ZTGermanLocaleScope german;
    for (const Case &c : cases) {
        EXPECT_EQ(
            ZTThrownFailureReason([&] { account->postTime(*node(c.seconds, c.text, c.task)); }),
            ZTNoError)
            << c.what;
        const QVariantMap note = postedNote();
        EXPECT_EQ(note.value(QStringLiteral("name")), c.name) << c.what;
        // The hash is that of the project even when a task was chosen; the task's own ID has no
        // place among the three keys.
        EXPECT_EQ(note.value(QStringLiteral("project_hash")), QStringLiteral("a61cf3e2")) << c.what;
    }
    const ZTFakeRequest request = server.lastRequest();
    EXPECT_EQ(request.path, notePath());
    EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    EXPECT_FALSE(request.header(QStringLiteral("Authorization")));
}

TEST_F(ZTNozbeTest, APostIsDoneWhenTheReplyNamesTheNote)
{
    // What counts is the presence of "note": an empty list and null both confirm. Without it a 200
    // leaves the outcome uncertain, while an error status is a refusal, explained by the service's
    // text if it gives one.
    const ZTReplyCase cases[] = {
        {"the new note", ZTFakeResponse::fixture(QStringLiteral("Nozbe/note.json")), ZTNoError},
        {"an empty list of notes", ZTFakeResponse::json("{\"note\": []}"), ZTNoError},
        {"a null note", ZTFakeResponse::json("{\"note\": null}"), ZTNoError},
        // The service answers what it did not do with a 200 too: it may hold the note.
        {"no note", ZTFakeResponse::json("{\"task\": []}"), ZTUnconfirmed(kHost)},
        {"an empty reply", ZTFakeResponse::text("", "application/json"), ZTUnconfirmed(kHost)},
        {"an error member under 200", ZTFakeResponse::json("{\"error\": \"Project is archived\"}"),
            ZTUnconfirmed(kHost)},
        {"the service's explanation",
            ZTFakeResponse::json("{\"error\": \"Project is archived\"}", 400),
            QStringLiteral("Project is archived")},
        {"a server error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTGenericError},
    };
    const auto project = node(5400, QStringLiteral("Review"));
    for (const ZTReplyCase &c : cases) {
        nozbe.note = c.reply;
        // The count before and after shows that a post is sent once and not repeated, even if its
        // outcome is uncertain. Repeating it could create a second note.
        const qsizetype before = posts().size();
        EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*project); }), c.outcome) << c.what;
        EXPECT_EQ(posts().size(), before + 1) << c.what;
    }
    // One node serves all the cases, and its time is unchanged after successes and failures alike:
    // posting by itself does not reset it.
    EXPECT_EQ(project->time(), 5400u);
}

// The path leads to a task, whose time is posted to the project above it. The confirmation with
// extras has a null error beside the note, which must not count as a failure.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Nozbe"),
    .account =
        [](ZTPostingFixture &fixture) {
            // The posting fixture gets an account of its own, filled in like the one in
            // ZTNozbeTest and returned as the general pointer type.
            auto account = ZTIntegration::create<ZTNozbeIntegration>();
            fixture.fillInAPIToken(*account, QString(), kToken);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website"), QStringLiteral("Review")},
    .method = QStringLiteral("POST"),
    .requestPath = notePath(),
    .rule = QStringLiteral("Taken when the reply has \"note\", whatever its value and the "
                           "status; without it an error status is refused, another 2xx "
                           "uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("Nozbe/note.json")),
    .confirmationWithExtras = ZTFakeResponse::json("{\"note\": [], \"error\": null}"),
    .refusals = {{ZTFakeResponse::json("{\"error\": \"Project is archived\"}", 400),
        QStringLiteral("Project is archived")}},
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::json(R"({"note": []})")})

TEST_F(ZTNozbeTest, AFixedHostAlwaysOverHTTPS)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.nozbe"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("Nozbe"));
    EXPECT_EQ(account->address(), kHost);
    // The stored switch is turned off on purpose: the scheme has to stay https, and the field is
    // hidden from the form.
    account->setSSLEnabled(false);
    EXPECT_EQ(account->URLScheme(), QStringLiteral("https"));
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_FALSE(account->additionalSetupViewNibName());
    const QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(
        stored.value(ZTIntegrationClassDefaultsKey), QStringLiteral("Vek.ZTNozbeIntegration"));
}

TEST_F(ZTNozbeTest, ARoadFromANewAccountToPostedTime)
{
    // 45 minutes are 2700 s, the first second of the step that is sent as 60. The chosen task lies
    // under project b7d21c09, whose hash has to appear in the body.
    ASSERT_TRUE(postAlongTheRoad(account,
        {QStringLiteral("Mobile <app> & more"), QStringLiteral("Push notices")}, 45 * 60,
        QStringLiteral("Sent the notices"), kToken));
    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"), notePath());
    // The whole body is compared, so any further member, such as the task's ID, or a number in
    // place of the text "60" would fail.
    EXPECT_EQ(QString::fromUtf8(request.body),
        QStringLiteral("{\"note\":[{\"body\":\"60\",\"name\":\"Sent the notices\","
                       "\"project_hash\":\"b7d21c09\"}]}"));
    EXPECT_FALSE(ZTLogFileText().contains(kTokenInPath));
}

} // namespace ZTNozbeIntegrationTestFile
} // namespace
