/*
 * Exercises the JIRA account against a fake tracker with sessions of its own, and checks what the
 * account lists, sends and stores. FakeJIRA hangs its handlers on the fixture's server and answers
 * from public fields that a test fills before it loads or posts. A test then compares the tree of
 * projects and issues, the failure reason or the recorded requests with what it expects. Cookies
 * live in a store shared by the whole process and the time comes from a settable clock, so tests
 * clear or fix these where the outcome depends on them. Two registrations offer the same fake with
 * a password that can be typed.
 */
#include "../../ZTTestIntegrations.h"
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "support/ZTFakePages.h"

#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/address_based/JIRA/ZTJIRAIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/log_entries/ZTTimeLogEntry.h"

#include "support/ZTHostileFiles.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestTimeZone.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTCookieStore.h"
#include "ztcore/ZTDictionary.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace {
namespace ZTJIRAIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("jira.example.com");
// The address carries a path, and kBasePath repeats it. An account that dropped "/jira" when
// building its URLs would match none of the fake's handlers.
const QString kAddress = QStringLiteral("https://jira.example.com/jira/");
const QString kBasePath = QStringLiteral("/jira/rest/api/latest");
const QString kUser = QStringLiteral("anna");
// The ampersand, the space and the non-ASCII letter are there for the encoding: the fake compares
// the decoded credentials with this text, so a letter mangled on the way ends in a 401.
const QString kPassword = QStringLiteral("p&ss w\u00f6rd");
// A password a person can type with any keyboard layout.
const QString kTypedPassword = QStringLiteral("p&ss w0rd");
// The fake compares both queries character by character. A harmless change of spacing or brackets
// in the account's JQL gives a 400 until these follow.
const QString kAssigned = QStringLiteral("(resolution is empty) and assignee=currentUser()");
const QString kUnassigned =
    QStringLiteral("(resolution is empty) and (assignee=currentUser() or assignee is empty)");

// Tests fill this by position, so the order of the fields matters. An issue that leaves out the
// last one counts as assigned to the user.
struct FakeIssue {
    QString key;
    QString summary;
    QString project;
    bool assigned = true;
};

// Builds the part of JIRA's issue format that the tests need: the project sits inside "fields" and
// is named by its key, which is how projects mode finds the parent of an issue.
QVariantMap issueJSON(const FakeIssue &issue)
{
    QVariantMap project;
    project.insert(QStringLiteral("key"), issue.project);
    QVariantMap fields;
    fields.insert(QStringLiteral("summary"), issue.summary);
    fields.insert(QStringLiteral("project"), project);
    QVariantMap json;
    // The id differs from the key, "1ABC-12" for ABC-12, so an account that took one for the other
    // would show up in the compared trees.
    json.insert(QStringLiteral("id"), QString(QStringLiteral("1") + issue.key));
    json.insert(QStringLiteral("key"), issue.key);
    json.insert(QStringLiteral("fields"), fields);
    return json;
}

// The value has to be a map or a list, since QJsonDocument::fromVariant makes no document from a
// bare number or text.
ZTFakeResponse json(const QVariant &value, int status = 200)
{
    return ZTFakeResponse::json(
        QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact), status);
}

// Wraps one message the way JIRA reports errors. The tests expect the account to hand the text of
// "errorMessages" on as the reason of the failure, so the wording given here comes back in their
// checks.
ZTFakeResponse errorReply(const QString &message, int status)
{
    return json(QVariantMap {{QStringLiteral("errorMessages"), QVariantList {message}},
                    {QStringLiteral("errors"), QVariantMap {}}},
        status);
}

// Whether a JSON value is a whole number of at least 0, as JIRA reads a duration.
bool isSeconds(const QVariant &value)
{
    // QVariant would turn the text "3600" into 3600 and true into 1, so both types are turned away
    // before the conversion.
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::Bool)
        return false;
    bool whole = false;
    const qlonglong seconds = value.toLongLong(&whole);
    // The comparison with the double catches fractions: 1.5 converts to a whole number without an
    // error, but that number is no longer equal to 1.5.
    return whole && seconds >= 0 && value.toDouble() == double(seconds);
}

// JIRA as far as the account uses it. Basic credentials open a session whose
// cookies come back; a request with neither gets the anonymous view, marked by
// "X-AUSERNAME: anonymous" (an empty project list, a 400 for currentUser()).
// Searches cap their pages at `pageCap` and report the total. A work log is a
// JSON object of a comment, its start and its seconds, each of its type.
class FakeJIRA {
public:
    // The handlers capture this object, so it must stay where it is for as long as the server may
    // call them. They read the reply fields when a request comes in, which lets a test change a
    // field between two loads without registering anything again.
    explicit FakeJIRA(ZTFakeServer &server, const QString &password = kPassword)
        : m_password(password)
    {
        server.on(QStringLiteral("GET"), kBasePath + QStringLiteral("/project"),
            [this](const ZTFakeRequest &request) {
                return answer(request, projects, json(QVariantList {}));
            });
        server.on(QStringLiteral("GET"), kBasePath + QStringLiteral("/filter/favourite"),
            [this](const ZTFakeRequest &request) {
                return answer(request, filters, json(QVariantList {}));
            });
        // Projects mode searches here, with paging. The search URLs in the filter list lead to the
        // second path below. Both share one handler, but searchPages() counts only this path.
        server.on(QStringLiteral("GET"), kBasePath + QStringLiteral("/search.json"),
            [this](const ZTFakeRequest &request) { return search(request); });
        server.on(QStringLiteral("GET"), QStringLiteral("/jira/rest/api/2/search"),
            [this](const ZTFakeRequest &request) { return search(request); });
        // ABC-12 is the one issue that takes work logs, which is why the nodes made for posting
        // use that key.
        server.on(QStringLiteral("POST"), kBasePath + QStringLiteral("/issue/ABC-12/worklog"),
            [this](const ZTFakeRequest &request) { return worklog(request); });
    }

