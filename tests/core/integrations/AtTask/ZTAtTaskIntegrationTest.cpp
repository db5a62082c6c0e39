#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/address_based/AtTask/ZTAtTaskIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTBuddhistCalendarScope.h"
#include "support/ZTGermanLocale.h"
#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <mutex>

namespace {
namespace ZTAtTaskIntegrationTestFile {

namespace {

using Scheme = ZTFakeServer::Scheme;

const QString kHost = QStringLiteral("attask.example.com");
const QString kUser = QStringLiteral("anna@example.com");
const QString kPassword = QStringLiteral("p&ss w\u00f6rd+%");
const QString kOtherUser = QStringLiteral("bob@example.com");
const QString kOtherPassword = QStringLiteral("b0b's");
const QString kAPI = QStringLiteral("/attask/api/");
const QString kHour = kAPI + QStringLiteral("hour/");
const QString kJSON = QStringLiteral("application/json");

// Splices the message into the JSON text as it is, so it must hold no quote, backslash or control
// character; otherwise the body no longer parses and a test would see a broken reply in place of
// the explanation.
ZTFakeResponse error(const char *message, int status)
{
    return ZTFakeResponse::json(
        QByteArray(R"({"error": {"class": "com.attask.common.ValidationException", "message": ")")
            + message + "\"}}",
        status);
}

// The 401 is what a stale or unknown session gets. Tests also assign this reply to workItems or
// added to have a live session refused.
ZTFakeResponse notSignedIn()
{
    return ZTFakeResponse::json(
        R"({"error": {"class": "com.attask.common.AuthenticationException", "message": "You are not currently logged in"}})",
        401);
}

// The decoded names of the request's query items, in the order sent.
QStringList queryNames(const ZTFakeRequest &request)
{
    QStringList names;
    // An item without "=" gives indexOf -1, and left(-1) returns the whole item, so a bare name is
    // still listed. Names are decoded after the split, so an encoded "&" inside one cannot cut it
    // in two.
    for (const QString &item : request.query.split(u'&', Qt::SkipEmptyParts))
        names.append(QUrl::fromPercentEncoding(item.left(item.indexOf(u'=')).toUtf8()));
    return names;
}

// The service as the account meets it: a sign-in with the user name and password
// in the query opens a session of its own; every other call must name a live
// session both in the query and in the "SessionID" header and speak JSON. Lists
// are asked for with the documented limit, and an hour names exactly one task or
// hour type it knows, with the hours in two decimals.
class FakeAtTask {
public:
    // The handlers capture this, so the fake must stay at its address for as long as the server
    // may call them; the mutex member already rules out copying and moving. Both users exist from
    // the start, and the password argument replaces that of kUser alone.
    explicit FakeAtTask(ZTFakeServer &server, const QString &password = kPassword)
        : m_users {{kUser, password}, {kOtherUser, kOtherPassword}}
    {
        server.on(QStringLiteral("POST"), kAPI + QStringLiteral("login"),
            [this](const ZTFakeRequest &request) { return signIn(request); });
        server.on(QStringLiteral("POST"), kAPI + QStringLiteral("logout"),
            [this](const ZTFakeRequest &request) { return signOut(request); });
        server.on(QStringLiteral("GET"), kAPI + QStringLiteral("work/myWork"),
            [this](const ZTFakeRequest &request) {
                // Checked before the session: a wrong field list gets a 400 even from a caller
                // that is not signed in, so it cannot be mistaken for a session problem and set
                // off a new sign-in.
                if (request.queryValue(QStringLiteral("fields"))
                    != QLatin1String("project,status,priority"))
                    return error("Unknown field.", 400);
                // Taken here because listing() reads the sessions and copies the reply without
                // locking for itself. The mutex is not recursive, so locking again in there would
                // hang.
                std::lock_guard guard(m_mutex);
                return listing(request,
                    {QStringLiteral("fields"), QStringLiteral("sessionID"),
                        QStringLiteral("$$LIMIT")},
                    workItems);
            });
        server.on(QStringLiteral("GET"), kAPI + QStringLiteral("hourt/search"),
            [this](const ZTFakeRequest &request) {
                std::lock_guard guard(m_mutex);
                return listing(
                    request, {QStringLiteral("sessionID"), QStringLiteral("$$LIMIT")}, hourTypes);
            });
        server.on(QStringLiteral("POST"), kHour,
            [this](const ZTFakeRequest &request) { return hour(request); });
    }

    // Counts sign-ins with well-formed parameters, refused ones included, so a test can tell that
    // a wrong password was tried again.
    int signIns() const
    {
        std::lock_guard guard(m_mutex);
        return m_signIns;
    }
    // The sessions signed out, oldest first.
    QStringList signOuts() const
    {
        std::lock_guard guard(m_mutex);
        return m_signOuts;
    }
    // The user sets another password at the service; the sessions stay.
    void changePassword(const QString &user, const QString &password)
    {
        // QMap::insert overwrites the value of a known user, so the old password stops working for
        // the next sign-in.
        std::lock_guard guard(m_mutex);
        m_users.insert(user, password);
    }
    // The service forgets every session (its own time-out, a restart).
    void endSessions()
    {
        std::lock_guard guard(m_mutex);
        m_sessions.clear();
    }

