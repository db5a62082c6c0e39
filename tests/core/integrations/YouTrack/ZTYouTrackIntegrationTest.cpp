/*
 * Plays YouTrack's XML interface and checks how an account signs in, pages through issues, posts
 * work commands and recovers from a lost sign-in. The sign-in state lives in the fake: a login
 * that matches "passwords" adds a cookie value to "sessions", and issue lists and commands are
 * answered only while the request's cookie is found there. Tests steer the fake by assigning its
 * public members; a canned issue or command reply is used after the sign-in check, not instead of
 * it. "signIns" and "work" then tell how often the account logged in and which commands were
 * recorded.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/address_based/YouTrack/ZTYouTrackIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTHostileFiles.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"

#include <QHash>
#include <QLocale>
#include <QSet>

namespace {
namespace ZTYouTrackIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("youtrack.example.com");
// Hosted and self-run trackers live under a path.
const QString kAddress = QStringLiteral("youtrack.example.com/youtrack");
// The path part of kAddress. The fake's routes are built from it, so the two have to change
// together.
const QString kBasePath = QStringLiteral("/youtrack");
const QString kUser = QStringLiteral("anna");
// Full of characters that mean something in a form: "&" ends a field, "+" reads as a blank and "%"
// starts an escape.
const QString kPassword = QStringLiteral("p&ss+w%rd \u00f6");
const QString kOtherUser = QStringLiteral("ben");
// Sent raw after "password=", this would read as the password "b=1" and a second field c with the
// value 2.
const QString kOtherPassword = QStringLiteral("b=1&c=2");
// The cookie that proves a sign-in. The session cookie the fake hands out beside it does not
// count.
const QByteArray kSignInCookie = "jetbrains.charisma.main.security.PRINCIPAL";

// One issue as the server lists it. An empty optional leaves the attribute or field out of the
// XML, which is not the same as an empty value.
struct FakeIssue {
    std::optional<QString> id;
    std::optional<QString> project;
    std::optional<QString> summary;
    // Nothing: no resolved field; otherwise its value (empty or a date).
    std::optional<QString> resolved = std::nullopt;
};

// Escapes "<", ">", "&" and the double quote, so the result fits into an attribute as well as into
// an element.
QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// Without a value the whole field is left out; an empty text still gives a field with an empty
// value. The resolved test depends on this difference.
QByteArray field(const char *name, const std::optional<QString> &value)
{
    if (!value)
        return {};
    return QByteArray("<field name=\"") + name + "\"><value>" + escaped(*value)
        + "</value></field>";
}

// Written in the C locale, so day and month names are English whatever the machine's language. The
// date is turned into UTC first, because the "GMT" at the end is fixed text.
QString cookieDate(const QDateTime &date)
{
    return QLocale::c().toString(date.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
}

// YouTrack's XML REST interface as far as the account uses it. The sign-in
// takes a form of login and password and answers with the sign-in cookie; a
// wrong password gets 403 with only a session cookie, so the refusal shows at
// the next request. Every other request needs the sign-in cookie, else 401.
// Issues come in windows of "max" from "after".
class FakeYouTrack {
public:
    // The handlers hold this object's address, so it must not move while the server is in use. The
    // password can be chosen because the installable service uses one that is easier to type.
    explicit FakeYouTrack(ZTFakeServer &server, const QString &password = kPassword)
    {
        passwords.insert(kUser, password);
        server.on(QStringLiteral("POST"), kBasePath + QStringLiteral("/rest/user/login"),
            [this](const ZTFakeRequest &request) { return signIn(request); });
        server.on(QStringLiteral("GET"), kBasePath + QStringLiteral("/rest/issue"),
            [this](const ZTFakeRequest &request) {
                // The sign-in is checked first, so even a canned reply reaches none but signed-in
                // accounts.
                if (!user(request))
                    return unauthorized();
                if (issuesReply)
                    return *issuesReply;
                return page(request);
            });
        // Commands are served for the two issues that a load without a filter shows. The ID is
        // copied into the handler, as the loop variable does not outlive the constructor.
        for (const QString &id : {QStringLiteral("WEB-1"), QStringLiteral("API-8")}) {
            server.on(QStringLiteral("POST"),
                kBasePath + QStringLiteral("/rest/issue/") + id + QStringLiteral("/execute"),
                [this, id](const ZTFakeRequest &request) { return execute(request, id); });
        }
    }

    // The second user is known from the start; the constructor adds the first with the password it
    // was given.
    QHash<QString, QString> passwords {{kOtherUser, kOtherPassword}};
    // Of these seven, WEB-1 and API-8 are open and complete. WEB-2 and API-7 are resolved, and the
    // last three lack an ID, a project or a summary.
    QList<FakeIssue> issues {
        {QStringLiteral("WEB-1"), QStringLiteral("WEB"), QStringLiteral("Broken <login> & more")},
        {QStringLiteral("WEB-2"), QStringLiteral("WEB"), QStringLiteral("Old bug"),
            QStringLiteral("1481215330000")},
        // An empty value is resolved all the same.
        {QStringLiteral("API-7"), QStringLiteral("API"), QStringLiteral("Token refresh"),
            QString()},
        {QStringLiteral("API-8"), QStringLiteral("API"), QStringLiteral("Rate limits")},
        {std::nullopt, QStringLiteral("API"), QStringLiteral("No id")},
        {QStringLiteral("OPS-3"), std::nullopt, QStringLiteral("No project")},
        {QStringLiteral("OPS-4"), QStringLiteral("OPS"), std::nullopt},
    };
    // When true, every page starts at the first issue, whatever "after" says.
    bool ignoresAfter = false;
    // The expiry of the sign-in cookies it hands out; none makes session cookies.
    std::optional<QDateTime> cookieExpiry;
    // While set, it replaces each issue page; a test has to reset it to get the real list back.
    std::optional<ZTFakeResponse> issuesReply;
    // While set, it answers each well-formed command, and nothing is added to "work".
    std::optional<ZTFakeResponse> executeReply;

    // The signed-in sessions by their cookie value; clearing them drops every sign-in.
    QHash<QString, QString> sessions;
    // Goes up at each login this fake handles, refused ones included.
    int signIns = 0;
    // What was recorded: "user issue command".
    QStringList work;

private:
    static ZTFakeResponse unauthorized()
    {
        return ZTFakeResponse::xml("<error>You are not logged in.</error>", 401);
    }

    // Finds one cookie in the header. In "JSESSIONID=s1; name=p1-anna" the pairs are split at ";"
    // and trimmed, and the text after "name=" is returned. The "=" is part of the comparison, so a
    // longer name with the same beginning does not match.
    static std::optional<QString> cookie(const ZTFakeRequest &request, const QString &name)
    {
        for (const QString &pair :
            request.header(QStringLiteral("Cookie")).value_or(QString()).split(u';')) {
            const QString trimmed = pair.trimmed();
            if (trimmed.startsWith(name + QLatin1Char('=')))
                return trimmed.mid(name.size() + 1);
        }
        return std::nullopt;
    }

    // The user behind the request's sign-in cookie, or nothing when the cookie is missing or its
    // value is not in "sessions". The name comes from the session and not from the request.
    std::optional<QString> user(const ZTFakeRequest &request) const
    {
        const auto value = cookie(request, QString::fromLatin1(kSignInCookie));
        if (!value || !sessions.contains(*value))
            return std::nullopt;
        return sessions.value(*value);
    }

    ZTFakeResponse signIn(const ZTFakeRequest &request)
    {
        // Counted before the credentials are checked. The number becomes part of the cookie
        // values, so no two sign-ins share one.
        ++signIns;
        // A sign-in carries no cookie: an old session would stand for the new user.
        EXPECT_FALSE(request.header(QStringLiteral("Cookie"))) << "a cookie went with the sign-in";
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")),
            QStringLiteral("application/x-www-form-urlencoded"));
        const auto login = request.formValue(QStringLiteral("login"));
        const auto password = request.formValue(QStringLiteral("password"));
        const QByteArray session = "JSESSIONID=s" + QByteArray::number(signIns) + "; Path=/";
        // The order matters: the optionals are tested before they are read, and an unknown login
        // is caught before its password is looked up, since a missing entry would read as an empty
        // password.
        if (!login || !password || !passwords.contains(*login)
            || passwords.value(*login) != *password) {
            ZTFakeResponse refused =
                ZTFakeResponse::xml("<error>Incorrect login or password.</error>", 403);
            return refused.withHeader("Set-Cookie", session);
        }
        // The first sign-in of anna gives "p1-anna", a value the tests can look for in the log.
        const QString value = QStringLiteral("p%1-%2").arg(signIns).arg(*login);
        sessions.insert(value, *login);
        QByteArray principal = kSignInCookie + '=' + value.toUtf8() + "; Path=/";
        // Without an expiry the attribute is left out, which makes it a session cookie.
        if (cookieExpiry)
            principal += "; Expires=" + cookieDate(*cookieExpiry).toLatin1();
        ZTFakeResponse accepted = ZTFakeResponse::xml("<login>ok</login>");
        // Two cookies come with one reply, and the account has to send the sign-in cookie back for
        // its next request to be accepted.
        accepted.withHeader("Set-Cookie", session).withHeader("Set-Cookie", principal);
        return accepted;
    }

    ZTFakeResponse page(const ZTFakeRequest &request) const
    {
        bool validAfter = false;
        // A missing "after" becomes an empty text, which is not a number, so it is refused below
        // like a malformed one.
        const int after =
            request.queryValue(QStringLiteral("after")).value_or(QString()).toInt(&validAfter);
        // The page size must be 300 exactly; a missing or another one is a bad request.
        if (request.queryValue(QStringLiteral("max")) != QStringLiteral("300") || !validAfter
            || after < 0)
            return ZTFakeResponse::xml("<error>Bad paging.</error>", 400);
        // Cuts the window out of the list: with 450 issues, "after" 300 gives the last 150. A
        // start at or past the end gives an empty page and no error.
        const QList<FakeIssue> window = issues.mid(ignoresAfter ? 0 : after, 300);
        QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><issueCompacts>";
        for (const FakeIssue &issue : window) {
            body += "<issue";
            // An issue without an ID is still listed, so the account has to recognise and skip it
            // itself.
            if (issue.id)
                body += " id=\"" + escaped(*issue.id) + "\"";
            body += ">" + field("projectShortName", issue.project) + field("summary", issue.summary)
                + field("resolved", issue.resolved) + "</issue>";
        }
        return ZTFakeResponse::xml(body + "</issueCompacts>");
    }

    // Goes through the checks in a fixed order: no sign-in gives 401, a wrong content type 415,
    // and a missing command or notification setting 400. A canned reply comes after these, so a
    // test that sets one still finds a malformed request.
    ZTFakeResponse execute(const ZTFakeRequest &request, const QString &issue)
    {
        const auto signedIn = user(request);
        if (!signedIn)
            return unauthorized();
        if (request.header(QStringLiteral("Content-Type"))
            != QStringLiteral("application/x-www-form-urlencoded"))
            return ZTFakeResponse::xml("<error>Unsupported media type.</error>", 415);
        const auto command = request.formValue(QStringLiteral("command"));
        if (!command || request.formValue(QStringLiteral("disableNotifications")) != u"true")
            return ZTFakeResponse::xml("<error>Command is empty.</error>", 400);
        if (executeReply)
            return *executeReply;
        // For example "anna WEB-1 work 1h0m Mine": who was signed in, the issue from the path, and
        // the command.
        work.append(*signedIn + QLatin1Char(' ') + issue + QLatin1Char(' ') + *command);
        // Success has no body, so the account must be able to accept an empty reply.
        return ZTFakeResponse::text("", "application/xml");
    }
};

// A password a person can type with any keyboard layout.
const QString kTypedPassword = QStringLiteral("p&ss+w%rd");

} // namespace

// Offers the fake as a service that can be installed by name, with the address and credentials to
// type in. The install uses the typed password, so it must be the one the instructions name.
ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("YouTrack"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kAddress + QStringLiteral(", user name: ") + kUser
        + QStringLiteral(", password: ") + kTypedPassword,
    .install = [](ZTFakeServer &server) {
        // Static, as the handlers need the fake after the install has returned. Installing again
        // replaces it and so drops all sessions.
        static std::optional<FakeYouTrack> youTrack;
        youTrack.emplace(server, kTypedPassword);
    }})

namespace {

// The fixture: the fake and an account of its first user, which is not signed in until the first
// request needs it.
class ZTYouTrackTest : public ZTServiceTestCase {
protected:
    // The scheme is passed on to the base class, because the server is built there, before this
    // class's own members.
    explicit ZTYouTrackTest(ZTFakeServer::Scheme scheme = ZTFakeServer::Scheme::https)
        : ZTServiceTestCase(scheme)
    {
        server.route(kHost);
    }

    // An issue node of the account's with the time and the text of its last run.
    ZTIntegrationProjectPtr issue(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &id = QStringLiteral("WEB-1"))
    {
        // The ID decides where a post goes; without one the node stands for the project. The name
        // need not be the one a load would give.
        return trackedNode(
            account, QStringLiteral("WEB-1 - Broken"), QStringLiteral("WEB"), id, seconds, text);
    }

    // All page requests since the test began. A test that looks at one load has to remember the
    // count before it.
    QList<ZTFakeRequest> pageRequests() const
    {
        return server.requests(QStringLiteral("GET"), kBasePath + QStringLiteral("/rest/issue"));
    }

    // Must come after the base class's server, which it registers with; the same holds for the
    // account below as soon as it sends something.
    FakeYouTrack youTrack {server};
    std::shared_ptr<ZTYouTrackIntegration> account =
        newAccount<ZTYouTrackIntegration>(kAddress, kUser, kPassword);
};

// The same fixture over plain HTTP. Both sides have to agree: the server gets the scheme when it
// is built, and the account has SSL switched off before its first request.
class ZTYouTrackOverHTTPTest : public ZTYouTrackTest {
protected:
    ZTYouTrackOverHTTPTest()
        : ZTYouTrackTest(ZTFakeServer::Scheme::http)
    {
        account->setSSLEnabled(false);
    }
};

// Open, complete issues numbered from 1, so numberedIssues(2) gives BIG-1 and BIG-2. All belong to
// one project, which lets a test count children.
QList<FakeIssue> numberedIssues(int count, const QString &project = QStringLiteral("BIG"))
{
    QList<FakeIssue> issues;
    for (int i = 1; i <= count; ++i)
        issues.append({project + QLatin1Char('-') + QString::number(i), project,
            QStringLiteral("Issue %1").arg(i)});
    return issues;
}

} // namespace

TEST_F(ZTYouTrackTest, SignsInThenLoadsOpenIssuesUnderTheirProjects)
{
    // Needed for the messages about skipped issues that are looked for in the log below.
    ZTDebugLog::setEnabled(true);
    const auto projects = account->loadRemoteProjects();
    // Resolved issues (an empty value too) and issues without id, project or
    // summary are left out; so is a project with none left.
    EXPECT_EQ(tree(projects),
        (QStringList {QStringLiteral("WEB [WEB]"),
            QStringLiteral("  WEB-1 - Broken <login> & more [WEB/WEB-1]"),
            QStringLiteral("API [API]"), QStringLiteral("  API-8 - Rate limits [API/API-8]")}));
    // A post starts from a node, so projects and issues alike must know the account they belong
    // to.
    for (const auto &project : projects) {
        EXPECT_EQ(project->integration(), account);
        for (const auto &child : project->subprojects())
            EXPECT_EQ(child->integration(), account);
    }

    const QList<ZTFakeRequest> requests = server.requests();
    // One sign-in and one page: seven issues are fewer than 300, so no second page is asked for.
    ASSERT_EQ(requests.size(), 2);
    const ZTFakeRequest &signIn = requests[0];
    EXPECT_EQ(signIn.target, QStringLiteral("/youtrack/rest/user/login"));
    EXPECT_EQ(signIn.header(QStringLiteral("Accept")), QStringLiteral("*/*"));
    // Each field escaped by itself: "&", "+" and "%" stay inside the password.
    EXPECT_EQ(signIn.formValue(QStringLiteral("login")), kUser);
    EXPECT_EQ(signIn.formValue(QStringLiteral("password")), kPassword);
    EXPECT_EQ(requests[1].target, QStringLiteral("/youtrack/rest/issue?max=300&after=0"));

    const QString log = ZTLogFileText();
    // A resolved issue and an incomplete one are reported in different words, while neither the
    // password nor the cookie value may be written down.
    EXPECT_TRUE(log.contains(QLatin1String("Issue 'Old bug' is resolved, skipping.")));
    EXPECT_TRUE(log.contains(QLatin1String("Missing name, ID, or similar <issue")));
    EXPECT_FALSE(log.contains(kPassword));
    EXPECT_FALSE(log.contains(QLatin1String("p1-anna"))) << "the sign-in cookie is in the log";
}