    ZTFakeResponse projects = ZTFakeResponse::fixture(QStringLiteral("JIRA/projects.json"));
    ZTFakeResponse filters = ZTFakeResponse::fixture(QStringLiteral("JIRA/filters.json"));
    // When set, this replaces the computed result of each search. The request still has to pass
    // the checks of paging, query and identity first.
    std::optional<ZTFakeResponse> searchReply;
    ZTFakeResponse worklogReply =
        json(QVariantMap {{QStringLiteral("id"), QStringLiteral("10100")}}, 201);
    QList<FakeIssue> issues;
    // Keyed by the filter's id as text. An id that is missing here finds nothing, which is a valid
    // empty result and no error.
    QMap<QString, QList<FakeIssue>> filterIssues;
    // Above the 999 results that projects mode asks for, so the cap has no effect until a test
    // lowers it.
    int pageCap = 1000;
    bool ignoresStartAt = false;
    // How long the session cookie lives, in seconds of the real clock (which
    // the cookie jar checks); nothing: until the session ends.
    std::optional<int> cookieLifetime = 3600;

    // The tracker forgets its sessions (a restart, a time-out).
    void endSessions()
    {
        // Only the tracker forgets: the client keeps its cookies and goes on sending them, and
        // who() then takes it for anonymous. The counter runs on, so a new session never gets the
        // name of a forgotten one.
        const std::lock_guard lock(m_mutex);
        m_sessions.clear();
    }

private:
    enum class Who { user, anonymous, wrongPassword };

    // Credentials decide alone when they are present. A wrong password is refused even if a live
    // session cookie comes with it, so a test of bad credentials cannot pass on an old session.
    Who who(const ZTFakeRequest &request) const
    {
        if (const auto credentials = request.basicCredentials())
            return *credentials == std::pair {kUser, m_password} ? Who::user : Who::wrongPassword;
        const QString cookies = request.header(QStringLiteral("Cookie")).value_or(QString());
        const std::lock_guard lock(m_mutex);
        for (const QString &session : m_sessions) {
            if (cookies.contains(QLatin1String("JSESSIONID=") + session))
                return Who::user;
        }
        return Who::anonymous;
    }

