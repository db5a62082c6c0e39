/*
 * Runs the Redmine account against a fake server with projects, issues, activities and time
 * entries, and checks the tree it builds, the XML it posts and the message for a failure. A load
 * confirms the key first, then walks the project pages and, in issues mode, the issue pages of the
 * projects. A post may first fetch the activities and ask for one in an alert, so a test has to
 * queue its alert answers, in the order they are needed, before it posts. The fake computes its
 * replies from lists the test can edit, or returns a fixed reply where one is set. Both the fake
 * and the account use the base class's server and scripted alerts.
 */
#include "../../ZTTestIntegrations.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "support/ZTFakePages.h"
#include "support/ZTGermanLocaleScope.h"

#include "core/ZTPreferenceKeys.h"
#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/address_based/Redmine/ZTRedmineIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/log_entries/ZTTimeLogEntry.h"
#include "core/log_entries/ZTTimeSetLogEntry.h"

#include "support/ZTHostileFiles.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"

#include "ztcore/ZTXMLDocument.h"

#include <QScopeGuard>

namespace {
namespace ZTRedmineIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("redmine.example.com");
// Self-hosted servers live under a path.
const QString kAddress = QStringLiteral("redmine.example.com/redmine");
// Holds "+", "&" and "=", which change when escaped for a query. The raw and the escaped form can
// therefore be told apart in requests and in the log.
const QString kKey = QStringLiteral("3f2a+9c&7e=b1");
const QString kBasePath = QStringLiteral("/redmine");

struct FakeProject {
    QString id;
    QString name;
    // A project that is not public appears only when the request carries the right key.
    bool isPublic = true;
    // Nothing: the reply holds no "enabled_modules" at all (older servers).
    std::optional<QStringList> modules = QStringList {QStringLiteral("issue_tracking")};
    // Empty for a top-level project. The issue listing follows one level of parents and no
    // further.
    QString parentID = {};
};

// The defaults describe an open issue of the user's own, so a test names only what differs.
struct FakeIssue {
    QString id;
    QString projectID;
    QString subject;
    QString status = QStringLiteral("New");
    bool assignedToUser = true;
};

// Escapes quotes as well as angle brackets and ampersands, so the result fits both element text
// and the double-quoted attributes built below.
QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// Redmine 5.0 as far as the account uses it. Reads with a wrong key fall back
// to the anonymous view; "/users/current" then answers 401 with an empty body,
// as 403 and 404 come. Pages count from 1 (0 reads as 1), a page past the end
// is an empty list, and projects come in name order. A parent's issue list
// holds its subprojects' issues too. Only 422 explains itself.
class FakeRedmine {
public:
    // The handlers read the members when a request arrives, so a test may change the lists or set
    // a reply at any point between two calls of the account.
    explicit FakeRedmine(ZTFakeServer &server)
    {
        server.on(QStringLiteral("GET"), kBasePath + QStringLiteral("/users/current.xml"),
            [this](const ZTFakeRequest &request) {
                // The answer by which a load tells a wrong key. The project listing would not show
                // it, since it answers with the public projects in that case.
                if (!isSignedIn(request))
                    return ZTFakeResponse::text("", "application/xml", 401);
                return ZTFakeResponse::xml(
                    "<user><id>5</id><login>anna</login><api_key>x</api_key></user>");
            });
        server.on(QStringLiteral("GET"), kBasePath + QStringLiteral("/projects.xml"),
            [this](const ZTFakeRequest &request) {
                // A fixed reply skips the key check, the sorting and the paging, and is the same
                // for whichever page is asked.
                if (projectsReply)
                    return *projectsReply;
                return projectsPage(request);
            });
        server.on(QStringLiteral("GET"), kBasePath + QStringLiteral("/issues.xml"),
            [this](const ZTFakeRequest &request) {
                if (issuesReply)
                    return *issuesReply;
                return issuesPage(request);
            });
        // The doubled slash belongs to the path as the account requests it. The tests that look up
        // these requests spell it the same way.
        server.on(QStringLiteral("GET"),
            kBasePath + QStringLiteral("//enumerations/time_entry_activities.xml"),
            [this](const ZTFakeRequest &request) {
                return isSignedIn(request) ? activities
                                           : ZTFakeResponse::text("", "application/xml", 401);
            });
        server.on(QStringLiteral("POST"), kBasePath + QStringLiteral("/time_entries.xml"),
            [this](const ZTFakeRequest &request) { return timeEntry(request); });
    }

    QList<FakeProject> projects;
    QList<FakeIssue> issues;
    // Makes the server answer with the same first page whatever page is asked.
    bool ignoresPageNumber = false;
    std::optional<ZTFakeResponse> projectsReply;
    std::optional<ZTFakeResponse> issuesReply;
    ZTFakeResponse activities = ZTFakeResponse::fixture(QStringLiteral("Redmine/activities.xml"));
    // Used only after an entry has passed the checks in timeEntry. A wrong key, a wrong content
    // type or a missing field still gets its own answer, even when this is set.
    std::optional<ZTFakeResponse> entryReply;
    // An entry without an activity takes the default one, when the admin set one.
    bool hasDefaultActivity = true;

private:
    // The key must be in the header and also be the user name of the basic credentials. The
    // password that comes with it is not looked at.
    static bool isSignedIn(const ZTFakeRequest &request)
    {
        const auto credentials = request.basicCredentials();
        return request.header(QStringLiteral("X-Redmine-API-Key")) == kKey.trimmed() && credentials
            && credentials->first == kKey.trimmed();
    }

    // limit and page as Redmine reads them.
    ZTFakePages::Window window(const ZTFakeRequest &request) const
    {
        // Without a limit in the query a page holds 25 entries; the account asks for 100.
        auto pages = ZTFakePages::byNumber(QStringLiteral("page"), QStringLiteral("limit"), 25);
        pages.setIgnoresPosition(ignoresPageNumber);
        const auto window = pages.window(request);
        // A page or limit that cannot be read is recorded as a test failure together with the
        // request. The handler still gets a window, so it can finish its answer.
        EXPECT_TRUE(window) << request.target.toStdString();
        return window.value_or(ZTFakePages::Window {});
    }

