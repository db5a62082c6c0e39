/*
 * Exercises the LessAccounting integration against a fake service that lives on the test server.
 * The fake holds two replaceable replies, one for the invoice list and one for an added line item;
 * a test swaps one of them, loads or posts through the account, and then checks the result, the
 * thrown reason or the recorded request. The key travels in the query and is checked before
 * anything else, so a wrong key gives the same refusal on both calls. The fake and a ready account
 * are also registered under the service's name for use outside these tests.
 */
#include "../ZTHourPriceFormChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/address_based/LessAccounting/ZTLessAccountingIntegration.h"
#include "core/integrations/address_based/ZTHourPriceForm.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestPrinters.h"

#include "ztcore/ZTLog.h"

#include <QRegularExpression>

namespace {
namespace ZTLessAccountingIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("acme.lessaccounting.com");
// The characters +, /, & and = each mean something in a query, so this key only arrives whole if
// the account escapes it.
const QString kKey = QStringLiteral("k3y+with/&=odd");
// An invoice of the fixture, and one whose id needs escaping in the path.
const QString kInvoice = QStringLiteral("1205");
// Unescaped, the question mark would start the query and the slash would split the segment. The
// path must carry 7%3Fa%2Fb instead.
const QString kOddInvoice = QStringLiteral("7?a/b");

// Inserts the ID as given and escapes nothing, so callers pass an ID with special characters in
// its escaped form.
QString lineItemsPath(const QString &escapedID)
{
    return QLatin1String("/proposals/") + escapedID + QLatin1String("/line_items.xml");
}

// Tests expect the reason "API Key is not valid" from this reply, both when loading and when
// posting.
ZTFakeResponse invalidKey()
{
    return ZTFakeResponse::fixture(QStringLiteral("LessAccounting/invalid-key.xml"), 403);
}

// The service as the account uses it: the key in every query, the invoice list,
// and line items whose values all come in the query of a bodiless POST, in order,
// with two decimals for the numbers.
class FakeLessAccounting {
public:
    // The handlers keep a pointer to this object and read its replies when a request arrives. A
    // test can therefore assign a new reply after construction, and the object must live as long
    // as requests can come in.
    explicit FakeLessAccounting(ZTFakeServer &server)
    {
        server.on(QStringLiteral("GET"), QStringLiteral("/invoices.xml"),
            [this](const ZTFakeRequest &request) {
                if (request.queryValue(QStringLiteral("api_key")) != kKey)
                    return invalidKey();
                return invoices;
            });
        // Only these three invoices accept line items: 1205 and 1203 from the list, and the odd ID
        // in its escaped form.
        for (const QString &path : {lineItemsPath(kInvoice), lineItemsPath(QStringLiteral("1203")),
                 lineItemsPath(QStringLiteral("7%3Fa%2Fb"))})
            server.on(QStringLiteral("POST"), path,
                [this](const ZTFakeRequest &request) { return added(request); });
    }

    ZTFakeResponse invoices =
        ZTFakeResponse::fixture(QStringLiteral("LessAccounting/invoices.xml"));
    ZTFakeResponse created =
        ZTFakeResponse::fixture(QStringLiteral("LessAccounting/line-item.xml"), 201);

private:
    // Checks the key, then the form of the request, and only then gives the reply set by the test.
    // A malformed request gets 422 even if the test has set a success.
    ZTFakeResponse added(const ZTFakeRequest &request) const
    {
        // Brackets as they are or escaped; every value escaped once.
        static const QRegularExpression shape(QStringLiteral(
            "^line_item(\\[|%5B)line(\\]|%5D)=[^&]*&line_item(\\[|%5B)quantity(\\]|%5D)=-?\\d+\\."
            "\\d\\d"
            "&line_item(\\[|%5B)unit_price(\\]|%5D)=-?\\d+\\.\\d\\d&api_key=[^&]*$"));
        if (request.queryValue(QStringLiteral("api_key")) != kKey)
            return invalidKey();
        // The pattern runs on the raw query, so an unescaped & in a text or a decimal comma such
        // as 1,50 fails it. The header must be present with the value 0; a POST that merely leaves
        // it out is refused too.
        if (!shape.match(request.query).hasMatch() || !request.body.isEmpty()
            || request.header(QStringLiteral("Content-Length")) != QLatin1String("0"))
            return ZTFakeResponse::xml("<errors><error>Line item is invalid</error></errors>", 422);
        return created;
    }
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("LessAccounting"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kHost + QStringLiteral(", API token: ") + kKey,
    .install = [](ZTFakeServer &server) {
        // Static because the handlers point into the fake after this function returns. A further
        // install destroys the previous fake and builds one for the new server.
        static std::optional<FakeLessAccounting> lessAccounting;
        lessAccounting.emplace(server);
    }})

ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("LessAccounting"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTLessAccountingIntegration>();
            fixture.fillInAPIToken(*account, kHost, kKey);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Invoice 1002 - Globex")},
    .method = QStringLiteral("POST"),
    .requestPath = lineItemsPath(kInvoice),
    .rule = QStringLiteral("Any 2xx with an XML document but a web page is taken, unread; an error "
                           "status is refused, another 2xx uncertain."),
    .confirmation = ZTFakeResponse::fixture(QStringLiteral("LessAccounting/line-item.xml"), 201),
    .refusals = {{ZTFakeResponse::xml("<errors><error>Proposal is locked</error></errors>", 422),
        QStringLiteral("Proposal is locked")}},
    .sentAmount = ZTPostingFakes::amountIn({QStringLiteral("line_item[quantity]")})})

