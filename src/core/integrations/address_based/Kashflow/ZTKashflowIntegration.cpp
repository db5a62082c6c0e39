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
#include "ztcore/ZTXMLDocument.h"
#include "ztcore/ZTXMLElement.h"

ZT_REGISTER_INTEGRATION(ZTKashflowIntegration);

namespace {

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

// The service explains a "NO" in StatusDetail, a malformed call in a SOAP fault.
std::optional<QString> explanation(const ZTHTTPResponse &reply)
{
    const auto response = responseElement(reply);
    if (!response)
        return std::nullopt;
    const auto text = response->stringValueOfFirstNodeOnXPath(
        isFault(reply) ? QStringLiteral("faultstring") : QStringLiteral("StatusDetail"));
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->simplified();
}

std::optional<QUrl> serviceURL(const ZTKashflowIntegration &account)
{
    return account.requestURL(QStringLiteral("/api/service.asmx"));
}

} // namespace

ZTAuthenticationType ZTKashflowIntegration::authenticationType() const
{
    return ZTAuthenticationType::usernamePassword;
}

ZTSSLSupport ZTKashflowIntegration::SSLSupport() const
{
    return ZTSSLSupport::mandatory;
}

bool ZTKashflowIntegration::hasHardcodedAddress() const
{
    return true;
}

QString ZTKashflowIntegration::hardcodedAddress() const
{
    return APIHost;
}

std::optional<QString> ZTKashflowIntegration::additionalSetupViewNibName() const
{
    return QStringLiteral("Kashflow");
}

ZTIntegrationSettings ZTKashflowIntegration::settings() const
{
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

ZTXMLElement ZTKashflowIntegration::operation(const QString &name) const
{
    const auto credential = usernamePasswordAuthentication();
    ZTXMLElement element(name);
    element.declareNamespace(QString(), QStringLiteral("KashFlow"))
        .addChild(QStringLiteral("UserName"), credential->username())
        .addChild(QStringLiteral("Password"), credential->password());
    return element;
}

QList<ZTXMLNode> ZTKashflowIntegration::listItems(
    const ZTXMLElement &operation, const QString &emptyReason)
{
    const ZTXMLDocument reply = ZTServiceReply::xmlDocument(
        *downloadCenter(), serviceURL(*this),
        [&](ZTURLRequest &request) {
            ZTSOAPEnvelope::prepareRequest(
                request, operation, QLatin1String("KashFlow/") + operation.name());
        },
        ZTIntegrationErrorWithFailureReason(emptyReason), QStringLiteral("Envelope"), explanation,
        [](const ZTHTTPResponse &reply) { return status(reply) != QLatin1String("OK"); });
    // Under "OK" a result without items is an empty list: a customer without invoices.
    const auto response = ZTSOAPEnvelope::bodyElement(reply);
    const auto result = response
        ? response->firstNodeOnXPath(operation.name() + QLatin1String("Result"))
        : std::nullopt;
    if (!result) {
        ZT_LOG(QLatin1String("No result in ") + reply.xmlString());
        throw ZTIntegrationErrorWithFailureReason(emptyReason);
    }
    return result->nodesForXPath(QStringLiteral("*"));
}

QList<ZTIntegrationProjectPtr> ZTKashflowIntegration::loadRemoteProjects()
{
    const auto self = shared_from_this();
    QList<ZTIntegrationProjectPtr> customers;
    for (const auto &item :
        ZTListReader::xmlItems(listItems(operation(QStringLiteral("GetCustomers")),
                                   QStringLiteral("Customer response contains no customers.")),
            QStringLiteral("CustomerID"), QStringLiteral("Name"))) {
        auto customer = ZTIntegrationProject::create(item.name, item.identifier);
        customer->setIntegration(self);
        addInvoicesToCustomer(customer);
        if (customer->hasSubprojects())
            customers.append(customer);
    }
    return customers;
}

void ZTKashflowIntegration::addInvoicesToCustomer(const ZTIntegrationProjectPtr &customer)
{
    ZTXMLElement request = operation(QStringLiteral("GetInvoicesForCustomer"));
    request.addChild(QStringLiteral("CustID"), customer->projectID());
    for (const auto &item : ZTListReader::xmlItems(
             listItems(request, QStringLiteral("Invoices response contains no invoices.")),
             QStringLiteral("InvoiceDBID"), QStringLiteral("ReadableString")))
        customer->addSubproject(
            ZTIntegrationProject::create(item.name, customer->projectID(), item.identifier));
}

void ZTKashflowIntegration::postTime(ZTIntegrationProject &project)
{
    // Lines belong to invoices: a customer takes none, and asking again changes nothing.
    if (!project.subprojectID())
        throw ZTIntegrationCannotPostError(
            ZTLocalized(QStringLiteral("Time can only be posted to an invoice.")));

    const double hours = ZTPostedTime::hours(project);
    const double hourlyRate = setting(rate);
    const double VATPercent = setting(VATRate);
    ZTXMLElement line(QStringLiteral("InvLine"));
    line.addChild(QStringLiteral("Quantity"), ZTPOSIXFormat::doubleDescription(hours))
        .addChild(QStringLiteral("Description"), ZTPostedTime::text(project))
        .addChild(QStringLiteral("Rate"), ZTPOSIXFormat::fixed(hourlyRate, 2))
        .addChild(QStringLiteral("ChargeType"), QStringLiteral("0"))
        .addChild(QStringLiteral("VatRate"), ZTPOSIXFormat::fixed(VATPercent, 2))
        .addChild(QStringLiteral("VatAmount"),
            ZTPOSIXFormat::doubleDescription(VATPercent / 100 * hourlyRate * hours));
    ZTXMLElement request = operation(QStringLiteral("InsertInvoiceLine"));
    request.addChild(QStringLiteral("InvoiceID"), *project.subprojectID())
        .addChild(std::move(line));

    // Every answer says "OK" or "NO" in its Status, a malformed call is a fault: a 2xx
    // with neither may hold the line.
    const ZTHTTPResponse reply = ZTServiceReply::send(*downloadCenter(), serviceURL(*this),
        [&](ZTURLRequest &urlRequest) {
            ZTSOAPEnvelope::prepareRequest(
                urlRequest, request, QStringLiteral("KashFlow/InsertInvoiceLine"));
        },
        ZTIntegrationGenericTimePostingError(), explanation,
        {.confirms =
                [](const ZTHTTPResponse &reply) { return status(reply) == QLatin1String("OK"); },
            .refuses =
                [](const ZTHTTPResponse &reply) {
                    const auto said = status(reply);
                    return isFault(reply) || (said && *said != QLatin1String("OK"));
                }});
    ZT_LOG(QLatin1String("Response ") + QString::fromUtf8(reply.body()));
}

QString ZTKashflowIntegration::unlistedProjectsNote() const
{
    return ZTLocalized(QStringLiteral("Customers without invoices are not listed."));
}
