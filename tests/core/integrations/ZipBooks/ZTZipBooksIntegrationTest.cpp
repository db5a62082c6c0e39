/*
 * Runs the ZipBooks account against a fake of its service and checks what it sends, how it reads
 * the replies and which failures it reports. The fake hands out a token at sign-in and keeps the
 * latest one; its lists and its time entries answer to that token alone, so a call gets through
 * only after a sign-in. Tests steer the fake by swapping its public replies before a call. The
 * same fake is registered under the service's name for the shared service and posting fakes, and
 * the test fixture pairs it with an account of its own.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/address_based/ZipBooks/ZTZipBooksIntegration.h"

#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"

#include "ztcore/ZTLog.h"

#include <QRegularExpression>

namespace {
namespace ZTZipBooksIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("api.zipbooks.com");
const QString kEmail = QStringLiteral("anna@example.com");
// The "&", "+", "=", "#" and the blank each change meaning in a form body, so the sign-in matches
// only if the account escapes them.
const QString kPassword = QStringLiteral("p&ss+w=rd #1");
const QString kEntriesPath = QStringLiteral("/v1/time_entries");

// The 401 matters more than the title here: the tests expect the app's own advice about the
// password for this reply, not "Invalid credentials".
ZTFakeResponse unauthorized()
{
    return ZTFakeResponse::json(R"({"errors": [{"title": "Invalid credentials"}]})", 401);
}

// The service as far as the account uses it: a sign-in by form without any
// Authorization, a fresh token that the other requests carry as a bearer, and a
// time entry of a task's whole number, the seconds and the note as a form.
class FakeZipBooks {
public:
    // The handlers capture this, so the fake must stay alive at one address for as long as the
    // server may call them.
    explicit FakeZipBooks(ZTFakeServer &server)
    {
        server.on(QStringLiteral("POST"), QStringLiteral("/v1/auth/login"),
            [this](const ZTFakeRequest &request) {
                // A sign-in that carries an Authorization header is refused even with the right
                // e-mail and password. The credentials are checked before the override below, so a
                // test's own sign-in reply is seen only by a correct sign-in.
                if (request.header(QStringLiteral("Authorization"))
                    || request.formValue(QStringLiteral("email")) != kEmail
                    || request.formValue(QStringLiteral("password")) != kPassword)
                    return unauthorized();
                const std::lock_guard lock(m_mutex);
                // An override returns before a token is made: the count stays as it was, and a
                // fresh fake goes on refusing the other requests.
                if (signIn)
                    return *signIn;
                // Tokens are numbered, "zb-1" and then "zb-2", and each replaces the one before
                // it, so a request with an older token gets a 401.
                m_token = QStringLiteral("zb-") + QString::number(++m_signIns);
                return ZTFakeResponse::json(R"({"token": ")" + m_token.toUtf8() + R"("})");
            });
        server.on(QStringLiteral("GET"), QStringLiteral("/v1/projects"),
            [this](const ZTFakeRequest &request) { return bearing(request, projects); });
        server.on(QStringLiteral("GET"), QStringLiteral("/v1/tasks"),
            [this](const ZTFakeRequest &request) { return bearing(request, tasks); });
        // The form is judged before the token: a wrong content type gives 415 and wrong fields
        // give 422, whether or not the bearer is right.
        server.on(QStringLiteral("POST"), kEntriesPath, [this](const ZTFakeRequest &request) {
            if (request.header(QStringLiteral("Content-Type"))
                != QStringLiteral("application/x-www-form-urlencoded"))
                return ZTFakeResponse::json(R"({"errors": [{"title": "Unsupported"}]})", 415);
            // Digits from start to end, at least one: "101" passes, while "10x1", "1.5" and a
            // missing value, read as an empty string, do not.
            static const QRegularExpression number(QStringLiteral("^\\d+$"));
            // The names are compared as a list, so an extra field, a missing one or another order
            // is refused as well.
            if (request.formFieldNames()
                    != QStringList {QStringLiteral("task_id"), QStringLiteral("duration"),
                        QStringLiteral("note")}
                || !number.match(request.formValue(QStringLiteral("task_id")).value_or(QString()))
                        .hasMatch()
                || !number.match(request.formValue(QStringLiteral("duration")).value_or(QString()))
                        .hasMatch())
                return ZTFakeResponse::json(R"({"errors": [{"title": "Invalid entry"}]})", 422);
            return bearing(request, created);
        });
    }

    // While this is unset, a correct sign-in gets a fresh token. The replies below start as good
    // ones; the handlers read them when a request arrives, so a test sets them before the call
    // that should meet them.
    std::optional<ZTFakeResponse> signIn;
    ZTFakeResponse projects = ZTFakeResponse::fixture(QStringLiteral("ZipBooks/projects.json"));
    ZTFakeResponse tasks = ZTFakeResponse::fixture(QStringLiteral("ZipBooks/tasks.json"));
    ZTFakeResponse created =
        ZTFakeResponse::fixture(QStringLiteral("ZipBooks/time-entry.json"), 201);

    // Counts the tokens handed out. Refused and overridden sign-ins are not in it.
    int signIns() const
    {
        const std::lock_guard lock(m_mutex);
        return m_signIns;
    }

private:
    // Gives the reply if the request carries the current token, otherwise the 401. The lists and
    // the entries share this check, so a test's own reply is also withheld from a request without
    // the token.
    ZTFakeResponse bearing(const ZTFakeRequest &request, const ZTFakeResponse &reply) const
    {
        const std::lock_guard lock(m_mutex);
        // Before the first sign-in the token is empty, and a bare "Bearer " would equal the
        // expected header; the test for an empty token keeps that out.
        if (m_token.isEmpty()
            || request.header(QStringLiteral("Authorization"))
                != QLatin1String("Bearer ") + m_token)
            return unauthorized();
        return reply;
    }

    // Guards the token and the count, which the handlers and signIns() share. It is mutable so
    // that the const members can lock it.
    mutable std::mutex m_mutex;
    QString m_token;
    int m_signIns = 0;
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("ZipBooks"),
    .host = kHost,
    .instructions = QStringLiteral("Email: ") + kEmail + QStringLiteral(", password: ") + kPassword,
    .install = [](ZTFakeServer &server) {
        // Static because the server's handlers point into the fake after this function has
        // returned. Installing again builds a new one in its place, with no token, a count of zero
        // and the initial replies.
        static std::optional<FakeZipBooks> zipBooks;
        zipBooks.emplace(server);
    }})

ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("ZipBooks"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTZipBooksIntegration>();
            fixture.fillIn(*account, QString(), kEmail, kPassword);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Audit"), QStringLiteral("Review")},
    .method = QStringLiteral("POST"),
    .requestPath = kEntriesPath,
    .rule = QStringLiteral("Taken when the reply has \"id\", whatever its value and the "
                           "status; without it an error status is refused, another 2xx "
                           "uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("ZipBooks/time-entry.json"), 201),
    .confirmationWithExtras = ZTFakeResponse::json(R"({"id": 5, "errors": []})", 201),
    .refusals = {{ZTFakeResponse::json(R"({"errors": [{"title": "Task is archived"}]})", 422),
                     QStringLiteral("Task is archived")},
        // The same list under 200.
        {ZTFakeResponse::json(R"({"errors": [{"title": "Task is archived"}]})"),
            QStringLiteral("Task is archived")}},
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::json(R"({"id": null})", 201)})

namespace {

// The fake is declared before the account, so its handlers are registered by the time the account
// is made. The host is routed in the constructor's body, which runs after both.
class ZTZipBooksTest : public ZTServiceTestCase {
protected:
    ZTZipBooksTest() { server.route(kHost); }

    // A tracked task of project 42, by default task 101 as in the fixture's tree. Pass
    // std::nullopt to get a node without a task.
    ZTIntegrationProjectPtr taskNode(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &taskID = QStringLiteral("101"))
    {
        return trackedNode(
            account, QStringLiteral("Reconcile"), QStringLiteral("42"), taskID, seconds, text);
    }

    // Method and path of the requests in the server's order, such as "GET /v1/tasks", which lets a
    // test check the sequence of calls.
    QStringList paths() const
    {
        QStringList paths;
        for (const ZTFakeRequest &request : server.requests())
            paths.append(request.method + u' ' + request.path);
        return paths;
    }

    FakeZipBooks zipBooks {server};
    std::shared_ptr<ZTZipBooksIntegration> account =
        newAccount<ZTZipBooksIntegration>(QString(), kEmail, kPassword);
};

} // namespace

TEST_F(ZTZipBooksTest, SignsInThenLoadsProjectsWithTheirTasks)
{
    // Switched on before the load, because the log is searched afterwards for the skipped entries
    // and for secrets.
    ZTDebugLog::setEnabled(true);
    // Tasks join their project by the text of its id; taskless projects stay; of
    // two projects with one id the first takes the tasks.
    EXPECT_EQ(tree(account->loadRemoteProjects()),
        (QStringList {QStringLiteral("Bookkeeping [42]"), QStringLiteral("  Reconcile [42/101]"),
            QStringLiteral("  Close books [42/105]"), QStringLiteral("Audit [43]"),
            QStringLiteral("  Review [43/102]"), QStringLiteral("No tasks yet [45]"),
            QStringLiteral("Bookkeeping again [42]")}));
    EXPECT_EQ(paths(),
        (QStringList {QStringLiteral("POST /v1/auth/login"), QStringLiteral("GET /v1/projects"),
            QStringLiteral("GET /v1/tasks")}));
    // Data the load cannot use is logged and skipped instead of failing the load. The log must
    // hold neither the password nor the token, "zb-1" being the first one handed out.
    const QString log = ZTLogFileText();
    EXPECT_TRUE(log.contains(QLatin1String("Couldn't find project for")));
    EXPECT_TRUE(log.contains(QLatin1String("No name or ID in task dictionary")));
    EXPECT_FALSE(log.contains(kPassword));
    EXPECT_FALSE(log.contains(QLatin1String("zb-1")));

    // Every call signs in anew.
    account->loadRemoteProjects();
    EXPECT_EQ(zipBooks.signIns(), 2);
}

// Each case replaces the sign-in or the project list, never both, so the outcome shows at which
// step the load stopped.
TEST_F(ZTZipBooksTest, FailedSignInsAndListsThrowAndReturnNothing)
{
    const QString invalid = QStringLiteral("Server responded with invalid data.");
    struct Case {
        const char *what;
        std::optional<ZTFakeResponse> signIn;
        std::optional<ZTFakeResponse> projects;
        QString outcome;
    };
    const Case cases[] = {
        {"a sign-in without a token", ZTFakeResponse::json(R"({"user": {"id": 1}})"), std::nullopt,
            QStringLiteral("Login failed.")},
        {"a token that is a number", ZTFakeResponse::json(R"({"token": 7})"), std::nullopt,
            QStringLiteral("Login failed.")},
        {"a wrong password", unauthorized(), std::nullopt,
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"the service's explanation",
            ZTFakeResponse::json(R"({"errors": [{"title": "Account locked"}]})", 423), std::nullopt,
            QStringLiteral("Account locked")},
        // An error document where a list belongs says what went wrong.
        {"an error document", std::nullopt,
            ZTFakeResponse::json(R"({"errors": [{"title": "Subscription expired"}]})"),
            QStringLiteral("Subscription expired")},
        {"an object", std::nullopt, ZTFakeResponse::json(R"({"projects": []})"), invalid},
        {"one element that is no object", std::nullopt,
            ZTFakeResponse::json(R"([{"id": 1, "name": "A"}, 2])"), invalid},
        {"not JSON", std::nullopt, ZTFakeResponse::text("<html/>", "text/html"), invalid},
    };
    for (const Case &c : cases) {
        // A new fake for each case starts from the good replies and without a token, so one case's
        // override cannot reach the next.
        FakeZipBooks fresh(server);
        fresh.signIn = c.signIn;
        if (c.projects)
            fresh.projects = *c.projects;
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.outcome)
            << c.what;
    }
    expectFailsWithoutAReply(*account, taskNode(60, QStringLiteral("x")).get());
}

// Only the task list is replaced, so the sign-in and the projects have already succeeded when the
// failure comes. That is the moment at which a half-loaded tree could replace the stored one.
TEST_F(ZTZipBooksTest, AFailedSynchronizationKeepsTheTree)
{
    // The tasks, the second list, fail: the projects loaded before are not taken for the tree.
    expectFailedSynchronizationsKeepTheTree(account,
        {QStringLiteral("Audit"), QStringLiteral("Review")},
        {
            {"an error document where a list belongs",
                ZTFakeResponse::json(R"({"errors": [{"title": "Subscription expired"}]})"),
                QStringLiteral("Subscription expired")},
            {"an object", ZTFakeResponse::json(R"({"tasks": []})"),
                QStringLiteral("Server responded with invalid data.")},
            {"a refused token", unauthorized(),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
            {"not JSON", ZTFakeResponse::text("<html/>", "text/html"),
                QStringLiteral("Server responded with invalid data.")},
        },
        [&](const ZTFakeResponse &reply) { zipBooks.tasks = reply; });
}

TEST_F(ZTZipBooksTest, PostsTheSecondsAndTheNoteOfATask)
{
    // 5400 seconds are 1 h 30 min: "%@" in the note becomes "01:30:00", the lone "%" at the end
    // stays, and the duration is sent as plain seconds.
    account->postTime(*taskNode(5400, QStringLiteral("Fixed 1+1 & %@ = 100%")));
    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"), kEntriesPath);
    EXPECT_EQ(request.header(QStringLiteral("Authorization")), QStringLiteral("Bearer zb-1"));
    EXPECT_EQ(request.formValue(QStringLiteral("task_id")), QStringLiteral("101"));
    EXPECT_EQ(request.formValue(QStringLiteral("duration")), QStringLiteral("5400"));
    EXPECT_EQ(
        request.formValue(QStringLiteral("note")), QStringLiteral("Fixed 1+1 & 01:30:00 = 100%"));
    // A "+" read as a blank would change the note.
    EXPECT_TRUE(request.body.contains("1%2B1"));
    // No list was loaded before, so the post has to sign in by itself.
    EXPECT_EQ(paths().first(), QStringLiteral("POST /v1/auth/login"));
}

TEST_F(ZTZipBooksTest, AnEntryIsPostedWhenTheReplyNamesIt)
{
    // An "id" decides first, whatever its value. Without one, a title in "errors" is shown as the
    // reason under 200 and 422 alike; a 2xx with neither leaves the entry unconfirmed, and an
    // unreadable 500 is a plain error.
    const QList<ZTReplyCase> cases = {
        {"the documented reply",
            ZTFakeResponse::fixture(QStringLiteral("ZipBooks/time-entry.json"), 201), ZTNoError},
        // Without the id the service may hold the entry: it is never sent blindly again.
        {"no id", ZTFakeResponse::json("{}"), ZTUnconfirmed(kHost)},
        {"not JSON", ZTFakeResponse::text("Created", "text/plain", 201), ZTUnconfirmed(kHost)},
        // An "id" of any kind names the entry, beside whatever else the reply holds.
        {"a null id", ZTFakeResponse::json(R"({"id": null})", 201), ZTNoError},
        {"an id beside errors",
            ZTFakeResponse::json(R"({"id": 5, "errors": [{"title": "Rounded"}]})", 201), ZTNoError},
        // Its list of errors without an "id" made nothing, under any status.
        {"the service's errors under 200",
            ZTFakeResponse::json(R"({"errors": [{"title": "Task is archived"}]})"),
            QStringLiteral("Task is archived")},
        {"an empty list of errors", ZTFakeResponse::json(R"({"errors": []})"),
            ZTUnconfirmed(kHost)},
        {"the service's explanation",
            ZTFakeResponse::json(R"({"errors": [{"title": "Task is archived"}]})", 422),
            QStringLiteral("Task is archived")},
        {"a server error", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTGenericError},
    };
    const auto node = taskNode(5400, QStringLiteral("Review"));
    expectPostOutcomes(
        *account, *node, cases, [&](const ZTFakeResponse &reply) { zipBooks.created = reply; },
        QStringLiteral("POST"), kEntriesPath);
}

TEST_F(ZTZipBooksTest, ANodeWithoutATaskSendsNothing)
{
    // A missing task and one whose id is not a whole number end the same way, before a request is
    // made.
    for (const auto &taskID : {std::optional<QString>(), std::optional(QStringLiteral("10x1"))})
        ZTExpectCannotPost(*account, *taskNode(60, QStringLiteral("x"), taskID), server,
            QStringLiteral("Time can only be posted to a task."));
}

TEST_F(ZTZipBooksTest, AnAccountAtTheServicesHostWithAnEmail)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.orvandell.vek.zipbooks"));
    EXPECT_EQ(account->usernamePasswordAuthentication()->usernameLabel(), QStringLiteral("Email"));
    EXPECT_EQ(account->address(), kHost);
    EXPECT_EQ(account->URLScheme(), QStringLiteral("https"));
    expectStoredFormRoundTrip(*account);
}

TEST_F(ZTZipBooksTest, ARoadFromANewAccountToPostedTime)
{
    // 30 * 60 is 1800 seconds, the duration expected below. The path leads to task 102, "Review"
    // in project 43 of the fixture's lists.
    ASSERT_TRUE(postAlongTheRoad(account, {QStringLiteral("Audit"), QStringLiteral("Review")},
        30 * 60, QStringLiteral("Checked the ledger"), kPassword));
    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"), kEntriesPath);
    EXPECT_EQ(request.formValue(QStringLiteral("task_id")), QStringLiteral("102"));
    EXPECT_EQ(request.formValue(QStringLiteral("duration")), QStringLiteral("1800"));
    EXPECT_EQ(request.formValue(QStringLiteral("note")), QStringLiteral("Checked the ledger"));
}

} // namespace ZTZipBooksIntegrationTestFile
} // namespace