    // Puts the identity check in front of a prepared reply. The reply comes by value because
    // headers are added to it, and the field it was copied from must stay unchanged for the next
    // request.
    ZTFakeResponse answer(
        const ZTFakeRequest &request, ZTFakeResponse reply, const ZTFakeResponse &anonymous)
    {
        switch (who(request)) {
        case Who::wrongPassword:
            return ZTFakeResponse::text("Unauthorized", "text/html", 401);
        case Who::anonymous:
            // Copied first, since withHeader() changes the object it is called on and the
            // parameter is const.
            return ZTFakeResponse(anonymous).withHeader("X-AUSERNAME", "anonymous");
        case Who::user:
            break;
        }
        // Only a request with credentials opens a session, and each one opens a new one. A request
        // that rides on a cookie gets no new cookies, so it does not extend the life of the old
        // ones.
        if (request.basicCredentials()) {
            const QByteArray expires = cookieLifetime ? "; Expires="
                    + QDateTime::currentDateTimeUtc()
                          .addSecs(*cookieLifetime)
                          .toString(QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
                          .toLatin1()
                                                      : QByteArray();
            QByteArray session;
            {
                const std::lock_guard lock(m_mutex);
                // Sessions are named s1, s2 and so on. The lock covers just the counter and the
                // list; who() has released it by now, which matters because this mutex cannot be
                // locked twice by one thread.
                session = "s" + QByteArray::number(++m_sessionCount);
                m_sessions.append(QString::fromLatin1(session));
            }
            // The two cookies play different parts. JSESSIONID is what who() recognizes and has no
            // date, while the expiry sits on the second cookie. The expiry tests therefore show
            // that the account goes by the dated cookie before it leaves out the credentials.
            reply.withHeader("Set-Cookie", "JSESSIONID=" + session + "; Path=/jira; HttpOnly")
                .withHeader("Set-Cookie", "atlassian.xsrf.token=T1|lin; Path=/jira" + expires);
        }
        return reply.withHeader("X-AUSERNAME", kUser.toUtf8());
    }

    // Checks paging first, then the query, then the identity. A malformed search thus gets its 400
    // whoever sends it, and an anonymous one gets the 400 that JIRA gives for currentUser().
    ZTFakeResponse search(const ZTFakeRequest &request)
    {
        const QString jql = request.queryValue(QStringLiteral("jql")).value_or(QString());
        auto pages =
            ZTFakePages::byOffset(QStringLiteral("startAt"), QStringLiteral("maxResults"), 50);
        pages.setMaximumSize(pageCap);
        pages.setIgnoresPosition(ignoresStartAt);
        const auto window = pages.window(request);
        if (!window)
            return errorReply(QStringLiteral("Bad paging"), 400);
        QList<FakeIssue> found;
        // The id is what follows the seven characters of "filter=", so "filter=10001" looks up
        // "10001".
        if (jql.startsWith(QLatin1String("filter=")))
            found = filterIssues.value(jql.mid(7));
        else if (jql == kAssigned || jql == kUnassigned) {
            for (const FakeIssue &issue : issues) {
                // The wider query returns every issue, the narrower one leaves out those marked as
                // unassigned.
                if (issue.assigned || jql == kUnassigned)
                    found.append(issue);
            }
        } else {
            return errorReply(QStringLiteral("Error in the JQL Query"), 400);
        }
        // Placed after the query check, so a test with a spoiled reply still fails differently if
        // the account sends a query the fake does not know.
        if (searchReply)
            return answer(request, *searchReply, errorReply(QString(), 400));
        QVariantList page;
        for (const FakeIssue &issue : window->of(found))
            page.append(issueJSON(issue));
        // The total counts all hits, not those on the page: 120 issues with a cap of 50 report 120
        // on each page. That is how the account can tell that more is to come.
        return answer(request,
            json(QVariantMap {{QStringLiteral("startAt"), window->offset},
                {QStringLiteral("maxResults"), window->size},
                {QStringLiteral("total"), found.size()}, {QStringLiteral("issues"), page}}),
            errorReply(QStringLiteral("The value 'currentUser()' does not exist."), 400));
    }

    // Checks the content type, the fields, their types and the estimate before the identity. A
    // post that reaches worklogReply has therefore passed all of these checks.
    ZTFakeResponse worklog(const ZTFakeRequest &request)
    {
        if (request.header(QStringLiteral("Content-Type")) != QStringLiteral("application/json"))
            return ZTFakeResponse::text("Unsupported Media Type", "text/html", 415);
        const QVariantMap body = request.json().toMap();
        // A QVariantMap keeps its keys sorted, so this comparison ignores the order in the body
        // but demands exactly these three fields. A fourth field is refused as much as a missing
        // one.
        if (body.keys()
            != QStringList {QStringLiteral("comment"), QStringLiteral("started"),
                QStringLiteral("timeSpentSeconds")})
            return errorReply(QStringLiteral("Worklog must not be null."), 400);
        // Milliseconds are required and the offset has no colon: "2016-03-01T09:50:00.000+0100"
        // passes, while "+01:00" at the end or a plain "Z" does not.
        static const QRegularExpression started(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d{4}$"));
        // The comment may be empty but must be a text, so a null for an entry without text is
        // refused here.
        if (body.value(QStringLiteral("comment")).typeId() != QMetaType::QString
            || body.value(QStringLiteral("started")).typeId() != QMetaType::QString
            || !started.match(body.value(QStringLiteral("started")).toString()).hasMatch()
            || !isSeconds(body.value(QStringLiteral("timeSpentSeconds"))))
            return errorReply(QStringLiteral("Can not deserialize the work log."), 400);
        if (request.queryValue(QStringLiteral("adjustEstimate")) != QStringLiteral("auto"))
            return errorReply(QStringLiteral("Invalid estimate."), 400);
        return answer(request, worklogReply,
            errorReply(
                QStringLiteral("You do not have the permission to see the specified issue."), 401));
    }

    QString m_password;
    // Guards the session list and its counter. The handlers read the public fields without it, so
    // a test should change those only while no request is under way.
    mutable std::mutex m_mutex;
    QStringList m_sessions;
    int m_sessionCount = 0;
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("JIRA"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kAddress + QStringLiteral(", user name: ") + kUser
        + QStringLiteral(", password: ") + kTypedPassword,
    .install = [](ZTFakeServer &server) {
        // Static because the handlers keep a pointer to the fake after this function has returned.
        // A further install builds the fake anew in the same place, with no sessions left over.
        static std::optional<FakeJIRA> jira;
        // Has to be the password that the instructions name, or a person following them gets a
        // 401.
        jira.emplace(server, kTypedPassword);
        // The first favourite filter finds the issue that takes the work logs.
        jira->filterIssues = {{QStringLiteral("10001"),
            {{QStringLiteral("ABC-12"), QStringLiteral("Login"), QStringLiteral("ABC")}}}};
    }})

namespace {

// Gives each test a fake tracker and an account that is already filled in. Settings keep their
// defaults, so a test that relies on session cookies or on projects mode must switch to it first.
class ZTJIRATest : public ZTServiceTestCase {
protected:
    explicit ZTJIRATest(ZTFakeServer::Scheme scheme = ZTFakeServer::Scheme::https)
        : ZTServiceTestCase(scheme)
    {
        server.route(kHost);
        // The store is the process's; no session of an earlier test may linger.
        ZTCookieStore::removeAllCookies();
    }

    // An issue node of the account's with the time and the text of its last run.
    ZTIntegrationProjectPtr issueNode(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &key = QStringLiteral("ABC-12"))
    {
        // Without a key the node stands for a project or filter, which cannot take time; the
        // posting test uses it for that refusal.
        return trackedNode(
            account, QStringLiteral("ABC-12 - Login"), QStringLiteral("ABC"), key, seconds, text);
    }

    // Whether each request so far carried the credentials ("B") or not ("-").
    QString credentialsSent() const
    {
        // One character per request in the order of arrival, from the start of the test: "B---" is
        // one sign-in and three requests without credentials. Later checks in a test look at the
        // end of the text, as the earlier requests stay in it.
        QString sent;
        for (const ZTFakeRequest &request : server.requests())
            sent += request.basicCredentials() ? QLatin1Char('B') : QLatin1Char('-');
        return sent;
    }

    // Returns the startAt of each paged search. Every such request must carry that parameter,
    // since the value is read without a check.
    QList<int> searchPages() const
    {
        QList<int> pages;
        for (const ZTFakeRequest &request :
            server.requests(QStringLiteral("GET"), kBasePath + QStringLiteral("/search.json")))
            pages.append(request.queryValue(QStringLiteral("startAt"))->toInt());
        return pages;
    }

    FakeJIRA jira {server};
    std::shared_ptr<ZTJIRAIntegration> account =
        newAccount<ZTJIRAIntegration>(kAddress, kUser, kPassword);
};

class ZTJIRAOverHTTPTest : public ZTJIRATest {
protected:
    ZTJIRAOverHTTPTest()
        : ZTJIRATest(ZTFakeServer::Scheme::http)
    {
        // The address given to the account still says https, so this switch has to win over the
        // scheme for the plain server to be reached.
        account->setSSLEnabled(false);
    }
};

// Gives every issue its own key and the same project, so the children of the single project node
// can be counted against the number of issues.
QList<FakeIssue> numberedIssues(int count)
{
    QList<FakeIssue> issues;
    for (int i = 1; i <= count; ++i)
        issues.append({QStringLiteral("ABC-%1").arg(i), QStringLiteral("Issue %1").arg(i),
            QStringLiteral("ABC")});
    return issues;
}

} // namespace

TEST_F(ZTJIRATest, ANewAccountLoadsItsFavouriteFiltersSigningInEveryTime)
{
    // The messages checked at the end appear only in the debug log. It also makes the check for
    // the password worth something, as an empty log would pass it.
    ZTDebugLog::setEnabled(true);
    jira.filterIssues = {
        {QStringLiteral("10001"),
            {{QStringLiteral("ABC-1"), QStringLiteral("Login - again"), QStringLiteral("ABC")},
                {QStringLiteral("ABC-2"), QStringLiteral("Logout"), QStringLiteral("ABC")}}},
        {QStringLiteral("10002"),
            {{QStringLiteral("ABC-1"), QStringLiteral("Login - again"), QStringLiteral("ABC")}}},
    };
    EXPECT_EQ(account->setting(ZTJIRAIntegration::synchronizationType),
        ZTJIRASynchronizationType::filters);
    const auto filters = account->loadRemoteProjects();
    // A numeric id becomes its text; the issue in two filters is under both.
    EXPECT_EQ(tree(filters),
        (QStringList {QStringLiteral("My open issues [10001]"),
            QStringLiteral("  ABC-1 - Login - again [10001/ABC-1]"),
            QStringLiteral("  ABC-2 - Logout [10001/ABC-2]"),
            QStringLiteral("Release blockers [10002]"),
            QStringLiteral("  ABC-1 - Login - again [10002/ABC-1]")}));
    for (const auto &filter : filters)
        EXPECT_EQ(filter->integration(), account);

    // The list, then one search per filter with a search URL, all at the
    // account's address: a search URL naming another host gets no credentials.
    QStringList targets;
    for (const ZTFakeRequest &request : server.requests())
        targets.append(request.target);
    // Three filters are searched though the tree shows two. filterIssues has nothing for 10004,
    // and a filter without issues is left out of the tree.
    EXPECT_EQ(targets,
        (QStringList {QStringLiteral("/jira/rest/api/latest/filter/favourite"),
            QStringLiteral("/jira/rest/api/2/search?jql=filter%3D10001"),
            QStringLiteral("/jira/rest/api/2/search?jql=filter%3D10002"),
            QStringLiteral("/jira/rest/api/2/search?jql=filter%3D10004")}));
    // A new account ignores session cookies by default, so all four requests sign in although the
    // first one already opened a session.
    EXPECT_EQ(credentialsSent(), QStringLiteral("BBBB"));
    EXPECT_TRUE(ZTLogFileText().contains(QLatin1String("filterDict missing name or ID")));
    EXPECT_FALSE(ZTLogFileText().contains(kPassword));
}

TEST_F(ZTJIRAOverHTTPTest, UsesPlainHTTPWhenSSLIsOffEvenForHTTPSSearchURLs)
{
    jira.filterIssues = {{QStringLiteral("10001"),
        {{QStringLiteral("ABC-1"), QStringLiteral("Login"), QStringLiteral("ABC")}}}};
    EXPECT_EQ(tree(account->loadRemoteProjects()),
        (QStringList {QStringLiteral("My open issues [10001]"),
            QStringLiteral("  ABC-1 - Login [10001/ABC-1]")}));
    // The filter list and its three searches, each counted by the plain HTTP server.
    EXPECT_EQ(server.requestCount(), 4);
}

TEST_F(ZTJIRATest, ProjectsModeListsTheUsersOpenIssuesUnderTheirProjects)
{
    ZTDebugLog::setEnabled(true);
    account->setSetting(
        ZTJIRAIntegration::synchronizationType, ZTJIRASynchronizationType::projects);
    // Covers three fates of an issue: ABC-1 and WEB-8 are listed, WEB-7 is held back as
    // unassigned, and GONE-1 belongs to a project that the list does not contain.
    jira.issues = {
        {QStringLiteral("ABC-1"), QStringLiteral("Login - again"), QStringLiteral("ABC")},
        {QStringLiteral("WEB-7"), QStringLiteral("Footer"), QStringLiteral("WEB"), false},
        {QStringLiteral("WEB-8"), QStringLiteral("Header"), QStringLiteral("WEB")},
        {QStringLiteral("GONE-1"), QStringLiteral("Elsewhere"), QStringLiteral("GONE")},
    };
    // The later of two projects with one key takes the issues; a project
    // without open issues is left out.
    EXPECT_EQ(tree(account->loadRemoteProjects()),
        (QStringList {QStringLiteral("Alpha [ABC]"),
            QStringLiteral("  ABC-1 - Login - again [ABC/ABC-1]"), QStringLiteral("Website [WEB]"),
            QStringLiteral("  WEB-8 - Header [WEB/WEB-8]")}));
    EXPECT_EQ(server.lastRequest().queryValue(QStringLiteral("jql")), kAssigned);
    EXPECT_EQ(server.lastRequest().queryValue(QStringLiteral("maxResults")), QStringLiteral("999"));
    // An issue without a known project and a project entry without name or id are each dropped
    // with a log line; neither makes the load fail.
    const QString log = ZTLogFileText();
    EXPECT_TRUE(log.contains(QLatin1String("Couldn't find project for issue GONE-1 - Elsewhere")));
    EXPECT_TRUE(log.contains(QLatin1String("Missing name or ID in")));

    account->setSetting(ZTJIRAIntegration::includesUnassignedIssues, true);
    // WEB-7 is the unassigned issue, so its one line in the tree shows that the wider query was
    // not only sent but its result used.
    EXPECT_EQ(tree(account->loadRemoteProjects()).filter(QLatin1String("WEB-7")).size(), 1);
    EXPECT_EQ(server.lastRequest().queryValue(QStringLiteral("jql")), kUnassigned);
}

// The account asks for 999 results at a time and goes on until it has the reported total. The next
// startAt follows from what has arrived, not from what was asked: with 120 issues and a cap of 50
// it asks at 0, 50 and 100.
TEST_F(ZTJIRATest, SearchPagesFollowTheTrackersTotal)
{
    struct Case {
        const char *what;
        int issues;
        int pageCap;
        bool ignoresStartAt;
        QList<int> pages;
        int listed;
    };
    // The edge lies at 999: that many fit on one page and the total forbids a second request,
    // while one more issue leads to a second page at 999. In the last case the second page repeats
    // the first, and the account must stop there with 50 issues instead of asking forever for the
    // 120 it was promised.
    const Case cases[] = {
        {"one page", 998, 1000, false, {0}, 998},
        {"exactly a page", 999, 1000, false, {0}, 999},
        {"a page and one", 1000, 1000, false, {0, 999}, 1000},
        // A tracker that caps pages below what was asked still lists everything.
        {"a capped tracker", 120, 50, false, {0, 50, 100}, 120},
        {"a tracker that ignores startAt", 120, 50, true, {0, 50}, 50},
    };
    account->setSetting(
        ZTJIRAIntegration::synchronizationType, ZTJIRASynchronizationType::projects);
    for (const Case &c : cases) {
        jira.issues = numberedIssues(c.issues);
        jira.pageCap = c.pageCap;
        jira.ignoresStartAt = c.ignoresStartAt;
        // The server keeps the requests of all cases, so only the pages after this mark belong to
        // the current one.
        const qsizetype before = searchPages().size();
        const auto projects = account->loadRemoteProjects();
        EXPECT_EQ(searchPages().mid(before), c.pages) << c.what;
        // Stops the test here, because first() on an empty list would be undefined.
        ASSERT_EQ(projects.size(), 1) << c.what;
        EXPECT_EQ(projects.first()->subprojects().size(), c.listed) << c.what;
    }
}

TEST_F(ZTJIRATest, ASessionCookieStandsInForTheCredentialsWhileItLives)
{
    account->setSetting(ZTJIRAIntegration::ignoresSessionCookies, false);
    // Each load in filters mode makes four requests, the list and three searches, so two loads
    // give the eight characters below.
    account->loadRemoteProjects();
    account->loadRemoteProjects();
    // The first list signs in and opens the session; the searches of the
    // filters and the next load ride on it.
    EXPECT_EQ(credentialsSent(), QStringLiteral("B-------"));

    // A cookie past its date counts for nothing.
    jira.cookieLifetime = 3 * 3600;
    // The first cookie was good for one hour and is past its date two hours on, so the load signs
    // in again. The new cookie is dated three hours from the real time and still lives at the
    // fixed time, which lets the three searches ride on it. With the old lifetime it would be
    // stale on arrival and each request would sign in.
    ZTClock::setFixedTime(QDateTime::currentDateTime().addSecs(2 * 3600));
    account->loadRemoteProjects();
    EXPECT_TRUE(credentialsSent().endsWith(QLatin1String("B---")));
    ZTClock::reset();

    // Ignoring the cookies sends the credentials though one lives.
    account->setSetting(ZTJIRAIntegration::ignoresSessionCookies, true);
    account->loadRemoteProjects();
    EXPECT_TRUE(credentialsSent().endsWith(QLatin1String("BBBB")));
}

TEST_F(ZTJIRATest, ACookieWithoutExpiryLivesUntilTheSessionEnds)
{
    account->setSetting(ZTJIRAIntegration::ignoresSessionCookies, false);
    // Leaves the Expires attribute out, which makes the dated cookie a session cookie. Five years
    // on the clock then change nothing, and the second load still sends no credentials.
    jira.cookieLifetime.reset();
    account->loadRemoteProjects();
    ZTClock::setFixedTime(QDateTime::currentDateTime().addYears(5));
    account->loadRemoteProjects();
    ZTClock::reset();
    EXPECT_EQ(credentialsSent(), QStringLiteral("B-------"));
}

TEST_F(ZTJIRATest, ABadFilterListOrARefusedSearchClearsTheSession)
{
    // Serves to look up the cookie in both modes. The cookie's path is /jira, so any URL below it
    // would find it.
    const QUrl reference(
        QStringLiteral("https://jira.example.com/jira/rest/api/latest/filter/favourite"));
    const QString cookie = QStringLiteral("atlassian.xsrf.token");
    struct Case {
        const char *what;
        ZTJIRASynchronizationType mode;
        std::function<void()> spoil;
        QString outcome;
    };
    const Case cases[] = {
        {"a filter list that is no array", ZTJIRASynchronizationType::filters,
            [&] { jira.filters = json(QVariantMap {}); },
            QStringLiteral("Invalid filter data received.")},
        {"a search the tracker refuses", ZTJIRASynchronizationType::projects,
            [&] { jira.searchReply = errorReply(QStringLiteral("Bad search."), 400); },
            QStringLiteral("Bad search.")},
    };
    account->setSetting(ZTJIRAIntegration::ignoresSessionCookies, false);
    jira.issues = numberedIssues(1);
    // Each round restores good replies, opens a session with a load that works, spoils one reply
    // and loads again. The second load must both report the reason and drop the cookie, so that
    // the next attempt starts with a sign-in.
    for (const Case &c : cases) {
        account->setSetting(ZTJIRAIntegration::synchronizationType, c.mode);
        jira.filters = ZTFakeResponse::fixture(QStringLiteral("JIRA/filters.json"));
        jira.searchReply.reset();
        account->loadRemoteProjects();
        // Without this check the last one would also pass if no cookie had ever been stored.
        ASSERT_TRUE(ZTCookieStore::cookieNamed(cookie, reference)) << c.what;
        c.spoil();
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.outcome)
            << c.what;
        EXPECT_FALSE(ZTCookieStore::cookieNamed(cookie, reference)) << c.what;
    }
}

// The first load gives "B-": the project list signs in, the search rides on the session. The
// second sends its list with the dead cookie, gets the anonymous view, repeats the request with
// credentials and searches with the new session, which adds "-B-".
TEST_F(ZTJIRATest, ASessionTheTrackerEndedIsReplacedBySigningIn)
{
    account->setSetting(ZTJIRAIntegration::ignoresSessionCookies, false);
    account->setSetting(
        ZTJIRAIntegration::synchronizationType, ZTJIRASynchronizationType::projects);
    jira.issues = numberedIssues(2);
    account->loadRemoteProjects();
    jira.endSessions();
    const auto projects = account->loadRemoteProjects();
    ASSERT_EQ(projects.size(), 1) << "the anonymous view is never taken for the user's";
    EXPECT_EQ(projects.first()->subprojects().size(), 2);
    EXPECT_EQ(credentialsSent(), QStringLiteral("B--B-"));
}

TEST_F(ZTJIRATest, AProjectListThatIsNoArrayClearsTheSession)
{
    account->setSetting(ZTJIRAIntegration::ignoresSessionCookies, false);
    account->setSetting(
        ZTJIRAIntegration::synchronizationType, ZTJIRASynchronizationType::projects);
    jira.issues = numberedIssues(1);
    account->loadRemoteProjects();
    const QUrl reference(
        QStringLiteral("https://jira.example.com/jira/rest/api/latest/filter/favourite"));
    ASSERT_TRUE(ZTCookieStore::cookieNamed(QStringLiteral("atlassian.xsrf.token"), reference));

    // Kept so that the good list can return below and show that the account recovers by signing in
    // again.
    const ZTFakeResponse list = jira.projects;
    jira.projects = json(QVariantMap {{QStringLiteral("values"), QVariantList {}}});
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }),
        QStringLiteral("Invalid project data received."));
    EXPECT_FALSE(ZTCookieStore::cookieNamed(QStringLiteral("atlassian.xsrf.token"), reference));
    jira.projects = list;
    account->loadRemoteProjects();
    EXPECT_TRUE(credentialsSent().endsWith(QLatin1String("B-")));
}

