/*
 * Checks that an Invoice Machine account lists one fixed project by itself and posts tracked time
 * as one form with quantity and hour price. The tests call the account, which sends its POST to a
 * fake service; the fake checks the form and gives back a reply that a test can replace. A test
 * then reads the last request for what was sent, or the thrown reason for how the reply was
 * judged. The same fake also backs the two registrations, which describe the service to the shared
 * fakes and posting checks.
 */
#include "../ZTHourPriceFormChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/address_based/InvoiceMachine/ZTInvoiceMachineIntegration.h"
#include "core/integrations/address_based/ZTHourPriceForm.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestPrinters.h"

#include <QRegularExpression>

namespace {
namespace ZTInvoiceMachineIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("invoicemachine.example.com");
// Holds "+", "&", "=", "/" and "%", which mean something in a form body or a URL. The fake
// compares the decoded value, so a token sent without escaping would not match.
const QString kToken = QStringLiteral("im+t0k&n=/%");
const QString kPath = QStringLiteral("/api/item.new");

// The status is a parameter because the same error document is judged differently under 200, 401
// and 403.
ZTFakeResponse invalidToken(int status = 200)
{
    return ZTFakeResponse::fixture(QStringLiteral("InvoiceMachine/invalid-token.xml"), status);
}

// The service as the account uses it: a form of exactly the five fields with the
// account's token, a kind of "hour" and two decimals for the numbers.
class FakeInvoiceMachine {
public:
    // The handler keeps a pointer to this object, so the fake must stay at its address for as long
    // as the server may call it.
    explicit FakeInvoiceMachine(ZTFakeServer &server)
    {
        server.on(QStringLiteral("POST"), kPath, [this](const ZTFakeRequest &request) {
            // Wants a point and exactly two decimals: "1.50" passes, "1,50" and "1.5" do not.
            static const QRegularExpression twoDecimals(QStringLiteral("^-?\\d+\\.\\d\\d$"));
            // An absent token also lands here, as an empty optional differs from kToken. The reply
            // has status 200, so the account cannot tell the refusal by its status.
            if (request.formValue(QStringLiteral("api_token")) != kToken)
                return invalidToken();
            const QStringList names {QStringLiteral("api_token"), QStringLiteral("description"),
                QStringLiteral("qty"), QStringLiteral("kind"), QStringLiteral("price")};
            // The pairs are counted in the raw body, so a sixth field or an unescaped "&" inside a
            // value is refused. The test for absent fields must come before the two matches, which
            // dereference the optionals. An empty description is accepted, since it only has to be
            // there.
            if (request.header(QStringLiteral("Content-Type"))
                    != QLatin1String("application/x-www-form-urlencoded")
                || QString::fromUtf8(request.body).split(QLatin1Char('&')).size() != names.size()
                || std::any_of(names.cbegin(), names.cend(),
                    [&](const QString &name) { return !request.formValue(name); })
                || request.formValue(QStringLiteral("kind")) != QLatin1String("hour")
                || !twoDecimals.match(*request.formValue(QStringLiteral("qty"))).hasMatch()
                || !twoDecimals.match(*request.formValue(QStringLiteral("price"))).hasMatch())
                return ZTFakeResponse::xml(
                    "<method name=\"item.new\"><error>Invalid item</error></method>");
            // Read anew for each request, so a test can change the reply between two posts.
            return created;
        });
    }

    // The answer to a well-formed item. Requests refused above do not get it, whatever a test puts
    // here.
    ZTFakeResponse created = ZTFakeResponse::fixture(QStringLiteral("InvoiceMachine/item.xml"));
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Invoice Machine"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kHost + QStringLiteral(", API token: ") + kToken,
    .install = [](ZTFakeServer &server) {
        // Static, because the handler outlives this call and still points to the fake.
        static std::optional<FakeInvoiceMachine> invoiceMachine;
        // A further install destroys the former fake and builds a new one in the same storage,
        // bound to the given server.
        invoiceMachine.emplace(server);
    }})

ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Invoice Machine"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTInvoiceMachineIntegration>();
            fixture.fillInAPIToken(*account, kHost, kToken);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Invoice Machine")},
    .method = QStringLiteral("POST"),
    .requestPath = kPath,
    .rule = QStringLiteral("Taken when the reply has a \"method/item\" node, whatever the status; "
                           "without it an error status is refused and a 2xx is uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("InvoiceMachine/item.xml")),
    .refusals = {{ZTFakeResponse::xml(
                      "<method name=\"item.new\"><error>Invalid item</error></method>", 422),
        QStringLiteral("Invalid item")}},
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::xml(R"(<method name="item.new"><item/></method>)"),
    .sentAmount = ZTPostingFakes::amountIn({QStringLiteral("qty")})})