    // The three replies below are given to calls that passed the fake's own checks. A test
    // replaces them to play a failure, and must put the fixture back if it later expects the
    // normal tree.
    ZTFakeResponse workItems = ZTFakeResponse::fixture(QStringLiteral("AtTask/myWork.json"));
    ZTFakeResponse hourTypes = ZTFakeResponse::fixture(QStringLiteral("AtTask/hourTypes.json"));
    ZTFakeResponse added = ZTFakeResponse::json(
        R"({"data": {"ID": "5a1c0e2f00", "objCode": "HOUR", "hours": 1.5, "status": "SUB"}})");
    // Answered to a correct sign-in instead of a new session.
    std::optional<ZTFakeResponse> signInReply;

private:
    ZTFakeResponse signIn(const ZTFakeRequest &request)
    {
        // The list comparison fixes the order as well as the names, and rejects extra items.
        // Credentials sent in a body are refused too.
        if (queryNames(request)
                != QStringList {QStringLiteral("username"), QStringLiteral("password")}
            || !request.body.isEmpty())
            return error("Missing parameter.", 400);
        std::lock_guard guard(m_mutex);
        // Raised before the credentials are looked at. The number also names the session, so after
        // a refused second sign-in the next accepted one opens "sess-3" and ids are not reused.
        ++m_signIns;
        const auto user = request.queryValue(QStringLiteral("username"));
        if (!user || !m_users.contains(*user)
            || request.queryValue(QStringLiteral("password")) != m_users.value(*user))
            return ZTFakeResponse::json(
                R"({"error": {"class": "com.attask.common.AuthenticationException", "message": "Invalid username or password."}})",
                401);
        // Comes after the credential check and before a session is stored: even if the scripted
        // reply contains a session id, the fake does not know it.
        if (signInReply)
            return *signInReply;
        const QString session = QStringLiteral("sess-%1").arg(m_signIns);
        m_sessions.insert(session);
        return ZTFakeResponse::json(QJsonDocument::fromVariant(
            QVariantMap {{QStringLiteral("data"),
                QVariantMap {{QStringLiteral("sessionID"), session},
                    {QStringLiteral("userID"), QStringLiteral("4f2a")}}}})
                                        .toJson());
    }

    // Needs the session in the query alone; the "SessionID" header is not looked at here, unlike
    // in isSignedIn().
    ZTFakeResponse signOut(const ZTFakeRequest &request)
    {
        if (queryNames(request) != QStringList {QStringLiteral("sessionID")})
            return error("Missing parameter.", 400);
        std::lock_guard guard(m_mutex);
        const QString session = request.queryValue(QStringLiteral("sessionID")).value_or(QString());
        // Noted before the session is looked up, so signOuts() also shows attempts to end a
        // session the service had already forgotten.
        m_signOuts.append(session);
        if (!m_sessions.remove(session))
            return notSignedIn();
        return ZTFakeResponse::json(R"({"data": {"success": true}})");
    }

    // Call with m_mutex held.
    bool isSignedIn(const ZTFakeRequest &request) const
    {
        // The query value is optional, and its absence counts as not signed in. Query and header
        // must carry the same id; one of them alone is refused with the 401 of an unknown session.
        const auto session = request.queryValue(QStringLiteral("sessionID"));
        return session && request.header(QStringLiteral("SessionID")) == *session
            && m_sessions.contains(*session);
    }

    // Call with m_mutex held.
    ZTFakeResponse listing(
        const ZTFakeRequest &request, const QStringList &names, const ZTFakeResponse &answer) const
    {
        if (!isSignedIn(request))
            return notSignedIn();
        // Reached with a live session, so a malformed listing is a 400 and not a 401. The names
        // must come in the given order, for myWork: fields, sessionID, $$LIMIT.
        if (request.header(QStringLiteral("Accept")) != kJSON || queryNames(request) != names
            || request.queryValue(QStringLiteral("$$LIMIT")) != QLatin1String("999"))
            return error("Invalid request.", 400);
        return answer;
    }

    // Checks in three stages with a status each: 401 for the session, 400 for the form of the
    // request, 422 for an unknown target. A failing test can therefore tell from the reply which
    // rule the request broke.
    ZTFakeResponse hour(const ZTFakeRequest &request)
    {
        // At least one digit, a point and exactly two digits: "1.50" and "0.00" match, while
        // "1,50", "1.5" and "-1.00" do not. This is what catches a locale's decimal comma.
        static const QRegularExpression twoDecimals(QStringLiteral("^[0-9]+\\.[0-9]{2}$"));
        static const QSet<QString> tasks {QStringLiteral("t-design"), QStringLiteral("t-review"),
            QStringLiteral("4711"), QStringLiteral("t-late")};
        static const QSet<QString> types {QStringLiteral("ht-admin"), QStringLiteral("88")};
        std::lock_guard guard(m_mutex);
        if (!isSignedIn(request))
            return notSignedIn();
        // The size is tested before any at(), which keeps the indexes in range. Position 2 is left
        // open here because it may be taskID or hourTypeID; the lookup below decides on it.
        const QStringList names = queryNames(request);
        if (request.header(QStringLiteral("Accept")) != kJSON
            || request.header(QStringLiteral("Content-Type")) != kJSON || !request.body.isEmpty()
            || names.size() != 4 || names.at(0) != QLatin1String("sessionID")
            || names.at(1) != QLatin1String("hours") || names.at(3) != QLatin1String("description")
            || !twoDecimals.match(request.queryValue(QStringLiteral("hours")).value_or(QString()))
                    .hasMatch())
            return error("Invalid hour.", 400);
        // The third name serves as the key, so an hour type's id sent as taskID is unknown:
        // "ht-admin" passes under hourTypeID and gets a 422 under taskID.
        const QString target = request.queryValue(names.at(2)).value_or(QString());
        const bool known = (names.at(2) == QLatin1String("taskID") && tasks.contains(target))
            || (names.at(2) == QLatin1String("hourTypeID") && types.contains(target));
        if (!known)
            return error("No such task or hour type.", 422);
        return added;
    }