    // Filters by visibility, sorts by name and only then cuts out the page. In that order the
    // pages fit together without gaps, and a wrong key gives a shorter list instead of an error.
    ZTFakeResponse projectsPage(const ZTFakeRequest &request) const
    {
        // The key of the query and of the header are both read; either wrong one
        // gives the anonymous view.
        const bool signedIn =
            isSignedIn(request) && request.queryValue(QStringLiteral("key")) == kKey.trimmed();
        QList<FakeProject> visible;
        for (const FakeProject &project : projects) {
            if (signedIn || project.isPublic)
                visible.append(project);
        }
        // Stable, so projects of the same name keep their order from one page request to the next
        // and none moves across a page border.
        std::stable_sort(visible.begin(), visible.end(),
            [](const FakeProject &a, const FakeProject &b) { return a.name < b.name; });
        const auto page = window(request);
        // The modules are written only when the request asks for them, as a server would leave
        // them out otherwise.
        const bool modules =
            request.queryValue(QStringLiteral("include")) == QStringLiteral("enabled_modules");
        // The total counts the projects this request may see, over all pages and not just the one
        // returned.
        QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><projects total_count=\""
            + QByteArray::number(visible.size()) + "\" type=\"array\">";
        for (const FakeProject &project : page.of(visible)) {
            body += "<project><id>" + escaped(project.id) + "</id><name>" + escaped(project.name)
                + "</name>";
            if (!project.parentID.isEmpty())
                body += "<parent id=\"" + escaped(project.parentID) + "\"/>";
            // The element can be missing for two reasons: the request did not ask for it, or the
            // project has no module list at all. An empty list would still write the element, with
            // nothing in it.
            if (modules && project.modules) {
                body += "<enabled_modules type=\"array\">";
                for (const QString &module : *project.modules)
                    body += "<enabled_module id=\"1\" name=\"" + escaped(module) + "\"/>";
                body += "</enabled_modules>";
            }
            body += "</project>";
        }
        return ZTFakeResponse::xml(body + "</projects>");
    }

    // Lists the issues of a project and of its direct subprojects, then narrows them to the user's
    // own when asked. Unlike the project listing it has no anonymous view: a wrong key gets 401.
    ZTFakeResponse issuesPage(const ZTFakeRequest &request) const
    {
        if (!isSignedIn(request))
            return ZTFakeResponse::text("", "application/xml", 401);
        const QString projectID = request.queryValue(QStringLiteral("project_id")).value_or("");
        const bool mine =
            request.queryValue(QStringLiteral("assigned_to_id")) == QStringLiteral("me");
        QList<FakeIssue> listed;
        for (const FakeIssue &issue : issues) {
            // Looks the issue's project up in the full list to learn its parent. Issue 21 belongs
            // to project 8, whose parent is 7, so it is listed for 8 and for 7 alike.
            const auto owner = std::find_if(projects.begin(), projects.end(),
                [&](const FakeProject &p) { return p.id == issue.projectID; });
            const bool inProject = issue.projectID == projectID
                || (owner != projects.end() && owner->parentID == projectID);
            if (inProject && (!mine || issue.assignedToUser))
                listed.append(issue);
        }
        QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><issues type=\"array\">";
        // The project id written is that of the issue's own project, which can differ from the one
        // asked for.
        for (const FakeIssue &issue : window(request).of(listed))
            body += "<issue><id>" + escaped(issue.id) + "</id><project id=\""
                + escaped(issue.projectID) + "\" name=\"P\"/><status id=\"1\" name=\""
                + escaped(issue.status) + "\"/><subject>" + escaped(issue.subject)
                + "</subject></issue>";
        return ZTFakeResponse::xml(body + "</issues>");
    }

    // Checks in a fixed order: the key, the content type, whether the body is a time entry, then
    // its fields. The first three end the request at once, while field errors are collected so
    // that one reply can name several.
    ZTFakeResponse timeEntry(const ZTFakeRequest &request) const
    {
        if (!isSignedIn(request))
            return ZTFakeResponse::text("", "application/xml", 401);
        if (request.header(QStringLiteral("Content-Type")) != QStringLiteral("application/xml"))
            return ZTFakeResponse::text("", "text/html", 415);
        const auto document = ZTXMLDocument::fromData(request.body);
        if (!document || document->rootElement()->name() != QLatin1String("time_entry"))
            return ZTFakeResponse::xml(
                "<errors><error>Hours cannot be blank</error></errors>", 422);
        QStringList errors;
        // Gives nothing for a missing element and an empty string for an empty one. The checks
        // below depend on that difference.
        const auto field = [&](const char *name) {
            return document->stringValueOfFirstNodeOnXPath(
                QLatin1String("time_entry/") + QLatin1String(name));
        };
        const auto issue = field("issue_id");
        const auto project = field("project_id");
        // An issue id that is present but empty is refused, even beside a valid project. Leaving
        // the element out is fine as long as there is a project.
        if (issue && issue->isEmpty())
            errors.append(QStringLiteral("Issue is invalid"));
        if (!issue && !project)
            errors.append(QStringLiteral("Project cannot be blank"));
        const auto activity = field("activity_id");
        // With a default activity set, an entry without the element passes. An empty element is
        // refused either way, so an account that has no activity to send must omit it.
        if ((!activity && !hasDefaultActivity) || (activity && activity->isEmpty()))
            errors.append(QStringLiteral("Activity cannot be blank"));
        // Tests only that the element is there. The tests compare the amount themselves.
        if (!field("hours"))
            errors.append(QStringLiteral("Hours cannot be blank"));
        if (!errors.isEmpty()) {
            QByteArray body = "<errors type=\"array\">";
            for (const QString &error : errors)
                body += "<error>" + escaped(error) + "</error>";
            return ZTFakeResponse::xml(body + "</errors>", 422);
        }
        return entryReply.value_or(
            ZTFakeResponse::fixture(QStringLiteral("Redmine/time_entry.xml"), 201));
    }
};

// The projects and issues of a server in use.
void stock(FakeRedmine &redmine)
{
    // Mixed on purpose, and not in name order. Only 7 and 9 are public, 9 has no issue tracking, 4
    // gives no module list, and 8 is a subproject of 7.
    redmine.projects = {
        {QStringLiteral("7"), QStringLiteral("Website")},
        {QStringLiteral("2"), QStringLiteral("Backend"), false},
        {QStringLiteral("9"), QStringLiteral("Wiki only"), true,
            QStringList {QStringLiteral("wiki")}},
        {QStringLiteral("4"), QStringLiteral("Legacy"), false, std::nullopt},
        {QStringLiteral("8"), QStringLiteral("Website API"), false,
            QStringList {QStringLiteral("time_tracking"), QStringLiteral("issue_tracking")},
            QStringLiteral("7")},
    };
    // Issue 15 is closed, in capitals. Issue 16 has a status that only begins with that word, and
    // it is assigned to someone else. Issue 14 has markup in its subject, and 21 belongs to the
    // subproject.
    redmine.issues = {
        {QStringLiteral("14"), QStringLiteral("7"), QStringLiteral("Broken <login> & more")},
        {QStringLiteral("15"), QStringLiteral("7"), QStringLiteral("Old bug"),
            QStringLiteral("CLOSED")},
        {QStringLiteral("16"), QStringLiteral("7"), QStringLiteral("Slow page"),
            QStringLiteral("Closed later"), false},
        {QStringLiteral("21"), QStringLiteral("8"), QStringLiteral("Token refresh")},
        {QStringLiteral("30"), QStringLiteral("2"), QStringLiteral("Migrate - v2")},
    };
}

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Redmine"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kAddress + QStringLiteral(", API key: ") + kKey,
    .install = [](ZTFakeServer &server) {
        // Outlives this call because the handlers point to it. A new fake has no projects or
        // issues, which is why it is stocked right after being made.
        static std::optional<FakeRedmine> redmine;
        redmine.emplace(server);
        stock(*redmine);
    }})

