/*
 * Checks how an account renews a sign-in made of two chained session values, a ticket and a token,
 * once the service refuses them. A small integration asks for its items with the token, and a
 * missing value is made on demand from the one before it: password, ticket, token. A fake service
 * answers the requests and can end a value, refuse tokens or fail. The tests load once to fill the
 * session, change something, load again, and compare the requests sent and the values left.
 */
#include "ZTServiceTestCase.h"

#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

#include "ztcore/ZTDownloadCenter.h"

#include <QJsonDocument>

#include <mutex>
#include <utility>

namespace {
namespace ZTIntegrationSessionValuesTestFile {

namespace {

// The account's fixed address and the fixture's route share this host, which brings the account's
// requests to the fake server.
const QString kHost = QStringLiteral("signin.example.com");
const QString kUser = QStringLiteral("ann");
const QString kPassword = QStringLiteral("s3cret & more");
const QString kTicketKey = QStringLiteral("ticket");
const QString kTokenKey = QStringLiteral("token");
// Compared whole with the thrown reason, so new wording for the authentication error breaks the
// cases that expect it.
const QString kAuthentication =
    QStringLiteral("Vek cannot authenticate with this account. Check its password or token with "
                   "Edit Account in the account's menu.");

// A service signed in in two steps: the password gives a ticket, the ticket is
// traded for the token every data request carries. Both are session values.
class ZTSignInTestIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTSignInTestIntegration, "com.quorvane.vek.test.signin", "SignInTest")

public:
    ZTSignInTestIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    bool hasHardcodedAddress() const override { return true; }
    QString hardcodedAddress() const override { return kHost; }
    ZTAuthenticationType authenticationType() const override
    {
        return ZTAuthenticationType::usernamePassword;
    }

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override
    {
        // Both keys are named because the token comes from the ticket: when a kept token is
        // refused, the ticket goes with it and the second run starts from the password. The token
        // is fetched inside the lambda so that this second run sends the new one.
        withSessionValues({kTokenKey, kTicketKey}, [this] {
            const QString token =
                sessionValue(kTokenKey, [this] { return tradeTicket(); }).toString();
            // The error handed in covers other failures: the cases below expect ZTNoConnection for
            // a 500, while a 401 still comes out as the authentication error.
            ZTServiceReply::jsonDictionary(
                *downloadCenter(), requestURL(QStringLiteral("/items")),
                [&](ZTURLRequest &request) {
                    request.addSecret(token);
                    request.setHeader(QStringLiteral("X-Token"), token);
                },
                ZTIntegrationNoConnectionError());
        });
        return {};
    }

private:
    QVariant signIn()
    {
        const auto credential = usernamePasswordAuthentication();
        const QVariantMap reply = ZTServiceReply::jsonDictionary(
            *downloadCenter(), requestURL(QStringLiteral("/sign-in")),
            [&](ZTURLRequest &request) {
                request.setHTTPMethod(QStringLiteral("POST"));
                request.addSecret(credential->password());
                request.setJSONBody(QVariantMap {{QStringLiteral("user"), credential->username()},
                    {QStringLiteral("password"), credential->password()}});
            },
            ZTIntegrationAuthenticationError(), QStringLiteral("[ticket]"));
        return reply.value(QStringLiteral("ticket"));
    }

    // Gets its ticket through sessionValue, so a kept ticket costs only the trade and a missing
    // one a sign-in first.
    QVariant tradeTicket()
    {
        const QString ticket = sessionValue(kTicketKey, [this] { return signIn(); }).toString();
        const QVariantMap reply = ZTServiceReply::jsonDictionary(
            *downloadCenter(), requestURL(QStringLiteral("/token")),
            [&](ZTURLRequest &request) {
                request.setHTTPMethod(QStringLiteral("POST"));
                request.addSecret(ticket);
                request.setJSONBody(QVariantMap {{QStringLiteral("ticket"), ticket}});
            },
            ZTIntegrationAuthenticationError(), QStringLiteral("[token]"));
        return reply.value(QStringLiteral("token"));
    }
};

} // namespace

ZT_REGISTER_INTEGRATION(ZTSignInTestIntegration);