TEST_F(ZTJIRATest, FailedLoadsThrowAndReturnNothing)
{
    const QString noConnection = QStringLiteral("Vek cannot load data for this integration.");
    const QString noFilters = QStringLiteral("Invalid filter data received.");
    // Three kinds of outcome are told apart: valid JSON of the wrong shape is invalid filter data,
    // an error with a message shows that message, and a body that cannot be read as JSON gives the
    // general text, even under status 200.
    const QList<ZTReplyCase> filterCases {
        {"a filter list that is an object", json(QVariantMap {}), noFilters},
        {"a list of numbers", json(QVariantList {1, 2}), noFilters},
        {"no access", errorReply(QStringLiteral("Access denied."), 403),
            QStringLiteral("Access denied.")},
        {"an HTML error page", ZTFakeResponse::fixture(QStringLiteral("JIRA/error.html"), 404),
            noConnection},
        {"an HTML page", ZTFakeResponse::fixture(QStringLiteral("JIRA/error.html")), noConnection},
        {"a malformed reply", ZTFakeResponse::json("[{\"id\": 1,"), noConnection},
        {"a reply nested 100,000 deep", ZTFakeResponse::json("[" + ZTDeepJson(50000) + "]"),
            noConnection},
    };
    expectLoadOutcomes(
        *account, filterCases, [&](const ZTFakeResponse &reply) { jira.filters = reply; });

    // The good list has to be back before the next cases, or no load would get as far as a search.
    jira.filters = ZTFakeResponse::fixture(QStringLiteral("JIRA/filters.json"));
    const QString noIssues = QStringLiteral("Invalid issue data received.");
    const QList<ZTReplyCase> searchCases {
        {"a search without issues", json(QVariantMap {{QStringLiteral("total"), 0}}), noIssues},
        {"issues that are no objects",
            json(QVariantMap {{QStringLiteral("issues"), QVariantList {QStringLiteral("ABC-1")}}}),
            noIssues},
        // One filter's failed search fails the whole load.
        {"a server error", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            noConnection},
    };
    expectLoadOutcomes(
        *account, searchCases, [&](const ZTFakeResponse &reply) { jira.searchReply = reply; });

    jira.searchReply.reset();
    // The fake answers a wrong password with a 401 and an HTML page, so the text expected here
    // comes from the account and not from the tracker.
    fillIn(*account, kAddress, kUser, QStringLiteral("wrong"));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }),
        QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                       "with Edit Account in the account's menu."));
    // The right password returns first, so the last failure is due to the lacking reply and not to
    // the sign-in.
    fillIn(*account, kAddress, kUser, kPassword);
    expectFailsWithoutAReply(*account);
}