namespace {

class ZTRedmineTest : public ZTServiceTestCase {
protected:
    // Runs after the members below are made, so the account already has its address and the fake
    // its handlers. What is left is the route, the key, the setting and the stock.
    explicit ZTRedmineTest(ZTFakeServer::Scheme scheme = ZTFakeServer::Scheme::https)
        : ZTServiceTestCase(scheme)
    {
        server.route(kHost);
        // Pasted from the account page with a line break.
        account->APITokenAuthentication()->setAPIToken(QLatin1Char(' ') + kKey + QLatin1Char('\n'));
        // Off in a new account. With it on, a post shows the activity choice, so the tests call
        // chooseActivity before posting.
        account->setSetting(ZTRedmineIntegration::askForActivityBeforePosting, true);
        stock(redmine);
    }

    // A node of the account's with the time and the text of its last run.
    ZTIntegrationProjectPtr node(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &issue = std::nullopt)
    {
        // Without an issue id the node stands for project 7 itself.
        return trackedNode(
            account, QStringLiteral("Website"), QStringLiteral("7"), issue, seconds, text);
    }

    // The children of the time entry the server received last.
    QString posted() const
    {
        // Turns the last body into "name=value" pairs in document order, for example "project_id=7
        // hours=1.50". Comparing that string checks the fields, their order and that nothing else
        // was sent.
        const auto document = ZTXMLDocument::fromData(server.lastRequest().body);
        if (!document)
            return QStringLiteral("(no document)");
        QStringList fields;
        for (const ZTXMLNode &child : document->nodesForXPath(QStringLiteral("time_entry/*")))
            fields.append(child.name() + QLatin1Char('=') + child.stringValue());
        return fields.join(QLatin1Char(' '));
    }

    // Takes the path as it follows the base path, and looks at GET requests only.
    QList<ZTFakeRequest> requestsFor(const QString &path) const
    {
        return server.requests(QStringLiteral("GET"), kBasePath + path);
    }

    // Queues an answer for the activity alert and has to be called before the post that shows it.
    // Index -1 leaves the preselected activity as it is; button 0 is OK and button 1 is Cancel.
    void chooseActivity(int index = -1, int button = 0)
    {
        ZTScriptedAlertAnswer answer;
        answer.button = button;
        if (index >= 0)
            answer.popUpIndex = index;
        alerts.enqueue(answer);
    }

    // Made with the base class's server, so the handlers are in place before the constructor's
    // body stocks the lists.
    FakeRedmine redmine {server};
    std::shared_ptr<ZTRedmineIntegration> account =
        newAccount<ZTRedmineIntegration>(kAddress, QString(), QString());
};

class ZTRedmineOverHTTPTest : public ZTRedmineTest {
protected:
    ZTRedmineOverHTTPTest()
        : ZTRedmineTest(ZTFakeServer::Scheme::http)
    {
        // Goes with the plain HTTP server chosen above; the account would otherwise try to connect
        // with TLS.
        account->setSSLEnabled(false);
    }
};

// The names are padded to three digits, as in "Project 007", so name order equals counting order
// for up to 1000 projects. Every second project is private, so a listing without the key would
// come up short.
QList<FakeProject> numberedProjects(int count)
{
    QList<FakeProject> projects;
    for (int i = 0; i < count; ++i) {
        // Ids run against the name order, as a server's do after renames.
        projects.append({QString::number(1000 - i),
            QStringLiteral("Project %1").arg(i, 3, 10, QLatin1Char('0')), i % 2 == 0});
    }
    return projects;
}

} // namespace

