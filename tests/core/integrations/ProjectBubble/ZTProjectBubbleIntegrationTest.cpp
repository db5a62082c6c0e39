/*
 * Runs the Project Bubble account against a fake of the service and checks what it loads, what it
 * posts and which failure text the user gets. The fake registers handlers on the test server and
 * reads its reply members when a request comes in, so a test changes a member first and then loads
 * or posts. A load asks for the user, then the projects, then the tasks of the open projects; a
 * post sends one form whose XML reply decides the outcome. The same fake is also registered with
 * two shared registries, one that installs it on a server by itself and one that describes how its
 * replies confirm or refuse a post.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/address_based/ProjectBubble/ZTProjectBubbleIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestTimeZone.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"

#include <QRegularExpression>

namespace {
namespace ZTProjectBubbleIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("projectbubble.example.com");
const QString kToken = QStringLiteral("pb k3y+/=&%");

// Shared by the fake and the test cases, so a reply put in by hand as "a wrong key" is the very
// one a wrong header would get.
ZTFakeResponse refusedKey()
{
    return ZTFakeResponse::json("{\"error\": \"Invalid API key\"}", 401);
}

// Project Bubble as far as the account uses it: the key in its header on
// every request, JSON listings, and a form of four fields for a time entry,
// answered in XML.
class FakeProjectBubble {
public:
    // The handlers keep a pointer to this object and read its members at request time. Replies can
    // therefore be swapped after construction, but the object has to live as long as requests may
    // reach these handlers. Building a second fake on the same server registers the same paths
    // again, which the failure tests below rely on to take over.
    explicit FakeProjectBubble(ZTFakeServer &server)
    {
        server.on(QStringLiteral("GET"), QStringLiteral("/api/user"),
            [this](const ZTFakeRequest &request) { return checked(request, user); });
        server.on(QStringLiteral("GET"), QStringLiteral("/api/projects"),
            [this](const ZTFakeRequest &request) { return checked(request, projects); });
        server.on(QStringLiteral("GET"), QStringLiteral("/api/tasks"),
            [this](const ZTFakeRequest &request) {
                const QString project =
                    request.queryValue(QStringLiteral("project_id")).value_or(QString());
                // A list put in by a test comes before the fixtures, so it can replace the tasks
                // of project 3, 6 or 9 or add those of a new one.
                if (tasks.contains(project))
                    return checked(request, tasks.value(project));
                // Fixtures exist for these three ids. The archived or closed projects 4 and 5
                // would get the 404, so asking for them could not pass as an ordinary listing.
                if (!QStringList {QStringLiteral("3"), QStringLiteral("6"), QStringLiteral("9")}
                         .contains(project))
                    return ZTFakeResponse::json("{\"error\": \"Unknown project\"}", 404);
                return checked(request,
                    ZTFakeResponse::fixture(
                        QLatin1String("ProjectBubble/tasks-") + project + ".json"));
            });
        server.on(QStringLiteral("POST"), QStringLiteral("/api/time_entries"),
            [this](const ZTFakeRequest &request) { return timeEntry(request); });
    }

    ZTFakeResponse user = ZTFakeResponse::fixture(QStringLiteral("ProjectBubble/user.json"));
    ZTFakeResponse projects =
        ZTFakeResponse::fixture(QStringLiteral("ProjectBubble/projects.json"));
    // Task replies by project id. Empty at first, which leaves the fixtures in charge.
    QMap<QString, ZTFakeResponse> tasks;
    ZTFakeResponse posted = ZTFakeResponse::fixture(QStringLiteral("ProjectBubble/time_entry.xml"));

private:
    // Compares the whole list of header values, so a missing header and one sent twice are refused
    // just like a wrong key. The token holds a space and the characters +/=&%, which must arrive
    // in the header unescaped.
    static ZTFakeResponse checked(const ZTFakeRequest &request, const ZTFakeResponse &answer)
    {
        if (request.headerValues(QStringLiteral("X-PROJECTBUBBLE-KEY")) != QList<QString> {kToken})
            return refusedKey();
        return answer;
    }

    // Takes a form only when it has exactly the four known fields in acceptable shapes. The names
    // are sorted before the comparison, so their order is free, while a missing, extra or repeated
    // field fails. An invalid form is answered with an XML error element, and the key is checked
    // first in both cases.
    ZTFakeResponse timeEntry(const ZTFakeRequest &request) const
    {
        QStringList names;
        // Splits the raw body before any unescaping. An "&" sent as %26 stays inside its value,
        // but a bare one in a description would yield a fifth name and make the form invalid.
        for (const QString &pair : QString::fromUtf8(request.body).split(QLatin1Char('&')))
            names.append(pair.section(QLatin1Char('='), 0, 0));
        names.sort();
        const auto field = [&](const char *name) {
            return request.formValue(QLatin1String(name)).value_or(QString());
        };
        // The patterns test the shape and not the meaning: eight digits for the date, and digits
        // alone for the seconds, so 0 passes and 1.5 or -1 does not. The ids are those of the
        // three tasks that a default load shows.
        const bool valid = names
                == QStringList {QStringLiteral("date"), QStringLiteral("description"),
                    QStringLiteral("seconds"), QStringLiteral("task_id")}
            && QRegularExpression(QStringLiteral("^\\d{8}$")).match(field("date")).hasMatch()
            && QRegularExpression(QStringLiteral("^\\d+$")).match(field("seconds")).hasMatch()
            && QStringList {QStringLiteral("31"), QStringLiteral("32"), QStringLiteral("61")}
                   .contains(field("task_id"));
        if (!valid)
            return checked(request, ZTFakeResponse::xml("<xml><error/></xml>"));
        return checked(request, posted);
    }
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Project Bubble"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kHost + QStringLiteral(", API token: ") + kToken,
    .install = [](ZTFakeServer &server) {
        // Static because the handlers point to the fake after this function has returned. Calling
        // emplace again replaces it with a new one that has its default replies.
        static std::optional<FakeProjectBubble> bubble;
        bubble.emplace(server);
    }})

namespace {

class ZTProjectBubbleTest : public ZTServiceTestCase {
protected:
    // The server comes from the base class and the two members below have initialisers, so all
    // three exist by the time the body routes the host and fills in the token.
    explicit ZTProjectBubbleTest(ZTFakeServer::Scheme scheme = ZTFakeServer::Scheme::https)
        : ZTServiceTestCase(scheme)
    {
        server.route(kHost);
        fillInAPIToken(*account, kHost, kToken);
    }

    // Builds a task under project 3 with tracked seconds and a text. The default id 31 is one the
    // fake takes entries for.
    ZTIntegrationProjectPtr task(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &taskID = QStringLiteral("31"))
    {
        return trackedNode(
            account, QStringLiteral("Write copy"), QStringLiteral("3"), taskID, seconds, text);
    }

    QList<ZTFakeRequest> posts() const
    {
        return server.requests(QStringLiteral("POST"), QStringLiteral("/api/time_entries"));
    }

    // Registers its handlers on the base class's server while the fixture is being built, so a
    // test can load at once.
    FakeProjectBubble bubble {server};
    std::shared_ptr<ZTProjectBubbleIntegration> account =
        ZTIntegration::create<ZTProjectBubbleIntegration>();
};

// Both ends change together here: the server speaks plain HTTP and the account has SSL switched
// off.
class ZTProjectBubbleOverHTTPTest : public ZTProjectBubbleTest {
protected:
    ZTProjectBubbleOverHTTPTest()
        : ZTProjectBubbleTest(ZTFakeServer::Scheme::http)
    {
        account->setSSLEnabled(false);
    }
};

} // namespace

TEST_F(ZTProjectBubbleTest, LoadsOpenProjectsWithTheTasksAssignedToTheUser)
{
    // Has to come before the load, because the messages checked at the end are written while it
    // runs.
    ZTDebugLog::setEnabled(true);
    const auto projects = account->loadRemoteProjects();
    // One line for a project or task, with the ids in brackets: "Website [3]" is a project, and
    // the indented "Write copy [3/31]" is task 31 within it.
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Website [3]"), QStringLiteral("  Write copy [3/31]"),
            QStringLiteral("  Review [3/32]"), QStringLiteral("Mobile <app> & more [6]"),
            QStringLiteral("  Push notices [6/61]")}));
    for (const auto &project : projects)
        EXPECT_EQ(project->integration(), account);

    // Skipped projects are not asked for their tasks.
    QStringList targets;
    for (const ZTFakeRequest &request : server.requests())
        targets.append(request.target);
    // Projects 4 and 5 are dropped on the strength of the project listing alone. Project 9 is
    // still asked, since only its task list shows that nothing in it is for this user.
    EXPECT_EQ(targets,
        (QStringList {QStringLiteral("/api/user"), QStringLiteral("/api/projects"),
            QStringLiteral("/api/tasks?project_id=3"), QStringLiteral("/api/tasks?project_id=6"),
            QStringLiteral("/api/tasks?project_id=9")}));
    const QString log = ZTLogFileText();
    for (const char *line : {"Non-dict value for count: 7",
             "Skipping Old site [4] because it's either archived or closed",
             "Skipping Closed deal [5] because it's either archived or closed",
             "Skipping Done [35] because it's either archived, or completed",
             "Users isn't an array! ", "taskDict not a dictionary - total: 9",
             "Skipping Nothing for me [9] because it has no tasks",
             "Skipping Someone else's [34] because it's unassigned."})
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line;
    EXPECT_EQ(log.count(QLatin1String("No name or ID in")), 2);
    EXPECT_FALSE(log.contains(kToken));
}

TEST_F(ZTProjectBubbleOverHTTPTest, UsesPlainHTTPWhenSSLIsOff)
{
    EXPECT_EQ(account->loadRemoteProjects().size(), 2);
    // The user, the projects, and the task lists of 3, 6 and 9.
    EXPECT_EQ(server.requestCount(), 5);
}

// A task counts as the user's when the user's id, 17 here, is in its list, as a number or as a
// string. An empty list means nobody is assigned, which is the one row the setting changes. A list
// that is null or holds no usable entry is not the same as an empty one and stays out either way.
TEST_F(ZTProjectBubbleTest, TheAssignmentRule)
{
    struct Case {
        const char *users;
        bool off;
        bool on;
    };
    const Case cases[] = {
        {"[]", false, true},
        {"[{\"id\": 17}]", true, true},
        {"[{\"id\": \"17\"}]", true, true},
        {"[{\"id\": 5}, {\"id\": 17}]", true, true},
        {"[{\"id\": 5}]", false, false},
        {"[{\"id\": 170}]", false, false},
        {"[{\"name\": \"Anna\"}]", false, false},
        {"null", false, false},
        {"[17]", false, false},
    };
    // With one project holding one task, the number of projects tells whether the task was kept: a
    // project left without tasks is dropped, so the size is 1 or 0.
    bubble.projects = ZTFakeResponse::json("{\"0\": {\"id\": 3, \"project_name\": \"Website\"}}");
    for (const Case &c : cases) {
        bubble.tasks.insert(QStringLiteral("3"),
            ZTFakeResponse::json(
                QByteArray("{\"0\": {\"id\": 31, \"task_name\": \"T\", \"users\": ") + c.users
                + "}}"));
        for (const bool includes : {false, true}) {
            // The same account is loaded again after the change, so a load has to follow the
            // setting as it stands at that moment.
            account->setSetting(ZTProjectBubbleIntegration::includesNonAssignedTasks, includes);
            EXPECT_EQ(account->loadRemoteProjects().size(), (includes ? c.on : c.off) ? 1 : 0)
                << c.users << (includes ? " with" : " without") << " tasks assigned to nobody";
        }
    }
}

TEST_F(ZTProjectBubbleTest, FailedLoadsThrowAndReturnNothing)
{
    struct Case {
        const char *what;
        // Points to the reply member to replace, which lets one table cover failures of the user
        // request and of the project listing.
        ZTFakeResponse FakeProjectBubble::*reply;
        ZTFakeResponse answer;
        QString outcome;
    };
    const Case cases[] = {
        {"no user id", &FakeProjectBubble::user, ZTFakeResponse::json("{\"name\": \"Anna\"}"),
            QStringLiteral("Cannot get user ID.")},
        {"a wrong key", &FakeProjectBubble::user, refusedKey(),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"a list instead", &FakeProjectBubble::projects, ZTFakeResponse::json("[]"),
            ZTNoConnection},
        {"a malformed reply", &FakeProjectBubble::projects, ZTFakeResponse::json("{\"0\": {"),
            ZTNoConnection},
        {"the service's explanation", &FakeProjectBubble::projects,
            ZTFakeResponse::json("{\"error\": \"Account suspended\"}", 403),
            QStringLiteral("Account suspended")},
        {"a server error page", &FakeProjectBubble::projects,
            ZTFakeResponse::text("<html>Oops</html>", "text/html", 500), ZTNoConnection},
    };
    for (const Case &c : cases) {
        // A new fake for the case starts from the default replies, so the answer replaced in the
        // case before has no effect on this one.
        FakeProjectBubble fake(server);
        fake.*c.reply = c.answer;
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.outcome)
            << c.what;
    }
    // Without a user, nothing else is asked.
    FakeProjectBubble fake(server);
    fake.user = ZTFakeResponse::json("{}");
    const qsizetype before = server.requestCount();
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }),
        QStringLiteral("Cannot get user ID."));
    // The server counts requests over the whole test, hence the comparison with the count taken
    // just before the load. The one request added is that for the user.
    EXPECT_EQ(server.requestCount(), before + 1);

    FakeProjectBubble restored(server);
    // An empty object is a valid listing without projects, so the load succeeds with nothing. The
    // empty array in the table above is the wrong kind of document and fails.
    restored.projects = ZTFakeResponse::json("{}");
    EXPECT_TRUE(account->loadRemoteProjects().isEmpty());
    expectFailsWithoutAReply(*account, task(60, QStringLiteral("x")).get());
}

// Project 9 adds nothing to the tree, yet its broken task list must fail the whole load. Were it
// skipped instead, a passing fault of the service could look like a project that has gone.
TEST_F(ZTProjectBubbleTest, ATaskListThatFailsFailsTheLoadAndKeepsTheStoredTree)
{
    ZTIntegrationCenter::shared().addIntegration(account);
    synchronize(account);
    const QStringList loaded = tree(*account);
    ASSERT_EQ(loaded.size(), 5);

    bubble.tasks.insert(QStringLiteral("9"), ZTFakeResponse::json("[]"));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), ZTNoConnection);
    // Queued ahead, because the synchronize below runs into the failure and its alert needs an
    // answer.
    alerts.enqueueButton(0);
    synchronize(account);
    EXPECT_EQ(tree(*account), loaded);
}

TEST_F(ZTProjectBubbleTest, PostsAFormWithEachValueEscapedOnce)
{
    const ZTTestTimeZone tokyo("Asia/Tokyo");
    // 20:05 UTC on 3 March is 05:05 on 4 March in Tokyo, nine hours ahead. The expected 20170304
    // thus proves that the date sent is the user's local one.
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(20, 5, 9), Qt::UTC));
    struct Case {
        quint64 seconds;
        std::optional<QString> text;
        QString description;
        QByteArray body;
    };
    const Case cases[] = {
        {5400, QStringLiteral("Review %@ of %@"), QStringLiteral("Review 01:30:00 of 01:30:00"),
            "date=20170304&description=Review%2001%3A30%3A00%20of%2001%3A30%3A00&seconds=5400&"
            "task_id=31"},
        {0, std::nullopt, QString(), "date=20170304&description=&seconds=0&task_id=31"},
        {59, QStringLiteral("<&>%+\u00e9 a=b"), QStringLiteral("<&>%+\u00e9 a=b"),
            "date=20170304&description=%3C%26%3E%25%2B%C3%A9%20a%3Db&seconds=59&task_id=31"},
    };
    // Covers all the posts below: neither the numbers nor the duration may follow the number
    // format of the locale.
    const ZTGermanLocaleScope german;
    for (const Case &c : cases) {
        EXPECT_EQ(
            ZTThrownFailureReason([&] { account->postTime(*task(c.seconds, c.text)); }), ZTNoError);
        const ZTFakeRequest request = server.lastRequest();
        EXPECT_EQ(request.body.toStdString(), c.body.toStdString());
        // Unescaping once must give the text back. Had a value been escaped twice, this would
        // still show codes such as %3C.
        EXPECT_EQ(request.formValue(QStringLiteral("description")), c.description);
    }
    EXPECT_EQ(server.lastRequest().header(QStringLiteral("Content-Type")),
        QStringLiteral("application/x-www-form-urlencoded"));
}

TEST_F(ZTProjectBubbleTest, AProjectCannotBePosted)
{
    // Without a task id the node stands for project 3 itself.
    const auto project = trackedNode(account, QStringLiteral("Website"), QStringLiteral("3"),
        std::nullopt, 60, QStringLiteral("x"));
    ZTExpectCannotPost(
        *account, *project, server, QStringLiteral("Time can only be posted to a task."));
}

TEST_F(ZTProjectBubbleTest, APostIsTakenWhenTheReplyNamesTheEntryAndRefusedByAnError)
{
    // An error element with text gives that text to the user, and one without text gives the
    // generic message. A success that does not name the entry is reported as unconfirmed, while a
    // 500 without one is a plain refusal.
    const QList<ZTReplyCase> cases {
        {"an error element", ZTFakeResponse::xml("<xml><error/></xml>"), ZTGenericError},
        {"the service's explanation",
            ZTFakeResponse::xml("<xml><error>Task is closed</error></xml>"),
            QStringLiteral("Task is closed")},
        // The service may hold an entry it did not name.
        {"an empty success", ZTFakeResponse::text("", "application/xml"), ZTUnconfirmed(kHost)},
        {"a JSON success", ZTFakeResponse::json("{\"id\": 1}", 201), ZTUnconfirmed(kHost)},
        {"a wrong key", refusedKey(),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"a server error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTGenericError},
    };
    // The callback puts the reply of the case into the fake. The posted form itself is valid, so
    // it is this reply that comes back and not the fake's own error.
    expectPostOutcomes(
        *account, *task(5400, QStringLiteral("Review")), cases,
        [&](const ZTFakeResponse &reply) { bubble.posted = reply; }, QStringLiteral("POST"),
        QStringLiteral("/api/time_entries"));
}

// Describes this service to the shared posting checks. When a reply holds both an id and an error,
// the id wins, and an id element without text is listed apart as an unnamed confirmation.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Project Bubble"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTProjectBubbleIntegration>();
            fixture.fillInAPIToken(*account, kHost, kToken);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website"), QStringLiteral("Write copy")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/api/time_entries"),
    .rule = QStringLiteral(
        "Taken when the reply has an \"xml/id\" node, whatever the status; refused when it has "
        "\"xml/error\" instead, or without it under an error status; another 2xx is uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("ProjectBubble/time_entry.xml")),
    .confirmationWithExtras = ZTFakeResponse::xml("<xml><id>88</id><error/></xml>"),
    .refusals = {{ZTFakeResponse::xml("<xml><error>Task is closed</error></xml>"),
        QStringLiteral("Task is closed")}},
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::xml("<xml><id/></xml>")})

TEST_F(ZTProjectBubbleTest, TheSettingIsStoredWithTheAccount)
{
    // The literal names here and below pin what the account is known and stored by, so a renamed
    // class or key shows up as a failure.
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.projectbubble"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("Project Bubble"));
    EXPECT_EQ(account->additionalSetupViewNibName(), QStringLiteral("ProjectBubble"));
    EXPECT_FALSE(account->setting(ZTProjectBubbleIntegration::includesNonAssignedTasks));
    EXPECT_FALSE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    // Set by its name instead of through the typed setting, and then expected in the stored map
    // under its own key.
    account->setValueForKey(QStringLiteral("includesNonAssignedTasks"), true);
    const QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(stored.value(ZTProjectBubbleIncludesNonAssignedTasksKey), true);
    EXPECT_EQ(stored.value(ZTIntegrationClassDefaultsKey),
        QStringLiteral("Vek.ZTProjectBubbleIntegration"));
}

TEST_F(ZTProjectBubbleTest, ARoadFromANewAccountToPostedTime)
{
    // The path leads to task 61 of project 6, whose name holds markup characters that must be
    // matched as plain text. The 45 minutes arrive as 2700 seconds.
    ASSERT_TRUE(postAlongTheRoad(account,
        {QStringLiteral("Mobile <app> & more"), QStringLiteral("Push notices")}, 45 * 60,
        QStringLiteral("Sent the notices & more"), kToken));
    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/api/time_entries"));
    EXPECT_EQ(request.formValue(QStringLiteral("description")),
        QStringLiteral("Sent the notices & more"));
    EXPECT_EQ(request.formValue(QStringLiteral("task_id")), QStringLiteral("61"));
    EXPECT_EQ(request.formValue(QStringLiteral("seconds")), QStringLiteral("2700"));
}

} // namespace ZTProjectBubbleIntegrationTestFile
} // namespace
