/*
 * Lists the customers of a KashFlow account with their invoices and posts time as invoice lines,
 * one SOAP call per step. Loading and posting both build their request through prepare, which
 * wraps the operation's arguments in an envelope holding the credentials. The helpers at the top
 * then judge the reply by its body, where a Status or a fault tells success from refusal. Loading
 * asks for the customers first and then for the invoices of a customer at a time, so its duration
 * grows with the customer list.
 */
#include "ZTKashflowIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTSOAPEnvelope.h"
#include "ztcore/ZTURLRequest.h"
#include "ztcore/ZTXMLDocument.h"
#include "ztcore/ZTXMLText.h"

// The user's password travels in the body of each call, so without mandatory SSL it would cross
// the network readable.
ZT_REGISTER_INTEGRATION(ZTKashflowIntegration,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .SSLSupport = ZTSSLSupport::mandatory, .hardcodedAddress = ZTKashflowIntegration::APIHost,
    .setupForm = "Kashflow", .unlistedProjectsNote = "Customers without invoices are not listed.");

namespace {

// Gives nothing for a body that is not XML or has no SOAP body element. The helpers below pass
// that on as "no status" and "no fault", so an unreadable reply does not count as a refusal here.
std::optional<ZTXMLNode> responseElement(const ZTHTTPResponse &reply)
{
    const auto document = ZTXMLDocument::fromData(reply.body());
    return document ? ZTSOAPEnvelope::bodyElement(*document) : std::nullopt;
}

// Every reply says "OK" or "NO" in Status, whatever the HTTP status.
std::optional<QString> status(const ZTHTTPResponse &reply)
{
    const auto response = responseElement(reply);
    return response ? response->stringValueOfFirstNodeOnXPath(QStringLiteral("Status"))
                    : std::nullopt;
}

bool isFault(const ZTHTTPResponse &reply)
{
    const auto response = responseElement(reply);
    return response && response->name() == QLatin1String("soap:Fault");
}

// The service's own refusal: a "NO", or a fault for a call it could not read.
bool saysNo(const ZTHTTPResponse &reply)
{
    // An absent Status compares unequal to "NO", so a reply without one is not a refusal.
    // listItems is stricter and insists on "OK".
    return isFault(reply) || status(reply) == QLatin1String("NO");
}

// The service explains a "NO" in StatusDetail, a malformed call in a SOAP fault.
std::optional<QString> explanation(const ZTHTTPResponse &reply)
{
    const auto response = responseElement(reply);
    if (!response)
        return std::nullopt;
    // The two kinds of refusal keep their text in different children, so the kind has to be known
    // before the path is chosen.
    const auto text = response->stringValueOfFirstNodeOnXPath(
        isFault(reply) ? QStringLiteral("faultstring") : QStringLiteral("StatusDetail"));
    // A blank detail counts as no explanation, which keeps an empty message from reaching the
    // user.
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    // Line breaks and runs of spaces become single spaces, so a detail of several lines reads as
    // one sentence.
    return text->simplified();
}

std::optional<QUrl> serviceURL(const ZTKashflowIntegration &account)
{
    return account.requestURL(QStringLiteral("/api/service.asmx"));
}

// Holds the opening tag only. soapBody writes the matching end tag, so a changed prefix has to be
// changed in both places.
const QString kEnvelopeStart =
    QStringLiteral(R"(<soap:Envelope xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
                   R"(xmlns:xsd="http://www.w3.org/2001/XMLSchema" )"
                   R"(xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">)");

} // namespace

QString ZTKashflowIntegration::soapBody(const QString &operation, const QString &arguments) const
{
    // The credential is dereferenced without a check, so the account must have one before a call
    // is built.
    const auto credential = usernamePasswordAuthentication();
    // The customer list is the one call its clients write on three lines.
    const QString lineFeed =
        operation == QLatin1String("GetCustomers") ? QStringLiteral("\n") : QString();
    // The operation's name goes in as markup and must be a plain XML name. For
    // GetInvoicesForCustomer the element of that name holds UserName, Password and then CustID.
    return ZTXMLText::declaration + lineFeed + kEnvelopeStart + lineFeed
        + QLatin1String("<soap:Body><") + operation + QLatin1String(" xmlns=\"KashFlow\">")
        + ZTXMLText::element(QStringLiteral("UserName"), credential->username()) + lineFeed
        + ZTXMLText::element(QStringLiteral("Password"), credential->password()) + arguments
        + QLatin1String("</") + operation + QLatin1String("></soap:Body></soap:Envelope>");
}

void ZTKashflowIntegration::prepare(
    ZTURLRequest &request, const QString &operation, const QString &arguments) const
{
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setHTTPBody(soapBody(operation, arguments).toUtf8());
    request.setContentType(QStringLiteral("text/xml; charset=utf-8"));
    // The quotes are part of the header's value, as SOAP 1.1 wants them. The part before the slash
    // repeats the namespace soapBody gives the operation, and both must name the same operation.
    request.setHeader(
        QStringLiteral("SOAPAction"), QLatin1String("\"KashFlow/") + operation + u'"');
}

ZTIntegrationSettings ZTKashflowIntegration::settings() const
{
    // Built once and shared by the accounts, so it may hold descriptions only, not an account's
    // values. With both defaults a posted line has a rate and a VAT amount of 0.
    static const ZTIntegrationSettings table {
        {.key = rate.key,
            .storedKey = ZTKashflowRateKey,
            .defaultValue = 0.0,
            .kind = ZTIntegrationSetting::Kind::number,
            .caption = QStringLiteral("Hourly rate:"),
            .toolTip = QStringLiteral("The rate of each posted invoice line.")},
        {.key = VATRate.key,
            .storedKey = ZTKashflowVATRateKey,
            .defaultValue = 0.0,
            .kind = ZTIntegrationSetting::Kind::number,
            .caption = QStringLiteral("VAT rate (%):"),
            .toolTip = QStringLiteral("The VAT rate of each posted invoice line, in percent.")},
    };
    return table;
}