TEST_F(ZTRedmineTest, LoadsTheProjectsWithIssueTrackingUnderTheAddressPath)
{
    ZTDebugLog::setEnabled(true);
    const auto projects = account->loadRemoteProjects();
    // In name order, with the subproject standing beside its parent. "Wiki only" is missing, while
    // "Legacy" stays: a server that reports no modules gives no ground for leaving a project out.
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("Backend [2]"), QStringLiteral("Legacy [4]"),
            QStringLiteral("Website [7]"), QStringLiteral("Website API [8]")}));
    for (const auto &project : projects)
        EXPECT_EQ(project->integration(), account);

    // The key is confirmed first, then the projects are read page by page from 1.
    const QList<ZTFakeRequest> requests = server.requests();
    // Four projects are fewer than the page limit of 100, so no second page is asked. The
    // assertion also guards the indexing that follows.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path, QStringLiteral("/redmine/users/current.xml"));
    const ZTFakeRequest &page = requests[1];
    EXPECT_EQ(page.path, QStringLiteral("/redmine/projects.xml"));
    // The key is escaped in the query: "+" becomes %2B, "&" becomes %26 and "=" becomes %3D.
    EXPECT_EQ(page.query,
        QStringLiteral("include=enabled_modules&limit=100&page=1&key=3f2a%2B9c%267e%3Db1"));
    for (const ZTFakeRequest &request : requests) {
        // In the headers it stands as it is. The account was given the key with a space before it
        // and a line break after it, so this also shows that both were removed.
        EXPECT_EQ(request.header(QStringLiteral("X-Redmine-API-Key")), kKey);
        EXPECT_EQ(request.basicCredentials()->first, kKey);
        EXPECT_EQ(request.header(QStringLiteral("User-Agent")), QStringLiteral("Vek"));
    }
    const QString log = ZTLogFileText();
    EXPECT_TRUE(
        log.contains(QLatin1String("Project Wiki only doesn't have issue tracking enabled")));
    EXPECT_FALSE(log.contains(kKey)) << "the key never reaches the log";
    EXPECT_FALSE(log.contains(QLatin1String("3f2a%2B9c"))) << "nor does its escaped form";
}

TEST_F(ZTRedmineOverHTTPTest, UsesPlainHTTPWhenSSLIsOff)
{
    EXPECT_EQ(account->loadRemoteProjects().size(), 4);
    // The check of the key and one page of projects.
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(ZTRedmineTest, ProjectPagesEndWithAShortPageAnEmptyPageOrNoNewProject)
{
    // Says how many projects the server has, whether it pays attention to the page number, and
    // which pages the account is expected to ask for.
    struct Case {
        const char *what;
        int projects;
        bool ignoresPageNumber;
        QList<int> pagesAsked;
    };
    // A page holds up to 100 projects. With 99 the first page is short and ends the walk; with 100
    // it is full, so page 2 is asked and comes back empty; 230 make pages of 100, 100 and 30. When
    // the page number is ignored, page 2 repeats the first 100 and brings nothing new.
    const Case cases[] = {
        {"one short page", 99, false, {1}},
        {"a full page, then a page past the end", 100, false, {1, 2}},
        {"two pages", 230, false, {1, 2, 3}},
        // Without the test for new projects this would never end.
        {"a server that ignores the page number", 150, true, {1, 2}},
    };
    for (const Case &c : cases) {
        // A new account for the case, so the result does not hang on what an earlier load left
        // behind.
        auto fresh = newAccount<ZTRedmineIntegration>(kAddress, QString(), QString());
        fresh->APITokenAuthentication()->setAPIToken(kKey);
        redmine.projects = numberedProjects(c.projects);
        redmine.ignoresPageNumber = c.ignoresPageNumber;
        const qsizetype before = server.requestCount();
        const auto projects = fresh->loadRemoteProjects();

        QList<int> pages;
        QStringList ids;
        // The server keeps the requests of all cases, so those before this load are cut off.
        const QList<ZTFakeRequest> requests = server.requests().mid(before);
        for (const ZTFakeRequest &request : requests) {
            if (request.path.endsWith(QLatin1String("/projects.xml")))
                pages.append(request.queryValue(QStringLiteral("page"))->toInt());
        }
        for (const auto &project : projects)
            ids.append(project->projectID());
        EXPECT_EQ(pages, c.pagesAsked) << c.what;
        // All projects are expected, except from the server that ignores the page number: there
        // only the first 100 of the 150 can be reached.
        EXPECT_EQ(projects.size(), std::min(c.projects, c.ignoresPageNumber ? 100 : c.projects))
            << c.what;
        EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size())
            << c.what << ": no project twice";
    }
}

// With a wrong key the project listing alone would succeed and show the public projects, and the
// private ones would seem to be gone. Confirming the key first turns this into a failure.
TEST_F(ZTRedmineTest, AWrongKeyFailsTheLoadInsteadOfShowingOnlyThePublicProjects)
{
    const struct {
        QString key;
        QString reason;
    } cases[] = {
        {QStringLiteral("revoked"),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        // None at all: nothing goes out with it.
        {QString(),
            QStringLiteral("Vek has no password or token of this account, so nothing was sent. No "
                           "password or token is stored for it. Enter it with Edit Account in the "
                           "account's menu.")},
    };
    for (const auto &c : cases) {
        account->APITokenAuthentication()->setAPIToken(c.key);
        // The two reasons differ because the first key was sent and refused, while the missing one
        // is noticed before anything is sent.
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.reason)
            << c.key.toStdString();
    }
    // Holds for both cases: neither got as far as the listing.
    EXPECT_TRUE(requestsFor(QStringLiteral("/projects.xml")).isEmpty());
}

TEST_F(ZTRedmineTest, IssuesModeListsOpenIssuesUnderTheirProjects)
{
    ZTDebugLog::setEnabled(true);
    account->setSetting(
        ZTRedmineIntegration::synchronizationType, ZTRedmineSynchronizationType::issues);
    // Subproject issues come in the parent's list too; a closed status in any case
    // is left out, one that merely begins like it is not.
    EXPECT_EQ(tree(account->loadRemoteProjects()),
        (QStringList {QStringLiteral("Backend [2]"), QStringLiteral("  30 - Migrate - v2 [2/30]"),
            QStringLiteral("Website [7]"), QStringLiteral("  14 - Broken <login> & more [7/14]"),
            QStringLiteral("  16 - Slow page [7/16]"),
            QStringLiteral("  21 - Token refresh [7/21]"), QStringLiteral("Website API [8]"),
            QStringLiteral("  21 - Token refresh [8/21]")}));
    EXPECT_TRUE(ZTLogFileText().contains(
        QLatin1String("Skipping issue Old bug in project Website since its status is closed.")));
    const ZTFakeRequest request = requestsFor(QStringLiteral("/issues.xml")).first();
    // Backend comes first by name, so the first issue request is for project 2. The key is not
    // part of this query; the fake reads it from the headers here.
    EXPECT_EQ(request.query, QStringLiteral("project_id=2&limit=100&page=1"));

    // Issue 16 is the only one in stock that is not the user's, so it is the one that must
    // disappear.
    account->setSetting(ZTRedmineIntegration::onlySynchronizesTasksAssignedToMe, true);
    EXPECT_EQ(
        tree(account->loadRemoteProjects()).filter(QLatin1String("Slow page")), QStringList());
    EXPECT_EQ(requestsFor(QStringLiteral("/issues.xml"))
                  .last()
                  .queryValue(QStringLiteral("assigned_to_id")),
        QStringLiteral("me"));
}