TEST_F(ZTYouTrackOverHTTPTest, UsesPlainHTTPWhenSSLIsOff)
{
    // Four lines: two projects with one open issue each.
    EXPECT_EQ(tree(account->loadRemoteProjects()).size(), 4);
    EXPECT_EQ(youTrack.signIns, 1);
}

TEST_F(ZTYouTrackTest, AFilterIsSentAndListsResolvedIssuesToo)
{
    struct Case {
        QString filter;
        // What the server reads; nothing when no filter is sent.
        std::optional<QString> sent;
        QStringList webIssues;
    };
    // Without a filter the account leaves resolved issues out itself. With one it shows what the
    // server lists, so the resolved WEB-2 appears; the fake does not apply the filter, which makes
    // the difference visible.
    const Case cases[] = {
        {QString(), std::nullopt, {QStringLiteral("WEB-1")}},
        {QStringLiteral("for: me #Unresolved & project: {Web site}"),
            QStringLiteral("for: me #Unresolved & project: {Web site}"),
            {QStringLiteral("WEB-1"), QStringLiteral("WEB-2")}},
        // Blanks are a filter of their own.
        {QStringLiteral("  "), QStringLiteral("  "),
            {QStringLiteral("WEB-1"), QStringLiteral("WEB-2")}},
    };
    // The same account serves all rows, so a changed filter must take effect at the next load.
    for (const Case &c : cases) {
        account->setValueForKey(QStringLiteral("customFilter"), c.filter);
        const auto projects = account->loadRemoteProjects();
        // An empty filter must leave the parameter out altogether; an empty optional is not equal
        // to an empty text.
        EXPECT_EQ(pageRequests().last().queryValue(QStringLiteral("filter")), c.sent)
            << c.filter.toStdString();
        QStringList web;
        for (const auto &project : projects) {
            if (project->projectID() == QLatin1String("WEB")) {
                for (const auto &child : project->subprojects())
                    web.append(child->subprojectID().value_or(QString()));
            }
        }
        EXPECT_EQ(web, c.webIssues) << c.filter.toStdString();
    }
}

