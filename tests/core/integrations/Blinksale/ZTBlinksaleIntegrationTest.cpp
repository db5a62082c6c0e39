/*
 * Runs a Blinksale account against a fake server that holds one list of invoices and one invoice.
 * Posting time takes two requests: the account reads the invoice, adds a line with the hours and
 * the hour price, and puts the whole document back. The fake therefore accepts an upload only if
 * it equals the invoice it serves plus one line. Tests replace the fake's three replies to try
 * failures at the list, the read and the upload separately, and a second fixture repeats the
 * basics over plain HTTP.
 */
#include "../ZTHourPriceFormChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/ZTPreferenceKeys.h"
#include "core/integrations/address_based/Blinksale/ZTBlinksaleIntegration.h"
#include "core/integrations/address_based/ZTHourPriceForm.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestPrinters.h"

#include "ztcore/ZTLog.h"
#include "ztcore/ZTPreferences.h"
#include "ztcore/ZTXMLDocument.h"

namespace {
namespace ZTBlinksaleIntegrationTestFile {

namespace {

const QString kHost = QStringLiteral("acme.blinksale.example.com");
const QString kUser = QStringLiteral("anna@example.com");
const QString kPassword = QStringLiteral("p&ss w\u00f6rd:1");
const QString kInvoicePath = QStringLiteral("/invoices/3/");
const QByteArray kVendorType = "application/vnd.blinksale+xml";

QByteArray invoiceFixture()
{
    return ZTFakeResponse::fixture(QStringLiteral("Blinksale/invoice-3.xml")).body;
}

// The status can be changed because the same error document must also be recognized when it
// arrives under 200.
ZTFakeResponse accessDenied(int status = 401)
{
    return ZTFakeResponse::fixture(QStringLiteral("Blinksale/error.xml"), status);
}

// The service as the account uses it: Basic credentials on every request, the
// vendor media type both ways on the invoice, and a PUT that is the invoice as it
// was plus one well-formed line at the end of its lines.
class FakeBlinksale {
public:
    // Credentials are checked first in each handler, so a wrong password gives 401 whatever else
    // is wrong with the request. The handlers keep this and read the replies when a request comes
    // in.
    explicit FakeBlinksale(ZTFakeServer &server)
    {
        server.on(QStringLiteral("GET"), QStringLiteral("/invoices.xml"),
            [this](const ZTFakeRequest &request) {
                return signedIn(request) ? invoices : accessDenied();
            });
        server.on(QStringLiteral("GET"), kInvoicePath, [this](const ZTFakeRequest &request) {
            if (!signedIn(request))
                return accessDenied();
            // The list above is served without this check; the vendor type is required for the
            // single invoice alone.
            if (!vendorTyped(request))
                return ZTFakeResponse::text("Not Acceptable", "text/plain", 406);
            return invoice;
        });
        server.on(QStringLiteral("PUT"), kInvoicePath, [this](const ZTFakeRequest &request) {
            if (!signedIn(request))
                return accessDenied();
            if (!vendorTyped(request) || !isInvoicePlusOneLine(request.body))
                return ZTFakeResponse::xml("<errors><error>Invalid invoice</error></errors>", 422);
            // The upload is not stored: invoice stays as it was. A test can post many times, and
            // each upload is compared with the same document.
            return updated;
        });
    }

    ZTFakeResponse invoices = ZTFakeResponse::fixture(QStringLiteral("Blinksale/invoices.xml"));
    ZTFakeResponse invoice = ZTFakeResponse::text(invoiceFixture(), kVendorType);
    ZTFakeResponse updated = ZTFakeResponse::text(invoiceFixture(), kVendorType);

private:
    static bool signedIn(const ZTFakeRequest &request)
    {
        return request.basicCredentials() == std::pair {kUser, kPassword};
    }

    static bool vendorTyped(const ZTFakeRequest &request)
    {
        // Content-Type is required on the GET as well, although it has no body, because both
        // invoice handlers use this check.
        return request.header(QStringLiteral("Accept")) == QLatin1String(kVendorType)
            && request.header(QStringLiteral("Content-Type")) == QLatin1String(kVendorType);
    }