    // Guards the users, the counters and the sessions, which handlers and test code both reach. It
    // is mutable so that the const readers signIns() and signOuts() can lock it.
    mutable std::mutex m_mutex;
    QMap<QString, QString> m_users;
    int m_signIns = 0;
    QStringList m_signOuts;
    QSet<QString> m_sessions;
};

// A password a person can type with any keyboard layout.
const QString kTypedPassword = QStringLiteral("p&ss word+%");

} // namespace

// The instructions and the installed fake both use kTypedPassword. They have to agree, or a person
// following the text would be refused at the sign-in.
ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("AtTask"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kHost + QStringLiteral(" (SSL on), user name: ")
        + kUser + QStringLiteral(", password: ") + kTypedPassword,
    .install = [](ZTFakeServer &server) {
        // Static because the handlers keep a pointer to the fake after this function returns. A
        // further install destroys the previous fake and builds a new one with no sessions and
        // counters at zero, so the earlier server must be out of use by then.
        static std::optional<FakeAtTask> atTask;
        atTask.emplace(server, kTypedPassword);
    }})

ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("AtTask"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTAtTaskIntegration>();
            fixture.fillIn(*account, kHost, kUser, kTypedPassword);
            account->setSSLEnabled(true);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website"), QStringLiteral("Design & layout")},
    .method = QStringLiteral("POST"),
    .requestPath = kHour,
    .rule = QStringLiteral("Any 2xx with a JSON object is taken, whatever it holds (a 201 too); an "
                           "error status is refused, another 2xx uncertain."),
    .confirmation = ZTFakeResponse::json("{}", 201),
    .refusals = {{error("The task is closed for hours.", 422),
        QStringLiteral("The task is closed for hours.")}},
    .sentAmount = ZTPostingFakes::amountIn({QStringLiteral("hours")})})

namespace {

// The in-class initialisers of atTask and account run after the base class has built the server
// and before the constructor body, which is why the body can already use the account. TEST_F cases
// take the default scheme, https.
class ZTAtTaskTest : public ZTServiceTestCase {
protected:
    explicit ZTAtTaskTest(Scheme scheme = Scheme::https)
        : ZTServiceTestCase(scheme)
    {
        server.route(kHost);
        // The account's SSL choice has to follow the scheme the server speaks; with the two apart,
        // no request would get through.
        account->setSSLEnabled(scheme == Scheme::https);
    }

    // A tracked "t-design" task under project "p-web", both known to the fake. Passing
    // std::nullopt as text gives a task without a run, which is posted with an empty description.
    ZTIntegrationProjectPtr task(quint64 seconds, const std::optional<QString> &text)
    {
        return trackedNode(account, QStringLiteral("Design & layout"), QStringLiteral("p-web"),
            QStringLiteral("t-design"), seconds, text);
    }

    // The requests received, as "METHOD path".
    QStringList calls() const
    {
        // Built from the order of arrival and without the query, so the lists compared in the
        // tests also prove that nothing else was sent in between.
        QStringList calls;
        for (const ZTFakeRequest &request : server.requests())
            calls.append(request.method + u' ' + request.path);
        return calls;
    }

    // Counts the requests received, so an hour that was refused and then sent again counts as two.
    qsizetype hours() const { return server.requests(QStringLiteral("POST"), kHour).size(); }
    // A query value of the last hour posted.
    QString posted(const QString &name) const
    {
        // The two placeholder texts keep three cases apart: no hour was posted, the hour lacked
        // the item, or the item was there and empty. A failed comparison then names the cause.
        const auto requests = server.requests(QStringLiteral("POST"), kHour);
        return requests.isEmpty()
            ? QStringLiteral("(no hour)")
            : requests.last().queryValue(name).value_or(QStringLiteral("(absent)"));
    }