TEST_F(ZTRedmineTest, IssuePagesAreWalkedAndRecordsWithoutIdOrSubjectSkipped)
{
    ZTDebugLog::setEnabled(true);
    account->setSetting(
        ZTRedmineIntegration::synchronizationType, ZTRedmineSynchronizationType::issues);
    redmine.projects = {{QStringLiteral("7"), QStringLiteral("Website")}};
    redmine.issues.clear();
    // With 100 to a page, 150 issues take two requests, and the short second page ends the walk.
    for (int i = 1; i <= 150; ++i)
        redmine.issues.append(
            {QString::number(i), QStringLiteral("7"), QStringLiteral("Issue %1").arg(i)});
    const auto projects = account->loadRemoteProjects();
    // Stops the test here if the list is empty, since the next line takes its first element.
    ASSERT_EQ(projects.size(), 1);
    EXPECT_EQ(projects.first()->subprojects().size(), 150);
    EXPECT_EQ(requestsFor(QStringLiteral("/issues.xml")).size(), 2);

    // Of the three records, the first has no subject and the second no id, so only the third can
    // become a node. Skipping the other two must not fail the load.
    redmine.issuesReply =
        ZTFakeResponse::xml("<issues type=\"array\"><issue><id>1</id><status name=\"New\"/></issue>"
                            "<issue><subject>No id</subject></issue>"
                            "<issue><id>3</id><subject>Kept</subject></issue></issues>");
    EXPECT_EQ(tree(account->loadRemoteProjects()),
        (QStringList {QStringLiteral("Website [7]"), QStringLiteral("  3 - Kept [7/3]")}));
    EXPECT_TRUE(ZTLogFileText().contains(QLatin1String("Missing name or ID in")));
}

TEST_F(ZTRedmineTest, FailedLoadsThrowAndReturnNothing)
{
    const QString noConnection = QStringLiteral("Vek cannot load data for this integration.");
    // Replies to the project request only; the key check still succeeds, so each failure belongs
    // to the listing. Where the reply explains itself, the user reads its errors, one to a line.
    // For 403 and 404 the account has texts of its own, and the rest share the general message.
    const QList<ZTReplyCase> cases {
        {"no access", ZTFakeResponse::text("", "application/xml", 403),
            QStringLiteral("Your account may not do this. Check its permissions, and that the "
                           "feature (module) is enabled for it on the service.")},
        {"an address without Redmine", ZTFakeResponse::text("", "text/html", 404),
            QStringLiteral("Redmine has no such page. Check the address, including the path "
                           "Redmine is installed under.")},
        {"an HTML page", ZTFakeResponse::fixture(QStringLiteral("Redmine/forbidden.html")),
            noConnection},
        {"a malformed reply", ZTFakeResponse::xml("<projects><project><id>1</i"), noConnection},
        {"a reply nested 100,000 deep", ZTFakeResponse::xml(ZTDeepXml(100000, "projects")),
            noConnection},
        // An error document is no empty list, which would drop every project.
        {"an error document", ZTFakeResponse::xml("<errors><error>Busy</error></errors>"),
            QStringLiteral("Busy")},
        {"a document of another kind", ZTFakeResponse::xml("<user><id>1</id></user>"),
            noConnection},
        {"an explained error", ZTFakeResponse::fixture(QStringLiteral("Redmine/errors.xml"), 422),
            QStringLiteral("Hours cannot be blank\nIssue is invalid")},
        {"a server error", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            noConnection},
    };
    expectLoadOutcomes(
        *account, cases, [&](const ZTFakeResponse &reply) { redmine.projectsReply = reply; });

    // An issue page goes through the same checks.
    redmine.projectsReply.reset();
    // Issue pages are asked only in this mode, and the fixed project reply has to be cleared
    // first, or the load would end before reaching them.
    account->setSetting(
        ZTRedmineIntegration::synchronizationType, ZTRedmineSynchronizationType::issues);
    redmine.issuesReply = ZTFakeResponse::xml("<errors><error>Busy</error></errors>");
    EXPECT_EQ(
        ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), QStringLiteral("Busy"));

    expectFailsWithoutAReply(*account);
}

TEST_F(ZTRedmineTest, AProjectWithoutIdOrNameIsSkipped)
{
    ZTDebugLog::setEnabled(true);
    // Only the last record has both an id and a name.
    redmine.projectsReply = ZTFakeResponse::xml(
        "<projects type=\"array\"><project><name>No id</name></project>"
        "<project><id>3</id></project><project><id>5</id><name>Kept</name></project></projects>");
    EXPECT_EQ(tree(account->loadRemoteProjects()), QStringList {QStringLiteral("Kept [5]")});
    EXPECT_TRUE(ZTLogFileText().contains(QLatin1String("Missing name or ID in ")));
}

