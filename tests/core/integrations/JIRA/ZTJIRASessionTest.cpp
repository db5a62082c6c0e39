/*
 * Checks that a JIRA session stays with the user whose credentials opened it, both between two
 * accounts on one host and when a single account gets new credentials. The fake tracker works out
 * the user from each request, by Basic credentials or by session cookie, and shapes its answer for
 * that user. A session used for the wrong user therefore shows in the loaded tree or in the work
 * log authors. Session numbers count up across both users, so the ids the tests expect, such as
 * ann1 and bob2, depend on the order of the sign-ins.
 */
#include "../ZTServiceTestCase.h"

#include "core/integrations/ZTAuthentication.h"
#include "core/integrations/address_based/JIRA/ZTJIRAIntegration.h"

#include <QJsonDocument>

#include <mutex>

namespace {
namespace ZTJIRASessionTestFile {

namespace {

const QString kHost = QStringLiteral("jira.example.com");
// The leading /jira is the path in the address that account() uses, and the fake scopes its
// cookies to the same path.
const QString kBase = QStringLiteral("/jira/rest/api/latest");

// A tracker with two users. Basic credentials open a session (a JSESSIONID and
// the "atlassian.xsrf.token" the account looks for); a session cookie stands
// for its user; anything else is the anonymous view. Each user has one
// favourite filter with one issue of their own, and every work log is filed
// under the user the request stood for.
class TwoUserJIRA {
public:
    // The handlers capture this, so the fake must stay where it was built for as long as the
    // server may call them.
    explicit TwoUserJIRA(ZTFakeServer &server)
    {
        server.on(QStringLiteral("GET"), kBase + QStringLiteral("/filter/favourite"),
            [this](const ZTFakeRequest &request) {
                return answer(request, [](const QString &user) -> QVariant {
                    QVariantMap filter;
                    filter.insert(QStringLiteral("id"), user);
                    filter.insert(
                        QStringLiteral("name"), QString(user + QStringLiteral("'s filter")));
                    filter.insert(QStringLiteral("searchUrl"),
                        QString(QStringLiteral("https://jira.example.com") + kBase
                            + QStringLiteral("/search?jql=filter%3D") + user));
                    return QVariantList {filter};
                });
            });
        // The query is ignored and the issue comes from the request's user alone. Ann's filter
        // fetched on Bob's session would list BOB-1, which the tree comparison catches.
        server.on(QStringLiteral("GET"), kBase + QStringLiteral("/search"),
            [this](const ZTFakeRequest &request) {
                return answer(request, [](const QString &user) -> QVariant {
                    QVariantMap fields;
                    fields.insert(
                        QStringLiteral("summary"), QString(user + QStringLiteral("'s issue")));
                    QVariantMap issue;
                    issue.insert(
                        QStringLiteral("key"), QString(user.toUpper() + QStringLiteral("-1")));
                    issue.insert(QStringLiteral("fields"), fields);
                    QVariantMap reply;
                    reply.insert(QStringLiteral("issues"), QVariantList {issue});
                    return reply;
                });
            });
        server.on(QStringLiteral("POST"), kBase + QStringLiteral("/issue/ABC-12/worklog"),
            [this](const ZTFakeRequest &request) {
                return answer(request, [this](const QString &user) -> QVariant {
                    // answer() has released this mutex before it calls the body. The mutex is not
                    // recursive, so holding it there as well would deadlock.
                    const std::lock_guard lock(m_mutex);
                    worklogAuthors.append(user);
                    QVariantMap reply;
                    // Read after the append, so the first work log gets id 1.
                    reply.insert(QStringLiteral("id"), worklogAuthors.size());
                    return reply;
                });
            });
    }

    // Who each work log was filed for.
    QStringList worklogAuthors;

private:
    // Settles who the request stands for, then lets body build the reply for that user.
    // Credentials win over a cookie, so a request carrying both opens a new session. A wrong
    // password for ann or bob ends in a 401 before a session is opened.
    ZTFakeResponse answer(
        const ZTFakeRequest &request, const std::function<QVariant(const QString &user)> &body)
    {
        QString user;
        QByteArray opened;
        if (const auto credentials = request.basicCredentials()) {
            if (m_passwords.value(credentials->first) != credentials->second)
                return ZTFakeResponse::text("Unauthorized", "text/html", 401);
            user = credentials->first;
            const std::lock_guard lock(m_mutex);
            // One counter serves both users: if Ann signs in first and Bob second, their ids are
            // ann1 and bob2.
            opened = user.toLatin1() + QByteArray::number(++m_sessionCount);
            m_sessions.insert(QString::fromLatin1(opened), user);
        } else {
            const QString cookies = request.header(QStringLiteral("Cookie")).value_or(QString());
            const std::lock_guard lock(m_mutex);
            for (auto session = m_sessions.cbegin(); session != m_sessions.cend(); ++session) {
                if (cookies.contains(QLatin1String("JSESSIONID=") + session.key()))
                    user = session.value();
            }
        }
        // Reached with no session cookie or with one that matches no open session. The body is not
        // called, so an anonymous post records no work log.
        if (user.isEmpty())
            return ZTFakeResponse::json("[]").withHeader("X-AUSERNAME", "anonymous");
        ZTFakeResponse reply = ZTFakeResponse::json(
            QJsonDocument::fromVariant(body(user)).toJson(QJsonDocument::Compact));
        // Cookies go out only with the reply that opened the session, and both hold the same id.
        if (!opened.isEmpty())
            reply.withHeader("Set-Cookie", "JSESSIONID=" + opened + "; Path=/jira; HttpOnly")
                .withHeader("Set-Cookie", "atlassian.xsrf.token=" + opened + "; Path=/jira");
        return reply.withHeader("X-AUSERNAME", user.toLatin1());
    }