    // Declared before the account, so its handlers are in place before the account exists and are
    // destroyed after it.
    FakeAtTask atTask {server};
    std::shared_ptr<ZTAtTaskIntegration> account =
        newAccount<ZTAtTaskIntegration>(kHost, kUser, kPassword);
};

// GetParam() is static, so it can be used for the first base although the WithParamInterface base
// is not constructed yet; GoogleTest sets the parameter before it creates the test object.
class ZTAtTaskSchemeTest : public ZTAtTaskTest, public ::testing::WithParamInterface<Scheme> {
protected:
    ZTAtTaskSchemeTest()
        : ZTAtTaskTest(GetParam())
    {
    }
};

// Runs each TEST_P below twice, once over plain http and once over https.
INSTANTIATE_TEST_SUITE_P(
    Schemes, ZTAtTaskSchemeTest, ::testing::Values(Scheme::http, Scheme::https));

// These five texts have the form calls() produces, method and path with one space between, and
// must be kept in step with it.
const QString kLogin = QStringLiteral("POST /attask/api/login");
const QString kMyWork = QStringLiteral("GET /attask/api/work/myWork");
const QString kHourTypes = QStringLiteral("GET /attask/api/hourt/search");
const QString kLogout = QStringLiteral("POST /attask/api/logout");
const QString kPostHour = QStringLiteral("POST /attask/api/hour/");

// The form tree() gives: one entry for a node, children indented by two spaces, and in brackets
// the project's id, followed for a task by a slash and the task's own id.
const QStringList kWorkItemTree {QStringLiteral("Website [p-web]"),
    QStringLiteral("  Design & layout [p-web/t-design]"),
    QStringLiteral("  Review \u00fc [p-web/t-review]"), QStringLiteral("Numbered project [12]"),
    QStringLiteral("  Numbered task [12/4711]"), QStringLiteral("Late project [p-late]"),
    QStringLiteral("  Found later [p-late/t-late]")};

} // namespace

// Covers a whole load: the resulting tree, the links from child to parent and account, the calls
// made, and the log. It runs the load twice, as the second one shows that no ended session is
// reused.
TEST_P(ZTAtTaskSchemeTest, SignsInLoadsTheWorkItemsUnderTheirProjectsAndSignsOut)
{
    // Switched on before the load, since the checks at the end read what that load wrote to the
    // log file.
    ZTDebugLog::setEnabled(true);
    const auto projects = account->loadRemoteProjects();
    // Items without a project, a name or an id are left out; a project without a
    // name loses its item, and a later item of it brings the name.
    EXPECT_EQ(tree(projects), kWorkItemTree);
    for (const auto &project : projects) {
        EXPECT_EQ(project->integration(), account);
        for (const auto &child : project->subprojects()) {
            EXPECT_EQ(child->integration(), account);
            EXPECT_EQ(child->parentProject(), project);
        }
    }
    // A new account takes all tasks, and in that mode the hour types are not asked for.
    EXPECT_EQ(calls(), (QStringList {kLogin, kMyWork, kLogout})) << "no hour types";

    const QList<ZTFakeRequest> requests = server.requests();
    EXPECT_EQ(requests.at(0).queryValue(QStringLiteral("username")), kUser);
    EXPECT_EQ(requests.at(0).queryValue(QStringLiteral("password")), kPassword);
    EXPECT_EQ(requests.at(1).queryValue(QStringLiteral("sessionID")), QStringLiteral("sess-1"));
    EXPECT_EQ(requests.at(1).header(QStringLiteral("SessionID")), QStringLiteral("sess-1"));
    EXPECT_EQ(atTask.signOuts(), QStringList {QStringLiteral("sess-1")});

    // Each load ends its session: the next one opens another.
    EXPECT_EQ(tree(account->loadRemoteProjects()), kWorkItemTree);
    EXPECT_EQ(atTask.signIns(), 2);
    EXPECT_EQ(
        atTask.signOuts(), (QStringList {QStringLiteral("sess-1"), QStringLiteral("sess-2")}));

    const QString log = ZTLogFileText();
    // These lines must be present; they prove that the log was written, without which the search
    // for secrets below would pass on an empty file.
    for (const char *line : {"Synchronizing all tasks.", "Can't find projectDict in ",
             "Can't find name, projectID, or subprojectID in ", "Can't find project name in ",
             "Will be getting objects from url "})
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line;
    // The password is looked for both raw and percent-encoded, because a logged URL would hold the
    // encoded form.
    for (const QString &secret : {kPassword, QString::fromUtf8(QUrl::toPercentEncoding(kPassword)),
             QStringLiteral("sess-1"), QStringLiteral("sess-2")})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
}

TEST_P(ZTAtTaskSchemeTest, PostsAnHourOfTheTaskAndKeepsTheSessionForTheNextCalls)
{
    {
        // The German locale is in force just for this post, so a number formatted by locale would
        // read "1,50" and be refused by the fake.
        const ZTGermanLocaleScope german;
        account->postTime(*task(5400, QStringLiteral("Fixed \"login\" & %@ \u00fc + 100%")));
    }
    const ZTFakeRequest hour = server.lastRequest();
    EXPECT_EQ(hour.path, kHour);
    EXPECT_EQ(queryNames(hour),
        (QStringList {QStringLiteral("sessionID"), QStringLiteral("hours"),
            QStringLiteral("taskID"), QStringLiteral("description")}));
    EXPECT_EQ(posted(QStringLiteral("sessionID")), QStringLiteral("sess-1"));
    // 5400 s / 3600 = 1.5 hours, padded to two decimals.
    EXPECT_EQ(posted(QStringLiteral("hours")), QStringLiteral("1.50"));
    EXPECT_EQ(posted(QStringLiteral("taskID")), QStringLiteral("t-design"));
    // The entry's text as typed: encoded once, no time put in for "%@".
    EXPECT_EQ(posted(QStringLiteral("description")),
        QStringLiteral("Fixed \"login\" & %@ \u00fc + 100%"));
    EXPECT_EQ(hour.header(QStringLiteral("SessionID")), QStringLiteral("sess-1"));

    // A post leaves its session open; a load takes it and ends it.
    account->postTime(*task(60, std::nullopt));
    EXPECT_EQ(posted(QStringLiteral("description")), QString()) << "no run: an empty text";
    account->loadRemoteProjects();
    // One sign-in serves both posts and the load after them; the sign-out belongs to the load.
    EXPECT_EQ(calls(), (QStringList {kLogin, kPostHour, kPostHour, kMyWork, kLogout}));
    EXPECT_EQ(atTask.signOuts(), QStringList {QStringLiteral("sess-1")});
}