TEST_F(ZTRedmineTest, PostsATimeEntryInHoursWhateverTheUsersLocale)
{
    struct Case {
        quint64 seconds;
        std::optional<QString> text;
        QString fields;
    };
    // Hours are the seconds divided by 3600 with two decimals: 5400 give 1.50, and 59 give 0.016,
    // which rounds to 0.02. Both %@ marks take the same figure. Without a text the comments
    // element is still sent, but empty.
    const Case cases[] = {
        {5400, QStringLiteral("Review %@ of %@"),
            QStringLiteral("project_id=7 hours=1.50 comments=Review 1.50 of 1.50 activity_id=9")},
        {0, std::nullopt, QStringLiteral("project_id=7 hours=0.00 comments= activity_id=9")},
        {59, QStringLiteral("<b> & \u00fc"),
            QStringLiteral("project_id=7 hours=0.02 comments=<b> & \u00fc activity_id=9")},
    };
    {
        // In this locale a decimal would be written 1,50, so a number formatted the user's way
        // would show in the comparison.
        const ZTGermanLocaleScope german;
        for (const Case &c : cases) {
            // One answer for one post, since the activity is asked again each time. The
            // preselected one has the id 9.
            chooseActivity();
            account->postTime(*node(c.seconds, c.text));
            EXPECT_EQ(posted(), c.fields) << c.seconds;
        }
    }
    const ZTFakeRequest request = server.lastRequest();
    EXPECT_EQ(request.path, QStringLiteral("/redmine/time_entries.xml"));
    EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/xml"));
    EXPECT_TRUE(request.body.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
}

TEST_F(ZTRedmineTest, IssuesModePostsToTheIssueOrElseToTheProject)
{
    account->setSetting(
        ZTRedmineIntegration::synchronizationType, ZTRedmineSynchronizationType::issues);
    // Only the issue id goes out for an issue and only the project id for a project; the entry
    // does not carry both.
    chooseActivity();
    account->postTime(*node(3600, QStringLiteral("Fix"), QStringLiteral("21")));
    // The server files it under the issue's own project, even when it was listed
    // under the parent.
    EXPECT_EQ(posted(), QStringLiteral("issue_id=21 hours=1.00 comments=Fix activity_id=9"));

    chooseActivity();
    account->postTime(*node(3600, QStringLiteral("Plan")));
    EXPECT_EQ(posted(), QStringLiteral("project_id=7 hours=1.00 comments=Plan activity_id=9"));
}

TEST_F(ZTRedmineTest, TheActivityChoiceOffersActiveActivitiesWithTheLastDefaultSelected)
{
    ZTDebugLog::setEnabled(true);
    // Picks the first entry instead of the preselected one, which is why the id sent is 8 here and
    // not 9.
    chooseActivity(0);
    account->postTime(*node(60, QStringLiteral("Call")));
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    const ZTShownAlert &shown = alerts.shownAlerts().first();
    EXPECT_EQ(shown.messageText, QStringLiteral("Please, select activity:"));
    EXPECT_EQ(shown.buttonTitles, (QStringList {QStringLiteral("OK"), QStringLiteral("Cancel")}));
    // Inactive ones are refused by the server; "True" marks no default.
    EXPECT_EQ(shown.popUpTitles,
        (QStringList {
            QStringLiteral("Design"), QStringLiteral("Development"), QStringLiteral("Support")}));
    // Index 1 is Development, the activity with id 9 that the other tests send when they leave the
    // choice alone.
    EXPECT_EQ(shown.popUpSelectedIndex, 1);
    EXPECT_TRUE(posted().endsWith(QLatin1String("activity_id=8")));
    EXPECT_TRUE(
        ZTLogFileText().contains(QLatin1String("Missing name or ID in <time_entry_activity")));

    redmine.activities = ZTFakeResponse::xml(
        "<time_entry_activities><time_entry_activity><id>1</id><name>A</name>"
        "<is_default>true</is_default></time_entry_activity><time_entry_activity><id>2</id>"
        "<name>B</name><is_default>true</is_default></time_entry_activity>"
        "</time_entry_activities>");
    // Both activities claim to be the default and the later one wins, so index 1 is selected and
    // id 2 is sent.
    chooseActivity();
    account->postTime(*node(60, QStringLiteral("Call")));
    EXPECT_EQ(alerts.shownAlerts().last().popUpSelectedIndex, 1);
    EXPECT_TRUE(posted().endsWith(QLatin1String("activity_id=2")));
}

TEST_F(ZTRedmineTest, WithoutActivitiesNothingIsSent)
{
    // An activity marked inactive counts as none, so the first two cases end with the same
    // message. An HTML page cannot be read as a list at all and is a failure of the load.
    const QList<ZTReplyCase> cases {
        {"no activities",
            ZTFakeResponse::xml("<time_entry_activities type=\"array\"></time_entry_activities>"),
            QStringLiteral("There are no activities defined in Redmine.")},
        {"only inactive ones",
            ZTFakeResponse::xml("<time_entry_activities><time_entry_activity><id>1</id>"
                                "<name>Old</name><active>false</active></time_entry_activity>"
                                "</time_entry_activities>"),
            QStringLiteral("There are no activities defined in Redmine.")},
        {"an HTML page", ZTFakeResponse::fixture(QStringLiteral("Redmine/forbidden.html")),
            QStringLiteral("Vek cannot load data for this integration.")},
    };
    // The request to look for is the one for the activities, because the posting stops there. No
    // alert answer is queued, since there is nothing to choose from.
    expectPostOutcomes(
        *account, *node(60, QStringLiteral("x")), cases,
        [&](const ZTFakeResponse &reply) { redmine.activities = reply; }, QStringLiteral("GET"),
        kBasePath + "//enumerations/time_entry_activities.xml");
    EXPECT_TRUE(server.requests(QStringLiteral("POST"), kBasePath + "/time_entries.xml").isEmpty());
}

TEST_F(ZTRedmineTest, APostIsTakenWhenTheReplyHoldsTheEntryAndRefusedByAnErrorList)
{
    // The content of the reply decides before its status does: an entry means taken even under
    // 500, and an error list means refused even under 200. With neither, a 2xx leaves the outcome
    // open and another status is a refusal.
    const QList<ZTReplyCase> cases {
        {"several errors", ZTFakeResponse::fixture(QStringLiteral("Redmine/errors.xml"), 422),
            QStringLiteral("Hours cannot be blank\nIssue is invalid")},
        // A 2xx without the entry: the server may hold it all the same.
        {"no entry", ZTFakeResponse::xml("<user><id>1</id></user>", 201), ZTUnconfirmed(kHost)},
        {"an HTML page", ZTFakeResponse::fixture(QStringLiteral("Redmine/forbidden.html")),
            ZTUnconfirmed(kHost)},
        {"an empty success", ZTFakeResponse::text("", "application/xml", 201),
            ZTUnconfirmed(kHost)},
        // An error list refuses inside a 2xx too.
        {"errors under 200",
            ZTFakeResponse::xml("<errors><error>Hours is invalid</error></errors>"),
            QStringLiteral("Hours is invalid")},
        {"no access", ZTFakeResponse::text("", "application/xml", 403),
            QStringLiteral("Your account may not do this. Check its permissions, and that the "
                           "feature (module) is enabled for it on the service.")},
        {"a wrong key", ZTFakeResponse::text("", "application/xml", 401),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        // The entry it names was made: offering it again would make a second.
        {"an entry with an error status",
            ZTFakeResponse::fixture(QStringLiteral("Redmine/time_entry.xml"), 500), ZTNoError},
    };
    expectPostOutcomes(
        *account, *node(5400, QStringLiteral("Review")), cases,
        [&](const ZTFakeResponse &reply) {
            // The activity is asked before the post goes out, so setting the reply is not enough;
            // each case also needs an answer for that alert.
            redmine.entryReply = reply;
            chooseActivity();
        },
        QStringLiteral("POST"), kBasePath + "/time_entries.xml");
    // Taken: the time goes with it (the posting workflow resets it).
    redmine.entryReply = ZTFakeResponse::fixture(QStringLiteral("Redmine/time_entry.xml"), 201);
    chooseActivity();
    EXPECT_EQ(
        ZTThrownFailureReason([&] { account->postTimeTo(*node(5400, QStringLiteral("Review"))); }),
        ZTNoError);
}

// Describes this service to the shared posting checks. In the new account's project mode the path
// ends at the project. The amount sent is found in the hours field, and a time entry element
// without content is listed as an unnamed confirmation.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Redmine"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTRedmineIntegration>();
            fixture.fillInAPIToken(*account, kAddress, kKey);
            // Off by default, so it is set here to bring the activity question into the shared
            // checks, with its answer queued further down.
            account->setSetting(ZTRedmineIntegration::askForActivityBeforePosting, true);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website")},
    .method = QStringLiteral("POST"),
    .requestPath = kBasePath + "/time_entries.xml",
    .rule = QStringLiteral(
        "Taken when the reply has a \"time_entry\" node, whatever the status; without it refused "
        "on \"errors/error\" (the first one's text is the reason) or an error status; another "
        "2xx is uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("Redmine/time_entry.xml"), 201),
    .refusals = {{ZTFakeResponse::xml("<errors><error>Hours is invalid</error></errors>"),
                     QStringLiteral("Hours is invalid")},
        {ZTFakeResponse::fixture(QStringLiteral("Redmine/errors.xml"), 422),
            QStringLiteral("Hours cannot be blank")}},
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::xml("<time_entry/>", 201),
    // The preselected activity.
    .answerQuestions = [](ZTScriptedAlertAnswerer &alerts) { alerts.enqueueButton(0); },
    .sentAmount = ZTPostingFakes::amountIn({QStringLiteral("hours")})})

TEST_F(ZTRedmineTest, AMissingActivityShowsHowToSetADefault)
{
    // Two wordings for the same refusal, differing in capitals too. Both have to be recognised for
    // the help to appear.
    for (const char *text : {"Activity cannot be blank", "activity CAN'T be blank"}) {
        redmine.entryReply =
            ZTFakeResponse::xml(QByteArray("<errors><error>") + text + "</error></errors>", 422);
        // The order matters: the activity choice takes the first answer before the post, and the
        // help alert takes the second after the refusal.
        chooseActivity();
        ZTScriptedAlertAnswer help;
        help.expectedMessage =
            QStringLiteral("You need to set default activity in your Redmine account.");
        alerts.enqueue(help);
        // The help does not replace the failure: the server's own text is still thrown once the
        // alert has been closed.
        EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*node(60, QStringLiteral("x"))); }),
            QString::fromUtf8(text));
    }
    // Nothing left over means that the help alert was shown for both wordings.
    EXPECT_EQ(alerts.pendingAnswers(), 0);
}