TEST_F(ZTJIRATest, IssuesWithoutKeyOrSummaryAreSkipped)
{
    ZTDebugLog::setEnabled(true);
    QVariantMap keyless =
        issueJSON({QStringLiteral("X"), QStringLiteral("No key"), QStringLiteral("ABC")});
    keyless.remove(QStringLiteral("key"));
    QVariantMap numeric =
        issueJSON({QStringLiteral("X"), QStringLiteral("Numeric key"), QStringLiteral("ABC")});
    // A number in place of the key is not turned into text, unlike the numeric id of a filter, and
    // the issue is skipped like one without a key.
    numeric.insert(QStringLiteral("key"), 12);
    // This one reply answers the searches of all three filters, so 10004, which otherwise finds
    // nothing, appears in the tree too. It names no total, and the issues it has are still taken.
    jira.searchReply = json(QVariantMap {{QStringLiteral("issues"),
        QVariantList {keyless, numeric,
            issueJSON({QStringLiteral("ABC-3"), QStringLiteral("Kept"), QStringLiteral("ABC")})}}});
    EXPECT_EQ(tree(account->loadRemoteProjects()),
        (QStringList {QStringLiteral("My open issues [10001]"),
            QStringLiteral("  ABC-3 - Kept [10001/ABC-3]"),
            QStringLiteral("Release blockers [10002]"),
            QStringLiteral("  ABC-3 - Kept [10002/ABC-3]"), QStringLiteral("Nothing found [10004]"),
            QStringLiteral("  ABC-3 - Kept [10004/ABC-3]")}));
    EXPECT_TRUE(ZTLogFileText().contains(QLatin1String("Missing name or ID in")));
}