TEST_F(ZTYouTrackTest, PagesEndAtAShortPageOrAPageWithNothingNew)
{
    struct Case {
        const char *what;
        QList<FakeIssue> issues;
        bool ignoresAfter;
        QStringList afters;
        qsizetype loaded;
    };
    // 299 issues with the first 200 resolved leave 99 to show. The page is one short of full, so
    // the load must end there.
    QList<FakeIssue> mostlyResolved = numberedIssues(299);
    for (int i = 0; i < 200; ++i)
        mostlyResolved[i].resolved = QStringLiteral("1481215330000");
    // "afters" lists the start of each page asked for. With 450 issues the second page holds 150,
    // which is short and ends the load. A server that ignores "after" sends the same first 300 of
    // its 400 twice, and the second page ends the load for want of a new issue.
    const Case cases[] = {
        {"a full page, then an empty one", numberedIssues(300), false,
            {QStringLiteral("0"), QStringLiteral("300")}, 300},
        {"two pages", numberedIssues(450), false, {QStringLiteral("0"), QStringLiteral("300")},
            450},
        // Skipped issues count: 299 elements end it.
        {"299 with 200 resolved", mostlyResolved, false, {QStringLiteral("0")}, 99},
        // Without the test for new issues this would never end.
        {"a server that ignores after", numberedIssues(400), true,
            {QStringLiteral("0"), QStringLiteral("300")}, 300},
    };
    for (const Case &c : cases) {
        youTrack.issues = c.issues;
        youTrack.ignoresAfter = c.ignoresAfter;
        // The earlier rows have left their page requests in the list, so those of this load begin
        // here.
        const qsizetype before = pageRequests().size();
        const auto projects = account->loadRemoteProjects();
        QStringList afters;
        for (const ZTFakeRequest &request : pageRequests().mid(before))
            afters.append(request.queryValue(QStringLiteral("after")).value_or(QString()));
        EXPECT_EQ(afters, c.afters) << c.what;
        ASSERT_EQ(projects.size(), 1) << c.what;
        const auto children = projects.first()->subprojects();
        EXPECT_EQ(children.size(), c.loaded) << c.what;
        // A set drops repeats, so an equal size means that no issue was added twice.
        QSet<QString> ids;
        for (const auto &child : children)
            ids.insert(child->subprojectID().value_or(QString()));
        EXPECT_EQ(ids.size(), children.size()) << c.what << ": no issue twice";
    }
    EXPECT_EQ(youTrack.signIns, 1) << "one sign-in serves every load";
}