TEST_F(ZTRedmineTest, WithoutAskingTheServersDefaultActivityIsTaken)
{
    account->setSetting(ZTRedmineIntegration::askForActivityBeforePosting, false);
    account->postTime(*node(3600, QStringLiteral("Fix")));
    // No activity element at all, not an empty one, which the server would refuse.
    EXPECT_EQ(posted(), QStringLiteral("project_id=7 hours=1.00 comments=Fix"));
    EXPECT_TRUE(alerts.shownAlerts().isEmpty());
    EXPECT_TRUE(requestsFor(QStringLiteral("//enumerations/time_entry_activities.xml")).isEmpty());

    // A server without a default activity refuses it; the help says what to set.
    redmine.hasDefaultActivity = false;
    // The only answer queued, since no choice is shown before this post.
    ZTScriptedAlertAnswer help;
    help.expectedMessage =
        QStringLiteral("You need to set default activity in your Redmine account.");
    alerts.enqueue(help);
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*node(60, QStringLiteral("x"))); }),
        QStringLiteral("Activity cannot be blank"));
    EXPECT_EQ(alerts.pendingAnswers(), 0);
}

TEST_F(ZTRedmineTest, CancelInTheActivityChoiceEndsThePostingQuietly)
{
    ZTIntegrationCenter::shared().addIntegration(account);
    synchronize(account);
    // Named with its class because the fixture's own node function, which builds a new node, hides
    // the one that finds a node by its path.
    const auto website = ZTServiceTestCase::node(*account, {QStringLiteral("Website")});
    ASSERT_TRUE(website);
    track(website, 1800);

    // The posting asks for the text first and for the activity second, so the answers are queued
    // in that order. Button 1 cancels the choice.
    alerts.enqueueText(QStringLiteral("Planning"));
    chooseActivity(0, 1);
    website->postTime();

    EXPECT_TRUE(server.requests(QStringLiteral("POST"), kBasePath + "/time_entries.xml").isEmpty());
    // Cancelling costs nothing: the half hour is still there, and the text typed before it is kept
    // as the last title.
    EXPECT_EQ(website->time(), 1800u);
    EXPECT_EQ(website->lastEntryTitle(), QStringLiteral("Planning"));
    EXPECT_EQ(alerts.shownAlerts().size(), 2) << "no failure alert after the choice";
    EXPECT_FALSE(notifications->messages().contains(QStringLiteral("Posted successfully")));
}