namespace {

// Gives each test a fake, and an account that already has its address, token and an hour price of
// 80.
class ZTInvoiceMachineTest : public ZTServiceTestCase {
protected:
    // Runs after the members below are built, so the account exists and the fake is already
    // answering on the server.
    ZTInvoiceMachineTest()
    {
        server.route(kHost);
        fillInAPIToken(*account, kHost, kToken);
        account->setValueForKey(QStringLiteral("priceHour"), 80.0);
    }

    // A node as the account would list it: ID "0", and no value where other services have a task
    // ID. Seconds and text are what postTime turns into quantity and description.
    ZTIntegrationProjectPtr fixedProject(quint64 seconds, const std::optional<QString> &text)
    {
        return trackedNode(account, QStringLiteral("Invoice Machine"), QStringLiteral("0"),
            std::nullopt, seconds, text);
    }

    // The decoded field of the last request. "(absent)" keeps a missing field apart from an empty
    // one, which some cases expect.
    QString posted(const QString &field) const
    {
        return server.lastRequest().formValue(field).value_or(QStringLiteral("(absent)"));
    }

    // The server belongs to the base class and so is ready before this member is built.
    FakeInvoiceMachine invoiceMachine {server};
    std::shared_ptr<ZTInvoiceMachineIntegration> account =
        ZTIntegration::create<ZTInvoiceMachineIntegration>();
};

} // namespace

TEST_F(ZTInvoiceMachineTest, TheAccountIsOneFixedProjectWithoutARequest)
{
    // The second load shows that the project is neither added twice nor lost.
    for (int load = 0; load < 2; ++load) {
        const auto projects = account->loadRemoteProjects();
        EXPECT_EQ(tree(projects), QStringList {QStringLiteral("Invoice Machine [0]")});
        EXPECT_EQ(projects.first()->integration(), account);
    }
    // The project is made locally, so neither load may reach the server.
    EXPECT_EQ(server.requestCount(), 0);
}

// German writes 1,50 where the service wants 1.50, so a number formatted with the user's locale
// would be refused by the fake and fail here.
TEST_F(ZTInvoiceMachineTest, PostsAnHourItemInWireFormatWhateverTheUsersLocale)
{
    struct Case {
        quint64 seconds;
        double price;
        std::optional<QString> text;
        QString quantity;
        QString priceText;
        QString description;
    };
    // Hours are seconds / 3600 rounded to two decimals: 5400 gives 1.50, and 100 gives 0.0278,
    // sent as 0.03. The price is rounded too, 99.999 to 100.00. "%@" becomes the duration,
    // 01:30:00 for 5400 seconds, while a plain "%" stays. Empty and missing text both send an
    // empty description.
    const Case cases[] = {
        {5400, 80, QStringLiteral("Design & review = a+b %@"), QStringLiteral("1.50"),
            QStringLiteral("80.00"), QStringLiteral("Design & review = a+b 01:30:00")},
        {100, 80, QString(), QStringLiteral("0.03"), QStringLiteral("80.00"), QString()},
        {0, 0, std::nullopt, QStringLiteral("0.00"), QStringLiteral("0.00"), QString()},
        {3600, 99.999, QStringLiteral("100% done"), QStringLiteral("1.00"),
            QStringLiteral("100.00"), QStringLiteral("100% done")},
    };
    const ZTGermanLocaleScope german;
    for (const Case &c : cases) {
        // The price is a setting of the account, not of the node, so it has to be set before each
        // post.
        account->setValueForKey(QStringLiteral("priceHour"), c.price);
        EXPECT_EQ(
            ZTThrownFailureReason([&] { account->postTime(*fixedProject(c.seconds, c.text)); }),
            ZTNoError)
            << c.seconds;
        EXPECT_EQ(posted(QStringLiteral("qty")), c.quantity) << c.seconds;
        EXPECT_EQ(posted(QStringLiteral("price")), c.priceText) << c.seconds;
        EXPECT_EQ(posted(QStringLiteral("description")), c.description) << c.seconds;
        EXPECT_EQ(posted(QStringLiteral("kind")), QStringLiteral("hour")) << c.seconds;
    }
    // One request for each case: a post needs no other call before or after it.
    EXPECT_EQ(server.requestCount(), std::size(cases));
}