TEST_F(ZTYouTrackTest, IssuesOfOneProjectOnTwoPagesShareItsNodeInServerOrder)
{
    // 301 issues in all: the first page holds B-1 and A-1 to A-299, the second B-2 alone. Project
    // B therefore has to be found again after the page has changed.
    QList<FakeIssue> issues = numberedIssues(299, QStringLiteral("A"));
    issues.prepend({QStringLiteral("B-1"), QStringLiteral("B"), QStringLiteral("First")});
    issues.append({QStringLiteral("B-2"), QStringLiteral("B"), QStringLiteral("Second")});
    youTrack.issues = issues;
    const auto projects = account->loadRemoteProjects();
    ASSERT_EQ(projects.size(), 2);
    // The order of the two projects is left open; what counts is the order of the issues inside B.
    const auto b = projects[0]->projectID() == QLatin1String("B") ? projects[0] : projects[1];
    EXPECT_EQ(tree({b}),
        (QStringList {QStringLiteral("B [B]"), QStringLiteral("  B-1 - First [B/B-1]"),
            QStringLiteral("  B-2 - Second [B/B-2]")}));
}

TEST_F(ZTYouTrackTest, FailedLoadsThrowAndForgetTheSignIn)
{
    // Where the server sends an error document with a text, that text is the reason, even under a
    // 200. A page, a broken or foreign document, or a list under an error status gives the general
    // connection error.
    const QList<ZTReplyCase> cases {
        {"a sign-in page", ZTFakeResponse::fixture(QStringLiteral("YouTrack/login.html")),
            ZTNoConnection},
        {"an error document under 200", ZTFakeResponse::xml("<error>Search is broken.</error>"),
            QStringLiteral("Search is broken.")},
        {"the service's explanation",
            ZTFakeResponse::xml("<error>Can't parse search query.</error>", 400),
            QStringLiteral("Can't parse search query.")},
        {"a dropped sign-in", ZTFakeResponse::text("", "application/xml", 401),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"another document", ZTFakeResponse::xml("<issues/>"), ZTNoConnection},
        {"a malformed document", ZTFakeResponse::xml("<issueCompacts><issue id=\"A-1\">"),
            ZTNoConnection},
        {"a reply nested 100,000 deep", ZTFakeResponse::xml(ZTDeepXml(100000, "issueCompacts")),
            ZTNoConnection},
        {"a list with an error status", ZTFakeResponse::xml("<issueCompacts></issueCompacts>", 500),
            ZTNoConnection},
    };
    // One row at a time, so that a working load can follow each failure and show that it left
    // nothing behind.
    for (const ZTReplyCase &c : cases) {
        expectLoadOutcomes(
            *account, {c}, [&](const ZTFakeResponse &reply) { youTrack.issuesReply = reply; });
        // The failure may be a sign-in the server dropped: the next load signs in anew.
        youTrack.issuesReply.reset();
        // Read after the failed load, which may have signed in itself. The working load must then
        // add exactly one sign-in.
        const int signInsBefore = youTrack.signIns;
        EXPECT_EQ(tree(account->loadRemoteProjects()).size(), 4) << c.what;
        EXPECT_EQ(youTrack.signIns, signInsBefore + 1) << c.what;
    }

    expectFailsWithoutAReply(*account, issue(60, QStringLiteral("x")).get());
}