namespace {

// Each test gets a fresh fake and a fresh account. The members are built before the constructor's
// body runs, so the handlers are in place when the host is routed and the account is filled in.
class ZTLessAccountingTest : public ZTServiceTestCase {
protected:
    ZTLessAccountingTest()
    {
        server.route(kHost);
        fillInAPIToken(*account, kHost, kKey);
        // Posts carry this as unit_price=80.00 unless a test sets another price.
        account->setValueForKey(QStringLiteral("priceHour"), 80.0);
    }

    // Builds a node to post from without loading the list first. The title is the same for every
    // ID; the ID alone decides the path of the post. A text of nullopt stands for time without a
    // comment.
    ZTIntegrationProjectPtr invoice(
        quint64 seconds, const std::optional<QString> &text, const QString &id = kInvoice)
    {
        return trackedNode(
            account, QStringLiteral("Invoice 1002 - Globex"), id, std::nullopt, seconds, text);
    }

    // The marker tells a missing parameter from an empty one: time without a text must still send
    // line_item[line] with an empty value.
    QString posted(const QString &name) const
    {
        return server.lastRequest().queryValue(name).value_or(QStringLiteral("(absent)"));
    }

    FakeLessAccounting lessAccounting {server};
    std::shared_ptr<ZTLessAccountingIntegration> account =
        ZTIntegration::create<ZTLessAccountingIntegration>();
};

} // namespace

TEST_F(ZTLessAccountingTest, LoadsItsInvoicesAsAFlatList)
{
    // Switched on before the load, because the checks below read what the load wrote to the log.
    ZTDebugLog::setEnabled(true);
    const auto invoices = account->loadRemoteProjects();
    // An entry without a name or ID is logged and left out, and the remaining invoices still load.
    EXPECT_EQ(tree(invoices),
        (QStringList {QStringLiteral("Invoice 1001 - Acme & Co [1203]"),
            QStringLiteral("Invoice 1002 - Globex [1205]")}));
    for (const auto &invoice : invoices)
        EXPECT_EQ(invoice->integration(), account);
    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("GET"), QStringLiteral("/invoices.xml"));
    // The key is escaped exactly once: + becomes %2B, / becomes %2F, & becomes %26 and = becomes
    // %3D.
    EXPECT_EQ(request.query, QStringLiteral("api_key=k3y%2Bwith%2F%26%3Dodd"));
    EXPECT_TRUE(ZTLogFileText().contains(QLatin1String("Missing name or ID in <invoice")));
    // The key is part of each request's address, so logging an address unfiltered would reveal it.
    EXPECT_FALSE(ZTLogFileText().contains(kKey));

    // A bare list is truly empty.
    lessAccounting.invoices = ZTFakeResponse::xml("<invoices type=\"array\"/>");
    EXPECT_TRUE(account->loadRemoteProjects().isEmpty());
    EXPECT_TRUE(ZTLogFileText().contains(QLatin1String("No invoices in ")));
}