namespace {

// Gives the current ticket for the password, the current token for the current
// ticket, and the items for the current token; anything older is refused (401).
class FakeSignInService {
public:
    // The handlers capture this, so the fake must stay where it is while the server can still call
    // them. They lock before touching a field, which keeps a check and the reply built after it on
    // the same state.
    explicit FakeSignInService(ZTFakeServer &server)
    {
        // The password gives the ticket, the ticket the token.
        server.on(QStringLiteral("POST"), QStringLiteral("/sign-in"),
            [this](const ZTFakeRequest &request) {
                const QVariantMap body = request.json().toMap();
                std::lock_guard guard(m_mutex);
                return issued(body.value(QStringLiteral("user")) == kUser
                        && body.value(QStringLiteral("password")) == kPassword,
                    QStringLiteral("ticket"), ticket);
            });
        server.on(
            QStringLiteral("POST"), QStringLiteral("/token"), [this](const ZTFakeRequest &request) {
                const QVariant given = request.json().toMap().value(QStringLiteral("ticket"));
                std::lock_guard guard(m_mutex);
                return issued(given == ticket, QStringLiteral("token"), token);
            });
        server.on(
            QStringLiteral("GET"), QStringLiteral("/items"), [this](const ZTFakeRequest &request) {
                std::lock_guard guard(m_mutex);
                // Runs before the token is checked and with the mutex held: a hook may change what
                // the account keeps, but must not wait for another request to this fake.
                // Exchanging it for null first makes it run once, even when a load asks for the
                // items twice.
                if (const auto hook = std::exchange(whileAnswering, nullptr))
                    hook();
                // The flag refuses even a token just issued, while sign-in and trade go on
                // working.
                if (refusesEveryToken || request.header(QStringLiteral("X-Token")) != token)
                    return refused();
                return items;
            });
    }

    static ZTFakeResponse refused()
    {
        return ZTFakeResponse::json(R"({"error": "Not signed in"})", 401);
    }

    static ZTFakeResponse issued(bool accepted, const QString &key, const QString &value)
    {
        if (!accepted)
            return refused();
        return ZTFakeResponse::json(
            QJsonDocument::fromVariant(QVariantMap {{key, value}}).toJson());
    }

    QString ticket = QStringLiteral("ticket-1");
    QString token = QStringLiteral("token-1");
    bool refusesEveryToken = false;
    ZTFakeResponse items = ZTFakeResponse::json(R"({"items": []})");
    // Runs once, while the next request for the items is answered.
    std::function<void()> whileAnswering;

    // Brings back the values the first load of a case relies on. The hook is not touched, as it
    // clears itself when it runs.
    void reset()
    {
        ticket = QStringLiteral("ticket-1");
        token = QStringLiteral("token-1");
        refusesEveryToken = false;
        items = ZTFakeResponse::json(R"({"items": []})");
    }

private:
    std::mutex m_mutex;
};

class ZTIntegrationSessionValuesTest : public ZTServiceTestCase {
protected:
    ZTIntegrationSessionValuesTest() { server.route(kHost); }

    // Counts from the start of the test, not from the last load, so callers subtract an earlier
    // count.
    qsizetype count(const QString &method, const QString &path) const
    {
        return server.requests(method, path).size();
    }

    // Declared before the account and so destroyed after it.
    FakeSignInService fake {server};
    std::shared_ptr<ZTSignInTestIntegration> account =
        newAccount<ZTSignInTestIntegration>(QString(), kUser, kPassword);
};

} // namespace