TEST_F(ZTYouTrackTest, ASignInIsRefusedWithoutACookieAndAWrongPasswordShowsAtTheFirstPage)
{
    // A row without a sign-in reply uses the fake's own login. "pagesAsked" tells where the
    // failure shows: 0 at the sign-in, 1 at the list.
    struct Case {
        const char *what;
        std::optional<ZTFakeResponse> signInReply;
        QString password;
        QString outcome;
        qsizetype pagesAsked;
    };
    // The value p9-anna was never added to "sessions", so the account takes the cookie for a
    // sign-in and the list answers 401.
    ZTFakeResponse withCookie = ZTFakeResponse::xml("<error>Server error</error>", 500);
    withCookie.withHeader("Set-Cookie", kSignInCookie + "=p9-anna; Path=/");
    ZTFakeResponse otherCookie = ZTFakeResponse::xml("<login>ok</login>");
    otherCookie.withHeader("Set-Cookie", "JSESSIONID=x; Path=/");
    // The wrong password has to stay first. The other rows put a fixed reply in place of the login
    // handler, and it is not put back.
    const Case cases[] = {
        // The server let it through with a session cookie; the list says no.
        {"a wrong password", std::nullopt, QStringLiteral("wrong"),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu."),
            1},
        {"a 200 without a cookie", ZTFakeResponse::xml("<login>ok</login>"), kPassword,
            QStringLiteral("Can't sign in."), 0},
        // Any cookie is a sign-in, whatever the status.
        {"an error status with a cookie", withCookie, kPassword,
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu."),
            1},
        {"another cookie", otherCookie, kPassword,
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu."),
            1},
    };
    for (const Case &c : cases) {
        // A new account for each row, so no cookie from an earlier row can stand in for a sign-in.
        auto fresh = newAccount<ZTYouTrackIntegration>(kAddress, kUser, c.password);
        if (c.signInReply)
            server.on(QStringLiteral("POST"), kBasePath + QStringLiteral("/rest/user/login"),
                *c.signInReply);
        // The failed sign-in must stop the load before the first page, which the message alone
        // would not show.
        const qsizetype before = pageRequests().size();
        EXPECT_EQ(ZTThrownFailureReason([&] { fresh->loadRemoteProjects(); }), c.outcome) << c.what;
        EXPECT_EQ(pageRequests().size() - before, c.pagesAsked) << c.what;
    }
}