TEST_F(ZTLessAccountingTest, PostsALineItemInTheQueryOfABodilessPost)
{
    {
        // German writes 1,50 for 1.50. The numbers in the query must keep the point whatever the
        // user's locale.
        const ZTGermanLocaleScope german;
        // 5400 seconds are 1.5 hours, sent as 1.50. The placeholder %@ becomes the duration
        // 01:30:00, while the lone percent sign, the & and the + of the text stay as typed.
        account->postTime(*invoice(5400, QStringLiteral("Design & review: 100% %@ +1")));
    }
    const ZTFakeRequest request = onlyRequest(QStringLiteral("POST"), lineItemsPath(kInvoice));
    EXPECT_EQ(request.body, QByteArray());
    EXPECT_EQ(posted(QStringLiteral("line_item[line]")),
        QStringLiteral("Design & review: 100% 01:30:00 +1"));
    EXPECT_EQ(posted(QStringLiteral("line_item[quantity]")), QStringLiteral("1.50"));
    EXPECT_EQ(posted(QStringLiteral("line_item[unit_price]")), QStringLiteral("80.00"));
    EXPECT_EQ(posted(QStringLiteral("api_key")), kKey);

    struct Case {
        quint64 seconds;
        double price;
        std::optional<QString> text;
        QString quantity;
        QString unitPrice;
        QString line;
    };
    // Hours and price are rounded to two decimals. 20 seconds are 0.0056 hours and give 0.01; 10
    // seconds are 0.0028 hours and give 0.00, yet are still posted. A price of 99.999 becomes
    // 100.00, a negative price keeps its sign, and every placeholder in a text is replaced.
    const Case cases[] = {
        {20, 80, QStringLiteral("Call"), QStringLiteral("0.01"), QStringLiteral("80.00"),
            QStringLiteral("Call")},
        {10, 0, std::nullopt, QStringLiteral("0.00"), QStringLiteral("0.00"), QString()},
        {7200, 99.999, QStringLiteral("%@ and %@"), QStringLiteral("2.00"),
            QStringLiteral("100.00"), QStringLiteral("02:00:00 and 02:00:00")},
        {3600, -12.5, QStringLiteral("Refund"), QStringLiteral("1.00"), QStringLiteral("-12.50"),
            QStringLiteral("Refund")},
    };
    for (const Case &c : cases) {
        // The account is shared by all cases, so each sets its own price before it posts;
        // otherwise the previous one would carry over.
        account->setValueForKey(QStringLiteral("priceHour"), c.price);
        account->postTime(*invoice(c.seconds, c.text));
        EXPECT_EQ(posted(QStringLiteral("line_item[quantity]")), c.quantity) << c.seconds;
        EXPECT_EQ(posted(QStringLiteral("line_item[unit_price]")), c.unitPrice) << c.seconds;
        EXPECT_EQ(posted(QStringLiteral("line_item[line]")), c.line) << c.seconds;
    }

    // An id stays one path segment.
    account->postTime(*invoice(60, QStringLiteral("x"), kOddInvoice));
    EXPECT_EQ(server.lastRequest().path, lineItemsPath(QStringLiteral("7%3Fa%2Fb")));
}

TEST_F(ZTLessAccountingTest, APostIsTakenOnlyWithItsConfirmationAndARefusedOneIsNot)
{
    const auto node = invoice(5400, QStringLiteral("Review"));
    // Each reply is put into the fake before its post. The account's key is right throughout, so
    // even the wrong key case reaches the fake's last step and comes from the reply set here.
    expectPostOutcomes(
        *account, *node,
        {
            {"the line item",
                ZTFakeResponse::fixture(QStringLiteral("LessAccounting/line-item.xml"), 201),
                ZTNoError},
            // A 2xx without the document may have added the line: never sent again unasked.
            {"an empty success", ZTFakeResponse::text("", "application/xml", 201),
                ZTUnconfirmed(kHost)},
            {"a success that is not XML", ZTFakeResponse::text("Created", "text/plain"),
                ZTUnconfirmed(kHost)},
            {"a web page under 200",
                ZTFakeResponse::text("<html><body>Sign in</body></html>", "text/html"),
                ZTUnconfirmed(kHost)},
            // The document is not examined: under a 2xx the line counts as added.
            {"its errors under 200",
                ZTFakeResponse::xml("<errors><error>Proposal is locked</error></errors>"),
                ZTNoError},
            {"a wrong key", invalidKey(), QStringLiteral("API Key is not valid")},
            {"the service's text",
                ZTFakeResponse::xml("<errors><error>Proposal is locked</error></errors>", 422),
                QStringLiteral("Proposal is locked")},
            {"an unknown invoice", ZTFakeResponse::text("Not Found", "text/plain", 404),
                ZTGenericError},
            {"a line item under an error status",
                ZTFakeResponse::fixture(QStringLiteral("LessAccounting/line-item.xml"), 500),
                ZTGenericError},
        },
        [&](const ZTFakeResponse &reply) { lessAccounting.created = reply; },
        QStringLiteral("POST"), lineItemsPath(kInvoice));
    // Neither an accepted nor a failed post changes the time held by the node.
    EXPECT_EQ(node->time(), 5400u);
}