// The rule checked is one renewal at most: a refused value kept from before the call is worth a
// new sign-in, one obtained during the call is not.
TEST_F(ZTIntegrationSessionValuesTest, ARefusedKeptSignInIsRenewedOnceAndAFreshOneIsNot)
{
    struct Case {
        const char *what;
        // What the account keeps before the load: the first sign-in's ticket, token, or both.
        bool keepsTicket;
        bool keepsToken;
        // Applied after the kept values are trimmed, so it affects only the second load.
        std::function<void()> change;
        QString outcome;
        // This and the next two count the requests of the second load alone.
        qsizetype signIns;
        qsizetype trades;
        qsizetype itemRequests;
        // What is kept after the load.
        std::optional<QString> ticketAfter;
        std::optional<QString> tokenAfter;
    };
    // In the third case ticket-1 is traded and refused, the sign-in gives ticket-2 and its trade
    // token-2: one sign-in, two trades, one item request. With every token refused, a kept token
    // costs two item requests, the old one and the renewed one, whereas with nothing kept the
    // first refusal is final.
    const Case cases[] = {
        {"a kept token the service ended takes its ticket along", true, true,
            [&] { fake.token = QStringLiteral("token-2"); }, ZTNoError, 1, 1, 2,
            QStringLiteral("ticket-1"), QStringLiteral("token-2")},
        {"a kept ticket and token both ended", true, true,
            [&] {
                fake.ticket = QStringLiteral("ticket-2");
                fake.token = QStringLiteral("token-2");
            },
            ZTNoError, 1, 1, 2, QStringLiteral("ticket-2"), QStringLiteral("token-2")},
        {"a kept ticket whose trade is refused", true, false,
            [&] {
                fake.ticket = QStringLiteral("ticket-2");
                fake.token = QStringLiteral("token-2");
            },
            ZTNoError, 1, 2, 1, QStringLiteral("ticket-2"), QStringLiteral("token-2")},
        {"a kept token refused, and the new one too", true, true,
            [&] { fake.refusesEveryToken = true; }, kAuthentication, 1, 1, 2, std::nullopt,
            std::nullopt},
        {"a sign-in of this very call refused", false, false,
            [&] { fake.refusesEveryToken = true; }, kAuthentication, 1, 1, 1, std::nullopt,
            std::nullopt},
        {"a wrong password", false, false,
            [&] { fillIn(*account, QString(), kUser, QStringLiteral("wrong")); }, kAuthentication,
            1, 0, 0, std::nullopt, std::nullopt},
        // Only a refusal says the sign-in is stale.
        {"a kept token and a server error", true, true,
            [&] { fake.items = ZTFakeResponse::json(R"({"error": "Busy"})", 500); }, ZTNoConnection,
            0, 0, 1, QStringLiteral("ticket-1"), QStringLiteral("token-1")},
    };
    for (const Case &c : cases) {
        // The service goes back to ticket-1 and token-1 and the right password is filled in before
        // the session is emptied, so the next load signs in from scratch and keeps exactly these
        // two.
        fake.reset();
        fillIn(*account, QString(), kUser, kPassword);
        account->clearSessionData();
        ASSERT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), ZTNoError);
        if (!c.keepsTicket)
            account->dropSessionValue(kTicketKey, QStringLiteral("ticket-1"));
        if (!c.keepsToken)
            account->dropSessionValue(kTokenKey, QStringLiteral("token-1"));
        c.change();
        const qsizetype signIns = count(QStringLiteral("POST"), QStringLiteral("/sign-in"));
        const qsizetype trades = count(QStringLiteral("POST"), QStringLiteral("/token"));
        const qsizetype itemRequests = count(QStringLiteral("GET"), QStringLiteral("/items"));

        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.outcome)
            << c.what;
        EXPECT_EQ(count(QStringLiteral("POST"), QStringLiteral("/sign-in")) - signIns, c.signIns)
            << c.what;
        EXPECT_EQ(count(QStringLiteral("POST"), QStringLiteral("/token")) - trades, c.trades)
            << c.what;
        EXPECT_EQ(
            count(QStringLiteral("GET"), QStringLiteral("/items")) - itemRequests, c.itemRequests)
            << c.what;
        // Called without a maker, sessionValue only reports what is kept, so these checks cause no
        // sign-in. An empty optional means nothing is kept.
        EXPECT_EQ(account->sessionValue(kTicketKey),
            c.ticketAfter ? QVariant(*c.ticketAfter) : std::optional<QVariant>())
            << c.what;
        EXPECT_EQ(account->sessionValue(kTokenKey),
            c.tokenAfter ? QVariant(*c.tokenAfter) : std::optional<QVariant>())
            << c.what;
    }
}

// The kept token changes between request and refusal. The second load sends token-1, the hook
// stores token-2, and the 401 then concerns a value no longer kept. Dropping by key alone would
// lose the good token-2 and cost a needless sign-in.
TEST_F(ZTIntegrationSessionValuesTest, ATokenAnotherCallSignedInForMeanwhileStaysAndIsUsed)
{
    account->loadRemoteProjects();
    // The service ends token-1 while another call of the account has just signed in anew.
    fake.token = QStringLiteral("token-2");
    fake.whileAnswering = [&] { account->setSessionValue(kTokenKey, QStringLiteral("token-2")); };
    const qsizetype signIns = count(QStringLiteral("POST"), QStringLiteral("/sign-in"));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), ZTNoError);
    EXPECT_EQ(count(QStringLiteral("POST"), QStringLiteral("/sign-in")), signIns);
    EXPECT_EQ(account->sessionValue(kTokenKey), QVariant(QStringLiteral("token-2")));
    const auto items = server.requests(QStringLiteral("GET"), QStringLiteral("/items"));
    // One request from the first load and two from the second: token-1 refused, then token-2
    // accepted.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.last().header(QStringLiteral("X-Token")), QStringLiteral("token-2"));
}

} // namespace ZTIntegrationSessionValuesTestFile
} // namespace
