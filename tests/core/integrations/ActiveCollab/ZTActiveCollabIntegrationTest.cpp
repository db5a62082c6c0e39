/*
 * Checks ActiveCollab accounts against a fake server that speaks API versions 2 and 3 through the
 * single path /api.php. The fake answers listings by their "path_info" value and accepts a post
 * only if its form matches the version exactly, so a wrong request shows up as a failure. The test
 * fixture ties server, fake and account together and must keep the version of the fake and of the
 * account in step. The same fake is also registered under service names, with one posting setup
 * for each version. The tests then compare project trees, exact request texts and failure
 * messages, and end with a run from a new account to posted time.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/address_based/ActiveCollab/ZTActiveCollabIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestTimeZone.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"

#include <QMap>
#include <QUrl>

#include <mutex>

namespace {
namespace ZTActiveCollabIntegrationTestFile {

namespace {

using Scheme = ZTFakeServer::Scheme;

const QString kHost = QStringLiteral("projects.example.com");
// Holds characters that have a meaning in a query. Sent unescaped, the token would be cut at the
// "&", and the fake would refuse the request.
const QString kToken = QStringLiteral("15-T0k3n&+=");

// Both lists are compared with the posted names including their order, so a missing, additional or
// swapped field is answered with 400.
const QStringList kVersion3Form {QStringLiteral("submitted"),
    QStringLiteral("time_record[user_id]"), QStringLiteral("time_record[value]"),
    QStringLiteral("time_record[record_date]"), QStringLiteral("time_record[summary]"),
    QStringLiteral("time_record[billable_status]"), QStringLiteral("time_record[job_type_id]"),
    QStringLiteral("time_record[parent_id]")};
const QStringList kVersion2Form {QStringLiteral("submitted"), QStringLiteral("time[user_id]"),
    QStringLiteral("time[value]"), QStringLiteral("time[record_date]"),
    QStringLiteral("time[body]"), QStringLiteral("time[billable_status]")};

// Splits first and decodes afterwards, so an encoded "&" inside a value does not start a new
// field. For example, "time%5Bvalue%5D=1.5" gives "time[value]".
QStringList fieldNames(const QString &encoded)
{
    QStringList names;
    for (const QString &item : encoded.split(u'&'))
        names.append(QUrl::fromPercentEncoding(item.section(u'=', 0, 0).toUtf8()));
    return names;
}

// The message in the body is what the user is expected to see as the reason. A 403 without such a
// message has a different outcome, tested with the failed loads.
ZTFakeResponse invalidToken()
{
    return ZTFakeResponse::xml("<error><message>API key is not valid</message></error>", 403);
}

// An ActiveCollab server of one API version: every request names its path in
// "path_info" and ends with the API token; posts are forms with exactly the
// version's fields in their order.
class FakeActiveCollab {
public:
    // The handlers keep a pointer to this object, so it must stay at its address for as long as
    // the server may get requests. Creating another fake on the same server puts its handlers in
    // place of these.
    explicit FakeActiveCollab(ZTFakeServer &server)
    {
        server.on(QStringLiteral("GET"), QStringLiteral("/api.php"),
            [this](const ZTFakeRequest &request) { return answer(request); });
        server.on(QStringLiteral("POST"), QStringLiteral("/api.php"),
            [this](const ZTFakeRequest &request) { return answer(request); });
    }

    // Selects both the info document and the form that is accepted. A post in the form of the
    // other version gets 400.
    int version = 3;
    // Keyed by "path_info" as the account sends it for lists, without a leading slash. A path that
    // has no entry gets 404, while an empty root element is a valid list with nothing in it.
    QMap<QString, ZTFakeResponse> listings {
        {QStringLiteral("projects"),
            ZTFakeResponse::fixture(QStringLiteral("ActiveCollab/projects.xml"))},
        {QStringLiteral("projects/7/tickets"),
            ZTFakeResponse::fixture(QStringLiteral("ActiveCollab/tickets-7.xml"))},
        {QStringLiteral("projects/8/tickets"),
            ZTFakeResponse::fixture(QStringLiteral("ActiveCollab/tickets-8.xml"))},
        {QStringLiteral("projects/9/tickets"), ZTFakeResponse::xml("<tickets/>")},
        {QStringLiteral("projects/7/tasks"),
            ZTFakeResponse::fixture(QStringLiteral("ActiveCollab/tasks-7.xml"))},
        {QStringLiteral("projects/8/tasks"), ZTFakeResponse::xml("<tasks/>")},
        {QStringLiteral("projects/9/tasks"), ZTFakeResponse::xml("<tasks/>")},
        {QStringLiteral("info/job-types"),
            ZTFakeResponse::fixture(QStringLiteral("ActiveCollab/job-types.xml"))},
    };
    // While unset, "/info" is answered with the document of the current version. Tests set it to
    // make the lookup of the user's id fail.
    std::optional<ZTFakeResponse> info;
    // The reply to an accepted version 3 post, while "added" is the one for version 2. Tests
    // replace them to see how the account judges a reply to a well-formed post.
    ZTFakeResponse recorded =
        ZTFakeResponse::fixture(QStringLiteral("ActiveCollab/time-record.xml"));
    ZTFakeResponse added = ZTFakeResponse::xml("<time><id>301</id></time>");

private:
    ZTFakeResponse answer(const ZTFakeRequest &request) const
    {
        // Checked before anything else, for GET and POST alike: exactly these two parameters, in
        // this order, and the right token. An additional parameter is therefore also reported as
        // an invalid token.
        if (fieldNames(request.query)
                != QStringList {QStringLiteral("path_info"), QStringLiteral("auth_api_token")}
            || request.queryValue(QStringLiteral("auth_api_token")) != kToken)
            return invalidToken();
        const QString path = request.queryValue(QStringLiteral("path_info")).value_or(QString());
        if (request.method == QLatin1String("GET")) {
            // The info path has a leading slash, unlike the paths of the lists, so it is handled
            // before the lookup in the listings.
            if (path == QLatin1String("/info"))
                return info.value_or(ZTFakeResponse::fixture(
                    QStringLiteral("ActiveCollab/info-%1.xml").arg(version)));
            return listings.value(
                path, ZTFakeResponse::xml("<error><message>Not found</message></error>", 404));
        }
        const QString form = QString::fromUtf8(request.body);
        const bool isForm = request.header(QStringLiteral("Content-Type"))
            == QLatin1String("application/x-www-form-urlencoded");
        // Time goes to the task here, while version 2 below posts to the project. In both, the
        // user's id must be 15.
        if (version == 3 && path == QLatin1String("/projects/7/tasks/71/tracking/time/add")
            && isForm && fieldNames(form) == kVersion3Form
            && request.formValue(QStringLiteral("time_record[user_id]")) == QLatin1String("15"))
            return recorded;
        if (version == 2 && path == QLatin1String("/projects/7/time/add") && isForm
            && fieldNames(form) == kVersion2Form
            && request.formValue(QStringLiteral("time[user_id]")) == QLatin1String("15"))
            return added;
        // Reached by any post with a wrong path, content type, field list or user id, so a mistake
        // in the form fails the test instead of passing unnoticed.
        return ZTFakeResponse::xml("<error><message>Bad request</message></error>", 400);
    }
};

// The server the served fake installs; a posting fake may switch its version.
std::optional<FakeActiveCollab> &servedActiveCollab()
{
    // Static, because the handlers of the installed fake point into it after the install function
    // has returned. A new install replaces the old fake and so starts again at version 3.
    static std::optional<FakeActiveCollab> activeCollab;
    return activeCollab;
}

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("ActiveCollab"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kHost + QStringLiteral(" (SSL on), API token: ")
        + kToken + QStringLiteral(", API version 3"),
    .install = [](ZTFakeServer &server) { servedActiveCollab().emplace(server); }})

ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("ActiveCollab"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTActiveCollabIntegration>();
            fixture.fillInAPIToken(*account, kHost, kToken);
            account->setSSLEnabled(true);
            // The setting counts from version 2, so 1 means API version 3, the version a newly
            // installed fake starts with.
            account->setValueForKey(QStringLiteral("activeCollabVersion"), qint64(1));
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website & Shop"), QStringLiteral("Design"),
        QStringLiteral("Consulting")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/api.php"),
    .rule = QStringLiteral("Taken when the reply has a \"time_record/id\" node, whatever the "
                           "status; without it an error status is refused, another 2xx uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("ActiveCollab/time-record.xml")),
    .refusals = {{ZTFakeResponse::xml("<error><message>Task is completed</message></error>", 400),
        QStringLiteral("Task is completed")}},
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::xml("<time_record><id/></time_record>"),
    .sentAmount = ZTPostingFakes::amountIn({QStringLiteral("time_record[value]"), QStringLiteral("time[value]")})})

ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("ActiveCollab v2"),
    .servedBy = QStringLiteral("ActiveCollab"),
    .account =
        [](ZTPostingFixture &fixture) {
            // Needs the ActiveCollab fake to be installed already, since the optional is
            // dereferenced without a check. The switch makes the server accept the version 2 form,
            // to match the setting 0 below.
            servedActiveCollab()->version = 2;
            auto account = ZTIntegration::create<ZTActiveCollabIntegration>();
            fixture.fillInAPIToken(*account, kHost, kToken);
            account->setSSLEnabled(true);
            account->setValueForKey(QStringLiteral("activeCollabVersion"), qint64(0));
            return ZTIntegrationPtr(account);
        },
    // A ticket's time goes to its project.
    .path = {QStringLiteral("Website & Shop"), QStringLiteral("Checkout fails")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/api.php"),
    .rule = QStringLiteral("Any 2xx but a web page is taken, its body unread (none at all too); an "
                           "error status is refused."),
    .confirmation = ZTFakeResponse::xml("<time><id>301</id></time>"),
    .refusals = {{ZTFakeResponse::xml("<error><message>Project is locked</message></error>", 422),
        QStringLiteral("Project is locked")}},
    .confirmsWithEmptyReply = true,
    .sentAmount = ZTPostingFakes::amountIn({QStringLiteral("time_record[value]"), QStringLiteral("time[value]")})})

namespace {

// Sets up a routed server, a fake and an account that already has its host and token, at version 3
// over https unless a test chooses otherwise.
class ZTActiveCollabTest : public ZTServiceTestCase {
protected:
    explicit ZTActiveCollabTest(Scheme scheme = Scheme::https)
        : ZTServiceTestCase(scheme)
    {
        server.route(kHost);
        fillInAPIToken(*account, kHost, kToken);
        // The account must use the same scheme as the server, which the parameterized tests run
        // once with http and once with https.
        account->setSSLEnabled(scheme == Scheme::https);
        useVersion(3);
    }

    // Changes both sides together, since an account on one version would be refused by a fake on
    // the other. The stored setting is the version less 2: version 3 gives 1 and version 2 gives
    // 0.
    void useVersion(int version)
    {
        fake.version = version;
        account->setValueForKey(QStringLiteral("activeCollabVersion"), qint64(version - 2));
    }

    // A job type of task 71 of project 7, or with fewer ids a task or a ticket.
    ZTIntegrationProjectPtr node(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &taskID = QStringLiteral("71"),
        const std::optional<QString> &jobTypeID = QStringLiteral("3"))
    {
        auto node = trackedNode(
            account, QStringLiteral("Consulting"), QStringLiteral("7"), taskID, seconds, text);
        // The job type is kept apart from the task's id. Without one the node is a plain task or,
        // in version 2, a ticket.
        node->setAdditionalID(jobTypeID);
        return node;
    }

    // Reads the most recent request, so the post must be the last thing sent. A missing field
    // gives "(absent)", which tells it from a field sent empty.
    QString field(const QString &name) const
    {
        return server.lastRequest().formValue(name).value_or(QStringLiteral("(absent)"));
    }

    FakeActiveCollab fake {server};
    std::shared_ptr<ZTActiveCollabIntegration> account =
        ZTIntegration::create<ZTActiveCollabIntegration>();
};

// Repeats its tests for each scheme, because the loading and posting requests must be the same
// with and without SSL.
class ZTActiveCollabSchemeTest : public ZTActiveCollabTest,
                                 public ::testing::WithParamInterface<Scheme> {
protected:
    ZTActiveCollabSchemeTest()
        : ZTActiveCollabTest(GetParam())
    {
    }
};

INSTANTIATE_TEST_SUITE_P(
    Schemes, ZTActiveCollabSchemeTest, ::testing::Values(Scheme::http, Scheme::https));

} // namespace

TEST_P(ZTActiveCollabSchemeTest, Version2LoadsProjectsWithTheirTickets)
{
    // With the debug log on, the requests can leave traces there, which gives the check for the
    // token at the end something to look at.
    ZTDebugLog::setEnabled(true);
    useVersion(2);
    const auto projects = account->loadRemoteProjects();
    // A project without a name goes, and so does one without tickets.
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Website & Shop [7]"),
            QStringLiteral("  Checkout fails [7/71]"), QStringLiteral("  Slow search [7/72]"),
            QStringLiteral("Escaped separators [8]"), QStringLiteral("  Logo [8/81]")}));
    QStringList targets;
    for (const ZTFakeRequest &request :
        server.requests(QStringLiteral("GET"), QStringLiteral("/api.php")))
        targets.append(request.target);
    // One request for the projects and then one per project for its tickets. Project 9 is asked as
    // well, though its empty list keeps it out of the tree. Slashes in the path and the special
    // characters of the token must arrive percent-encoded.
    EXPECT_EQ(targets,
        (QStringList {
            QStringLiteral("/api.php?path_info=projects&auth_api_token=15-T0k3n%26%2B%3D"),
            QStringLiteral(
                "/api.php?path_info=projects%2F7%2Ftickets&auth_api_token=15-T0k3n%26%2B%3D"),
            QStringLiteral(
                "/api.php?path_info=projects%2F8%2Ftickets&auth_api_token=15-T0k3n%26%2B%3D"),
            QStringLiteral(
                "/api.php?path_info=projects%2F9%2Ftickets&auth_api_token=15-T0k3n%26%2B%3D")}));
    EXPECT_FALSE(ZTLogFileText().contains(kToken));
}

TEST_P(ZTActiveCollabSchemeTest, Version3LoadsEveryJobTypeUnderEveryTask)
{
    const auto projects = account->loadRemoteProjects();
    // Each task gets its own copy of the job types, so two tasks and two types give four leaves.
    // Projects 8 and 9 have empty task lists and do not appear.
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Website & Shop [7]"), QStringLiteral("  Design [7/71]"),
            QStringLiteral("    General [7/71]"), QStringLiteral("    Consulting [7/71]"),
            QStringLiteral("  Build [7/72]"), QStringLiteral("    General [7/72]"),
            QStringLiteral("    Consulting [7/72]")}));
    const auto build = projects.first()->subprojects().last();
    // Job types carry the id of their task, as the [7/72] in the tree shows, so only the
    // additional id tells them apart: 1 for General and 3 for Consulting.
    EXPECT_EQ(build->subprojects().first()->additionalID(), QStringLiteral("1"));
    EXPECT_EQ(build->subprojects().last()->additionalID(), QStringLiteral("3"));
    EXPECT_EQ(build->subprojects().last()->integration(), account);
    // The job types are asked for before the projects.
    EXPECT_EQ(server.requests().first().queryValue(QStringLiteral("path_info")),
        QStringLiteral("info/job-types"));
}

TEST_P(ZTActiveCollabSchemeTest, Version3PostsAFormInItsOrderWhateverTheUsersLocale)
{
    const ZTTestTimeZone berlin("Europe/Berlin");
    // Half past midnight in Berlin is still 23:30 of March 8 in UTC, so the expected 2017-03-09
    // shows that the date is taken in the user's time zone.
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 9), QTime(0, 30)));
    account->setValueForKey(QStringLiteral("billing"), qint64(2));
    {
        // German writes one and a half as "1,5", but the form must say "1.5". The scope ends right
        // after the post, so the checks run in the usual locale.
        const ZTGermanLocaleScope german;
        account->postTime(*node(5400, QStringLiteral("Call & \"review\" %@ 100% \u00fc")));
    }
    const ZTFakeRequest request = server.lastRequest();
    EXPECT_EQ(request.queryValue(QStringLiteral("path_info")),
        QStringLiteral("/projects/7/tasks/71/tracking/time/add"));
    EXPECT_EQ(QString::fromUtf8(request.body),
        QStringLiteral(
            "submitted=submitted&time_record%5Buser_id%5D=15&time_record%5Bvalue%5D=1.5"
            "&time_record%5Brecord_date%5D=2017-03-09"
            "&time_record%5Bsummary%5D=Call%20%26%20%22review%22%2001%3A30%3A00%20100%25%20%C3%BC"
            "&time_record%5Bbillable_status%5D=2&time_record%5Bjob_type_id%5D=3"
            "&time_record%5Bparent_id%5D=71"));
    // The length counts the bytes of the encoded form, not the characters the user typed.
    EXPECT_EQ(
        request.header(QStringLiteral("Content-Length")), QString::number(request.body.size()));
}

TEST_F(ZTActiveCollabTest, HoursOfEachVersion)
{
    struct Case {
        int version;
        quint64 seconds;
        const char *hours;
    };
    // Version 3 rounds to one decimal, so 1200 seconds, a third of an hour, become 0.3. Version 2
    // sends the same time with fifteen decimals. Whole hours keep their ".0" in both, as 3600
    // seconds give "1.0".
    const Case cases[] = {{3, 5400, "1.5"}, {3, 1200, "0.3"}, {3, 0, "0.0"}, {2, 5400, "1.5"},
        {2, 1200, "0.333333333333333"}, {2, 3600, "1.0"}, {2, 0, "0.0"}};
    for (const Case &c : cases) {
        useVersion(c.version);
        account->postTime(*node(c.seconds, QStringLiteral("x")));
        EXPECT_EQ(field(c.version == 3 ? QStringLiteral("time_record[value]")
                                       : QStringLiteral("time[value]")),
            QLatin1String(c.hours))
            << c.version << ' ' << c.seconds;
    }
}

TEST_F(ZTActiveCollabTest, Version2PostsATicketsTimeToItsProject)
{
    useVersion(2);
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 9), QTime(12, 0)));
    account->setValueForKey(QStringLiteral("billing"), qint64(1));
    // Neither a text nor a job type is set. The ticket's id 71 appears nowhere in the request,
    // since the path names only project 7, and the missing text is sent as an empty body field so
    // that the form keeps its fields.
    account->postTime(*node(5400, std::nullopt, QStringLiteral("71"), std::nullopt));
    const ZTFakeRequest request = server.lastRequest();
    EXPECT_EQ(request.target,
        QStringLiteral(
            "/api.php?path_info=%2Fprojects%2F7%2Ftime%2Fadd&auth_api_token=15-T0k3n%26%2B%3D"));
    EXPECT_EQ(QString::fromUtf8(request.body),
        QStringLiteral("submitted=submitted&time%5Buser_id%5D=15&time%5Bvalue%5D=1.5"
                       "&time%5Brecord_date%5D=2017-03-09&time%5Bbody%5D="
                       "&time%5Bbillable_status%5D=1"));
    // The URL in the log keeps its token to itself.
    EXPECT_FALSE(ZTLogFileText().contains(kToken));
}

TEST_F(ZTActiveCollabTest, Version3TakesTimeOnAJobTypeOnly)
{
    // A task: not even the user's id is asked.
    ZTExpectCannotPost(*account, *node(60, QStringLiteral("x"), QStringLiteral("71"), std::nullopt),
        server, QStringLiteral("Time can only be posted to a job type of a task."));
}

TEST_F(ZTActiveCollabTest, WithoutTheUsersIdNothingIsPosted)
{
    // The user's id comes from the "/info" reply, and these are three ways not to get it: a valid
    // document without a user, a web page in its place, and a refusal with an explanation, which
    // is passed on to the user.
    const ZTReplyCase cases[] = {
        {"no user", ZTFakeResponse::xml("<info><api_version>3</api_version></info>"),
            QStringLiteral("Cannot fetch user ID.")},
        {"a sign-in page", ZTFakeResponse::text("<html>Sign in</html>", "text/html"),
            ZTNoConnection},
        {"a refused token", invalidToken(), QStringLiteral("API key is not valid")},
    };
    for (int version : {2, 3}) {
        useVersion(version);
        for (const ZTReplyCase &c : cases) {
            fake.info = c.reply;
            EXPECT_EQ(
                ZTThrownFailureReason([&] { account->postTime(*node(60, QStringLiteral("x"))); }),
                c.outcome)
                << c.what;
        }
    }
    // The id is needed in the form, so a failed lookup must end the attempt before any post is
    // sent. This holds for both versions and all three replies.
    EXPECT_TRUE(server.requests(QStringLiteral("POST"), QStringLiteral("/api.php")).isEmpty());
}

TEST_F(ZTActiveCollabTest, AnAcceptedPostIsDoneAndARefusedOneIsNot)
{
    // A 2xx without the record may still have made it: it is never sent blindly again.
    const QList<ZTReplyCase> version3 = {
        {"no record", ZTFakeResponse::xml("<time_record><value>1</value></time_record>"),
            ZTUnconfirmed(kHost)},
        {"a sign-in page", ZTFakeResponse::text("<html>Sign in</html>", "text/html"),
            ZTUnconfirmed(kHost)},
        {"an error document under 200",
            ZTFakeResponse::xml("<error><message>Task is completed</message></error>"),
            ZTUnconfirmed(kHost)},
        {"the server's explanation",
            ZTFakeResponse::xml("<error><message>Task is completed</message></error>", 400),
            QStringLiteral("Task is completed")},
    };
    // Runs one list of cases against the reply field passed in. Each case overwrites that field,
    // and the fake then serves it for the next accepted form, so the field must be the one the
    // current version uses.
    const auto post = [&](const QList<ZTReplyCase> &cases, ZTFakeResponse &reply) {
        expectPostOutcomes(
            *account, *node(60, QStringLiteral("x")), cases,
            [&](const ZTFakeResponse &served) { reply = served; }, QStringLiteral("POST"),
            QStringLiteral("/api.php"));
    };
    post(version3, fake.recorded);
    // Must come before the version 2 cases: until the switch the fake would answer from
    // "recorded", and replies put into "added" would not be served.
    useVersion(2);
    // Version 2 does not read the body of a success, so only a web page leaves the outcome open.
    // An error status is a definite refusal, with the server's own message if it gives one and a
    // general one otherwise.
    const QList<ZTReplyCase> version2 = {
        {"a web page", ZTFakeResponse::text("<html>Saved</html>", "text/html"),
            ZTUnconfirmed(kHost)},
        {"the server's explanation",
            ZTFakeResponse::xml("<error><message>Project is locked</message></error>", 422),
            QStringLiteral("Project is locked")},
        {"a server error", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTGenericError},
    };
    post(version2, fake.added);
}

TEST_F(ZTActiveCollabTest, FailedLoadsThrowAndReturnNothing)
{
    struct Case {
        const char *what;
        // The listing that is replaced by the reply, while the others keep their usual content, so
        // the load gets as far as this path before it fails.
        const char *path;
        ZTFakeResponse reply;
        QString outcome;
    };
    const Case cases[] = {
        {"no job types", "info/job-types", ZTFakeResponse::xml("<job_types/>"),
            QStringLiteral("Couldn't load any job types.")},
        // A list without its root is no empty list, which would drop every project.
        {"a sign-in page for the projects", "projects",
            ZTFakeResponse::text("<html><body>Sign in</body></html>", "text/html"), ZTNoConnection},
        {"another document for the tasks", "projects/7/tasks", ZTFakeResponse::xml("<tickets/>"),
            ZTNoConnection},
        {"a refused token", "projects", invalidToken(), QStringLiteral("API key is not valid")},
        // An unknown token is refused with a bare 403: no missing permission.
        {"a bare 403", "projects", ZTFakeResponse::text("", "text/plain", 403),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"an error page", "projects/7/tasks",
            ZTFakeResponse::text("<html>Oops</html>", "text/html", 500), ZTNoConnection},
    };
    for (const Case &c : cases) {
        // A new fake for each case starts with intact listings, so only one of them is broken at a
        // time.
        FakeActiveCollab fresh(server);
        fresh.listings[QLatin1String(c.path)] = c.reply;
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.outcome)
            << c.what;
    }
    // The fakes of the loop are gone, but the handlers of the last one are still installed. This
    // one replaces them before the next request and lives to the end of the test.
    FakeActiveCollab restored(server);
    fillInAPIToken(*account, kHost, QStringLiteral("wrong"));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }),
        QStringLiteral("API key is not valid"));
    // The right token is put back, so that a wrong one cannot be the cause of the failures checked
    // next.
    fillInAPIToken(*account, kHost, kToken);
    expectFailsWithoutAReply(*account, node(60, QStringLiteral("x")).get());
}

TEST_F(ZTActiveCollabTest, StoredVersionAndBillingAreReadBackWithinTheirRange)
{
    struct Case {
        QVariant version;
        QVariant billing;
        ZTActiveCollabVersion readVersion;
        ZTActiveCollabBillingType readBilling;
    };
    // A value outside the range is not moved to the nearest valid one but falls back to the
    // default. A stored version of 2 or 7 reads as version2, although the highest valid value, 1,
    // means version3. A billing of 4 likewise reads as notBillable and not as billed.
    const Case cases[] = {
        {QVariant(), QVariant(), ZTActiveCollabVersion::version2,
            ZTActiveCollabBillingType::notBillable},
        {1, 3, ZTActiveCollabVersion::version3, ZTActiveCollabBillingType::billed},
        {2, 4, ZTActiveCollabVersion::version2, ZTActiveCollabBillingType::notBillable},
        {7, 2, ZTActiveCollabVersion::version2, ZTActiveCollabBillingType::billableAndPending},
        {-1, -1, ZTActiveCollabVersion::version2, ZTActiveCollabBillingType::notBillable},
    };
    // A complete stored account serves as the base, so the rebuilt accounts differ only in the two
    // values under test.
    QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(stored.value(ZTIntegrationClassDefaultsKey),
        QStringLiteral("Vek.ZTActiveCollabIntegration"));
    for (const Case &c : cases) {
        // Both keys are removed in each round, because the map is reused. An invalid variant in a
        // case then means that the key is absent, and no value from an earlier round is left.
        stored.remove(ZTActiveCollabVersionKey);
        stored.remove(ZTActiveCollabBillingTypeKey);
        if (c.version.isValid())
            stored.insert(ZTActiveCollabVersionKey, c.version);
        if (c.billing.isValid())
            stored.insert(ZTActiveCollabBillingTypeKey, c.billing);
        // Goes through the general way of restoring accounts, so the dictionary also has to lead
        // to the right class. The assertion stops the test before a null pointer is used.
        const auto rebuilt = std::dynamic_pointer_cast<ZTActiveCollabIntegration>(
            ZTIntegration::integrationWithDictionary(stored));
        ASSERT_TRUE(rebuilt);
        EXPECT_EQ(rebuilt->setting(ZTActiveCollabIntegration::activeCollabVersion), c.readVersion)
            << c.version.toString().toStdString();
        EXPECT_EQ(rebuilt->setting(ZTActiveCollabIntegration::billing), c.readBilling)
            << c.billing.toString().toStdString();
    }
}

TEST_F(ZTActiveCollabTest, IsOfferedWithItsFormAndTheSSLChoice)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.activecollab"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("ActiveCollab"));
    EXPECT_FALSE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    using Form = ZTSetupView::Form;
    // The integration's own settings come as the last form of the setup view.
    EXPECT_EQ(account->setupView()->forms().last(),
        (Form {
            QStringLiteral("ActiveCollab"), ZTSetupView::Owner::integration, account->settings()}));
    // The fixture has already switched its account to version 3, so the defaults can be read only
    // from a new one.
    const auto fresh = ZTIntegration::create<ZTActiveCollabIntegration>();
    EXPECT_EQ(fresh->setting(ZTActiveCollabIntegration::activeCollabVersion),
        ZTActiveCollabVersion::version2);
    EXPECT_EQ(
        fresh->setting(ZTActiveCollabIntegration::billing), ZTActiveCollabBillingType::notBillable);
}

TEST_F(ZTActiveCollabTest, ARoadFromANewAccountToPostedTime)
{
    const ZTTestTimeZone utc("UTC");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 9), QTime(14, 5, 9)));
    // The 9000 seconds are two and a half hours, hence the 2.5 checked below. The assertion stops
    // the test if the road breaks off, since the fields read next would then come from some other
    // request.
    ASSERT_TRUE(postAlongTheRoad(account,
        {QStringLiteral("Website & Shop"), QStringLiteral("Design"), QStringLiteral("Consulting")},
        2 * 3600 + 30 * 60, QStringLiteral("Checkout & payment"), kToken));
    EXPECT_EQ(field(QStringLiteral("time_record[summary]")), QStringLiteral("Checkout & payment"));
    EXPECT_EQ(field(QStringLiteral("time_record[value]")), QStringLiteral("2.5"));
    // The id belongs to Consulting, the last step of the chosen path, which shows that the job
    // type picked in the tree reaches the form.
    EXPECT_EQ(field(QStringLiteral("time_record[job_type_id]")), QStringLiteral("3"));
}

} // namespace ZTActiveCollabIntegrationTestFile
} // namespace
