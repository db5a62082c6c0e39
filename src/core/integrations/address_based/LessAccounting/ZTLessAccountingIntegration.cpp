/*
 * Lists an account's invoices as projects and turns posted time into a line item priced by the
 * hour. Both requests carry the API key as a query parameter, and both hand their replies to
 * ZTServiceReply with the same reader for error texts. The listed nodes are flat and hold an
 * invoice's id, which posting reads back from the node to build its path. The hour price comes
 * from the account's settings, declared by settings().
 */
#include "ZTLessAccountingIntegration.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/address_based/ZTHourPriceForm.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTXMLDocument.h"

// The time resolution matches the two decimals that postTime writes for the quantity: a hundredth
// of an hour is 36 seconds.
ZT_REGISTER_INTEGRATION(ZTLessAccountingIntegration,
    .authenticationType = ZTAuthenticationType::apiToken, .SSLSupport = ZTSSLSupport::mandatory,
    .addressPlaceholder = "yourcompany.lessaccounting.com", .setupForm = ZTHourPriceForm::name,
    .postedTimeResolution = ZTTimeResolution::hundredthsOfAnHour());

namespace {

// A wrong key gets 403 with "API Key is not valid" here.
ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::xmlMessage({QStringLiteral("errors/error")});
}

} // namespace

ZTIntegrationSettings ZTLessAccountingIntegration::settings() const
{
    // Built on the first call and kept; a local static is initialized once even when several
    // threads arrive together.
    static const ZTIntegrationSettings table =
        ZTHourPriceForm::settings(ZTLessAccountingPriceHourKey);
    return table;
}

QList<ZTIntegrationProjectPtr> ZTLessAccountingIntegration::loadRemoteProjects()
{
    const ZTXMLDocument reply = ZTServiceReply::xmlDocument(*downloadCenter(),
        requestURL(QStringLiteral("/invoices.xml"),
            {{QStringLiteral("api_key"), APITokenAuthentication()->APIToken()}}),
        {}, ZTIntegrationGenericSyncError(), QStringLiteral("invoices"), errorMessage());
    const auto invoices = ZTListReader::projects(
        ZTListReader::xmlItems(reply.nodesForXPath(QStringLiteral("invoices/invoice")),
            QStringLiteral("id"), QStringLiteral("reference-name-number")),
        shared_from_this());
    // An empty result is returned like any other. The logged XML shows whether the service sent no
    // invoices or sent them in a form not matched here.
    if (invoices.isEmpty())
        ZT_LOG(QLatin1String("No invoices in ") + reply.xmlString());
    return invoices;
}

// The line item travels whole in the query, and no body is set. An hour and a half at a price of
// 80 goes out as quantity 1.50 and unit price 80.00.
void ZTLessAccountingIntegration::postTime(ZTIntegrationProject &project)
{
    // The service's documented line items hang under proposals; the invoice's id
    // goes there all the same.
    const auto url = requestURL(QLatin1String("/proposals/") + pathSegment(project.projectID())
            + QLatin1String("/line_items.xml"),
        {{QStringLiteral("line_item[line]"), ZTPostedTime::text(project)},
            {QStringLiteral("line_item[quantity]"),
                ZTPOSIXFormat::fixed(ZTPostedTime::hours(project), 2)},
            {QStringLiteral("line_item[unit_price]"),
                ZTPOSIXFormat::fixed(setting(ZTHourPriceForm::priceHour), 2)},
            {QStringLiteral("api_key"), APITokenAuthentication()->APIToken()}});
    const ZTHTTPResponse reply = ZTServiceReply::send(*downloadCenter(), url,
        [](ZTURLRequest &request) { request.setHTTPMethod(QStringLiteral("POST")); },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Any 2xx carrying an XML document but a web page is taken, unread; another 2xx is
        // uncertain.
        {.confirms = ZTServiceReply::isXMLDocument});
    ZT_LOG(QLatin1String("Response ") + QString::fromUtf8(reply.body()));
}
