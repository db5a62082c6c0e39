/*
 * Lists the invoices of an account as projects and books time by adding a line to one of them. A
 * post takes two requests to the same address: the invoice is downloaded and parsed, the new line
 * is appended, and a PUT sends the whole document back. The user name and password go with every
 * request, so there is no session to open or renew. The id that invoiceID() extracts while loading
 * is the one postTime() later places in the invoice's address.
 */
#include "ZTBlinksaleIntegration.h"

#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/address_based/ZTHourPriceForm.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTEditableXMLDocument.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTXMLElement.h"

ZT_REGISTER_INTEGRATION(ZTBlinksaleIntegration,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .SSLSupport = ZTSSLSupport::optional, .addressPlaceholder = "yourcompany.blinksale.com",
    .setupForm = ZTHourPriceForm::name);

namespace {

const QString kInvoiceMediaType = QStringLiteral("application/vnd.blinksale+xml");

// The explanation may be a lone error element, one inside an errors list or one inside a hash
// element.
ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::xmlMessage(
        {QStringLiteral("error"), QStringLiteral("errors/error"), QStringLiteral("hash/error")});
}

} // namespace

ZTIntegrationSettings ZTBlinksaleIntegration::settings() const
{
    // The table depends on nothing but a constant key, so a single copy, built on the first call,
    // serves all accounts.
    static const ZTIntegrationSettings table = ZTHourPriceForm::settings(ZTBlinksalePriceHourKey);
    return table;
}

QString ZTBlinksaleIntegration::invoiceID(const QString &uri)
{
    // The service writes the invoice's whole address; its host is the account's.
    const QUrl url(uri, QUrl::StrictMode);
    // Text without a scheme and a host, such as "42", is taken as an id already and returned
    // unchanged.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return uri;
    // Skipping empty parts keeps a trailing slash from hiding the id: the path /invoices/42/
    // splits into "invoices" and "42", giving "42". An address with no path segments comes back
    // whole.
    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return segments.isEmpty() ? uri : segments.last();
}

QList<ZTIntegrationProjectPtr> ZTBlinksaleIntegration::loadRemoteProjects()
{
    const auto credential = usernamePasswordAuthentication();
    const ZTXMLDocument reply = ZTServiceReply::xmlDocument(
        *downloadCenter(), requestURL(QStringLiteral("/invoices.xml")),
        [&](ZTURLRequest &request) {
            request.setUsername(credential->username(), credential->password());
        },
        ZTIntegrationGenericSyncError(), QStringLiteral("invoices"), errorMessage());
    return ZTListReader::projects(
        ZTListReader::xmlItems(reply.nodesForXPath(QStringLiteral("invoices/invoice")),
            QStringLiteral("@uri"), QStringLiteral("number")),
        shared_from_this(), [](const auto &item, const auto &invoice) {
            // Puts the bare id in place of the full address, since postTime() inserts the project
            // id into its path as one segment.
            invoice->setProjectID(invoiceID(item.identifier));
            return true;
        });
}

void ZTBlinksaleIntegration::postTime(ZTIntegrationProject &project)
{
    const auto credential = usernamePasswordAuthentication();
    // Shared by the download and the PUT, so both use the same media type and sign-in. It refers
    // to the credential by reference and must not be used after this method returns.
    const auto prepare = [&](ZTURLRequest &request) {
        request.setAcceptType(kInvoiceMediaType);
        request.setContentType(kInvoiceMediaType);
        request.setUsername(credential->username(), credential->password());
    };
    const auto url = requestURL(
        QLatin1String("/invoices/") + pathSegment(project.projectID()) + QLatin1Char('/'));

    // The invoice as it stands, to go back with one more line.
    ZTDownloadCenter &center = *downloadCenter();
    const auto downloaded = center.download(url, prepare);
    // This is a reference, so the download it was checked from is held in a local variable until
    // the body has been parsed.
    const ZTHTTPResponse &fetched = ZTServiceReply::checked(
        center, downloaded, ZTIntegrationGenericTimePostingError(), errorMessage());
    auto invoice = ZTEditableXMLDocument::fromData(fetched.body());
    // The code below dereferences the invoice, so control must not come back from this call.
    if (!invoice)
        ZTServiceReply::unusable(fetched, ZTIntegrationGenericTimePostingError(), errorMessage(),
            QStringLiteral("the invoice is not XML"));

    // One line of the invoice: the hours are the quantity and the hourly rate from the settings is
    // the unit price, written with two decimals, so a rate of 80 is sent as 80.00.
    ZTXMLElement line(QStringLiteral("line"));
    line.addChild(QStringLiteral("name"), ZTPostedTime::text(project))
        .addChild(QStringLiteral("quantity"), ZTPostedTime::hoursText(project))
        .addChild(QStringLiteral("units"), QStringLiteral("Hours"))
        .addChild(QStringLiteral("unit_price"),
            ZTPOSIXFormat::fixed(setting(ZTHourPriceForm::priceHour), 2))
        .addChild(QStringLiteral("taxed"), QStringLiteral("false"));
    // Appending fails when the document has no place for lines. The throw comes before the PUT, so
    // the invoice at the service stays as it was.
    if (!invoice->appendElement(QStringLiteral("invoice/lines"), line))
        throw ZTIntegrationErrorWithFailureReason(
            QStringLiteral("Invalid invoice XML format (missing lines)."));
    // Must follow the append, as this is the complete text that the PUT sends.
    const QByteArray body = invoice->xmlData();

    ZTServiceReply::send(center, url,
        [&](ZTURLRequest &request) {
            prepare(request);
            request.setHTTPBody(body);
            request.setHTTPMethod(QStringLiteral("PUT"));
        },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Any 2xx carrying an XML document but a web page is taken; another 2xx is uncertain.
        {.confirms = ZTServiceReply::isXMLDocument});
}
