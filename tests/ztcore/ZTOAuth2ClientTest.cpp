/*
 * Runs an OAuth 2 client end to end against a fake authorization server, a fake API and a scripted
 * browser. An authorization opens a page, comes back through a redirect URL, trades its code for
 * tokens and yields an account whose download centers sign requests and renew the token when
 * needed. The tests follow tokens through memory, keychain, user defaults and log, and check
 * failures at each stage. Clock, keychain backend, client registry and browser opener are shared
 * by the whole process, so clients get a name per test and the fixture resets clock and backend.
 */
#include "ztcore/ZTOAuth2Client.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTDownloadCenter.h"
#include "ztcore/ZTInMemoryKeychainBackend.h"
#include "ztcore/ZTKeychainAccess.h"
#include "ztcore/ZTKeychainBackend.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTOAuth2ClientAccount.h"
#include "ztcore/ZTUserDefaults.h"

#include "support/ZTFakeAuthorizationServer.h"
#include "support/ZTFakeServer.h"
#include "support/ZTKeychainStored.h"
#include "support/ZTProcessEvents.h"
#include "support/ZTRecordingDownloadCenterOwner.h"
#include "support/ZTScriptedBrowser.h"

#include <QFile>
#include <QJsonDocument>
#include <QSet>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

namespace {
namespace ZTOAuth2ClientTestFile {

using Kind = ZTOAuth2ClientError::Kind;
using Reply = ZTFakeAuthorizationServer::Reply;
using Account = ZTOAuth2Client::Account;

namespace {

const QString clientID = QStringLiteral("client-7");
const QString clientSecret = QStringLiteral("s3cret-of-the-program");
const QString redirectURI = QStringLiteral("vektest://oauth");
const QUrl meURL(QStringLiteral("https://api.example.com/v1/me"));

// A name of its own for every test, so clients never meet across tests.
QString testClientName()
{
    // Needs a running test: outside of one, current_test_info() is null.
    return QStringLiteral("com.quorvane.vek.test.")
        + QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

ZTOAuth2Configuration configuration(bool tokenNeverExpires = false, const QString &nameSuffix = {})
{
    // A suffix gives a further client within the same test, while endpoints, scheme and client id
    // stay the same. The name alone decides whether the registry sees a new client.
    return ZTOAuth2Configuration(QUrl(QStringLiteral("https://auth.example.com/oauth/authorize")),
        clientID, testClientName() + nameSuffix, QStringLiteral("vektest"), clientSecret,
        QUrl(QStringLiteral("https://auth.example.com/oauth/token")), tokenNeverExpires);
}

std::optional<Kind> errorKind(const std::optional<ZTOAuth2ClientError> &error)
{
    // Turns a missing error into an empty optional, so tests compare kinds in one step without
    // first checking that an error is there.
    return error ? std::optional(error->kind()) : std::nullopt;
}

class FailingKeychain : public ZTKeychainBackend {
public:
    std::optional<ZTKeychainFailure> store(
        const QString &, const QString &, const QString &) override
    {
        // The text comes back as the failure reason of the authorization, where the test looks for
        // it.
        return ZTKeychainFailure {false, QStringLiteral("refused")};
    }
    ZTKeychainRead read(const QString &, const QString &) override { return {}; }
    bool remove(const QString &, const QString &) override { return true; }
};

// A keychain that refuses to store while told to, as a locked keyring does.
class RefusingKeychain : public ZTInMemoryKeychainBackend {
public:
    std::optional<ZTKeychainFailure> store(
        const QString &password, const QString &username, const QString &account) override
    {
        // Just storing is refused. Reading still goes to the in-memory keychain, so a test can see
        // that nothing got in.
        if (refusing)
            return ZTKeychainFailure {true, QStringLiteral("locked")};
        return ZTInMemoryKeychainBackend::store(password, username, account);
    }

    bool refusing = false;
};

// A service with an authorization server and an API that wants the current access token,
// over HTTPS on routed host names.
class FakeService {
public:
    explicit FakeService(const ZTOAuth2Configuration &configuration)
        : authorization(server, configuration)
    {
        // Both handler and routes capture or refer to this object, so a FakeService has to stay
        // where it was built for as long as its server answers.
        server.route(meURL.host());
        server.on(QStringLiteral("GET"), meURL.path(), [this](const ZTFakeRequest &request) {
            // Checked in addition to the server's own verdict, so a token can be current there and
            // still get a 401 here. A renewal then helps, because the new token differs from the
            // refused one.
            const bool refused = request.header(QStringLiteral("Authorization"))
                == QStringLiteral("Bearer ") + refusedToken();
            if (!authorization.isAuthorized(request) || refused)
                return ZTFakeResponse::json(R"({"error":"invalid_token"})", 401);
            return ZTFakeResponse::json(R"({"user":{"name":"Ada"}})");
        });
    }

    QList<ZTFakeRequest> apiRequests() const
    {
        return server.requests(QStringLiteral("GET"), meURL.path());
    }
    QList<ZTFakeRequest> tokenRequests() const
    {
        // The code exchange and the renewals post to the same path, so this list holds both in the
        // order they came. Tests tell them apart by grant_type.
        return server.requests(QStringLiteral("POST"), QStringLiteral("/oauth/token"));
    }

    // The API refuses this token even while it is current (revoked early).
    void setRefusedToken(const QString &token)
    {
        // A test sets the token while the request handler may read it on behalf of another thread,
        // so both sides take the lock.
        std::lock_guard guard(m_mutex);
        m_refusedToken = token;
    }
    QString refusedToken() const
    {
        std::lock_guard guard(m_mutex);
        return m_refusedToken;
    }

    // Declared before the authorization server, whose constructor is given this server.
    ZTFakeServer server;
    ZTFakeAuthorizationServer authorization;

private:
    mutable std::mutex m_mutex;
    // Matches none of the fake's tokens, which look like "access-1", so nothing is refused until a
    // test asks for it.
    QString m_refusedToken = QStringLiteral("none");
};

class ZTOAuth2ClientTest : public ::testing::Test {
protected:
    // With the time fixed, a token's lifetime runs out when a test calls advance() and not because
    // the test is slow.
    void SetUp() override { ZTClock::setFixedTime(QDateTime(QDate(2024, 3, 1), QTime(9, 0))); }
    void TearDown() override
    {
        // Clock and keychain backend belong to the process. Without this, a moved clock or a
        // refusing keychain would carry over into the next test.
        ZTClock::reset();
        ZTKeychainAccess::sharedAccess().setBackend(nullptr);
    }

    std::shared_ptr<Account> authorizedAccount()
    {
        const auto result = ZTScriptedBrowser::authorize(*client);
        if (!result || !result->succeeded()) {
            // A failure in a helper does not stop the calling test, so null is returned as well
            // and callers check for it with ASSERT_NE.
            ADD_FAILURE() << "the authorization failed";
            return nullptr;
        }
        return result->account();
    }

    // Hides the free function of the same name inside fixture tests. A test that needs a suffix or
    // another lifetime setting has to call the free one by its qualified name.
    ZTOAuth2Configuration configuration() const { return ZTOAuth2ClientTestFile::configuration(); }

    // Service and browser are built before the client, and so are in place before it can open a
    // page or send a request. All of them exist before SetUp() runs.
    FakeService service {ZTOAuth2ClientTestFile::configuration()};
    ZTScriptedBrowser browser;
    std::shared_ptr<ZTOAuth2Client> client =
        ZTOAuth2Client::registerClientWithConfiguration(ZTOAuth2ClientTestFile::configuration());
};

QString keychainText(const std::shared_ptr<Account> &account)
{
    // Tokens are filed under the account's identifier and the client's name. The name here has no
    // suffix, so this fits the fixture's own client and not one registered with a suffix. A
    // missing item reads as empty text.
    return ZTKeychainAccess::sharedAccess()
        .read(account->identifier(), testClientName())
        .password.value_or(QString());
}

QString logText()
{
    QFile file(ZTDebugLog::logFilePath());
    // A log that cannot be opened reads as empty, so a test that looks for the absence of a text
    // should first find something in it.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(ZTOAuth2ClientRegistry, OneClientPerConfigurationName)
{
    const QString name = testClientName();
    // Looking up a name does not create a client; before registration the result is null.
    EXPECT_EQ(ZTOAuth2Client::client(name), nullptr);
    const auto client = ZTOAuth2Client::registerClientWithConfiguration(configuration());
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(ZTOAuth2Client::client(name), client);
    // The second configuration has the same name but asks for tokens that never expire. The
    // registered client comes back unchanged, as the next check shows: tokenNeverExpires() is
    // still false.
    EXPECT_EQ(ZTOAuth2Client::registerClientWithConfiguration(configuration(true)), client);
    EXPECT_FALSE(client->configuration().tokenNeverExpires());
    EXPECT_EQ(client->configuration().redirectURI(), redirectURI);
    EXPECT_TRUE(client->accounts().isEmpty());
}

TEST_F(ZTOAuth2ClientTest, AuthorizationRunsFromTheBrowserToTheTokenEndpoint)
{
    const auto account = authorizedAccount();
    ASSERT_NE(account, nullptr);

    // The page opened: the client, the one redirect URI and a random state.
    ASSERT_EQ(browser.openedURLs().size(), 1);
    const QUrl page = browser.openedURLs().first();
    EXPECT_EQ(page.host(), u"auth.example.com");
    EXPECT_EQ(page.path(), u"/oauth/authorize");
    const QUrlQuery pageQuery(page);
    EXPECT_EQ(pageQuery.queryItemValue(QStringLiteral("response_type")), u"code");
    EXPECT_EQ(pageQuery.queryItemValue(QStringLiteral("client_id")), clientID);
    // Decoded before comparing, since the "://" of the redirect URI may stand percent-encoded in
    // the query.
    EXPECT_EQ(
        pageQuery.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded), redirectURI);
    const QString state = pageQuery.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // A lower bound on the length, because the value is random and cannot be compared with a fixed
    // text.
    EXPECT_GE(state.size(), 40);

    ASSERT_EQ(browser.deliveredURLs().size(), 1);
    const QUrl redirect = browser.deliveredURLs().first();
    EXPECT_EQ(redirect.scheme(), u"vektest");
    EXPECT_EQ(
        QUrlQuery(redirect).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded), state);

    // The code traded once, with the same redirect URI and the client's credentials.
    ASSERT_EQ(service.tokenRequests().size(), 1);
    const ZTFakeRequest token = service.tokenRequests().first();
    EXPECT_EQ(token.header(QStringLiteral("Content-Type")),
        QStringLiteral("application/x-www-form-urlencoded"));
    EXPECT_EQ(token.header(QStringLiteral("Accept")), QStringLiteral("application/json"));
    EXPECT_EQ(token.formValue(QStringLiteral("grant_type")), QStringLiteral("authorization_code"));
    EXPECT_EQ(token.formValue(QStringLiteral("code")), QStringLiteral("code-1"));
    // The redirect URI is sent a second time with the code and has to equal the one in the page's
    // query, as OAuth 2 demands.
    EXPECT_EQ(token.formValue(QStringLiteral("redirect_uri")), redirectURI);
    EXPECT_EQ(token.formValue(QStringLiteral("client_id")), clientID);
    EXPECT_EQ(token.formValue(QStringLiteral("client_secret")), clientSecret);

    // The account is the client's; its tokens are in the keychain under its identifier.
    EXPECT_FALSE(account->identifier().isEmpty());
    EXPECT_EQ(client->accounts(), QList {account});
    EXPECT_EQ(client->account(account->identifier()), account);
    // Identifiers are matched with their case. The check relies on the identifier holding at least
    // one capital letter.
    EXPECT_EQ(client->account(account->identifier().toLower()), nullptr);
    EXPECT_TRUE(keychainText(account).contains(u"access-1"));
    EXPECT_TRUE(keychainText(account).contains(u"refresh-1"));
    // Written out as JSON so that the search also covers nested values. The defaults list the
    // account by its identifier, while the tokens must appear nowhere in them.
    const QString defaults = QString::fromUtf8(
        QJsonDocument::fromVariant(ZTUserDefaults::standard().dictionaryRepresentation()).toJson());
    EXPECT_TRUE(defaults.contains(account->identifier()));
    EXPECT_FALSE(defaults.contains(u"access-1"));
    EXPECT_FALSE(defaults.contains(u"refresh-1"));

    // Requests through the account's download center carry its token.
    const auto me = account->downloadCenter()->downloadJSONDictionary(meURL);
    ASSERT_TRUE(me.has_value());
    EXPECT_EQ(service.apiRequests().last().header(QStringLiteral("Authorization")),
        QStringLiteral("Bearer access-1"));
    // A fresh token is used as it is; a renewal before the first request would show here as 1.
    EXPECT_EQ(service.authorization.refreshCount(), 0);
}

TEST_F(ZTOAuth2ClientTest, EachAccountKeepsItsOwnTokensAcrossARestart)
{
    // Authorizing twice with one client adds a second account and does not replace the first. The
    // fake numbers its tokens, so they hold access-1 and access-2.
    const auto first = authorizedAccount();
    const auto second = authorizedAccount();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->identifier(), second->identifier());
    EXPECT_EQ(client->accounts(), (QList {first, second}));
    const auto pages = browser.openedURLs();
    ASSERT_EQ(pages.size(), 2);
    // Each authorization gets a state of its own; a shared one would leave replies without a clear
    // owner.
    EXPECT_NE(QUrlQuery(pages[0]).queryItemValue(QStringLiteral("state")),
        QUrlQuery(pages[1]).queryItemValue(QStringLiteral("state")));