// Posts the same seconds under three locales. Values are rounded, not cut: 59 s is 0.0164 h and
// gives 0.02, 17 s is 0.0047 h and gives 0.00, and 86399 s is 23.9997 h and gives 24.00. Zero
// seconds are still posted.
TEST_F(ZTAtTaskTest, HoursInTwoDecimalsWithAPointWhateverTheLocale)
{
    ASSERT_TRUE(ZTMakeGermanLocaleAvailable());
    const struct {
        quint64 seconds;
        const char *hours;
    } cases[] = {
        {5400, "1.50"},
        {59, "0.02"},
        {17, "0.00"},
        {0, "0.00"},
        {3600, "1.00"},
        {86399, "24.00"},
        {40 * 3600 + 108, "40.03"},
    };
    for (const char *locale : {"C", "de_DE", "th_TH"}) {
        // Held in optionals so that a scope opened in an if lasts to the end of this round and is
        // then undone. For "C" both stay empty.
        std::optional<ZTGermanLocaleScope> german;
        std::optional<ZTBuddhistCalendarScope> thai;
        if (qstrcmp(locale, "de_DE") == 0)
            german.emplace();
        if (qstrcmp(locale, "th_TH") == 0)
            thai.emplace();
        for (const auto &c : cases) {
            account->postTime(*task(c.seconds, QStringLiteral("x")));
            EXPECT_EQ(posted(QStringLiteral("hours")), QLatin1String(c.hours))
                << locale << " " << c.seconds;
        }
    }
    // Seven values under three locales make 21 posts, all in one session.
    EXPECT_EQ(atTask.signIns(), 1);
}

// Each case posts an hour, changes something, posts again and compares what the two posts cost. An
// outlived session is signed out before the new one opens; one that was refused or belongs to
// other credentials is dropped without a sign-out.
TEST_F(ZTAtTaskTest, ASessionLivesAnHourOnTheClockAndGoesWithARefusalOrOtherCredentials)
{
    const QDateTime start(QDate(2017, 3, 9), QTime(9, 0));
    const struct {
        const char *what;
        std::function<void()> between;
        int signIns;
        QStringList signOuts;
        // Expected differences for one case, both posts included. For the ended session: hour 1 is
        // taken, hour 2 is refused with 401, and after a second sign-in it goes out again as hour
        // 3.
        qsizetype hours;
    } cases[] = {
        {"reused at 3600 s", [] { ZTClock::advance(3600); }, 1, {}, 2},
        {"renewed at 3601 s", [] { ZTClock::advance(3601); }, 2, {QStringLiteral("first")}, 2},
        // The refused hour is sent again in a new session.
        {"dropped when the service ended it", [&] { atTask.endSessions(); }, 2, {}, 3},
        {"dropped for another user", [&] { fillIn(*account, kHost, kOtherUser, kOtherPassword); },
            2, {}, 2},
        {"dropped for a new password",
            [&] {
                // The service gets the new password too, or the second sign-in would be refused.
                // The old session is still live there, so the change of session comes from the
                // account and not from a refusal.
                atTask.changePassword(kUser, kPassword + u'!');
                fillIn(*account, kHost, kUser, kPassword + u'!');
            },
            2, {}, 2},
    };
    for (const auto &c : cases) {
        // Puts the clock, the service's password, the credentials and the session back, because
        // the case before may have changed any of them. The counters are read after this and not
        // reset, hence the differences below.
        ZTClock::setFixedTime(start);
        atTask.changePassword(kUser, kPassword);
        fillIn(*account, kHost, kUser, kPassword);
        account->clearSessionData();
        const int signIns = atTask.signIns();
        const qsizetype signOuts = atTask.signOuts().size();
        const qsizetype before = hours();

        account->postTime(*task(60, QStringLiteral("x")));
        const QString first = posted(QStringLiteral("sessionID"));
        c.between();
        EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*task(60, QStringLiteral("x"))); }),
            ZTNoError)
            << c.what;

        EXPECT_EQ(atTask.signIns() - signIns, c.signIns) << c.what;
        QStringList ended = atTask.signOuts().mid(signOuts);
        // The real id depends on how many sign-ins earlier cases made, so it is swapped for the
        // "first" the table uses.
        ended.replaceInStrings(first, QStringLiteral("first"));
        EXPECT_EQ(ended, c.signOuts) << c.what;
        EXPECT_EQ(hours() - before, c.hours) << c.what;
        // The second post must name the same session exactly when no second sign-in was expected.
        EXPECT_EQ(posted(QStringLiteral("sessionID")) == first, c.signIns == 1) << c.what;
    }
}