TEST_F(ZTJIRATest, PostsAWorkLogThatStartsTenMinutesBeforeTheTrackedTime)
{
    const ZTTestTimeZone berlin("Europe/Berlin");
    // The start is the clock less the tracked time less ten minutes: 11:00 minus 3600 seconds is
    // 10:00, and ten minutes earlier is 09:50. Berlin is at +0100 on this day.
    ZTClock::setFixedTime(QDateTime(QDate(2016, 3, 1), QTime(11, 0)));
    account->postTime(*issueNode(3600, QStringLiteral("Fixed %@")));

    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("POST"), kBasePath + QStringLiteral("/issue/ABC-12/worklog"));
    EXPECT_EQ(request.query, QStringLiteral("adjustEstimate=auto&newEstimate&reduceBy"));
    EXPECT_EQ(request.json(),
        (QVariantMap {{QStringLiteral("comment"), QStringLiteral("Fixed 01:00:00")},
            {QStringLiteral("started"), QStringLiteral("2016-03-01T09:50:00.000+0100")},
            {QStringLiteral("timeSpentSeconds"), 3600}}));
    EXPECT_EQ(request.basicCredentials(), std::pair(kUser, kPassword));
    EXPECT_EQ(request.header(QStringLiteral("User-Agent")), std::nullopt);

    // Zero seconds and no text are posted all the same: the comment goes out as an empty text, and
    // the start is 11:00 less ten minutes, 10:50.
    account->postTime(*issueNode(0, std::nullopt));
    EXPECT_EQ(server.lastRequest().json().toMap().value(QStringLiteral("comment")), QString());
    EXPECT_EQ(server.lastRequest().json().toMap().value(QStringLiteral("started")),
        QStringLiteral("2016-03-01T10:50:00.000+0100"));
}