// Two posts of one project, the time set by hand before each and reset after
// it: each time entry carries its own text, and so does each run of the log.
TEST_F(ZTRedmineTest, EachPostOfAProjectKeepsItsOwnTextInTheLog)
{
    ZTIntegrationCenter::shared().addIntegration(account);
    synchronize(account);
    const auto website = ZTServiceTestCase::node(*account, {QStringLiteral("Website")});
    ASSERT_TRUE(website);
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::ResetTimerUponPosting());
    // Runs on every way out of the test, also when an assertion ends it early. The preferences are
    // shared, so the setting would otherwise carry over into later tests.
    const auto keptAsBefore = qScopeGuard([] {
        ZTPreferences::shared().setBoolean(false, ZTPreferenceKeys::ResetTimerUponPosting());
    });
    // Records the change before making it, because the entry needs the time as it was. Once
    // setTime had run, the old value would be lost.
    const auto editTime = [&](quint64 seconds) {
        auto change = std::make_shared<ZTTimeSetLogEntry>(website);
        change->setOriginalTime(website->time());
        change->setNewTime(seconds);
        website->addLogEntry(change);
        website->setTime(seconds);
    };

    // 45 minutes are 2700 seconds, or 0.75 hours. The four minutes further down are 240 seconds,
    // or 0.0667 hours, sent as 0.07.
    editTime(45 * 60);
    alerts.enqueueText(QStringLiteral("road check one"));
    chooseActivity();
    website->postTime();
    EXPECT_EQ(
        posted(), QStringLiteral("project_id=7 hours=0.75 comments=road check one activity_id=9"));
    editTime(4 * 60);
    alerts.enqueueText(QStringLiteral("beta text"));
    chooseActivity();
    website->postTime();
    EXPECT_EQ(posted(), QStringLiteral("project_id=7 hours=0.07 comments=beta text activity_id=9"));

    QStringList runs;
    // The log also holds the entries for the changes made by hand. The cast leaves those out, so
    // only the runs remain.
    for (const auto &entry : website->logEntries()) {
        if (const auto run = std::dynamic_pointer_cast<ZTTimeLogEntry>(entry))
            runs.append(QString::number(run->lengthInSeconds()) + u' ' + run->text());
    }
    // The second run is 240 seconds long and not 2940, which shows that the first post reset the
    // time.
    EXPECT_EQ(runs,
        (QStringList {QStringLiteral("2700 road check one"), QStringLiteral("240 beta text")}));
}

TEST_F(ZTRedmineTest, ARoadFromANewAccountToPostedTime)
{
    account->setSetting(
        ZTRedmineIntegration::synchronizationType, ZTRedmineSynchronizationType::issues);
    // The issue is reached through the subproject, and its 8100 seconds come to 2.25 hours. The
    // callback queues the activity answer that this account needs before its post.
    ASSERT_TRUE(postAlongTheRoad(account,
        {QStringLiteral("Website API"), QStringLiteral("21 - Token refresh")}, 2 * 3600 + 15 * 60,
        QStringLiteral("Rotated keys"), kKey, [&] { chooseActivity(); }));
    EXPECT_EQ(
        posted(), QStringLiteral("issue_id=21 hours=2.25 comments=Rotated keys activity_id=9"));
}

TEST_F(ZTRedmineTest, SettingsAreStoredAndRebuilt)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.redmine"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("Redmine"));
    EXPECT_EQ(account->additionalSetupViewNibName(), QStringLiteral("Redmine"));
    EXPECT_EQ(account->setting(ZTRedmineIntegration::synchronizationType),
        ZTRedmineSynchronizationType::projects);
    // Asks a new object, since the fixture has already switched this setting on in its own
    // account.
    EXPECT_FALSE(std::make_shared<ZTRedmineIntegration>()->setting(
        ZTRedmineIntegration::askForActivityBeforePosting));
    EXPECT_FALSE(account->setting(ZTRedmineIntegration::onlySynchronizesTasksAssignedToMe));
    EXPECT_FALSE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);

    // Given as a plain number, the form in which it is stored; 1 stands for issues mode.
    account->setValueForKey(QStringLiteral("synchronizationType"), 1);
    account->setValueForKey(QStringLiteral("askForActivityBeforePosting"), true);
    account->setValueForKey(QStringLiteral("onlySynchronizesTasksAssignedToMe"), true);
    QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(stored.value(ZTRedmineSynchronizationTypeKey), 1);
    EXPECT_EQ(stored.value(ZTRedmineAskForActivityBeforePostingKey), true);
    EXPECT_EQ(stored.value(ZTRedmineOnlySynchronizesTasksAssignedToMeKey), true);
    EXPECT_EQ(stored.value(QStringLiteral("QVIntegrationAddress")), kAddress);

    // Numbers on either side of the valid ones, as a damaged or foreign store might hold. The
    // rebuilt account falls back to projects mode instead of taking them over.
    for (const int raw : {2, -1}) {
        stored.insert(ZTRedmineSynchronizationTypeKey, raw);
        const auto other = std::dynamic_pointer_cast<ZTRedmineIntegration>(
            ZTIntegration::integrationWithDictionary(stored));
        ASSERT_TRUE(other);
        EXPECT_EQ(other->setting(ZTRedmineIntegration::synchronizationType),
            ZTRedmineSynchronizationType::projects)
            << raw;
    }
}

// A certificate for another host is refused, and the user reads that it was
// and libcurl's reason, not that the data could not be loaded.
TEST_F(ZTRedmineTest, ARefusedCertificateIsSaidWithItsReason)
{
    // The account still connects to the usual host, so the name in the certificate no longer
    // matches.
    server.setCertificateHostName("other.example.com");
    const QString prefix = QStringLiteral("The server's certificate was refused: ");
    const QString reason = ZTThrownFailureReason([&] { account->loadRemoteProjects(); });
    EXPECT_TRUE(reason.startsWith(prefix)) << reason.toStdString();
    // A few characters more than the bare prefix, so an empty reason would not pass. The wording
    // itself is left to libcurl and is not compared.
    EXPECT_GT(reason.size(), prefix.size() + 5) << "libcurl's reason follows";
    // The connection is refused during the TLS handshake, before a request, and with it the key,
    // could be sent.
    EXPECT_EQ(server.requestCount(), 0);
}

} // namespace ZTRedmineIntegrationTestFile
} // namespace
