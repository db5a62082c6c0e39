/*
 * Checks the Celoxis account against a fake server with one address for logins, task queries and
 * time entries, told apart by the "function" value and the HTTP method. FakeCeloxis hands out
 * numbered tokens and demands one for anything but a login, so the tests can count logins and see
 * how long the account keeps one. The account drops a kept login by a timer; those tests fix the
 * clock, advance it and let due events run. Others compare the posted XML, feed in refused replies
 * and check that a failed load keeps the stored tree.
 */
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/address_based/Celoxis/ZTCeloxisIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTGermanLocale.h"
#include "support/ZTGermanLocaleScope.h"
#include "support/ZTHeldResponse.h"
#include "support/ZTProcessEvents.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestPrinters.h"
#include "support/ZTTestTimeZone.h"
#include "support/ZTXMLFields.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTXMLDocument.h"

#include <QSet>
#include <QTimeZone>

#include <mutex>
#include <thread>

namespace {
namespace ZTCeloxisIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("celoxis.example.com");
const QString kUser = QStringLiteral("anna");
// Query separators next to non-ASCII letters: a password sent without escaping, or in another
// encoding than the fake reads, no longer equals this text and the login fails.
const QString kPassword = QStringLiteral("p&ss+w\u00f6rd \u00e9=1");

// Compared as a list with the names found in the posted item, so an extra, missing or reordered
// element makes the entry invalid.
const QStringList kItemElements {QStringLiteral("creator_id"), QStringLiteral("hours_worked"),
    QStringLiteral("user_comments"), QStringLiteral("for_date"), QStringLiteral("task_id"),
    QStringLiteral("time_code_id")};

// The service as the account uses it: a login by query hands out a new token each
// time; queries and time entries need a token it handed out, time entries as an
// empty POST whose "data" is one item of the six fields, for the user who logged in.
class FakeCeloxis {
public:
    explicit FakeCeloxis(ZTFakeServer &server)
    {
        server.on(
            QStringLiteral("GET"), QStringLiteral("/api.do"), [this](const ZTFakeRequest &request) {
                // Login is handled ahead of the token check because the account has no token yet.
                // The other requests are first checked for what they ask and then for their token.
                const auto function = request.queryValue(QStringLiteral("function"));
                if (function == QLatin1String("login"))
                    return logIn(request);
                if (function != QLatin1String("query")
                    || request.queryValue(QStringLiteral("table")) != QLatin1String("db_task")
                    || request.queryValue(QStringLiteral("data-format")) != QLatin1String("xml"))
                    return failure("Unknown function");
                if (!knowsToken(request))
                    return failure("Invalid token");
                // A held response answers in place of the task list, so a test can keep a load
                // waiting for as long as it needs.
                return query ? query->handler()(request) : tasks;
            });
        server.on(QStringLiteral("POST"), QStringLiteral("/api.do"),
            [this](const ZTFakeRequest &request) {
                if (request.queryValue(QStringLiteral("function"))
                    != QLatin1String("create-time-entries"))
                    return failure("Unknown function");
                if (!knowsToken(request))
                    return failure("Invalid token");
                const QByteArray data =
                    request.queryValue(QStringLiteral("data")).value_or(QString()).toUtf8();
                // The entry travels in the query, so the body must be empty with its length
                // announced as 0. A second element below "data" is refused, which means one entry
                // per post. The creator must be 501, the user id the login returned, so the
                // account has to carry it over from there.
                if (!request.body.isEmpty()
                    || request.header(QStringLiteral("Content-Length")) != QLatin1String("0")
                    || ZTXMLFieldNames(data, QStringLiteral("data/item")) != kItemElements
                    || ZTXMLField(data, QStringLiteral("data/*[2]")) != QLatin1String("(absent)")
                    || ZTXMLField(data, QStringLiteral("data/item/creator_id"))
                        != QLatin1String("501"))
                    return failure("Invalid time entry");
                return created;
            });
    }

    // Counts the tokens handed out. Logins answered through the "login" override add none and are
    // not counted.
    int logins() const
    {
        const std::lock_guard lock(m_mutex);
        return m_tokens.size();
    }

    ZTFakeResponse tasks = ZTFakeResponse::fixture(QStringLiteral("Celoxis/tasks.xml"));
    ZTFakeResponse created = ZTFakeResponse::fixture(QStringLiteral("Celoxis/created.xml"));
    // Unset means a regular login with a new token.
    std::optional<ZTFakeResponse> login;
    // When set, queries are answered through it (held back).
    ZTHeldResponse *query = nullptr;

private:
    // Errors default to 400, so a request the fake does not accept shows up in a test as a failed
    // load or post.
    static ZTFakeResponse failure(const QByteArray &text, int status = 400)
    {
        return ZTFakeResponse::xml("<result><error>" + text + "</error></result>", status);
    }