// Three outcomes matter here. A reply with an "id" means the time is taken; a success status
// without one leaves it open whether the tracker holds the entry; an error status without one is a
// refusal, with the tracker's message where there is one.
TEST_F(ZTJIRATest, APostIsDoneWhenTheReplyNamesTheWorkLog)
{
    const QList<ZTReplyCase> cases {
        // A 2xx without the work log's id: the tracker may hold it.
        {"no id", json(QVariantMap {{QStringLiteral("self"), QStringLiteral("x")}}, 201),
            ZTUnconfirmed(kHost)},
        {"an array", json(QVariantList {}, 201), ZTUnconfirmed(kHost)},
        {"an empty success", ZTFakeResponse::text("", "application/json", 201),
            ZTUnconfirmed(kHost)},
        {"an HTML success", ZTFakeResponse::fixture(QStringLiteral("JIRA/error.html")),
            ZTUnconfirmed(kHost)},
        // Only the id tells: an error list under 200 names no work log either way.
        {"its explanation under 200",
            errorReply(QStringLiteral("You do not have the permission to log work."), 200),
            ZTUnconfirmed(kHost)},
        {"the tracker's explanation",
            errorReply(QStringLiteral("You do not have the permission to log work."), 403),
            QStringLiteral("You do not have the permission to log work.")},
        {"an HTML page", ZTFakeResponse::fixture(QStringLiteral("JIRA/error.html"), 500),
            ZTGenericError},
    };
    expectPostOutcomes(
        *account, *issueNode(600, QStringLiteral("Review")), cases,
        [&](const ZTFakeResponse &reply) { jira.worklogReply = reply; }, QStringLiteral("POST"),
        kBasePath + QStringLiteral("/issue/ABC-12/worklog"));
    // Taken: the time goes with these (the posting workflow resets it).
    const QList<ZTReplyCase> taken {
        {"a text id", json(QVariantMap {{QStringLiteral("id"), QStringLiteral("10")}}, 201),
            ZTNoError},
        {"a number id", json(QVariantMap {{QStringLiteral("id"), 10}}), ZTNoError},
        {"a null id", json(QVariantMap {{QStringLiteral("id"), QVariant::fromValue(nullptr)}}),
            ZTNoError},
    };
    expectPostsTaken(
        taken, [&](const ZTFakeResponse &reply) { jira.worklogReply = reply; },
        [&] { account->postTimeTo(*issueNode(600, QStringLiteral("Review"))); });

    // A project or filter node has no issue to log work on.
    ZTExpectCannotPost(*account, *issueNode(60, {}, std::nullopt), server,
        QStringLiteral("Time can only be posted to an issue."));
}