TEST_F(ZTYouTrackTest, ASignInCookieServesUntilItExpires)
{
    // No expiry: one sign-in for every later load and post.
    account->loadRemoteProjects();
    account->loadRemoteProjects();
    account->postTime(*issue(60, QStringLiteral("Check")));
    // Two loads and a post by one sign-in: the cookie is shared between loading and posting.
    EXPECT_EQ(youTrack.signIns, 1);

    // An expiry: the cookie serves until then, then the account signs in again.
    youTrack.cookieExpiry = QDateTime::currentDateTimeUtc().addSecs(3600);
    // Another user, so the fake hands out a new cookie, now with an expiry one hour ahead. This is
    // the second sign-in in total.
    auto expiring = newAccount<ZTYouTrackIntegration>(kAddress, kOtherUser, kOtherPassword);
    expiring->loadRemoteProjects();
    // Half an hour ahead is inside the hour, so the cookie still serves.
    ZTClock::setFixedTime(QDateTime::currentDateTimeUtc().addSecs(1800));
    expiring->loadRemoteProjects();
    EXPECT_EQ(youTrack.signIns, 2);
    // The offset counts from the system's time and not from the clock fixed above, so this is two
    // hours ahead, past the expiry.
    ZTClock::setFixedTime(QDateTime::currentDateTimeUtc().addSecs(7200));
    expiring->loadRemoteProjects();
    EXPECT_EQ(youTrack.signIns, 3);
}

// Two accounts take turns on one host. A cookie kept per host instead of per account would book
// the second account's work under the first user's name.
TEST_F(ZTYouTrackTest, EachAccountOnOneServerPostsAsItsOwnUser)
{
    auto other = newAccount<ZTYouTrackIntegration>(kAddress, kOtherUser, kOtherPassword);
    account->postTime(*issue(3600, QStringLiteral("Mine")));
    other->postTime(*trackedNode(other, QStringLiteral("API-8 - Rate limits"),
        QStringLiteral("API"), QStringLiteral("API-8"), 1800, QStringLiteral("Theirs")));
    account->postTime(*issue(60, QStringLiteral("Mine again")));
    EXPECT_EQ(youTrack.work,
        (QStringList {QStringLiteral("anna WEB-1 work 1h0m Mine"),
            QStringLiteral("ben API-8 work 0h30m Theirs"),
            QStringLiteral("anna WEB-1 work 0h1m Mine again")}));
    // Three posts by two accounts need two sign-ins; the third post still uses the first account's
    // cookie.
    EXPECT_EQ(youTrack.signIns, 2);

    // Changed credentials sign in again, as the new user.
    fillIn(*account, kAddress, kOtherUser, kOtherPassword);
    account->postTime(*issue(120, QStringLiteral("Now as ben")));
    // The cookie from the old credentials is still known to the server, so without a new sign-in
    // this work would be booked as anna.
    EXPECT_EQ(youTrack.signIns, 3);
    EXPECT_EQ(youTrack.work.last(), QStringLiteral("ben WEB-1 work 0h2m Now as ben"));
}