    // A wrong user name or password is answered with a success status and an error text, so the
    // account has to notice that token and user id are missing. The override comes after that
    // check: a test's own reply is given just to a login with the right password.
    ZTFakeResponse logIn(const ZTFakeRequest &request)
    {
        if (request.queryValue(QStringLiteral("username")) != kUser
            || request.queryValue(QStringLiteral("password")) != kPassword)
            return ZTFakeResponse::xml("<result><error>Invalid login</error></result>");
        if (login)
            return *login;
        const std::lock_guard lock(m_mutex);
        // Numbered by the size of the set, from which nothing is removed: the first login gets
        // tok1, the second tok2. Earlier tokens stay valid, so a request with an old one still
        // passes here.
        const QString token = QStringLiteral("tok%1").arg(m_tokens.size() + 1);
        m_tokens.insert(token);
        return ZTFakeResponse::xml(
            "<result><token>" + token.toUtf8() + "</token><user_id>501</user_id></result>");
    }

    bool knowsToken(const ZTFakeRequest &request) const
    {
        const std::lock_guard lock(m_mutex);
        // A request without a token is looked up as an empty string, which is never in the set.
        return m_tokens.contains(request.queryValue(QStringLiteral("token")).value_or(QString()));
    }

    // Guards m_tokens, which the request handlers fill and search while a test may be counting.
    // Mutable because const methods lock it too.
    mutable std::mutex m_mutex;
    QSet<QString> m_tokens;
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Celoxis"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kHost + QStringLiteral(", user name: ") + kUser
        + QStringLiteral(", password: ") + kPassword,
    .install = [](ZTFakeServer &server) {
        // Static because the handlers keep pointing to the object after this call returns; a new
        // install replaces it and starts again without tokens.
        static std::optional<FakeCeloxis> celoxis;
        celoxis.emplace(server);
    }})

namespace {

// In the order in which a load returns them.
const QStringList kTasks {QStringLiteral("Design & review [1]"), QStringLiteral("Almost done [3]"),
    QStringLiteral("Testing [5]")};

// The same tasks as the account's own tree lists them, by name and no longer in the order of the
// load.
const QStringList kStoredTasks {QStringLiteral("Almost done [3]"),
    QStringLiteral("Design & review [1]"), QStringLiteral("Testing [5]")};

class ZTCeloxisTest : public ZTServiceTestCase {
protected:
    ZTCeloxisTest() { server.route(kHost); }

    // Tasks sit at the top level, so the task's id goes where other services have a project id,
    // and there is no id for a second level.
    ZTIntegrationProjectPtr task(quint64 seconds, const std::optional<QString> &text)
    {
        return trackedNode(
            account, QStringLiteral("Design"), QStringLiteral("1"), std::nullopt, seconds, text);
    }

    // The field of the time entry the service received last.
    QString posted(const QString &element) const
    {
        return ZTXMLField(
            server.lastRequest().queryValue(QStringLiteral("data")).value_or(QString()).toUtf8(),
            QLatin1String("data/item/") + element);
    }

    // Looks at the session value directly, so asking does not itself cause a login or prolong one.
    bool holdsLogin(const ZTCeloxisIntegration &celoxis) const
    {
        return celoxis.sessionValue(QStringLiteral("login")).has_value();
    }

    // The clock moved on by the seconds, and what fell due by then run.
    void wait(double seconds)
    {
        // The clock has to move first, so that timers are due when events are processed. The
        // condition is never true, so processing goes on for its full limit and does not stop at
        // the first event.
        ZTClock::advance(seconds);
        ZTProcessEventsUntil([] { return false; }, 50);
    }

    FakeCeloxis celoxis {server};
    std::shared_ptr<ZTCeloxisIntegration> account =
        newAccount<ZTCeloxisIntegration>(kHost, kUser, kPassword);
};

} // namespace