    bool isInvoicePlusOneLine(const QByteArray &body) const
    {
        // What was there stays byte for byte; one line comes last in the lines.
        const qsizetype start = body.lastIndexOf("<line>");
        // "<line>" with its closing bracket does not match "<lines>", so the search finds the last
        // single line. The 7 below is the length of "</line>": cutting from start to end + 7 must
        // leave exactly the served invoice. If the account added nothing, the cut removes an old
        // line and the comparison fails.
        const qsizetype end = body.indexOf("</line>", start);
        if (start < 0 || end < 0 || body.left(start) + body.mid(end + 7) != invoice.body)
            return false;
        // The cut-out piece is parsed as a document of its own, with line as its root, so it has
        // to be well-formed by itself.
        const auto line = ZTXMLDocument::fromData(body.mid(start, end + 7 - start));
        QStringList names;
        for (const ZTXMLNode &child : line->nodesForXPath(QStringLiteral("line/*")))
            names.append(child.name());
        // Order counts as well as presence: the same five elements in another order are refused
        // with 422.
        return names
            == QStringList {QStringLiteral("name"), QStringLiteral("quantity"),
                QStringLiteral("units"), QStringLiteral("unit_price"), QStringLiteral("taxed")};
    }
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Blinksale"),
    .host = kHost,
    .instructions = QStringLiteral("Address: ") + kHost + QStringLiteral(", user name: ") + kUser
        + QStringLiteral(", password: ") + kPassword,
    .install = [](ZTFakeServer &server) {
        // Static because the handlers go on pointing to the fake after install has returned.
        static std::optional<FakeBlinksale> blinksale;
        blinksale.emplace(server);
    }})

namespace {

class ZTBlinksaleTest : public ZTServiceTestCase {
protected:
    // The scheme goes to the base class, which has to be told before the fake and the account are
    // created from it. The default lets most tests use https without naming it.
    explicit ZTBlinksaleTest(ZTFakeServer::Scheme scheme = ZTFakeServer::Scheme::https)
        : ZTServiceTestCase(scheme)
    {
        server.route(kHost);
        // Gives the 80.00 that the tests expect as unit price unless they set another one.
        account->setValueForKey(QStringLiteral("priceHour"), 80.0);
    }

    // The id 3 leads to kInvoicePath, the one invoice address the fake answers.
    ZTIntegrationProjectPtr invoice(quint64 seconds, const std::optional<QString> &text)
    {
        return trackedNode(
            account, QStringLiteral("100003"), QStringLiteral("3"), std::nullopt, seconds, text);
    }

    // The line the last PUT appended.
    QString postedLine(const QString &element) const
    {
        // Takes the last node because the new line comes after the existing ones. The two
        // bracketed texts keep a missing element and an unreadable body apart from an element that
        // is present but empty.
        const auto document = ZTXMLDocument::fromData(server.lastRequest().body);
        return document
            ? document->stringValueOfLastNodeOnXPath(QLatin1String("invoice/lines/line/") + element)
                  .value_or(QStringLiteral("(absent)"))
            : QStringLiteral("(no document)");
    }