TEST_F(ZTYouTrackTest, PostsAWorkCommandOfHoursAndMinutesWithItsText)
{
    struct Case {
        quint64 seconds;
        std::optional<QString> text;
        QString command;
    };
    // Hours and minutes are cut, not rounded: 3599 seconds give 0h59m, and 7322 give 2h2m with 2
    // seconds dropped. The "%@" in a text becomes the duration with its seconds, while other "%"
    // signs stay.
    const Case cases[] = {
        {5400, QStringLiteral("Fixed login"), QStringLiteral("work 1h30m Fixed login")},
        // The blank after the minutes stays.
        {59, std::nullopt, QStringLiteral("work 0h0m ")},
        {3599, QStringLiteral("x"), QStringLiteral("work 0h59m x")},
        {3600, QStringLiteral("x"), QStringLiteral("work 1h0m x")},
        {7322, QStringLiteral("x"), QStringLiteral("work 2h2m x")},
        // A "&" stays inside the command instead of cutting the form.
        {5400, QStringLiteral("Q&A %@ and %@ = 100%"),
            QStringLiteral("work 1h30m Q&A 01:30:00 and 01:30:00 = 100%")},
    };
    for (const Case &c : cases) {
        account->postTime(*issue(c.seconds, c.text));
        const ZTFakeRequest request = server.lastRequest();
        EXPECT_EQ(request.target, QStringLiteral("/youtrack/rest/issue/WEB-1/execute"));
        EXPECT_EQ(request.formValue(QStringLiteral("command")), c.command) << c.seconds;
        EXPECT_EQ(
            request.formValue(QStringLiteral("disableNotifications")), QStringLiteral("true"));
        // The one "&" left in the body separates the two fields; one inside the command must be
        // escaped.
        EXPECT_EQ(QString::fromUtf8(request.body).count(u'&'), 1) << "two fields, no more";
    }
    // Each row was recorded once, so no command was refused or sent twice.
    EXPECT_EQ(youTrack.work.size(), std::size(cases));
}

TEST_F(ZTYouTrackTest, AProjectNodeIsRefusedUnsent)
{
    // The node has no issue ID. The server is passed along so that the check can also see that
    // nothing was sent.
    ZTExpectCannotPost(*account, *issue(600, QStringLiteral("x"), std::nullopt), server,
        QStringLiteral("Time can be posted to an issue only, not to a project."));
}

TEST_F(ZTYouTrackTest, ACommandIsTakenByA200AndRefusedByAnErrorDocumentUnderAnother)
{
    // An error document refuses the command even under a 201. Where neither a 200 nor a refusal
    // can be read, the outcome is uncertain, because a second post could book the work again.
    const QList<ZTReplyCase> cases {
        // Not the 200 asked for, yet no refusal: the command may have run.
        {"a 201", ZTFakeResponse::text("", "application/xml", 201), ZTUnconfirmed(kHost)},
        {"an error document under 201",
            ZTFakeResponse::fixture(QStringLiteral("YouTrack/error.xml"), 201),
            QStringLiteral("Command [work 1h30m] is invalid: Field Spent time is not attached to "
                           "project [WEB]")},
        // A proxy's or a sign-in page: the command may have run or not.
        {"a web page under 200", ZTFakeResponse::fixture(QStringLiteral("YouTrack/login.html")),
            ZTUnconfirmed(kHost)},
        {"the service's explanation",
            ZTFakeResponse::fixture(QStringLiteral("YouTrack/error.xml"), 400),
            QStringLiteral("Command [work 1h30m] is invalid: Field Spent time is not attached to "
                           "project [WEB]")},
        {"a server error page",
            ZTFakeResponse::text("<html><h1>Oops</h1></html>", "text/html", 500), ZTGenericError},
        {"a forbidden issue", ZTFakeResponse::text("", "application/xml", 403),
            QStringLiteral("Your account may not do this. Check its permissions, and that the "
                           "feature (module) is enabled for it on the service.")},
    };
    account->loadRemoteProjects(); // signed in
    // The sign-in is done by now, so each row is the single command request it expects.
    expectPostOutcomes(
        *account, *issue(5400, QStringLiteral("Review")), cases,
        [&](const ZTFakeResponse &reply) { youTrack.executeReply = reply; }, QStringLiteral("POST"),
        kBasePath + QStringLiteral("/rest/issue/WEB-1/execute"));
    // Taken: the time goes with these (the posting workflow resets it).
    const QList<ZTReplyCase> taken {
        // The command answers with no body at all.
        {"an empty 200", ZTFakeResponse::text("", "application/xml"), ZTNoError},
        // A 200 is the whole test; the body is not read.
        {"a success that is not XML", ZTFakeResponse::text("OK", "text/plain"), ZTNoError},
        {"an error document under 200",
            ZTFakeResponse::fixture(QStringLiteral("YouTrack/error.xml")), ZTNoError},
    };
    // Posts a new node for each reply, and none of them may throw.
    expectPostsTaken(
        taken, [&](const ZTFakeResponse &reply) { youTrack.executeReply = reply; },
        [&] { account->postTimeTo(*issue(5400, QStringLiteral("Review"))); });
}

// Describes to the shared posting checks what confirms and what refuses a command. The path names
// an issue that the fake both lists and takes commands for.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("YouTrack"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTYouTrackIntegration>();
            // The typed password, as in the fake that is installed as a service; with the
            // fixture's password the sign-in would not match.
            fixture.fillIn(*account, kAddress, kUser, kTypedPassword);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("WEB"), QStringLiteral("WEB-1 - Broken <login> & more")},
    .method = QStringLiteral("POST"),
    .requestPath = kBasePath + QStringLiteral("/rest/issue/WEB-1/execute"),
    .rule = QStringLiteral(
        "Taken: status 200 that is no web page. Refused: an error status, or an \"error\" document "
        "(its text is the reason). Another 2xx is uncertain."),
    .confirmation = ZTFakeResponse::text("", "application/xml"),
    .refusals = {{ZTFakeResponse::fixture(QStringLiteral("YouTrack/error.xml"), 400),
        QStringLiteral("Field Spent time is not attached to project [WEB]")}},
    .confirmsWithEmptyReply = true,
    .sentAmount = [](const ZTFakeRequest &request) {
        // "work 0h1m <text>": the hours and minutes of the command.
        return request.formValue(QStringLiteral("command")).value_or(QString()).section(
            QLatin1Char(' '), 1, 1);
    }})