TEST_F(ZTCeloxisTest, LoadsTheOpenTasksAsAFlatListOverHTTPS)
{
    ZTDebugLog::setEnabled(true);
    // Turned off on purpose: this account uses HTTPS regardless, so the load below has to succeed
    // all the same.
    account->setSSLEnabled(false);
    const auto tasks = account->loadRemoteProjects();
    // Complete ones (100 %, even ahead of the id) and rows without an id or a
    // summary are left out; 99 % is still open.
    EXPECT_EQ(tree(tasks), kTasks);
    for (const auto &task : tasks)
        EXPECT_EQ(task->integration(), account);

    const QList<ZTFakeRequest> requests = server.requests();
    // A login and a query, in that order. Checked with ASSERT because at(0) and at(1) need both.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(0).queryValue(QStringLiteral("password")), kPassword);
    EXPECT_EQ(requests.at(1).queryValue(QStringLiteral("token")), QStringLiteral("tok1"));
    const QString log = ZTLogFileText();
    EXPECT_TRUE(log.contains(QLatin1String("Field doesn't contain either name or value <f")));
    // Neither the password of the login nor the token of the query may end up in the log, though
    // both are part of a request's address.
    EXPECT_FALSE(log.contains(kPassword));
    EXPECT_FALSE(log.contains(QLatin1String("tok1")));
}

TEST_F(ZTCeloxisTest, ALoginServesForAMinuteOfIdleness)
{
    // With the time fixed, just wait() moves it, so the result does not depend on how long the
    // test takes.
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(14, 5, 9)));
    account->loadRemoteProjects();
    wait(30);
    account->loadRemoteProjects();
    EXPECT_EQ(celoxis.logins(), 1);
    // 30 + 29 = 59 s after the login, one second short of the limit. The load at 30 s used the
    // token again but did not restart the minute.
    wait(29);
    EXPECT_TRUE(holdsLogin(*account));

    // 60 s after the login, with nothing running, the token goes.
    wait(1);
    EXPECT_FALSE(holdsLogin(*account));
    // Posting has to log in anew and use the new token: the fake would still take tok1, so the
    // token itself is compared.
    account->postTime(*task(60, QString()));
    EXPECT_EQ(celoxis.logins(), 2);
    EXPECT_EQ(server.lastRequest().queryValue(QStringLiteral("token")), QStringLiteral("tok2"));

    // The timer holds the account weakly: one that is gone is not kept alive or touched.
    const std::weak_ptr<ZTCeloxisIntegration> gone = account;
    // Gives up the last owner while the timer of the second login is still pending; the wait below
    // then lets that timer fall due with no account left.
    account.reset();
    EXPECT_TRUE(gone.expired());
    wait(60);
}

TEST_F(ZTCeloxisTest, ALoadAndAPostAtOnceKeepTheirLoginWhileTheTimerFalls)
{
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(14, 5, 9)));
    ZTHeldResponse held(ZTFakeResponse::fixture(QStringLiteral("Celoxis/tasks.xml")));
    celoxis.query = &held;
    QList<ZTIntegrationProjectPtr> loaded;
    // Loads on a second thread, as the held reply blocks it there while this thread moves the
    // clock and runs the timers. The test goes on once the request has reached the fake.
    std::thread load([&] { loaded = account->loadRemoteProjects(); });
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return held.isHolding(); }));

    // The timer falls due while the load waits: the login stays, looked at again in 5 s.
    wait(60);
    EXPECT_TRUE(holdsLogin(*account));
    QString postFailure;
    // The failure is caught inside the thread, because an exception leaving a std::thread ends the
    // whole program. The post is not held back: the held response answers queries, not time
    // entries.
    std::thread post([&] {
        postFailure = ZTThrownFailureReason([&] { account->postTime(*task(5400, QString())); });
    });
    post.join();
    // The second look, 65 s after the start: the post has finished but the load still waits, so
    // one running call is enough to keep the login.
    wait(5);
    EXPECT_TRUE(holdsLogin(*account));
    held.release();
    // Both threads are joined before their results are read, and the load also before the held
    // response goes out of scope.
    load.join();
    EXPECT_EQ(postFailure, ZTNoError);
    EXPECT_EQ(tree(loaded), kTasks);
    // Load and post shared one token, so the post neither logged in again nor lost the login under
    // the load.
    EXPECT_EQ(celoxis.logins(), 1);

    // Once nothing runs, the next look drops it.
    wait(5);
    EXPECT_FALSE(holdsLogin(*account));
}