    const QMap<QString, QString> m_passwords {{QStringLiteral("ann"), QStringLiteral("ann-pw")},
        {QStringLiteral("bob"), QStringLiteral("bob-pw")}};
    std::mutex m_mutex;
    QMap<QString, QString> m_sessions;
    int m_sessionCount = 0;
};

class ZTJIRASessionTest : public ZTServiceTestCase {
protected:
    ZTJIRASessionTest() { server.route(kHost); }

    std::shared_ptr<ZTJIRAIntegration> account(const QString &user)
    {
        auto account = newAccount<ZTJIRAIntegration>(
            QStringLiteral("jira.example.com/jira"), user, user + QStringLiteral("-pw"));
        // The tests depend on the account sending its session cookie back, so the setting that
        // ignores session cookies is turned off.
        account->setSetting(ZTJIRAIntegration::ignoresSessionCookies, false);
        return account;
    }

    // The key must be ABC-12, the one issue whose work log path the fake answers. The node is the
    // same for both users, so only the request's credentials or cookie decide the author.
    void post(const std::shared_ptr<ZTJIRAIntegration> &account)
    {
        account->postTime(*trackedNode(account, QStringLiteral("ABC-12 - Login"),
            QStringLiteral("ABC"), QStringLiteral("ABC-12"), 60, QStringLiteral("Work")));
    }

    // The session cookies each request since the mark carried ("-" for none).
    QStringList sessionsSentSince(qsizetype mark) const
    {
        // The mark is a request count taken earlier, which is also the index of the first request
        // made after it.
        QStringList sent;
        for (const ZTFakeRequest &request : server.requests().mid(mark)) {
            const QString cookies = request.header(QStringLiteral("Cookie")).value_or(QString());
            const qsizetype at = cookies.indexOf(QLatin1String("JSESSIONID="));
            // "JSESSIONID=" is 11 characters long and the value ends at the next semicolon, so
            // "JSESSIONID=bob2; Path" would give bob2.
            sent.append(at < 0 ? QStringLiteral("-") : cookies.mid(at + 11).section(u';', 0, 0));
        }
        return sent;
    }

    TwoUserJIRA jira {server};
};

} // namespace

TEST_F(ZTJIRASessionTest, TwoAccountsOnOneTrackerNeverShareASession)
{
    const auto ann = account(QStringLiteral("ann"));
    const auto bob = account(QStringLiteral("bob"));
    EXPECT_EQ(tree(ann->loadRemoteProjects()),
        (QStringList {QStringLiteral("ann's filter [ann]"),
            QStringLiteral("  ANN-1 - ann's issue [ann/ANN-1]")}));

    // Bob's first request signs in as Bob: Ann's live session stays Ann's.
    const qsizetype mark = server.requestCount();
    EXPECT_EQ(tree(bob->loadRemoteProjects()),
        (QStringList {QStringLiteral("bob's filter [bob]"),
            QStringLiteral("  BOB-1 - bob's issue [bob/BOB-1]")}));
    EXPECT_TRUE(server.requests().at(mark).basicCredentials());
    // A load makes two requests: the favourite filters with credentials and no session, then the
    // search on the session just opened. This is the second sign-in, hence bob2.
    EXPECT_EQ(sessionsSentSince(mark), (QStringList {QStringLiteral("-"), QStringLiteral("bob2")}));

    // Each rides on its own session, and each post is filed for its own user.
    post(bob);
    // Ann posts between Bob's two posts, so one session shared by both accounts would file at
    // least one entry under the wrong name.
    post(ann);
    post(bob);
    EXPECT_EQ(jira.worklogAuthors,
        (QStringList {QStringLiteral("bob"), QStringLiteral("ann"), QStringLiteral("bob")}));
    // Skips the two requests of Bob's load, which leaves the three posts.
    EXPECT_EQ(sessionsSentSince(mark + 2),
        (QStringList {QStringLiteral("bob2"), QStringLiteral("ann1"), QStringLiteral("bob2")}));
}

TEST_F(ZTJIRASessionTest, NewCredentialsSignInAsTheNewUser)
{
    const auto shared = account(QStringLiteral("ann"));
    // The load opens Ann's session, so it is live when the credentials change below.
    shared->loadRemoteProjects();
    post(shared);

    // The user types another name and password into the same account.
    const auto credential = shared->authentication();
    // Name and password are set one after the other, and no request may go out in between: the
    // fake would answer Bob's name with Ann's password with a 401.
    credential->setValueForKey(QStringLiteral("username"), QStringLiteral("bob"));
    credential->setValueForKey(QStringLiteral("password"), QStringLiteral("bob-pw"));
    const qsizetype mark = server.requestCount();
    EXPECT_EQ(tree(shared->loadRemoteProjects()),
        (QStringList {QStringLiteral("bob's filter [bob]"),
            QStringLiteral("  BOB-1 - bob's issue [bob/BOB-1]")}));
    const auto credentials = server.requests().at(mark).basicCredentials();
    // Must stop the test on failure, because the next check dereferences the value.
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->first, QStringLiteral("bob"));
    post(shared);
    EXPECT_EQ(jira.worklogAuthors, (QStringList {QStringLiteral("ann"), QStringLiteral("bob")}));
    // Covers the load and the post after the change: Ann's old session may not be sent with
    // either.
    EXPECT_FALSE(sessionsSentSince(mark).contains(QStringLiteral("ann1")));
}

} // namespace ZTJIRASessionTestFile
} // namespace