    // A client made afresh (as after a restart) finds both accounts, their tokens in the
    // keychain.
    ZTUserDefaults::standard().synchronize();
    // Built directly and not through the registry, which would hand back the existing client with
    // its tokens still in memory.
    auto restarted = std::make_shared<ZTOAuth2Client>(configuration());
    const auto accounts = restarted->accounts();
    // Has to stop the test on failure, since both entries are read by index below. The order of
    // authorization must survive the restart as well.
    ASSERT_EQ(accounts.size(), 2);
    EXPECT_EQ(accounts[0]->identifier(), first->identifier());
    EXPECT_EQ(accounts[1]->identifier(), second->identifier());
    struct Case {
        std::shared_ptr<Account> account;
        const char *token;
    };
    for (const Case &c :
        {Case {accounts[0], "Bearer access-1"}, Case {accounts[1], "Bearer access-2"}}) {
        SCOPED_TRACE(c.token);
        auto center = c.account->downloadCenter();
        // The fake accepts only its newest token; this shows which one was sent.
        center->download(meURL);
        EXPECT_EQ(service.apiRequests().last().header(QStringLiteral("Authorization")),
            QString::fromLatin1(c.token));
    }
}

TEST_F(ZTOAuth2ClientTest, FailedAuthorizationsSayWhyAndAddNoAccount)
{
    struct Case {
        const char *name;
        // Sets up one failure; the loop restores the normal behaviour before each call.
        std::function<void()> arrange;
        Kind kind;
        // Looked for within the failure reason, so the reason may say more than this.
        const char *reason;
        // Shows how far the flow got: 0 when it ends before a code is traded, 1 when the token
        // endpoint was asked.
        int tokenRequests;
    };
    const Case cases[] = {
        {"user denied access", [&] { service.authorization.setReply(Reply::error); },
            Kind::authorizationDenied, "access_denied: The user denied access", 0},
        {"no browser", [&] { browser.setAvailable(false); }, Kind::browserUnavailable, "", 0},
        {"code refused",
            [&] {
                service.authorization.setTokenReply(ZTFakeResponse::json(
                    R"({"error":"invalid_grant","error_description":"Code expired"})", 400));
            },
            Kind::tokenRequestFailed, "invalid_grant: Code expired", 1},
        {"server error page",
            [&] {
                service.authorization.setTokenReply(
                    ZTFakeResponse::text("<html>Oops</html>", "text/html", 500));
            },
            Kind::tokenRequestFailed, "HTTP status 500", 1},
        {"reply without access token",
            [&] {
                service.authorization.setTokenReply(
                    ZTFakeResponse::json(R"({"token_type":"bearer","expires_in":3600})"));
            },
            Kind::tokenRequestFailed, "no bearer access token", 1},
        {"token of another type",
            [&] {
                service.authorization.setTokenReply(
                    ZTFakeResponse::json(R"({"access_token":"t","token_type":"mac"})"));
            },
            Kind::tokenRequestFailed, "no bearer access token", 1},
        {"keychain refuses the tokens",
            [&] {
                ZTKeychainAccess::sharedAccess().setBackend(std::make_shared<FailingKeychain>());
            },
            Kind::keychainFailure, "refused", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row leaves its change behind in objects shared by the whole loop. These four calls
        // undo them, so that a row fails for its own reason and not for that of the row before.
        service.authorization.setReply(Reply::code);
        service.authorization.setTokenReply(std::nullopt);
        browser.setAvailable(true);
        ZTKeychainAccess::sharedAccess().setBackend(nullptr);
        // The service keeps its requests across rows, so each row counts the difference.
        const qsizetype tokenRequestsBefore = service.tokenRequests().size();
        c.arrange();
        const auto result = ZTScriptedBrowser::authorize(*client);
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->succeeded());
        EXPECT_EQ(result->account(), nullptr);
        ASSERT_TRUE(result->error().has_value());
        EXPECT_EQ(result->error()->kind(), c.kind);
        EXPECT_EQ(result->error()->domain, QStringLiteral("ZTOAuth2ClientErrorDomain"));
        EXPECT_FALSE(result->error()->localizedDescription().isEmpty());
        EXPECT_TRUE(result->error()->localizedFailureReason().value_or(QString()).contains(
            QString::fromUtf8(c.reason)))
            << result->error()->description().toStdString();
        EXPECT_EQ(service.tokenRequests().size() - tokenRequestsBefore, c.tokenRequests);
        // Holds for the keychain row too: there the server did issue tokens, but an account whose
        // tokens cannot be stored is not added.
        EXPECT_TRUE(client->accounts().isEmpty());
    }
    // After seven failures not even an empty account list has been written.
    EXPECT_FALSE(ZTUserDefaults::standard().contains(ZTOAuth2Client::accountsDefaultsKey));
}

// Replies find their authorization by state; a reply that matches none is refused and ends
// none, and each handler runs once.
TEST_F(ZTOAuth2ClientTest, RepliesFindTheirAuthorizationByState)
{
    QList<QUrl> pages;
    // Records the pages without answering them, so all three authorizations stay pending until the
    // test delivers replies by hand. Returning true reports the page as opened.
    ZTOAuth2Client::setBrowserOpener([&](const QUrl &url) {
        pages.append(url);
        return true;
    });
    QList<std::optional<Kind>> outcomes(3);
    QList<int> calls(3, 0);
    for (int i = 0; i < 3; ++i) {
        // The index is captured by value because the handler runs after the loop has moved on; the
        // lists are captured by reference and outlive the handlers.
        client->startAccountAuthorization([&, i](const ZTOAuth2Client::AuthorizationResult &r) {
            ++calls[i];
            outcomes[i] = errorKind(r.error());
        });
    }
    ASSERT_EQ(pages.size(), 3);
    const auto stateOf = [&](int i) {
        return QUrlQuery(pages[i]).queryItemValue(QStringLiteral("state"));
    };
    const auto deliver = [](const QString &query) {
        return ZTOAuth2Client::handleRedirectURL(QUrl(redirectURI + u'?' + query));
    };

    // The second authorization's denial ends only the second.
    EXPECT_TRUE(deliver(QStringLiteral("error=access_denied&state=") + stateOf(1)));
    // The handler may run later from the event loop, so the test processes events until its count
    // changes.
    ZTProcessEventsUntil([&] { return calls[1] > 0; });
    EXPECT_EQ(calls, (QList {0, 1, 0}));
    EXPECT_EQ(outcomes[1], Kind::authorizationDenied);

    // A forged reply ends nothing.
    EXPECT_TRUE(deliver(QStringLiteral("code=stolen&state=forged")));
    // The condition cannot become true, so this runs to its limit and gives a handler called by
    // mistake the time to show up.
    ZTProcessEventsUntil([] { return false; }, 100);
    EXPECT_EQ(calls, (QList {0, 1, 0}));

    // The others end with their own replies.
    EXPECT_TRUE(deliver(QStringLiteral("error=access_denied&state=") + stateOf(0)));
    EXPECT_TRUE(deliver(QStringLiteral("error=access_denied&state=") + stateOf(2)));
    ZTProcessEventsUntil([&] { return calls[0] > 0 && calls[2] > 0; });
    // Counts and not flags, so a handler that ran twice would show as 2.
    EXPECT_EQ(calls, (QList {1, 1, 1}));

    // A genuine reply that comes too late finds nothing to finish.
    EXPECT_TRUE(deliver(QStringLiteral("code=code-9&state=") + stateOf(0)));
    ZTProcessEventsUntil([] { return false; }, 100);
    EXPECT_EQ(calls, (QList {1, 1, 1}));
    // Three authorizations ended in denials, and the late reply, although it carried a code, was
    // not traded either.
    EXPECT_TRUE(service.tokenRequests().isEmpty());
    EXPECT_TRUE(client->accounts().isEmpty());

    // URLs of other schemes or places are no authorization replies.
    EXPECT_FALSE(
        ZTOAuth2Client::handleRedirectURL(QUrl(QStringLiteral("vekother://oauth?code=1"))));
    EXPECT_FALSE(
        ZTOAuth2Client::handleRedirectURL(QUrl(QStringLiteral("vektest://elsewhere?code=1"))));
    // The return value says whether the URL is a redirect of a registered client, not whether it
    // finished something: the unmatched replies above gave true, while a foreign scheme, another
    // host and an empty URL give false.
    EXPECT_FALSE(ZTOAuth2Client::handleRedirectURL(QUrl()));
}

// Any web page can send the browser to the program's scheme: while an authorization waits,
// such replies are refused and logged, and the authorization completes with its own reply.
TEST_F(ZTOAuth2ClientTest, ForeignRepliesLeaveThePendingAuthorizationAlone)
{
    // Covers a wrong state with a code and with an error, a missing state with either, and a state
    // without a value. An error reply needs the right state just as a code does, or any page could
    // end the authorization.
    const QString foreign[] = {
        QStringLiteral("code=stolen&state=forged"),
        QStringLiteral("code=stolen"),
        QStringLiteral("error=access_denied&state=forged"),
        QStringLiteral("error=access_denied"),
        QStringLiteral("state="),
    };
    // Logging is on just while the replies come in, because the last check counts their lines.
    ZTDebugLog::setEnabled(true);
    int calls = 0;
    std::optional<ZTOAuth2Client::AuthorizationResult> result;
    client->startAccountAuthorization([&](const ZTOAuth2Client::AuthorizationResult &r) {
        ++calls;
        result = r;
    });
    // The browser's own reply can only arrive once the event loop runs.
    for (const QString &query : foreign) {
        SCOPED_TRACE(query.toStdString());
        EXPECT_TRUE(ZTOAuth2Client::handleRedirectURL(QUrl(redirectURI + u'?' + query)));
    }
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return calls > 0; }));
    ZTDebugLog::setEnabled(false);
    // One call in all: none of the foreign replies reached the handler, before or after the
    // genuine one.
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(result->succeeded()) << result->error()->description().toStdString();
    EXPECT_EQ(client->accounts(), QList {result->account()});
    // Only the browser's own code was traded.
    ASSERT_EQ(service.tokenRequests().size(), 1);
    EXPECT_EQ(service.tokenRequests().first().formValue(QStringLiteral("code")),
        QStringLiteral("code-1"));
    // Each foreign reply leaves one line, so five queries give a count of five, and the browser's
    // own reply adds none.
    EXPECT_EQ(logText().count(QStringLiteral("Refused an authorization reply for vektest")),
        qsizetype(std::size(foreign)));
}