TEST_F(ZTCeloxisTest, PostsATimeEntryInWireFormatInLocalTime)
{
    ASSERT_TRUE(ZTMakeGermanLocaleAvailable());
    const ZTTestTimeZone auckland("Pacific/Auckland");
    // 22:05:09 UTC on 3 March is 11:05:09 on 4 March in Auckland, 13 hours ahead in its summer
    // time. The date differs as well as the hour, so a time sent in UTC cannot pass.
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(22, 5, 9), QTimeZone("UTC")));
    {
        // German writes 1.5 as "1,5"; the posted hours must keep the point whatever the locale.
        const ZTGermanLocaleScope german;
        account->postTime(*task(5400, QStringLiteral("Fixed <login> & %@ \u00fc")));
    }

    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"), QStringLiteral("/api.do"));
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_EQ(
        request.queryValue(QStringLiteral("function")), QStringLiteral("create-time-entries"));
    // The whole text is compared, which pins the order of elements, the XML escaping of the
    // comment and the encoding of the last letter. Trimmed, so a line break around the document
    // does not matter.
    EXPECT_EQ(request.queryValue(QStringLiteral("data")).value_or(QString()).trimmed(),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><data><item>"
                       "<creator_id>501</creator_id><hours_worked>1.5</hours_worked>"
                       "<user_comments>Fixed &lt;login&gt; &amp; 01:30:00 \u00fc</user_comments>"
                       "<for_date>2017-03-04T11:05:09</for_date><task_id>1</task_id>"
                       "<time_code_id>14760</time_code_id></item></data>"));
}

TEST_F(ZTCeloxisTest, TheFieldsOfARun)
{
    struct Case {
        quint64 seconds;
        std::optional<QString> text;
        QString hours;
        QString comments;
    };
    // Seconds divided by 3600: 5400 gives 1.5, and 1200 gives a third, written with fifteen
    // digits. Whole hours keep their ".0". Both "%@" are replaced by the duration, while a "%"
    // followed by something else stays. No text and empty text alike give an empty comment
    // element.
    const Case cases[] = {
        {0, std::nullopt, QStringLiteral("0.0"), QString()},
        {5400, QStringLiteral("%@ and %@"), QStringLiteral("1.5"),
            QStringLiteral("01:30:00 and 01:30:00")},
        {1200, QStringLiteral("<&>%+\u00e9"), QStringLiteral("0.333333333333333"),
            QStringLiteral("<&>%+\u00e9")},
        {3600, QString(), QStringLiteral("1.0"), QString()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(
            ZTThrownFailureReason([&] { account->postTime(*task(c.seconds, c.text)); }), ZTNoError)
            << c.seconds;
        EXPECT_EQ(posted(QStringLiteral("hours_worked")), c.hours) << c.seconds;
        EXPECT_EQ(posted(QStringLiteral("user_comments")), c.comments) << c.seconds;
    }
    // Four posts in a row share one login.
    EXPECT_EQ(celoxis.logins(), 1);
}

TEST_F(ZTCeloxisTest, AnyDocumentWithASuccessStatusTakesThePost)
{
    const auto node = task(5400, QStringLiteral("Review"));
    // The setter replaces the answer to a valid entry, as the fake returns it after its own
    // checks. A 2xx without XML is uncertain, since the time may have been stored; an error status
    // is a refusal, with the service's text where the reply has one.
    expectPostOutcomes(
        *account, *node,
        {
            // The service may hold an entry it did not answer for.
            {"a success that is not XML", ZTFakeResponse::text("OK", "text/plain", 201),
                ZTUnconfirmed(kHost)},
            {"an empty success", ZTFakeResponse::text("", "application/xml", 200),
                ZTUnconfirmed(kHost)},
            {"an error status with the service's text",
                ZTFakeResponse::xml("<result><error>Task is closed</error></result>", 400),
                QStringLiteral("Task is closed")},
            {"a wrong login", ZTFakeResponse::text("Unauthorized", "text/plain", 401),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
            {"a server error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
                ZTGenericError},
        },
        [&](const ZTFakeResponse &reply) { celoxis.created = reply; }, QStringLiteral("POST"),
        QStringLiteral("/api.do"));
    // Sending the same node repeatedly, with failures among the replies, leaves its tracked time
    // as it was.
    EXPECT_EQ(node->time(), 5400u);
    // Even the 401 does not make the account log in a second time.
    EXPECT_EQ(celoxis.logins(), 1);
}

// A path of one name, as tasks have no level above them. The confirmation is a small document
// unlike the fixture: its content is not read, so any XML under a success status will do.
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Celoxis"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTCeloxisIntegration>();
            fixture.fillIn(*account, kHost, kUser, kPassword);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Testing")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/api.do"),
    .rule = QStringLiteral("Any 2xx with an XML document but a web page is taken, unread; an error "
                           "status is refused, another 2xx uncertain."),
    .confirmation = ZTFakeResponse::xml("<result><status>ok</status></result>"),
    .refusals = {{ZTFakeResponse::xml("<result><error>Task is closed</error></result>", 400),
        QStringLiteral("Task is closed")}}})