TEST_F(ZTInvoiceMachineTest, AnAcceptedPostIsDoneUnlessTheServiceSaysNo)
{
    // The item decides first, then the status. One error document shows this three times: under
    // 200 the outcome is unconfirmed, under 401 the account's own advice replaces the service's
    // text, and under 403 that text is shown.
    const QList<ZTReplyCase> cases = {
        {"the new item", ZTFakeResponse::fixture(QStringLiteral("InvoiceMachine/item.xml")),
            ZTNoError},
        // The service makes the item and still answers with an error status.
        {"the new item under an error status",
            ZTFakeResponse::fixture(QStringLiteral("InvoiceMachine/item.xml"), 500), ZTNoError},
        // A 2xx without the item may have made it: trying again could bill it twice.
        {"an empty success", ZTFakeResponse::text("", "application/xml"), ZTUnconfirmed(kHost)},
        {"the method without its item", ZTFakeResponse::xml("<method name=\"item.new\"/>"),
            ZTUnconfirmed(kHost)},
        {"another document under 200", ZTFakeResponse::xml("<result>ok</result>"),
            ZTUnconfirmed(kHost)},
        // Only the item is read: without it the service may have made one.
        {"an error under 200", invalidToken(), ZTUnconfirmed(kHost)},
        {"a wrong token", invalidToken(401),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"the service's text under an error status", invalidToken(403),
            QStringLiteral("Invalid API token")},
    };
    const auto node = fixedProject(5400, QStringLiteral("Review"));
    expectPostOutcomes(
        *account, *node, cases,
        [&](const ZTFakeResponse &reply) { invoiceMachine.created = reply; },
        QStringLiteral("POST"), kPath);
    // Posting leaves the node's time as it was, whether it succeeded or failed.
    EXPECT_EQ(node->time(), 5400u);

    // The cases above leave their last reply in place. With the good one back, only the token can
    // cause the next outcome.
    invoiceMachine.created = ZTFakeResponse::fixture(QStringLiteral("InvoiceMachine/item.xml"));
    fillInAPIToken(*account, kHost, QStringLiteral("old token"));
    // The fake refuses the old token under status 200, so this is unconfirmed and not an
    // authentication failure.
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*node); }), ZTUnconfirmed(kHost));

    // Without a connection the post fails and can be tried again; loading needs none.
    server.setRefusesConnections(true);
    EXPECT_TRUE(ZTThrownFailureReason([&] { account->postTime(*node); })
                    .endsWith(QLatin1String(" could not be reached. Check the address and your "
                                            "internet connection.")));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), ZTNoError);
    server.setRefusesConnections(false);
}

// Checks the account's identity and that its hour price is kept under its own key.
TEST_F(ZTInvoiceMachineTest, KeepsItsHourPriceInTheBlinksaleForm)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.invoicemachine"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("Invoice Machine"));
    // The scheme follows the stored flag, which the form does not offer.
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    EXPECT_EQ(account->URLScheme(), QStringLiteral("https"));
    account->setValueForKey(QStringLiteral("priceHour"), 62.5);
    const QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(stored.value(ZTIntegrationClassDefaultsKey),
        QStringLiteral("Vek.ZTInvoiceMachineIntegration"));
    // 62.5 has an exact binary form, so comparing doubles with == holds. It also differs from the
    // fixture's 80, which shows that the new value was stored.
    EXPECT_EQ(stored.value(ZTInvoiceMachinePriceHourKey), 62.5);
    // An account without a stored price starts at 0.
    EXPECT_EQ(
        ZTIntegration::create<ZTInvoiceMachineIntegration>()->setting(ZTHourPriceForm::priceHour),
        0.0);
    ZTExpectHourPriceForm(*account, stored, ZTInvoiceMachinePriceHourKey);
}

TEST_F(ZTInvoiceMachineTest, ARoadFromANewAccountToPostedTime)
{
    // 2 * 3600 + 30 * 60 is 9000 seconds, posted below as 2.50 hours.
    ASSERT_TRUE(postAlongTheRoad(account, {QStringLiteral("Invoice Machine")}, 2 * 3600 + 30 * 60,
        QStringLiteral("Workshop & notes"), kToken));
    const auto posts = server.requests(QStringLiteral("POST"), kPath);
    // Must stop the test on failure, since first() needs a non-empty list.
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(
        posts.first().formValue(QStringLiteral("description")), QStringLiteral("Workshop & notes"));
    EXPECT_EQ(posts.first().formValue(QStringLiteral("qty")), QStringLiteral("2.50"));
    // This is the price from the fixture's constructor, still in force at the end of the road.
    EXPECT_EQ(posts.first().formValue(QStringLiteral("price")), QStringLiteral("80.00"));
}

} // namespace ZTInvoiceMachineIntegrationTestFile
} // namespace