// However many threads find the token expired (by its lifetime, or refused by the service),
// it is renewed once; every thread has a download center of its own.
TEST_F(ZTOAuth2ClientTest, ExpiredTokenIsRenewedOnceForManyThreads)
{
    struct Case {
        const char *name;
        std::function<void()> expire;
    };
    const Case cases[] = {
        {"lifetime over", [] { ZTClock::advance(3600); }},
        {"refused by the service",
            [&] { service.setRefusedToken(service.authorization.currentAccessToken()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto account = authorizedAccount();
        ASSERT_NE(account, nullptr);
        const QString before = service.authorization.currentAccessToken();
        const int refreshesBefore = service.authorization.refreshCount();
        // Keeps the renewal under way long enough for the other threads to find the old token
        // expired too. With an instant reply, later threads might simply meet the new token and
        // prove nothing.
        service.authorization.setTokenDelay(std::chrono::milliseconds(150));
        // Comes after the old token and the refresh count were noted, so both describe the state
        // before expiry.
        c.expire();

        constexpr int threadCount = 8;
        std::vector<std::thread> threads;
        std::mutex mutex;
        QList<int> statuses;
        QSet<ZTDownloadCenter *> centers;
        for (int i = 0; i < threadCount; ++i) {
            // The thread captures the loop's locals by reference, which holds because all threads
            // are joined before the row ends.
            threads.emplace_back([&] {
                const auto center = account->downloadCenter();
                // Asking again on the same thread gives the same center, not a new one.
                EXPECT_EQ(account->downloadCenter(), center);
                const bool loaded = center->downloadJSONDictionary(meURL).has_value();
                std::lock_guard guard(mutex);
                // A failed load is recorded as -1, so it cannot pass for a 200 in the comparison
                // below.
                statuses.append(loaded ? center->lastHTTPStatusCode() : -1);
                centers.insert(center.get());
            });
        }
        for (auto &thread : threads)
            thread.join();
        // Set back so that the next row's authorization does not wait.
        service.authorization.setTokenDelay(std::chrono::milliseconds(0));

        // Eight threads, one renewal: the ones that arrive during it have to wait for its result.
        // A second renewal would raise the difference to 2.
        EXPECT_EQ(service.authorization.refreshCount() - refreshesBefore, 1);
        EXPECT_EQ(statuses, QList<int>(threadCount, 200));
        EXPECT_EQ(centers.size(), threadCount);
        // The test's own thread has a center too, different from the eight collected above.
        EXPECT_FALSE(centers.contains(account->downloadCenter().get()));
        const QString after = service.authorization.currentAccessToken();
        EXPECT_NE(after, before);
        const auto refresh = service.tokenRequests().last();
        EXPECT_EQ(refresh.formValue(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));
        EXPECT_EQ(refresh.formValue(QStringLiteral("client_id")), clientID);
        EXPECT_EQ(refresh.formValue(QStringLiteral("client_secret")), clientSecret);
        // The new access token and the new refresh token are both stored. Keeping the old refresh
        // token could leave the next launch unable to renew.
        EXPECT_TRUE(keychainText(account).contains(after));
        EXPECT_TRUE(keychainText(account).contains(service.authorization.currentRefreshToken()));
        EXPECT_FALSE(account->lastError().has_value());
    }
}

// Some services want the client's id and secret as HTTP Basic credentials, others as form
// fields; the code exchange and the renewal both prove the client the way the service wants,
// and only that way. A client that proves itself the other way is refused.
TEST(ZTOAuth2ClientAuthentication, TheTokenEndpointGetsTheClientTheWayTheServiceWants)
{
    using Method = ZTOAuth2Configuration::ClientAuthentication;
    // A secret that form escaping must carry whole, its ":" included.
    const QString secret = QStringLiteral("s:e/cr+et \u00fc%");
    // Builds the configuration for one side. The fake service and the client each get theirs from
    // here, with the same name but possibly different methods.
    const auto methodConfiguration = [&](Method method, const QString &suffix) {
        ZTOAuth2Configuration configuration(
            QUrl(QStringLiteral("https://auth-methods.example.com/oauth/authorize")),
            QStringLiteral("client:7"), testClientName() + suffix, QStringLiteral("vektest"),
            secret, QUrl(QStringLiteral("https://auth-methods.example.com/oauth/token")));
        configuration.setClientAuthentication(method);
        return configuration;
    };
    const struct {
        const char *what;
        Method sent;
        // The service is set up with this method and the client with the one in sent, so a row
        // where they differ is a client that proves itself the wrong way.
        Method wanted;
        bool authorized;
    } cases[] = {
        {"form fields", Method::formFields, Method::formFields, true},
        {"Basic", Method::httpBasic, Method::httpBasic, true},
        {"form fields where Basic is wanted", Method::formFields, Method::httpBasic, false},
        {"Basic where form fields are wanted", Method::httpBasic, Method::formFields, false},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier row moved the clock forward, so each row starts again from the same time.
        ZTClock::setFixedTime(QDateTime(QDate(2024, 3, 1), QTime(9, 0)));
        // Gives the names the endings "1" to "4". With one name for all rows, the registry would
        // return the first row's client and its method would be tested four times.
        const QString suffix = QString::number(++index);
        FakeService service(methodConfiguration(c.wanted, suffix));
        ZTScriptedBrowser browser;
        const auto client =
            ZTOAuth2Client::registerClientWithConfiguration(methodConfiguration(c.sent, suffix));
        const auto result = ZTScriptedBrowser::authorize(*client);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->succeeded(), c.authorized);
        // One request even when it is refused: the client must not try again with the other
        // method.
        ASSERT_EQ(service.tokenRequests().size(), 1);
        if (!c.authorized) {
            EXPECT_EQ(errorKind(result->error()), Kind::tokenRequestFailed);
            // A refused row has no account, so there is nothing to renew.
            continue;
        }

        // Past the token's lifetime the renewal proves the client the same way.
        ZTClock::advance(7200);
        EXPECT_TRUE(result->account()->downloadCenter()->downloadJSONDictionary(meURL));
        EXPECT_EQ(service.authorization.refreshCount(), 1);
        const auto requests = service.tokenRequests();
        // The code exchange comes first and the renewal second; the loop holds both to the same
        // rules.
        ASSERT_EQ(requests.size(), 2);
        for (const ZTFakeRequest &request : requests) {
            const bool basic = c.sent == Method::httpBasic;
            // Id and secret are percent-encoded before they are joined. Otherwise the ":" in
            // "client:7" would be taken for the separator between the two. In the secret, ":"
            // becomes %3A, "/" %2F, "+" %2B, the space %20, the two UTF-8 bytes of "ü" %C3%BC, and
            // "%" %25.
            EXPECT_EQ(request.basicCredentials(),
                basic ? std::optional(std::pair(
                    QStringLiteral("client%3A7"), QStringLiteral("s%3Ae%2Fcr%2Bet%20%C3%BC%25")))
                      : std::nullopt);
            // An empty optional means that the field is absent, so with Basic the secret must not
            // be sent in the form as well.
            EXPECT_EQ(request.formValue(QStringLiteral("client_secret")),
                basic ? std::nullopt : std::optional(secret));
            EXPECT_EQ(request.formValue(QStringLiteral("client_id")),
                basic ? std::nullopt : std::optional(QStringLiteral("client:7")));
        }
    }
    // This test does not use the fixture, so it has to release the fixed time itself.
    ZTClock::reset();
}

TEST_F(ZTOAuth2ClientTest, OnlyTokensWithALifetimeAreRenewedByTheClock)
{
    struct Case {
        bool tokenNeverExpires;
        std::optional<int> expiresIn;
        int refreshes;
    };
    // After 7200 seconds a lifetime of 3600 is over, which gives one renewal. The same lifetime is
    // ignored if the configuration says that tokens never expire, and a reply that names no
    // lifetime gives the clock nothing to go by.
    const Case cases[] = {
        {false, 3600, 1},
        {true, 3600, 0},
        {false, std::nullopt, 0},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << index);
        // Clients of one scheme share the redirects, as a service's sandbox and production do.
        const auto caseClient = ZTOAuth2Client::registerClientWithConfiguration(
            ZTOAuth2ClientTestFile::configuration(c.tokenNeverExpires, QString::number(++index)));
        // Set before the authorization, because the lifetime arrives with the token reply.
        service.authorization.setExpiresIn(c.expiresIn);
        const auto result = ZTScriptedBrowser::authorize(*caseClient);
        ASSERT_TRUE(result && result->succeeded());
        // One authorization server serves all rows, so each row looks at the increase.
        const int refreshesBefore = service.authorization.refreshCount();
        ZTClock::advance(7200);
        result->account()->downloadCenter()->download(meURL);
        EXPECT_EQ(service.authorization.refreshCount() - refreshesBefore, c.refreshes);
        // Holds with and without a renewal: the request carries whatever token the server now
        // regards as current.
        EXPECT_EQ(service.apiRequests().last().header(QStringLiteral("Authorization")),
            QStringLiteral("Bearer ") + service.authorization.currentAccessToken());
    }
}

// A renewal that fails leaves the request unsent (or its refusal as it came), tells the
// owner and the account why, and the next request tries again.
TEST_F(ZTOAuth2ClientTest, FailedRenewalIsReportedAndTriedAgainLater)
{
    struct Case {
        const char *name;
        std::function<void()> expire;
        // What the download gives: nothing sent, or the service's refusal.
        bool sent;
    };
    const Case cases[] = {
        {"lifetime over", [] { ZTClock::advance(3600); }, false},
        {"refused by the service",
            [&] { service.setRefusedToken(service.authorization.currentAccessToken()); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto account = authorizedAccount();
        ASSERT_NE(account, nullptr);
        auto owner = std::make_shared<ZTRecordingDownloadCenterOwner>();
        const auto center = account->downloadCenter(owner);
        const qsizetype apiRequestsBefore = service.apiRequests().size();
        // Switched on after the authorization, which has to succeed, and before the download,
        // which triggers the renewal.
        service.authorization.setRefreshFails(true);
        c.expire();

        const auto response = center->download(meURL);
        EXPECT_EQ(response.has_value(), c.sent);
        // When the lifetime is over, the renewal is tried first and its failure keeps the request
        // back, so there is no status and 0 is reported. A refused token is found out by sending,
        // so the service's 401 stands.
        EXPECT_EQ(center->lastHTTPStatusCode(), c.sent ? 401 : 0);
        EXPECT_EQ(service.apiRequests().size() - apiRequestsBefore, c.sent ? 1 : 0);
        if (!c.sent) {
            ASSERT_TRUE(center->lastError().has_value());
            EXPECT_EQ(center->lastError()->kind(), ZTDownloadCenterError::Kind::notAuthorized);
            // The owner is told once, with the same kind that the center keeps as its last error.
            EXPECT_EQ(owner->kinds, QList {ZTDownloadCenterError::Kind::notAuthorized});
        }
        ASSERT_TRUE(account->lastError().has_value());
        EXPECT_EQ(account->lastError()->kind(), Kind::refreshFailed);
        EXPECT_TRUE(account->lastError()->localizedFailureReason().value_or(QString()).contains(
            u"invalid_grant"));

        service.authorization.setRefreshFails(false);
        // The same center is used again. The failed renewal must not have discarded the refresh
        // token, since this request needs it to get through.
        const auto again = center->downloadJSONDictionary(meURL);
        EXPECT_TRUE(again.has_value());
        EXPECT_EQ(center->lastHTTPStatusCode(), 200);
        // A renewal that works clears the error of the earlier one.
        EXPECT_FALSE(account->lastError().has_value());
    }
}

// Renewed tokens the keychain would not take serve the run, and each request
// stores them again until it takes them: the next launch starts from the tokens
// the service holds, not from ones it may have dropped.
TEST_F(ZTOAuth2ClientTest, RenewedTokensTheKeychainRefusedAreStoredOnceItTakesThem)
{
    const auto account = authorizedAccount();
    ASSERT_NE(account, nullptr);
    const auto keychain = std::make_shared<RefusingKeychain>();
    // Swapped in after the authorization and empty, so the account now works from the tokens in
    // memory, and whatever appears in this keychain later was stored by a renewal.
    ZTKeychainAccess::sharedAccess().setBackend(keychain);
    keychain->refusing = true;
    ZTClock::advance(3600);
    const auto center = account->downloadCenter();
    ASSERT_TRUE(center->downloadJSONDictionary(meURL).has_value());
    // The second request shows that the failed store harms neither the request nor the tokens in
    // memory.
    ASSERT_TRUE(center->downloadJSONDictionary(meURL).has_value());
    EXPECT_EQ(keychainText(account), QString());
    const QString renewed = service.authorization.currentAccessToken();
    // Noted after the renewal, so any further one would show in the last check.
    const int refreshes = service.authorization.refreshCount();

    keychain->refusing = false;
    // The token is still valid here, so this request needs no renewal; storing the waiting tokens
    // happens along with it.
    ASSERT_TRUE(center->downloadJSONDictionary(meURL).has_value());
    EXPECT_TRUE(keychainText(account).contains(renewed));
    EXPECT_TRUE(keychainText(account).contains(service.authorization.currentRefreshToken()));

    // Starts with nothing in memory, so its account can get the tokens from the keychain alone.
    const auto restarted = std::make_shared<ZTOAuth2Client>(configuration());
    const auto reloaded = restarted->account(account->identifier());
    ASSERT_NE(reloaded, nullptr);
    ASSERT_TRUE(reloaded->downloadCenter()->downloadJSONDictionary(meURL).has_value());
    EXPECT_EQ(service.apiRequests().last().header(QStringLiteral("Authorization")),
        QStringLiteral("Bearer ") + renewed);
    // Neither the request that stored the tokens nor the new client had to renew. Had the old
    // tokens been loaded, the count would have grown.
    EXPECT_EQ(service.authorization.refreshCount(), refreshes);
}

// An account listed in the defaults whose tokens the keychain lost (or holds damaged) sends
// nothing and says so.
TEST_F(ZTOAuth2ClientTest, AccountWithoutUsableTokensSendsNothing)
{
    struct Case {
        const char *name;
        // Empty means that the item is removed; otherwise this text replaces it.
        std::optional<QString> keychainText;
    };
    const Case cases[] = {
        {"no item", std::nullopt},
        {"damaged item", QStringLiteral("{\"access_tok")},
        {"item without access token", QStringLiteral("{\"refresh_token\":\"r\"}")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto account = authorizedAccount();
        ASSERT_NE(account, nullptr);
        if (c.keychainText) {
            ASSERT_TRUE(ZTStored(ZTKeychainAccess::sharedAccess().store(
                *c.keychainText, account->identifier(), testClientName())));
        } else {
            ZTKeychainAccess::sharedAccess().removePassword(
                account->identifier(), testClientName());
        }
        // Made after the keychain was changed. The account from before still has good tokens in
        // memory and would send its request without trouble.
        const auto restarted = std::make_shared<ZTOAuth2Client>(configuration());
        const auto reloaded = restarted->account(account->identifier());
        ASSERT_NE(reloaded, nullptr);
        // Counts requests to any path, the token endpoint included. So the last row also shows
        // that a refresh token without an access token does not start a renewal.
        const qsizetype requestsBefore = service.server.requestCount();
        const auto center = reloaded->downloadCenter();
        EXPECT_FALSE(center->download(meURL).has_value());
        EXPECT_EQ(service.server.requestCount(), requestsBefore);
        EXPECT_EQ(errorKind(reloaded->lastError()), Kind::notAuthorized);
    }
}

TEST_F(ZTOAuth2ClientTest, NoTokenCodeStateOrSecretReachesTheLog)
{
    ZTDebugLog::setEnabled(true);
    const auto account = authorizedAccount();
    ASSERT_NE(account, nullptr);
    account->downloadCenter()->download(meURL);
    // Leads to a renewal, which brings access-2 and refresh-2 into play. After the next advance
    // the renewal fails, so the error path is logged as well.
    ZTClock::advance(3600);
    account->downloadCenter()->download(meURL);
    service.authorization.setRefreshFails(true);
    ZTClock::advance(3600);
    account->downloadCenter()->download(meURL);
    service.authorization.setReply(Reply::wrongState);
    // An empty handler is accepted here. The reply comes back with a wrong state, so this
    // authorization covers the logging of a refused reply.
    client->startAccountAuthorization({});
    // The first delivered URL came from the authorization at the start of the test, so the count
    // to wait for is 2.
    ZTProcessEventsUntil([&] { return browser.deliveredURLs().size() == 2; });
    ZTDebugLog::setEnabled(false);

    const QString log = logText();
    // Shows that the log was written and read. Without this, an empty log would pass all the
    // checks below.
    ASSERT_TRUE(log.contains(account->identifier()));
    const QString state =
        QUrlQuery(browser.openedURLs().first()).queryItemValue(QStringLiteral("state"));
    // The list reaches from the first authorization through the renewal to the second code, so
    // each stage above has a value that would show up if it were logged.
    for (const QString &secret : {QStringLiteral("access-1"), QStringLiteral("access-2"),
             QStringLiteral("refresh-1"), QStringLiteral("refresh-2"), QStringLiteral("code-1"),
             QStringLiteral("code-2"), clientSecret, state}) {
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
    }
}

} // namespace ZTOAuth2ClientTestFile
} // namespace