TEST_F(ZTLessAccountingTest, FailedLoadsThrowAndReturnNothing)
{
    // Loading examines the document, unlike posting: an error document under 200 fails with its
    // own text, and a valid list under status 500 fails as well.
    expectFailedLoadsKeepTheTree(
        account, {QStringLiteral("Invoice 1002 - Globex")},
        {
            // Not an empty list, which would drop every invoice.
            {"a wrong key", invalidKey(), QStringLiteral("API Key is not valid")},
            {"an error document under 200",
                ZTFakeResponse::xml("<errors><error>Account closed</error></errors>"),
                QStringLiteral("Account closed")},
            {"another document", ZTFakeResponse::xml("<proposals/>"), ZTGenericError},
            {"a sign-in page",
                ZTFakeResponse::text("<html><body>Log in</body></html>", "text/html"),
                ZTGenericError},
            {"a list under an error status", ZTFakeResponse::xml("<invoices/>", 500),
                ZTGenericError},
            {"a wrong password", ZTFakeResponse::text("", "text/plain", 401),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
        },
        [&](const ZTFakeResponse &reply) { lessAccounting.invoices = reply; },
        [&] {
            // Brings back the good list, so that loading can succeed again after a failing reply.
            lessAccounting.invoices =
                ZTFakeResponse::fixture(QStringLiteral("LessAccounting/invoices.xml"));
        });
    expectFailsWithoutAReply(*account, invoice(60, QStringLiteral("x")).get());
}

TEST_F(ZTLessAccountingTest, ARefusedKeyKeepsTheTree)
{
    expectFailedSynchronizationsKeepTheTree(account, {QStringLiteral("Invoice 1002 - Globex")},
        {{"a key the service no longer takes", {}, QStringLiteral("API Key is not valid")}},
        [&](const ZTFakeResponse &) {
            // The scripted reply is ignored. The account's own key is changed instead, and the
            // fake's key check produces the refusal.
            fillInAPIToken(*account, kHost, QStringLiteral("old key"));
        });
}

TEST_F(ZTLessAccountingTest, KeepsItsHourPriceInTheBlinksaleForm)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.lessaccounting"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("LessAccounting"));
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    account->setValueForKey(QStringLiteral("priceHour"), 62.5);
    const QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(stored.value(ZTIntegrationClassDefaultsKey),
        QStringLiteral("Vek.ZTLessAccountingIntegration"));
    EXPECT_EQ(stored.value(ZTLessAccountingPriceHourKey), 62.5);
    ZTExpectHourPriceForm(*account, stored, ZTLessAccountingPriceHourKey);
    // An account that was never given a price reads 0.0, and the 62.5 set above stays with its own
    // account.
    EXPECT_EQ(
        ZTIntegration::create<ZTLessAccountingIntegration>()->setting(ZTHourPriceForm::priceHour),
        0.0);
}

TEST_F(ZTLessAccountingTest, ARoadFromANewAccountToPostedTime)
{
    // The checks below need the post to have happened, so a failure here ends the test. The time
    // is 9000 seconds, hence the quantity 2.50.
    ASSERT_TRUE(postAlongTheRoad(account, {QStringLiteral("Invoice 1001 - Acme & Co")},
        2 * 3600 + 30 * 60, QStringLiteral("Audit & report"), kKey));
    // Invoice 1001 has the ID 1203, which is the one in the path.
    const auto posts =
        server.requests(QStringLiteral("POST"), lineItemsPath(QStringLiteral("1203")));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.first().queryValue(QStringLiteral("line_item[line]")),
        QStringLiteral("Audit & report"));
    EXPECT_EQ(
        posts.first().queryValue(QStringLiteral("line_item[quantity]")), QStringLiteral("2.50"));
}

} // namespace ZTLessAccountingIntegrationTestFile
} // namespace