// The path names nodes that the service fake registered above serves: a favourite filter from the
// fixture and issue ABC-12 with the summary "Login". Renaming them there breaks the path here.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("JIRA"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTJIRAIntegration>();
            // The service fake checks the typed password, so kPassword would be refused here.
            fixture.fillIn(*account, kAddress, kUser, kTypedPassword);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("My open issues"), QStringLiteral("ABC-12 - Login")},
    .method = QStringLiteral("POST"),
    .requestPath = kBasePath + QStringLiteral("/issue/ABC-12/worklog"),
    .rule = QStringLiteral("Taken when the reply has \"id\", of whatever type, whatever the "
                           "status; without it an error status is refused, another 2xx "
                           "uncertain."),
    .confirmation = json(QVariantMap {{QStringLiteral("id"), QStringLiteral("10100")}}, 201),
    .confirmationWithExtras = json(QVariantMap {{QStringLiteral("id"), QStringLiteral("10100")},
                                       {QStringLiteral("errorMessages"), QVariantList {}}},
        201),
    .refusals = {{errorReply(QStringLiteral("You do not have the permission to log work."), 403),
        QStringLiteral("You do not have the permission to log work.")}},
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::json(R"({"id": null})", 201)})

TEST_F(ZTJIRATest, APostRidesOnTheSessionWhenAllowed)
{
    account->setSetting(ZTJIRAIntegration::ignoresSessionCookies, false);
    // The load is what opens the session. Without it the post would find no cookie and would have
    // to sign in itself.
    account->loadRemoteProjects();
    account->postTime(*issueNode(60, QStringLiteral("Call")));
    EXPECT_FALSE(server.lastRequest().basicCredentials());
    // The beginning of the value is enough, as every session the fake hands out starts with "s".
    EXPECT_TRUE(server.lastRequest()
                    .header(QStringLiteral("Cookie"))
                    ->contains(QLatin1String("JSESSIONID=s")));
}

TEST_F(ZTJIRATest, SettingsAreStoredAndRebuilt)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.jira"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("JIRA"));
    EXPECT_EQ(account->additionalSetupViewNibName(), QStringLiteral("JIRA"));
    // The account keeps the address without its scheme and its final slash, though it was filled
    // in with both.
    EXPECT_EQ(account->address(), QStringLiteral("jira.example.com/jira"));
    EXPECT_TRUE(account->setting(ZTJIRAIntegration::ignoresSessionCookies));
    EXPECT_FALSE(account->setting(ZTJIRAIntegration::includesUnassignedIssues));
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("address"))
                    .placeholder.endsWith(QLatin1String("/jira")));

    // Both flags are set against their defaults checked above, so a value that got lost on the way
    // to the stored form and back could not pass for a default.
    account->setValueForKey(QStringLiteral("synchronizationType"), 0);
    account->setValueForKey(QStringLiteral("includesUnassignedIssues"), true);
    account->setValueForKey(QStringLiteral("ignoresSessionCookies"), false);
    QVariantMap stored = expectStoredFormRoundTrip(*account);
    // The stored names do not share one prefix: two begin with QV, one with ZT. They are fixed
    // here as they stand, since a saved account is read back by these very names.
    EXPECT_EQ(stored.value(QStringLiteral("QVJIRASynchronizationType")), 0);
    EXPECT_EQ(stored.value(QStringLiteral("QVJIRAIncludesUnassignedIssues")), true);
    EXPECT_EQ(stored.value(QStringLiteral("ZTJIRAIgnoresSessionCookies")), false);

    // A stored number that stands for no known mode must not keep the account from loading; it
    // falls back to filters, the default of a new account.
    for (const int raw : {2, 7, -1}) {
        stored.insert(ZTJIRASynchronizationTypeKey, raw);
        const auto other = std::dynamic_pointer_cast<ZTJIRAIntegration>(
            ZTIntegration::integrationWithDictionary(stored));
        ASSERT_TRUE(other);
        EXPECT_EQ(other->setting(ZTJIRAIntegration::synchronizationType),
            ZTJIRASynchronizationType::filters)
            << raw;
    }
}

TEST_F(ZTJIRATest, ARoadFromANewAccountToPostedTime)
{
    const ZTTestTimeZone utc("UTC");
    jira.filterIssues = {{QStringLiteral("10001"),
        {{QStringLiteral("ABC-12"), QStringLiteral("Login"), QStringLiteral("ABC")}}}};
    ZTClock::setFixedTime(QDateTime(QDate(2016, 3, 1), QTime(11, 0)));
    // Stops the test if the way from the account to the post breaks off, since the last request
    // would then not be the work log compared below.
    ASSERT_TRUE(postAlongTheRoad(account,
        {QStringLiteral("My open issues"), QStringLiteral("ABC-12 - Login")}, 1800,
        QStringLiteral("Paired on %@"), kPassword));
    // The comment's placeholder becomes 00:30:00 for 1800 seconds. A start of 10:50 plus ten
    // minutes plus that half hour is 11:30, so the tracked time ends half an hour after the time
    // set above.
    EXPECT_EQ(server.lastRequest().json(),
        (QVariantMap {{QStringLiteral("comment"), QStringLiteral("Paired on 00:30:00")},
            {QStringLiteral("started"), QStringLiteral("2016-03-01T10:50:00.000+0000")},
            {QStringLiteral("timeSpentSeconds"), 1800}}));
}

} // namespace ZTJIRAIntegrationTestFile
} // namespace