QList<ZTXMLNode> ZTKashflowIntegration::listItems(
    const QString &operation, const QString &arguments, const QString &emptyReason)
{
    // The last predicate is also true when Status is missing, because an empty optional differs
    // from "OK". A list is thus read only after an explicit success.
    const ZTXMLDocument reply = ZTServiceReply::xmlDocument(
        *downloadCenter(), serviceURL(*this),
        [&](ZTURLRequest &request) { prepare(request, operation, arguments); },
        ZTIntegrationErrorWithFailureReason(emptyReason), QStringLiteral("Envelope"), explanation,
        [](const ZTHTTPResponse &reply) { return status(reply) != QLatin1String("OK"); });
    // Under "OK" a result without items is an empty list: a customer without invoices.
    const auto response = ZTSOAPEnvelope::bodyElement(reply);
    // The result element is named after the operation: GetCustomers is answered in
    // GetCustomersResult.
    const auto result =
        response ? response->firstNodeOnXPath(operation + QLatin1String("Result")) : std::nullopt;
    if (!result) {
        ZT_LOG(QLatin1String("No result in ") + reply.xmlString());
        throw ZTIntegrationErrorWithFailureReason(emptyReason);
    }
    // Takes the child elements whatever their name, so one method serves customers and invoices.
    return result->nodesForXPath(QStringLiteral("*"));
}

QList<ZTIntegrationProjectPtr> ZTKashflowIntegration::loadRemoteProjects()
{
    // The callback fills a customer with invoices and then reports whether it got some; false
    // leaves the customer out of the list. shared_from_this needs the account to be owned by a
    // shared pointer.
    return ZTListReader::projects(
        ZTListReader::xmlItems(listItems(QStringLiteral("GetCustomers"), QString(),
                                   QStringLiteral("Customer response contains no customers.")),
            QStringLiteral("CustomerID"), QStringLiteral("Name")),
        shared_from_this(), [this](const auto &, const auto &customer) {
            addInvoicesToCustomer(customer);
            return customer->hasSubprojects();
        });
}

void ZTKashflowIntegration::addInvoicesToCustomer(const ZTIntegrationProjectPtr &customer)
{
    // An invoice node carries its customer's identifier as project and its own InvoiceDBID as
    // subproject. postTime sends the latter back as InvoiceID.
    for (const auto &item : ZTListReader::xmlItems(
             listItems(QStringLiteral("GetInvoicesForCustomer"),
                 ZTXMLText::element(QStringLiteral("CustID"), customer->projectID()),
                 QStringLiteral("Invoices response contains no invoices.")),
             QStringLiteral("InvoiceDBID"), QStringLiteral("ReadableString")))
        customer->addSubproject(
            ZTIntegrationProject::create(item.name, customer->projectID(), item.identifier));
}

ZTPostableNodes ZTKashflowIntegration::postableNodes() const
{
    // Lines belong to invoices: a customer takes none.
    return {.required = {ZTPostableNodes::ID::subproject},
        .reason = ZTLocalized(QStringLiteral("Time can only be posted to an invoice."))};
}

void ZTKashflowIntegration::postTime(ZTIntegrationProject &project)
{
    const double hours = ZTPostedTime::hours(project);
    const double hourlyRate = setting(rate);
    const double VATPercent = setting(VATRate);
    // VatAmount is worked out here from the settings before they are formatted to two places. For
    // 1.5 hours at a rate of 80 with 20 % VAT, Quantity is 1.5 and VatAmount is 20 / 100 * 80 *
    // 1.5 = 24.
    const QString arguments =
        ZTXMLText::element(QStringLiteral("InvoiceID"), project.subprojectID().value_or(QString()))
        + QLatin1String("<InvLine>")
        + ZTXMLText::element(QStringLiteral("Quantity"), ZTPOSIXFormat::doubleDescription(hours))
        + ZTXMLText::element(QStringLiteral("Description"), ZTPostedTime::text(project))
        + ZTXMLText::element(QStringLiteral("Rate"), ZTPOSIXFormat::fixed(hourlyRate, 2))
        + QLatin1String("<ChargeType>0</ChargeType>")
        + ZTXMLText::element(QStringLiteral("VatRate"), ZTPOSIXFormat::fixed(VATPercent, 2))
        + ZTXMLText::element(QStringLiteral("VatAmount"),
            ZTPOSIXFormat::doubleDescription(VATPercent / 100 * hourlyRate * hours))
        + QLatin1String("</InvLine>");

    const ZTHTTPResponse reply = ZTServiceReply::send(*downloadCenter(), serviceURL(*this),
        [&](ZTURLRequest &request) {
            prepare(request, QStringLiteral("InsertInvoiceLine"), arguments);
        },
        ZTIntegrationGenericTimePostingError(), explanation,
        // Taken: a 2xx with an XML document that is neither a "NO" nor a fault. Refused:
        // a "NO" or a fault, which made no line (taking it would drop the user's time).
        // Uncertain: a 2xx without a document.
        {.confirms =
                [](const ZTHTTPResponse &reply) {
                    // XML without a Status passes this test and confirms the post, unlike in
                    // listItems.
                    return ZTServiceReply::isXMLDocument(reply) && !saysNo(reply);
                },
            .refuses = saysNo});
    ZT_LOG(QLatin1String("Response ") + QString::fromUtf8(reply.body()));
}