// The 500 page stands in for the fake's sign-out. The load still returns its tree, and the second
// load begins with a sign-in, so the account gave up the session in spite of the failed answer.
TEST_F(ZTAtTaskTest, ASignOutWhateverItsAnswerEndsTheSession)
{
    server.on(QStringLiteral("POST"), kAPI + QStringLiteral("logout"),
        ZTFakeResponse::text("<html>Oops</html>", "text/html", 500));
    EXPECT_EQ(tree(account->loadRemoteProjects()), kWorkItemTree);
    EXPECT_EQ(tree(account->loadRemoteProjects()), kWorkItemTree);
    EXPECT_EQ(calls(), (QStringList {kLogin, kMyWork, kLogout, kLogin, kMyWork, kLogout}));
}

// Follows the number of sign-ins through kept and fresh sessions. Only a session kept from an
// earlier call earns a retry; without that limit a service that refuses everything would be asked
// again and again.
TEST_F(ZTAtTaskTest, ARefusedSessionIsAskedForOnceMore)
{
    account->postTime(*task(60, QStringLiteral("x")));
    atTask.endSessions();
    // The load first tries "sess-1" kept by the post, gets a 401, signs in a second time and
    // repeats the listing.
    EXPECT_EQ(tree(account->loadRemoteProjects()), kWorkItemTree);
    EXPECT_EQ(atTask.signIns(), 2);

    // A session opened for this very call and refused is no stale one: no second sign-in.
    atTask.workItems = notSignedIn();
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }),
        QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                       "with Edit Account in the account's menu."));
    // Sign-in 3 opened a session for this load; the fake accepted it but answered the listing with
    // 401, and no further sign-in followed.
    EXPECT_EQ(atTask.signIns(), 3);

    // A kept session refused, and the new one too: one more sign-in, then the refusal.
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*task(60, QStringLiteral("x"))); }),
        ZTNoError);
    EXPECT_EQ(atTask.signIns(), 4);
    atTask.added = notSignedIn();
    const qsizetype before = hours();
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*task(60, QStringLiteral("x"))); }),
        QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                       "with Edit Account in the account's menu."));
    // The kept session's hour and the repeated one in the new session were both refused: two
    // requests and one more sign-in, from 4 to 5.
    EXPECT_EQ(hours(), before + 2);
    EXPECT_EQ(atTask.signIns(), 5);
}

// Tries bad sign-in replies through loads and posts, then a wrong password, and at last the right
// one. The final load shows that none of the failures left anything behind that blocks the
// account.
TEST_F(ZTAtTaskTest, ARefusedSignInKeepsNothingAndSendsNothingElse)
{
    const QString invalid = QStringLiteral("Invalid sign in response.");
    const QString cannot = QStringLiteral("Cannot sign in.");
    // The expected text depends on the reply: a JSON object without a usable session id is an
    // invalid response, a reply that is not JSON means the sign-in failed, and an error document
    // gives its own message, even under status 200.
    const QList<ZTReplyCase> cases {
        {"no session", ZTFakeResponse::json(R"({"data": {"userID": "4f2a"}})"), invalid},
        {"an empty session", ZTFakeResponse::json(R"({"data": {"sessionID": ""}})"), invalid},
        {"a null session", ZTFakeResponse::json(R"({"data": {"sessionID": null}})"), invalid},
        {"a sign-in page", ZTFakeResponse::text("<html>Sign in</html>", "text/html"), cannot},
        {"a cut-off reply", ZTFakeResponse::json(R"({"data": {"sessionID": "s)"), cannot},
        {"an error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500), cannot},
        {"the service's explanation", error("The account is locked.", 500),
            QStringLiteral("The account is locked.")},
        {"an error document under 200", error("The account is locked.", 200),
            QStringLiteral("The account is locked.")},
    };
    const auto serve = [&](const ZTFakeResponse &reply) { atTask.signInReply = reply; };
    expectLoadOutcomes(*account, cases, serve);
    // A post stops at its sign-in: one each, and no hour.
    expectPostOutcomes(*account, *task(60, QStringLiteral("x")), cases, serve,
        QStringLiteral("POST"), kAPI + QStringLiteral("login"));
    // Eight cases, each used for one load and one post, make 16 sign-ins and so no retry after a
    // failed one.
    EXPECT_EQ(atTask.signIns(), 2 * cases.size());
    // Without this the scripted reply would still be given to a correct sign-in later on, and the
    // last load could not succeed.
    atTask.signInReply.reset();

    fillIn(*account, kHost, kUser, QStringLiteral("wrong"));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }),
        QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                       "with Edit Account in the account's menu."));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*task(60, QStringLiteral("x"))); }),
        QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                       "with Edit Account in the account's menu."));
    // The filter keeps the calls that contain the sign-in path; equal sizes mean that no listing,
    // hour or sign-out was sent.
    EXPECT_EQ(calls().filter(kLogin).size(), calls().size()) << "nothing but sign-ins";

    fillIn(*account, kHost, kUser, kPassword);
    EXPECT_EQ(tree(account->loadRemoteProjects()), kWorkItemTree);
}