    FakeBlinksale blinksale {server};
    std::shared_ptr<ZTBlinksaleIntegration> account =
        newAccount<ZTBlinksaleIntegration>(kHost, kUser, kPassword);
};

// Server and account have to change together: the server speaks plain HTTP, and the account must
// have SSL switched off to reach it.
class ZTBlinksaleOverHTTPTest : public ZTBlinksaleTest {
protected:
    ZTBlinksaleOverHTTPTest()
        : ZTBlinksaleTest(ZTFakeServer::Scheme::http)
    {
        account->setSSLEnabled(false);
    }
};

} // namespace

TEST_F(ZTBlinksaleTest, LoadsItsInvoicesByNumber)
{
    // Needed for the check further down that a skipped invoice leaves a record in the log.
    ZTDebugLog::setEnabled(true);
    const auto invoices = account->loadRemoteProjects();
    // Without a number or a uri an invoice is skipped; the id is the uri's last segment.
    EXPECT_EQ(
        tree(invoices), (QStringList {QStringLiteral("100003 [3]"), QStringLiteral("100007 [7]")}));
    for (const auto &invoice : invoices)
        EXPECT_EQ(invoice->integration(), account);
    const ZTFakeRequest request =
        onlyRequest(QStringLiteral("GET"), QStringLiteral("/invoices.xml"));
    EXPECT_EQ(request.basicCredentials(), std::pair(kUser, kPassword));
    EXPECT_TRUE(ZTLogFileText().contains(QLatin1String("Missing name or ID in <invoice")));

    // A bare list is truly empty.
    blinksale.invoices = ZTFakeResponse::xml("<invoices/>");
    // No invoices is a valid answer and must not throw, unlike the foreign documents in the test
    // of failed loads.
    EXPECT_TRUE(account->loadRemoteProjects().isEmpty());
}

TEST_F(ZTBlinksaleTest, AnInvoiceIdIsTheLastSegmentOfItsURI)
{
    // A trailing slash is ignored, so ".../invoices/12/" gives 12 and not an empty id. A text
    // without scheme and host is returned whole: "invoices/9" stays as it is, and an empty one
    // stays empty.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("https://acme.blinksale.com/invoices/3"), QStringLiteral("3")},
        {QStringLiteral("http://acme.blinksale.com/invoices/12/"), QStringLiteral("12")},
        {QStringLiteral("7"), QStringLiteral("7")},
        {QStringLiteral("invoices/9"), QStringLiteral("invoices/9")},
        {QString(), QString()},
    };
    for (const auto &[uri, id] : cases)
        EXPECT_EQ(ZTBlinksaleIntegration::invoiceID(uri), id) << uri.toStdString();
}

TEST_F(ZTBlinksaleTest, AppendsALineToTheInvoiceAndPutsItBackAsItWas)
{
    {
        // The quantity and the price need a decimal point even for a user whose locale writes a
        // comma.
        const ZTGermanLocaleScope german;
        account->postTime(*invoice(5400, QStringLiteral("Review <login> & %@")));
    }
    const auto puts = server.requests(QStringLiteral("PUT"), kInvoicePath);
    ASSERT_EQ(puts.size(), 1) << "the fake refused the invoice";
    EXPECT_EQ(server.requests(QStringLiteral("GET"), kInvoicePath).size(), 1);
    const QByteArray body = puts.first().body;
    // The new line goes directly before "</lines>", after the white space that was already there,
    // so no old byte moves. The text is escaped for XML, %@ becomes 01:30:00, and 5400 / 3600
    // gives 1.5 hours.
    EXPECT_TRUE(body.contains(
        "</line>\n  <line><name>Review &lt;login&gt; &amp; 01:30:00</name><quantity>1.5</quantity>"
        "<units>Hours</units><unit_price>80.00</unit_price><taxed>false</taxed></line></lines>"))
        << body.constData();

    struct Case {
        quint64 seconds;
        double price;
        std::optional<QString> text;
        QString quantity;
        QString unitPrice;
        QString name;
    };
    // A whole hour keeps its fraction as 1.0. Other quantities have 15 significant digits: 1200 /
    // 3600 gives 0.333333333333333, and one second is written without an exponent. Prices are
    // rounded to two places, so 99.999 becomes 100.00. Each %@ in a text is replaced.
    const Case cases[] = {
        {3600, 0, std::nullopt, QStringLiteral("1.0"), QStringLiteral("0.00"), QString()},
        {1200, 99.999, QStringLiteral("%@ and %@"), QStringLiteral("0.333333333333333"),
            QStringLiteral("100.00"), QStringLiteral("00:20:00 and 00:20:00")},
        {1, 80, QStringLiteral("x"), QStringLiteral("0.000277777777777778"),
            QStringLiteral("80.00"), QStringLiteral("x")},
    };
    for (const Case &c : cases) {
        account->setValueForKey(QStringLiteral("priceHour"), c.price);
        EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*invoice(c.seconds, c.text)); }),
            ZTNoError);
        EXPECT_EQ(postedLine(QStringLiteral("quantity")), c.quantity) << c.seconds;
        EXPECT_EQ(postedLine(QStringLiteral("unit_price")), c.unitPrice) << c.seconds;
        // Without a text the name is expected to be empty, not "(absent)": the element is still
        // sent, and the fake would refuse a line lacking it.
        EXPECT_EQ(postedLine(QStringLiteral("name")), c.name) << c.seconds;
    }
}