TEST_F(ZTYouTrackTest, ASignInTheServerDroppedRecoversAtTheNextSyncAndPost)
{
    // Added to the shared centre before the first sync, which here goes through the app's own
    // workflow instead of a direct load.
    ZTIntegrationCenter::shared().addIntegration(account);
    synchronize(account);
    const QStringList loaded = tree(*account);
    ASSERT_EQ(loaded.size(), 4);
    const auto tracked =
        node(*account, {QStringLiteral("WEB"), QStringLiteral("WEB-1 - Broken <login> & more")});
    ASSERT_TRUE(tracked);
    // Set after the first sync, so that the failed one has something to lose: it must keep the
    // node and its 600 seconds.
    tracked->setTime(600);

    // A restarted server knows no session: the sync fails, the tree stays.
    youTrack.sessions.clear();
    // Queued before the sync, because the failure shows an alert that needs a button to be
    // pressed.
    alerts.enqueueButton(0);
    synchronize(account);
    EXPECT_EQ(tree(*account), loaded);
    EXPECT_EQ(tracked->time(), 600u);
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_EQ(alerts.shownAlerts().first().informativeText,
        QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                       "with Edit Account in the account's menu."));

    // The next one signs in again.
    synchronize(account);
    // Still the one alert from the failed sync, so this one went through without a message.
    EXPECT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_EQ(youTrack.signIns, 2);

    // A post the server refuses for want of a sign-in fails, and the next one signs in.
    youTrack.sessions.clear();
    // A direct post throws its reason and does not retry by itself; it drops the sign-in, which
    // lets the next post succeed.
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*tracked); }),
        QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                       "with Edit Account in the account's menu."));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*tracked); }), ZTNoError);
    EXPECT_EQ(youTrack.signIns, 3);
    // The refused post was not recorded, so trying again has not booked the work twice.
    EXPECT_EQ(youTrack.work.size(), 1);
}

TEST_F(ZTYouTrackTest, AFilterIsStoredAndTheFormsAreOffered)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.youtrack"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("YouTrack"));
    // Unlike a service with a fixed host, this one lets the user choose SSL, since a tracker may
    // run anywhere.
    EXPECT_FALSE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("address"))
                    .placeholder.endsWith(QLatin1String("/youtrack")));
    using Form = ZTSetupView::Form;
    // Compared as a list, so the order of the forms counts: the address, the credentials, then the
    // service's own settings, which hold the filter.
    EXPECT_EQ(account->setupView()->forms(),
        (QList<Form> {{QStringLiteral("AddressBased"), ZTSetupView::Owner::integration},
            {QStringLiteral("UserPasswordAuthentication"), ZTSetupView::Owner::authentication},
            {QStringLiteral("YouTrack"), ZTSetupView::Owner::integration, account->settings()}}));

    // Stored always, the empty filter included.
    QVariantMap stored = expectStoredFormRoundTrip(*account);
    // An empty text and a missing key look alike through this lookup; both mean that no filter is
    // set.
    EXPECT_EQ(stored.value(ZTYouTrackIntegrationCustomFilterKey), QString());
    account->setValueForKey(QStringLiteral("customFilter"), QStringLiteral("#Unresolved"));
    stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(stored.value(ZTYouTrackIntegrationCustomFilterKey), QStringLiteral("#Unresolved"));
    EXPECT_EQ(stored.value(QStringLiteral("QVIntegrationAddress")), kAddress);

    // Anything but a text reads as no filter.
    stored.insert(ZTYouTrackIntegrationCustomFilterKey, QVariantList {1});
    // The account is rebuilt from the stored values by its identifier. The cast gives null if
    // another type comes back, and the next line stops the test then.
    const auto other = std::dynamic_pointer_cast<ZTYouTrackIntegration>(
        ZTIntegration::integrationWithDictionary(stored));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->setting(ZTYouTrackIntegration::customFilter), QString());
}

TEST_F(ZTYouTrackTest, ARoadFromANewAccountToPostedTime)
{
    // 2 hours, 15 minutes and 40 seconds are 8140 seconds; the command says 2h15m and drops the
    // 40.
    ASSERT_TRUE(
        postAlongTheRoad(account, {QStringLiteral("API"), QStringLiteral("API-8 - Rate limits")},
            2 * 3600 + 15 * 60 + 40, QStringLiteral("Tuned & tested"), kPassword));
    EXPECT_EQ(
        youTrack.work, (QStringList {QStringLiteral("anna API-8 work 2h15m Tuned & tested")}));
    // The whole way from setup through loading to the post gets by with one sign-in.
    EXPECT_EQ(youTrack.signIns, 1);
}

} // namespace ZTYouTrackIntegrationTestFile
} // namespace