// With synchronizeAllTasks off, a load makes a third call for the hour types and puts them under a
// General Hours node after the projects. Entries lacking a name or an id are logged and left out.
TEST_F(ZTAtTaskTest, AssignedTasksBringGeneralHoursWithTheHourTypes)
{
    ZTDebugLog::setEnabled(true);
    account->setSetting(ZTAtTaskIntegration::synchronizeAllTasks, false);
    QStringList expected = kWorkItemTree;
    expected << QStringLiteral("General Hours [QVAtTaskInternalGeneralHoursID]")
             << QStringLiteral("  Administration [QVAtTaskInternalGeneralHoursID/ht-admin]")
             << QStringLiteral("  Training [QVAtTaskInternalGeneralHoursID/88]");
    EXPECT_EQ(tree(account->loadRemoteProjects()), expected);
    EXPECT_EQ(calls(), (QStringList {kLogin, kMyWork, kHourTypes, kLogout}));
    EXPECT_EQ(
        server.requests().at(2).header(QStringLiteral("SessionID")), QStringLiteral("sess-1"));
    const QString log = ZTLogFileText();
    EXPECT_TRUE(log.contains(QLatin1String("Synchronizing assigned tasks.")));
    EXPECT_TRUE(log.contains(QLatin1String("genHourDict is missing name or ID: ")));

    // Without a usable hour type there is no General Hours node.
    for (const char *reply : {R"({"data": []})", R"({"data": [{"name": "No id"}, {"ID": 3}]})"}) {
        atTask.hourTypes = ZTFakeResponse::json(reply);
        EXPECT_EQ(tree(account->loadRemoteProjects()), kWorkItemTree) << reply;
    }
    // Nor without a work item: the tree is empty then.
    atTask.workItems = ZTFakeResponse::json(R"({"data": []})");
    EXPECT_TRUE(account->loadRemoteProjects().isEmpty());
    // One load with the fixture, two with unusable hour types and one without work items: each
    // signed out, the empty one too.
    EXPECT_EQ(atTask.signOuts().size(), 4);
}

// The parent id ZTAtTaskGeneralHoursID makes the difference: the node's own id then goes out as
// hourTypeID in the place where taskID would stand. 1800 s give 0.50.
TEST_F(ZTAtTaskTest, GeneralHoursNameTheHourTypeAndNoTask)
{
    const auto hourType = trackedNode(account, QStringLiteral("Administration"),
        ZTAtTaskGeneralHoursID, QStringLiteral("ht-admin"), 1800, QStringLiteral("Team meeting"));
    account->postTime(*hourType);
    EXPECT_EQ(queryNames(server.lastRequest()),
        (QStringList {QStringLiteral("sessionID"), QStringLiteral("hours"),
            QStringLiteral("hourTypeID"), QStringLiteral("description")}));
    EXPECT_EQ(posted(QStringLiteral("hourTypeID")), QStringLiteral("ht-admin"));
    EXPECT_EQ(posted(QStringLiteral("hours")), QStringLiteral("0.50"));
    EXPECT_EQ(posted(QStringLiteral("description")), QStringLiteral("Team meeting"));
}

TEST_F(ZTAtTaskTest, OnlyATaskOrAnHourTypeTakesTime)
{
    // Both nodes have a project id and no id of their own below it, so there is nothing to name as
    // taskID or hourTypeID. The post has to fail before the network is used.
    const ZTIntegrationProjectPtr nodes[] = {
        trackedNode(account, QStringLiteral("Website"), QStringLiteral("p-web"), std::nullopt, 600,
            QStringLiteral("x")),
        trackedNode(account, QStringLiteral("General Hours"), ZTAtTaskGeneralHoursID, std::nullopt,
            600, QStringLiteral("x")),
    };
    for (const auto &node : nodes) {
        SCOPED_TRACE(node->name().toStdString());
        ZTExpectCannotPost(*account, *node, server,
            QStringLiteral("Time can only be posted to a task or an hour type."));
    }
    EXPECT_EQ(server.requestCount(), 0) << "not even the sign-in";
}

// Sorts the replies to an hour: a 2xx whose body is no JSON object leaves the post unconfirmed,
// since repeating it might book the time twice, while an error status is a plain failure with the
// service's message where there is one.
TEST_F(ZTAtTaskTest, AnyJSONObjectWithASuccessStatusTakesTheHour)
{
    // This local name hides the fixture's posted() within the test.
    const auto posted = task(5400, QStringLiteral("Review"));
    expectPostOutcomes(
        *account, *posted,
        {
            // The service may hold an hour it did not answer for.
            {"not JSON", ZTFakeResponse::text("Created", "text/plain", 201), ZTUnconfirmed(kHost)},
            {"a list", ZTFakeResponse::json("[]", 201), ZTUnconfirmed(kHost)},
            {"the service's explanation",
                ZTFakeResponse::fixture(QStringLiteral("AtTask/error.json"), 422),
                QStringLiteral("The task is closed for hours.")},
            {"an error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
                ZTGenericError},
        },
        [&](const ZTFakeResponse &reply) { atTask.added = reply; }, QStringLiteral("POST"), kHour);
    // None of these replies is a 401, so the session opened for the first post serves the other
    // three as well.
    EXPECT_EQ(atTask.signIns(), 1);
}