TEST_F(ZTBlinksaleTest, AnUploadIsTakenOnlyWithItsConfirmationAndARefusedOneIsNot)
{
    const auto node = invoice(5400, QStringLiteral("Review"));
    // Counted beforehand, so that the check at the end covers just the reads made by the cases.
    const qsizetype reads = server.requests(QStringLiteral("GET"), kInvoicePath).size();
    // The status is judged before the content: the very invoice that confirms an upload under a
    // success status is a plain error under 500. An error document's text becomes the reason.
    const QList<ZTReplyCase> cases {
        {"the invoice", ZTFakeResponse::text(invoiceFixture(), kVendorType), ZTNoError},
        // The service may have stored the line: it is never sent again unasked.
        {"an empty success", ZTFakeResponse::text("", kVendorType, 204), ZTUnconfirmed(kHost)},
        // Any document back under a 2xx is the service's word that it took the upload.
        {"an invoice without lines",
            ZTFakeResponse::text("<invoice><number>100003</number></invoice>", kVendorType),
            ZTNoError},
        {"another document under 200", ZTFakeResponse::xml("<error>Invoice is closed</error>"),
            ZTNoError},
        {"a web page", ZTFakeResponse::text("<html><body>Welcome</body></html>", "text/html"),
            ZTUnconfirmed(kHost)},
        {"a refusal", ZTFakeResponse::xml("<error>Invoice is closed</error>", 422),
            QStringLiteral("Invoice is closed")},
        {"a wrong password", accessDenied(),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"the invoice under an error status",
            ZTFakeResponse::text(invoiceFixture(), kVendorType, 500), ZTGenericError},
    };
    expectPostOutcomes(
        *account, *node, cases, [&](const ZTFakeResponse &reply) { blinksale.updated = reply; },
        QStringLiteral("PUT"), kInvoicePath);
    // Each post has to start from a fresh read, as putting back an older copy could undo changes
    // made to the invoice in between.
    EXPECT_EQ(server.requests(QStringLiteral("GET"), kInvoicePath).size() - reads, cases.size())
        << "one read of the invoice before each upload";
    // Posting leaves the tracked time alone, even after a success.
    EXPECT_EQ(node->time(), 5400u);
}

ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Blinksale"),
    .account =
        [](ZTPostingFixture &fixture) {
            auto account = ZTIntegration::create<ZTBlinksaleIntegration>();
            // The address is filled in here because it belongs to the customer's account; a
            // BigTime account leaves it empty.
            fixture.fillIn(*account, kHost, kUser, kPassword);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("100003")},
    .method = QStringLiteral("PUT"),
    .requestPath = kInvoicePath,
    .rule = QStringLiteral("Any 2xx with an XML document but a web page is taken; an error status "
                           "is refused, another 2xx uncertain."),
    .confirmation = ZTFakeResponse::text(invoiceFixture(), kVendorType),
    .refusals = {{ZTFakeResponse::xml("<error>Invoice is closed</error>", 422),
        QStringLiteral("Invoice is closed")}}})

