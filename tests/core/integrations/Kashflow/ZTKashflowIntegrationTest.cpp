/*
 * Tests the KashFlow account against a fake SOAP service that checks each request's headers,
 * credentials and argument names before it answers. The replies are public members of the fake,
 * read anew at each request, so a test swaps one in and then loads or posts. Results are read back
 * as the loaded tree, the failure's text, or the body of the last request. The fixture's rates, 50
 * an hour and 20 percent VAT, stand behind the expected amounts wherever a test doesn't set its
 * own. The same fake and replies are also registered for use outside these tests.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/integrations/address_based/Kashflow/ZTKashflowIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestPrinters.h"

#include "ztcore/ZTLog.h"
#include "ztcore/ZTSOAPEnvelope.h"
#include "ztcore/ZTXMLDocument.h"

namespace {
namespace ZTKashflowIntegrationTestFile {

namespace {

// User name and password hold characters that XML treats specially, and the password one outside
// ASCII. The fake compares the decoded values, so a sign-in works only if they were escaped and
// encoded correctly.
const QString kUser = QStringLiteral("anna&co's \"team\"");
const QString kPassword = QStringLiteral("p<ss> w\u00f6rd");
const QString kEndpoint = QStringLiteral("/api/service.asmx");

// The reply of an operation that the service turned down.
ZTFakeResponse statusNO(const QByteArray &operation, const QByteArray &detail, int status = 200)
{
    // The operation names the response element, so "GetCustomers" gives GetCustomersResponse. The
    // detail goes in as it is and must already be valid XML text; an empty one still leaves a
    // StatusDetail element.
    return ZTFakeResponse::text(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
        "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><"
            + operation + "Response xmlns=\"KashFlow\"><Status>NO</Status><StatusDetail>" + detail
            + "</StatusDetail></" + operation + "Response></soap:Body></soap:Envelope>",
        "text/xml; charset=utf-8", status);
}

// Sets the content type after loading, so that each reply from a file has the SOAP type whatever
// the loader chose.
ZTFakeResponse fixture(const QString &name, int status = 200)
{
    ZTFakeResponse response = ZTFakeResponse::fixture(QLatin1String("Kashflow/") + name, status);
    response.contentType = "text/xml; charset=utf-8";
    return response;
}

// The XPath * matches child elements only, so white space between them does not count. The names
// come in document order, which lets the fake check the order of arguments.
QStringList childNames(const ZTXMLNode &node)
{
    QStringList names;
    for (const ZTXMLNode &child : node.nodesForXPath(QStringLiteral("*")))
        names.append(child.name());
    return names;
}

// The service as the account uses it: SOAP 1.1 at one address, the action named
// in a quoted SOAPAction, the credentials in every body, and a "NO" status for
// anything it turns down, under 200 as the service answers.
class FakeKashflow {
public:
    // The handler captures this, so the fake must not move or go away while the server can still
    // call it.
    explicit FakeKashflow(ZTFakeServer &server)
    {
        server.on(QStringLiteral("POST"), kEndpoint,
            [this](const ZTFakeRequest &request) { return respond(request); });
    }

    // A customer whose ID is not a key in the invoices map gets the reply without invoices, as 102
    // does.
    ZTFakeResponse customers = fixture(QStringLiteral("customers.xml"));
    QMap<QString, ZTFakeResponse> invoices {
        {QStringLiteral("101"), fixture(QStringLiteral("invoices-101.xml"))},
        {QStringLiteral("103"), fixture(QStringLiteral("invoices-103.xml"))}};
    ZTFakeResponse inserted = fixture(QStringLiteral("inserted.xml"));

private:
    // Checks in a fixed order: a malformed envelope or wrong header gets a fault under 500, wrong
    // credentials a "NO", and wrong arguments another "NO". A test that wants a reply from the
    // members must therefore send a request that passes all three.
    ZTFakeResponse respond(const ZTFakeRequest &request) const
    {
        const auto document = ZTXMLDocument::fromData(request.body);
        const auto operation = document ? ZTSOAPEnvelope::bodyElement(*document) : std::nullopt;
        // A header that was not sent compares unequal and fails too. Content-Length must be the
        // size of the body in bytes, which for the non-ASCII password is more than its number of
        // characters. For GetCustomers the SOAPAction must read "KashFlow/GetCustomers", quotes
        // included.
        if (!operation
            || request.header(QStringLiteral("Content-Type"))
                != QLatin1String("text/xml; charset=utf-8")
            || request.header(QStringLiteral("Content-Length"))
                != QString::number(request.body.size())
            || request.header(QStringLiteral("SOAPAction"))
                != QLatin1String("\"KashFlow/") + operation->name() + QLatin1Char('"')
            || operation->namespaceURI() != QLatin1String("KashFlow"))
            return fixture(QStringLiteral("fault.xml"), 500);
        const QByteArray name = operation->name().toUtf8();
        // An absent element reads as an empty string, so a request without UserName or Password
        // fails the comparison below.
        const auto value = [&](const QString &path) {
            return operation->stringValueOfFirstNodeOnXPath(path).value_or(QString());
        };
        if (value(QStringLiteral("UserName")) != kUser
            || value(QStringLiteral("Password")) != kPassword)
            return statusNO(name, "Incorrect username or password");
        // The list includes UserName and Password, so GetCustomers has 2 arguments and
        // GetInvoicesForCustomer 3.
        const QStringList arguments = childNames(*operation);
        if (name == "GetCustomers" && arguments.size() == 2)
            return customers;
        if (name == "GetInvoicesForCustomer" && arguments.size() == 3
            && arguments.last() == QLatin1String("CustID"))
            return invoices.value(
                value(QStringLiteral("CustID")), fixture(QStringLiteral("no-invoices.xml")));
        // The order of the conditions matters: the argument names are compared first, so InvLine
        // is known to exist when it is dereferenced. Its fields must come in exactly this order,
        // but their values are not checked.
        if (name == "InsertInvoiceLine"
            && arguments.mid(2)
                == QStringList {QStringLiteral("InvoiceID"), QStringLiteral("InvLine")}
            && childNames(*operation->firstNodeOnXPath(QStringLiteral("InvLine")))
                == QStringList {QStringLiteral("Quantity"), QStringLiteral("Description"),
                    QStringLiteral("Rate"), QStringLiteral("ChargeType"), QStringLiteral("VatRate"),
                    QStringLiteral("VatAmount")})
            return inserted;
        return statusNO(name, "Invalid arguments");
    }
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("KashFlow"),
    .host = ZTKashflowIntegration::APIHost,
    .instructions = QStringLiteral("Username: ") + kUser + QStringLiteral(", password: ")
        + kPassword,
    .install = [](ZTFakeServer &server) {
        // The server's handler points at the fake, so the fake has to outlive this function.
        // Installing again destroys the previous one and builds another with the default replies.
        static std::optional<FakeKashflow> kashflow;
        kashflow.emplace(server);
    }})

namespace {

class ZTKashflowTest : public ZTServiceTestCase {
protected:
    // The members below are built before this body runs, so the fake already has its handler and
    // the account exists. A test that changes the rates or the password does so on this account.
    ZTKashflowTest()
    {
        server.route(ZTKashflowIntegration::APIHost);
        fillIn(*account, QString(), kUser, kPassword);
        account->setValueForKey(QStringLiteral("rate"), 50.0);
        account->setValueForKey(QStringLiteral("VATRate"), 20.0);
    }

    // A node under customer 101, by default its open invoice 5001. Passing std::nullopt as the
    // invoice ID gives a node that stands for the customer itself.
    ZTIntegrationProjectPtr invoice(quint64 seconds, const std::optional<QString> &text,
        const std::optional<QString> &invoiceID = QStringLiteral("5001"))
    {
        return trackedNode(account, QStringLiteral("Invoice 1001 (open)"), QStringLiteral("101"),
            invoiceID, seconds, text);
    }

    // The posted invoice line's field.
    QString posted(const QString &field) const
    {
        // Looks at the last request only, so call it before anything else is sent. An empty field
        // returns an empty string, while a field that was not sent returns "(absent)", and the
        // tests rely on that difference.
        const auto document = ZTXMLDocument::fromData(server.lastRequest().body);
        const auto operation = document ? ZTSOAPEnvelope::bodyElement(*document) : std::nullopt;
        return operation
            ? operation->stringValueOfFirstNodeOnXPath(QLatin1String("InvLine/") + field)
                  .value_or(QStringLiteral("(absent)"))
            : QStringLiteral("(no document)");
    }

    FakeKashflow kashflow {server};
    std::shared_ptr<ZTKashflowIntegration> account = ZTIntegration::create<ZTKashflowIntegration>();
};

} // namespace

TEST_F(ZTKashflowTest, LoadsCustomersWithTheirInvoices)
{
    // Turned on before the load so that the log checks at the end cover its debug output as well.
    ZTDebugLog::setEnabled(true);
    const auto customers = account->loadRemoteProjects();
    // Paid invoices too; a customer without invoices (102) is left out, and an empty
    // result under "OK" does not fail the others. Prefixes of the server's own choosing
    // (103) read the same.
    EXPECT_EQ(tree(customers),
        (QStringList {QStringLiteral("Acme & Co [101]"),
            QStringLiteral("  Invoice 1001 (open) [101/5001]"),
            QStringLiteral("  Invoice 1003 (paid) [101/5003]"), QStringLiteral("Initech [103]"),
            QStringLiteral("  Invoice 1009 [103/5009]")}));
    // The tree text does not show these links, so they are checked on the nodes: customers know
    // their account and invoices their customer.
    for (const auto &customer : customers) {
        EXPECT_EQ(customer->integration(), account);
        for (const auto &child : customer->subprojects())
            EXPECT_EQ(child->parentProject(), customer);
    }
    // One call for the customers and one for each of 101, 102 and 103. Customer 102 is asked for
    // as well, since only the reply tells that it has no invoices.
    const auto requests = server.requests(QStringLiteral("POST"), kEndpoint);
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests.first().header(QStringLiteral("SOAPAction")),
        QStringLiteral("\"KashFlow/GetCustomers\""));
    EXPECT_EQ(requests.last().header(QStringLiteral("SOAPAction")),
        QStringLiteral("\"KashFlow/GetInvoicesForCustomer\""));
    // Entries without a name or an ID are left out of the tree but leave a line in the log.
    EXPECT_TRUE(ZTLogFileText().contains(QLatin1String("Missing name or ID in <Customer")));
    EXPECT_TRUE(ZTLogFileText().contains(QLatin1String("Missing name or ID in <Invoice")));
    // This is a piece of the password, which must not reach the log even though each request body
    // contains it.
    EXPECT_FALSE(ZTLogFileText().contains(QLatin1String("w\u00f6rd")));
}

// Each call's SOAP text is the one its clients send, byte for byte: the customer
// list alone on three lines, and only &, < and > escaped in what is inserted.
TEST_F(ZTKashflowTest, EveryCallIsItsSOAPTextByteForByte)
{
    const QString declaration = QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>)");
    const QString envelope =
        QStringLiteral(R"(<soap:Envelope xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
                       R"(xmlns:xsd="http://www.w3.org/2001/XMLSchema" )"
                       R"(xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">)");
    const QString user = QStringLiteral(R"(<UserName>anna&amp;co's "team"</UserName>)");
    const QString password = QStringLiteral("<Password>p&lt;ss&gt; w\u00f6rd</Password>");
    // Sends the first two kinds of call, and stops here if the load failed, as the comparisons
    // below would then say little.
    ASSERT_FALSE(account->loadRemoteProjects().isEmpty());
    {
        // German writes decimals with a comma, so the expected "1.5" and "50.00" also prove that
        // the numbers do not follow the locale.
        const ZTGermanLocaleScope german;
        // 90 minutes become a quantity of 1.5, and the %@ in the text is replaced by the duration,
        // 01:30:00.
        account->postTime(*invoice(90 * 60, QStringLiteral("Caf\u00e9 <menu> & \"a\" 'b' %@")));
    }
    // Returns the first request with that action. For the invoices that is the call for customer
    // 101, hence the CustID expected below. The fallback text makes a call that was not sent easy
    // to tell in the failure message.
    const auto body = [&](const char *action) {
        for (const ZTFakeRequest &request : server.requests(QStringLiteral("POST"), kEndpoint)) {
            if (request.header(QStringLiteral("SOAPAction"))
                == QLatin1String("\"KashFlow/") + QLatin1String(action) + QLatin1Char('"'))
                return request.body;
        }
        return QByteArray("(not sent)");
    };
    struct Case {
        const char *action;
        QString text;
    };
    // The VAT amount is hours times rate times VAT rate: 1.5 * 50 * 20 / 100 = 15.0.
    const Case cases[] = {
        {"GetCustomers",
            declaration + u'\n' + envelope + u'\n'
                + QLatin1String(R"(<soap:Body><GetCustomers xmlns="KashFlow">)") + user + u'\n'
                + password + QLatin1String("</GetCustomers></soap:Body></soap:Envelope>")},
        {"GetInvoicesForCustomer",
            declaration + envelope
                + QLatin1String(R"(<soap:Body><GetInvoicesForCustomer xmlns="KashFlow">)") + user
                + password
                + QLatin1String("<CustID>101</CustID></GetInvoicesForCustomer></soap:Body>"
                                "</soap:Envelope>")},
        {"InsertInvoiceLine",
            declaration + envelope
                + QLatin1String(R"(<soap:Body><InsertInvoiceLine xmlns="KashFlow">)") + user
                + password
                + QStringLiteral(
                    "<InvoiceID>5001</InvoiceID><InvLine><Quantity>1.5</Quantity>"
                    "<Description>Caf\u00e9 &lt;menu&gt; &amp; \"a\" 'b' 01:30:00</Description>"
                    "<Rate>50.00</Rate><ChargeType>0</ChargeType><VatRate>20.00</VatRate>"
                    "<VatAmount>15.0</VatAmount></InvLine></InsertInvoiceLine></soap:Body>"
                    "</soap:Envelope>")},
    };
    // Compares UTF-8 bytes rather than parsed XML, so a change in white space, attribute order or
    // escaping fails here even where the fake would still accept the call.
    for (const Case &c : cases)
        EXPECT_EQ(body(c.action), c.text.toUtf8()) << c.action;
}

// Quantity and VAT amount are written with up to 15 significant digits and at least one decimal,
// the two rates with exactly two decimals.
TEST_F(ZTKashflowTest, PostsAnInvoiceLineWithTheAccountsRates)
{
    struct Case {
        quint64 seconds;
        double rate;
        double VATRate;
        QString quantity;
        QString rateText;
        QString VATRateText;
        QString VATAmount;
    };
    // 80 minutes are 4800 / 3600 = 1.33333333333333 hours, and the VAT is that times 50 * 0.2 =
    // 13.3333333333333. Zero rates are still sent, as "0.00". A negative rate passes through and
    // makes the VAT negative: 60 seconds at -25 give -0.0833333333333333.
    const Case cases[] = {
        {80 * 60, 50, 20, QStringLiteral("1.33333333333333"), QStringLiteral("50.00"),
            QStringLiteral("20.00"), QStringLiteral("13.3333333333333")},
        {7200, 0, 0, QStringLiteral("2.0"), QStringLiteral("0.00"), QStringLiteral("0.00"),
            QStringLiteral("0.0")},
        {3600, 40, 17.5, QStringLiteral("1.0"), QStringLiteral("40.00"), QStringLiteral("17.50"),
            QStringLiteral("7.0")},
        {60, -25, 20, QStringLiteral("0.0166666666666667"), QStringLiteral("-25.00"),
            QStringLiteral("20.00"), QStringLiteral("-0.0833333333333333")},
    };
    for (const Case &c : cases) {
        account->setValueForKey(QStringLiteral("rate"), c.rate);
        account->setValueForKey(QStringLiteral("VATRate"), c.VATRate);
        account->postTime(*invoice(c.seconds, std::nullopt));
        EXPECT_EQ(posted(QStringLiteral("Quantity")), c.quantity) << c.seconds;
        EXPECT_EQ(posted(QStringLiteral("Rate")), c.rateText) << c.seconds;
        EXPECT_EQ(posted(QStringLiteral("VatRate")), c.VATRateText) << c.seconds;
        EXPECT_EQ(posted(QStringLiteral("VatAmount")), c.VATAmount) << c.seconds;
        // No text was given, yet the element must be there: an absent one would read "(absent)",
        // and the fake insists on all six fields.
        EXPECT_EQ(posted(QStringLiteral("Description")), QString()) << c.seconds;
    }
}

TEST_F(ZTKashflowTest, APostIsTakenOnAnyDocumentAndRefusedOnItsNOOrAFault)
{
    const QString host = ZTKashflowIntegration::APIHost;
    const auto node = invoice(5400, QStringLiteral("Review"));
    // Each row is a reply and the outcome the post must have with it. A body that is not XML
    // leaves the outcome unconfirmed, while a "NO" or a fault is a refusal even under 200. An
    // error status fails the post even when the body is the normal confirmation.
    expectPostOutcomes(
        *account, *node,
        {
            {"the new line", fixture(QStringLiteral("inserted.xml")), ZTNoError},
            // The service may have taken the line: it is never sent again unasked.
            {"an empty success", ZTFakeResponse::text("", "text/xml"), ZTUnconfirmed(host)},
            {"a success that is no envelope", ZTFakeResponse::text("OK", "text/plain"),
                ZTUnconfirmed(host)},
            // A 2xx document is taken whatever it says, but the service's own "NO".
            {"an envelope without a status",
                ZTFakeResponse::xml("<soap:Envelope "
                                    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                    "<soap:Body><InsertInvoiceLineResponse xmlns=\"KashFlow\"/>"
                                    "</soap:Body></soap:Envelope>"),
                ZTNoError},
            {"another document", ZTFakeResponse::xml("<Result/>", 201), ZTNoError},
            {"a refusal under 200", statusNO("InsertInvoiceLine", "Invoice is locked"),
                QStringLiteral("Invoice is locked")},
            {"a refusal without a text", statusNO("InsertInvoiceLine", ""), ZTGenericError},
            {"a fault under 200", fixture(QStringLiteral("fault.xml")),
                QStringLiteral("Server was unable to read request.")},
            {"a fault", fixture(QStringLiteral("fault.xml"), 500),
                QStringLiteral("Server was unable to read request.")},
            {"the new line under an error status", fixture(QStringLiteral("inserted.xml"), 500),
                ZTGenericError},
        },
        [&](const ZTFakeResponse &reply) { kashflow.inserted = reply; }, QStringLiteral("POST"),
        kEndpoint);

    // A wrong password is the service's "NO".
    fillIn(*account, QString(), kUser, QStringLiteral("wrong"));
    // With a good confirmation in place, the only thing left that can refuse the post is the
    // fake's check of the credentials.
    kashflow.inserted = fixture(QStringLiteral("inserted.xml"));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->postTime(*node); }),
        QStringLiteral("Incorrect username or password"));
}

// Without an invoice ID the account must refuse by itself, before a request is made, so the
// message is its own and not the service's.
TEST_F(ZTKashflowTest, ACustomerTakesNoLineAndNothingIsSent)
{
    ZTExpectCannotPost(*account, *invoice(60, QStringLiteral("x"), std::nullopt), server,
        QStringLiteral("Time can only be posted to an invoice."));
}

ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("KashFlow"),
    .account =
        [](ZTPostingFixture &fixture) {
            // No rates are set here, so the line goes out at 0. The fake accepts that, as it looks
            // at the names of the fields and not at their values.
            auto account = ZTIntegration::create<ZTKashflowIntegration>();
            fixture.fillIn(*account, QString(), kUser, kPassword);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Acme & Co"), QStringLiteral("Invoice 1001 (open)")},
    .method = QStringLiteral("POST"),
    .requestPath = kEndpoint,
    .carriesEntry =
        [](const ZTFakeRequest &request) {
            // Loads and posts use the same method and address, so only the SOAPAction tells the
            // request that carries the entry from the others.
            return request.header(QStringLiteral("SOAPAction"))
                == QLatin1String("\"KashFlow/InsertInvoiceLine\"");
        },
    .rule = QStringLiteral(
        "Taken: a 2xx with an XML document that is neither a \"NO\" nor a fault. Refused: a "
        "\"NO\", a fault or an error status. Uncertain: a 2xx without a document."),
    .confirmation = fixture(QStringLiteral("inserted.xml")),
    .refusals = {{statusNO("InsertInvoiceLine", "Invoice is locked"),
                     QStringLiteral("Invoice is locked")},
        {fixture(QStringLiteral("fault.xml"), 500),
            QStringLiteral("Server was unable to read request.")}}})

TEST_F(ZTKashflowTest, FailedLoadsThrowAndReturnNothing)
{
    const QString noCustomers = QStringLiteral("Customer response contains no customers.");
    // A customer reply needs both an OK status and a result, so leaving out either one gives the
    // same message. A "NO" or a fault gives the service's own text instead. A complete list under
    // status 500 is still a failure.
    expectLoadOutcomes(*account,
        {
            {"a refusal under 200", fixture(QStringLiteral("refused.xml")),
                QStringLiteral("Incorrect username or password")},
            {"no status",
                ZTFakeResponse::xml(
                    "<soap:Envelope "
                    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                    "<GetCustomersResponse "
                    "xmlns=\"KashFlow\"><GetCustomersResult/></GetCustomersResponse>"
                    "</soap:Body></soap:Envelope>"),
                noCustomers},
            {"no result under OK",
                ZTFakeResponse::xml(
                    "<soap:Envelope "
                    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                    "<GetCustomersResponse "
                    "xmlns=\"KashFlow\"><Status>OK</Status></GetCustomersResponse>"
                    "</soap:Body></soap:Envelope>"),
                noCustomers},
            {"another document", ZTFakeResponse::xml("<Customers/>"), noCustomers},
            {"a fault", fixture(QStringLiteral("fault.xml"), 500),
                QStringLiteral("Server was unable to read request.")},
            {"a list under an error status", fixture(QStringLiteral("customers.xml"), 500),
                noCustomers},
        },
        [&](const ZTFakeResponse &reply) { kashflow.customers = reply; });

    // One customer's refused invoices fail the whole load.
    kashflow.customers = fixture(QStringLiteral("customers.xml"));
    // Invoices are asked for only once the customers have loaded, which is why the good customer
    // list is put back first. Customer 101 still answers normally here, so the error also shows
    // that a partial tree is not returned.
    expectLoadOutcomes(*account,
        {
            {"a refusal", statusNO("GetInvoicesForCustomer", "Too many requests"),
                QStringLiteral("Too many requests")},
            {"another document", ZTFakeResponse::xml("<html/>"),
                QStringLiteral("Invoices response contains no invoices.")},
        },
        [&](const ZTFakeResponse &reply) {
            kashflow.invoices.insert(QStringLiteral("103"), reply);
        });

    // The node is a temporary that lives until the end of this statement, so the raw pointer is
    // valid only during the call.
    expectFailsWithoutAReply(*account, invoice(60, QStringLiteral("x")).get());
}

// A failed synchronize must leave the earlier tree as it was and tell the user why, rather than
// empty the account.
TEST_F(ZTKashflowTest, AWrongPasswordKeepsTheTree)
{
    ZTIntegrationCenter::shared().addIntegration(account);
    synchronize(account);
    const QStringList loaded = tree(*account);
    // Two customers and three invoices. Without this check, the comparison further down could pass
    // on two empty trees.
    ASSERT_EQ(loaded.size(), 5);

    fillIn(*account, QString(), kUser, QStringLiteral("wrong"));
    // The answer to the alert has to be queued before the synchronize that brings it up.
    alerts.enqueueButton(0);
    synchronize(account);
    EXPECT_EQ(tree(*account), loaded);
    // One alert in all, so the first, successful synchronize showed none.
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_EQ(alerts.shownAlerts().first().informativeText,
        QStringLiteral("Incorrect username or password"));
}

TEST_F(ZTKashflowTest, KeepsItsRatesInTheKashflowForm)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.kashflow"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("KashFlow"));
    EXPECT_EQ(account->address(), QStringLiteral("securedwebapp.com"));
    EXPECT_EQ(account->setupView()->forms().last(),
        (ZTSetupView::Form {
            QStringLiteral("Kashflow"), ZTSetupView::Owner::integration, account->settings()}));

    // Differs from the fixture's 50, so the stored value has to be the one just set; the VAT rate
    // is still the fixture's 20.
    account->setValueForKey(QStringLiteral("rate"), 62.5);
    const QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(
        stored.value(ZTIntegrationClassDefaultsKey), QStringLiteral("Vek.ZTKashflowIntegration"));
    EXPECT_EQ(stored.value(ZTKashflowRateKey), 62.5);
    EXPECT_EQ(stored.value(ZTKashflowVATRateKey), 20.0);

    // A new account, and an entry without the keys, post at 0.
    const auto fresh = ZTIntegration::create<ZTKashflowIntegration>();
    EXPECT_EQ(fresh->setting(ZTKashflowIntegration::rate), 0.0);
    // Only the two rates are taken out. The class name stays in the entry, and the cast below
    // checks that a KashFlow account is created from it.
    QVariantMap older = stored;
    older.remove(ZTKashflowRateKey);
    older.remove(ZTKashflowVATRateKey);
    const auto fromOlder = std::dynamic_pointer_cast<ZTKashflowIntegration>(
        ZTIntegration::integrationWithDictionary(older));
    // Stops the test if no account of this class came back, because the next lines dereference it.
    ASSERT_TRUE(fromOlder);
    EXPECT_EQ(fromOlder->setting(ZTKashflowIntegration::rate), 0.0);
    EXPECT_EQ(fromOlder->setting(ZTKashflowIntegration::VATRate), 0.0);
}

TEST_F(ZTKashflowTest, ARoadFromANewAccountToPostedTime)
{
    // Posts to the customer whose reply uses other namespace prefixes, so IDs read from such a
    // document are shown to work for a post too. It must succeed before posted() is used, or the
    // last request would be some other call.
    ASSERT_TRUE(
        postAlongTheRoad(account, {QStringLiteral("Initech"), QStringLiteral("Invoice 1009")},
            2 * 3600 + 30 * 60, QStringLiteral("TPS reports & <covers>"), kPassword));
    EXPECT_EQ(posted(QStringLiteral("Description")), QStringLiteral("TPS reports & <covers>"));
    // 2 hours 30 minutes are 9000 seconds, or 2.5 hours, and 2.5 * 50 * 20 / 100 gives the VAT of
    // 25.0.
    EXPECT_EQ(posted(QStringLiteral("Quantity")), QStringLiteral("2.5"));
    EXPECT_EQ(posted(QStringLiteral("VatAmount")), QStringLiteral("25.0"));
}

} // namespace ZTKashflowIntegrationTestFile
} // namespace