// Feeds the same bad listings first to the work items and then to the hour types. One entry that
// is no object, such as the "B", fails the whole load rather than being skipped, unlike an object
// with a missing name or id.
TEST_F(ZTAtTaskTest, FailedLoadsKeepTheTree)
{
    const QList<ZTReplyCase> listingFailures {
        {"no data", ZTFakeResponse::json(R"({"result": []})"), ZTNoConnection},
        {"data that is no list", ZTFakeResponse::json(R"({"data": "none"})"), ZTNoConnection},
        {"a text among the items", ZTFakeResponse::json(R"({"data": [{"ID": "t"}, "B"]})"),
            ZTNoConnection},
        {"a cut-off reply", ZTFakeResponse::json(R"({"data": [{"ID": )"), ZTNoConnection},
        {"a sign-in page", ZTFakeResponse::text("<html>Sign in</html>", "text/html"),
            ZTNoConnection},
        {"an HTML error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 502),
            ZTNoConnection},
        {"the service's explanation", error("Too many requests.", 503),
            QStringLiteral("Too many requests.")},
        {"an error document under 200", error("Busy.", 200), QStringLiteral("Busy.")},
    };
    expectFailedSynchronizationsKeepTheTree(account,
        {QStringLiteral("Website"), QStringLiteral("Design & layout")}, listingFailures,
        [&](const ZTFakeResponse &reply) { atTask.workItems = reply; });
    // The work items must load again, or the failures below would come from them and the hour
    // types would not be reached.
    atTask.workItems = ZTFakeResponse::fixture(QStringLiteral("AtTask/myWork.json"));

    // With General Hours the hour types must come too.
    account->setSetting(ZTAtTaskIntegration::synchronizeAllTasks, false);
    expectLoadOutcomes(
        *account, listingFailures, [&](const ZTFakeResponse &reply) { atTask.hourTypes = reply; });
    // The temporary shared pointer lives until the end of this statement, so the raw pointer stays
    // valid during the call.
    expectFailsWithoutAReply(*account, task(60, QStringLiteral("x")).get());
}

// Checks the account's identity, its setup form and its stored form. The default for
// synchronizeAllTasks differs by origin: true for a new account, false for a stored dictionary
// that lacks the key.
TEST_F(ZTAtTaskTest, AnAccountWithTheSSLChoiceAndTheAtTaskForm)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.attask"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("AtTask"));
    EXPECT_FALSE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_EQ(account->setupFieldAttributes(QStringLiteral("address")).placeholder,
        QStringLiteral("yourcompany.attask-ondemand.com"));
    const auto forms = account->setupView()->forms();
    ASSERT_EQ(forms.size(), 3);
    EXPECT_EQ(forms.at(2).name, QStringLiteral("AtTask"));
    EXPECT_EQ(forms.at(2).settings, account->settings());

    // A new account takes all tasks; a stored entry without the key takes General Hours.
    EXPECT_EQ(account->valueForKey(QStringLiteral("synchronizeAllTasks")), true);
    QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(
        stored.value(ZTIntegrationClassDefaultsKey), QStringLiteral("Vek.ZTAtTaskIntegration"));
    EXPECT_EQ(stored.value(ZTAtTaskSynchronizeAllTasksKey), true);
    account->setValueForKey(QStringLiteral("synchronizeAllTasks"), false);
    EXPECT_EQ(expectStoredFormRoundTrip(*account).value(ZTAtTaskSynchronizeAllTasksKey), false);
    // Imitates an entry saved without the setting; the rebuilt account must read false rather than
    // take the default of a new one.
    stored.remove(ZTAtTaskSynchronizeAllTasksKey);
    const auto rebuilt = ZTIntegration::integrationWithDictionary(stored);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->valueForKey(QStringLiteral("synchronizeAllTasks")), false);
}

// The bounds leave room for timing. A load ends the session it used, so a post running beside it
// may need a session of its own or have to send its hour again; more than two sign-ins would mean
// the two calls do not share sessions properly.
TEST_F(ZTAtTaskTest, ALoadAndAPostAtOnceBothSucceed)
{
    const auto posted = task(60, QStringLiteral("x"));
    expectLoadAndPostAtOnce(*account, *posted);
    EXPECT_GE(hours(), 1);
    EXPECT_LE(atTask.signIns(), 2);
}

// Goes from a new account through to a posted hour with the shared helper, choosing the task by
// its names. The names must lead to "t-review", and 2 * 3600 + 30 * 60 = 9000 s must arrive as
// 2.50.
TEST_F(ZTAtTaskTest, ARoadFromANewAccountToPostedTime)
{
    ASSERT_TRUE(
        postAlongTheRoad(account, {QStringLiteral("Website"), QStringLiteral("Review \u00fc")},
            2 * 3600 + 30 * 60, QStringLiteral("Checkout & payment"), kPassword));
    EXPECT_EQ(hours(), 1);
    EXPECT_EQ(posted(QStringLiteral("taskID")), QStringLiteral("t-review"));
    EXPECT_EQ(posted(QStringLiteral("hours")), QStringLiteral("2.50"));
    EXPECT_EQ(posted(QStringLiteral("description")), QStringLiteral("Checkout & payment"));
}

} // namespace ZTAtTaskIntegrationTestFile
} // namespace