TEST_F(ZTBlinksaleTest, AnInvoiceThatCannotTakeALineIsNotSent)
{
    // This reason applies both to an invoice without a lines element and to a document with
    // another root, even if that root is itself called lines.
    const QString missingLines = QStringLiteral("Invalid invoice XML format (missing lines).");
    // The replies replace what the GET returns, so each case fails at the read, before there is
    // anything to upload.
    expectPostOutcomes(
        *account, *invoice(5400, QStringLiteral("Review")),
        {
            {"no lines", ZTFakeResponse::text("<invoice><number>1</number></invoice>", kVendorType),
                missingLines},
            {"another root", ZTFakeResponse::text("<lines/>", kVendorType), missingLines},
            {"not XML", ZTFakeResponse::text("<html><body>Oops", "text/html"), ZTGenericError},
            {"a wrong password", accessDenied(),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
            {"an unknown invoice", ZTFakeResponse::text("Not Found", "text/plain", 404),
                ZTGenericError},
        },
        [&](const ZTFakeResponse &reply) { blinksale.invoice = reply; }, QStringLiteral("GET"),
        kInvoicePath);
    // Covers all the cases above at once: whatever was wrong with the read, nothing was written to
    // the service.
    EXPECT_TRUE(server.requests(QStringLiteral("PUT"), kInvoicePath).isEmpty());
}

TEST_F(ZTBlinksaleTest, FailedLoadsThrowAndReturnNothing)
{
    // The first lambda sets the failing reply and the last one puts the good list back. Even
    // "<invoices/>", which is a valid empty list under 200, must fail under 500, so that the tree
    // keeps its invoice.
    expectFailedLoadsKeepTheTree(
        account, {QStringLiteral("100003")},
        {
            {"a wrong password", accessDenied(),
                QStringLiteral("Vek cannot authenticate with this account. Check its password or "
                               "token with Edit Account in the account's menu.")},
            // An error document is no empty list, which would drop every invoice.
            {"an error document under 200", accessDenied(200),
                QStringLiteral("Access denied. Check your user name and password.")},
            {"another document", ZTFakeResponse::xml("<clients/>"), ZTGenericError},
            {"a list under an error status", ZTFakeResponse::xml("<invoices/>", 500),
                ZTGenericError},
        },
        [&](const ZTFakeResponse &reply) { blinksale.invoices = reply; },
        [&] {
            blinksale.invoices = ZTFakeResponse::fixture(QStringLiteral("Blinksale/invoices.xml"));
        });
    expectFailsWithoutAReply(*account, invoice(60, QStringLiteral("x")).get());
}

TEST_F(ZTBlinksaleTest, AWrongPasswordKeepsTheTree)
{
    // The case has no reply of its own and the lambda ignores the one it is given. It changes the
    // account's password instead, so the fake's own credential check produces the 401.
    expectFailedSynchronizationsKeepTheTree(account, {QStringLiteral("100003")},
        {{"a wrong password", {},
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")}},
        [&](const ZTFakeResponse &) { fillIn(*account, kHost, kUser, QStringLiteral("wrong")); });
}

// Loading and posting are both tried, since the list, the read and the upload must all follow the
// SSL choice.
TEST_F(ZTBlinksaleOverHTTPTest, UsesPlainHTTPWhenSSLIsOff)
{
    EXPECT_EQ(tree(account->loadRemoteProjects()).size(), 2);
    account->postTime(*invoice(5400, QStringLiteral("Review")));
    EXPECT_EQ(server.requests(QStringLiteral("PUT"), kInvoicePath).size(), 1);
}

TEST_F(ZTBlinksaleTest, KeepsItsHourPriceAndTheSSLChoice)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.blinksale"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("Blinksale"));
    // The address varies by customer here, so the choice is offered, while the BigTime account
    // hides it.
    EXPECT_FALSE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    // Differs from the fixture's 80, so a price that was not stored would show. 62.5 has an exact
    // binary form, which lets the stored value be compared with EXPECT_EQ.
    account->setValueForKey(QStringLiteral("priceHour"), 62.5);
    account->setSSLEnabled(false);
    const QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(
        stored.value(ZTIntegrationClassDefaultsKey), QStringLiteral("Vek.ZTBlinksaleIntegration"));
    EXPECT_EQ(stored.value(ZTBlinksalePriceHourKey), 62.5);
    ZTExpectHourPriceForm(*account, stored, ZTBlinksalePriceHourKey);
}

TEST_F(ZTBlinksaleTest, ARoadFromANewAccountToPostedTime)
{
    ASSERT_TRUE(postAlongTheRoad(account, {QStringLiteral("100003")}, 2 * 3600 + 30 * 60,
        QStringLiteral("Audit & <report>"), kPassword));
    // postedLine reads the last request, so this first makes sure that exactly one upload took
    // place.
    ASSERT_EQ(server.requests(QStringLiteral("PUT"), kInvoicePath).size(), 1);
    // The text comes back unescaped because postedLine parses the document; in the body itself the
    // brackets and the ampersand are escaped. The 9000 seconds give 2.5 hours.
    EXPECT_EQ(postedLine(QStringLiteral("name")), QStringLiteral("Audit & <report>"));
    EXPECT_EQ(postedLine(QStringLiteral("quantity")), QStringLiteral("2.5"));
}

} // namespace ZTBlinksaleIntegrationTestFile
} // namespace