TEST_F(ZTCeloxisTest, FailedLoginsAndLoadsReturnNothing)
{
    const QString authentication = QStringLiteral("Authentication error.");
    const QStringList path {QStringLiteral("Design & review")};
    // Puts replies and password back and drops the session. Without the last step the next load
    // could use a kept token and skip the login, and a wrong password or a refused login would go
    // unnoticed.
    const auto restore = [&] {
        celoxis.tasks = ZTFakeResponse::fixture(QStringLiteral("Celoxis/tasks.xml"));
        celoxis.login.reset();
        account->authentication()->setValueForKey(QStringLiteral("password"), kPassword);
        account->clearSessionData();
    };
    // The fault lies in the account's password and not in a reply, so the reply stays empty and
    // the setter ignores it.
    expectFailedLoadsKeepTheTree(
        account, path, {{"a wrong password", {}, authentication}},
        [&](const ZTFakeResponse &) {
            account->authentication()->setValueForKey(
                QStringLiteral("password"), QStringLiteral("wrong"));
        },
        restore);
    // The password is right here, so the request gets as far as the override. A token without a
    // user id is no login, since time entries need the id as their creator.
    expectFailedLoadsKeepTheTree(
        account, path,
        {
            {"a login without a user id", ZTFakeResponse::xml("<result><token>t</token></result>"),
                authentication},
            {"a login refused with the service's text",
                ZTFakeResponse::xml("<result><error>Account locked</error></result>", 403),
                QStringLiteral("Account locked")},
        },
        [&](const ZTFakeResponse &reply) { celoxis.login = reply; }, restore);
    // The login succeeds and the query fails. Cut-off XML and a foreign document count as no
    // connection, not as an empty list that would clear the tree.
    expectFailedLoadsKeepTheTree(
        account, path,
        {
            {"tasks with the service's text",
                ZTFakeResponse::xml("<result><error>Query failed</error></result>", 500),
                QStringLiteral("Query failed")},
            {"malformed tasks", ZTFakeResponse::xml("<result><rows>"), ZTNoConnection},
            {"another document", ZTFakeResponse::xml("<html/>"), ZTNoConnection},
        },
        [&](const ZTFakeResponse &reply) { celoxis.tasks = reply; }, restore);
    EXPECT_EQ(tree(*account), kStoredTasks);

    // Drops the kept login, so the account starts without a token when the server gives no reply.
    account->clearSessionData();
    expectFailsWithoutAReply(*account, task(60, QStringLiteral("x")).get());
}

TEST_F(ZTCeloxisTest, AnAccountAtItsOwnAddressAlwaysOverHTTPS)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.celoxis"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("Celoxis"));
    EXPECT_EQ(account->address(), kHost);
    // The choice is hidden because it has no effect: requests go over HTTPS either way.
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_EQ(account->setupView()->forms().size(), 2) << "no form of its own";
    expectStoredFormRoundTrip(*account);
}

TEST_F(ZTCeloxisTest, ARoadFromANewAccountToPostedTime)
{
    // Must come before the time is set: the QDateTime below names no zone and is read as local
    // time.
    const ZTTestTimeZone utc("UTC");
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(14, 5, 9)));
    // 9000 s of tracking moves the clock from 14:05:09 to 16:35:09, the for_date expected below,
    // and 9000 / 3600 gives 2.5 hours. The date sent is thus the end of the run and not its start.
    ASSERT_TRUE(postAlongTheRoad(account, {QStringLiteral("Almost done")}, 2 * 3600 + 30 * 60,
        QStringLiteral("Checked the last items & closed"), kPassword));

    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"), QStringLiteral("/api.do"));
    EXPECT_EQ(request.queryValue(QStringLiteral("data")).value_or(QString()).trimmed(),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><data><item>"
                       "<creator_id>501</creator_id><hours_worked>2.5</hours_worked>"
                       "<user_comments>Checked the last items &amp; closed</user_comments>"
                       "<for_date>2017-03-03T16:35:09</for_date><task_id>3</task_id>"
                       "<time_code_id>14760</time_code_id></item></data>"));
}

} // namespace ZTCeloxisIntegrationTestFile
} // namespace
