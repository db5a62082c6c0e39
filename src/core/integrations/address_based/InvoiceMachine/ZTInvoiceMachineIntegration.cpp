/*
 * Posts worked time to an Invoice Machine account as an item with a quantity of hours and an hour
 * price. No projects are fetched: loading makes up a single local project, so that the user has
 * something to time. Posting sends a form with the token among its fields and takes the price from
 * the account's settings.
 */
#include "ZTInvoiceMachineIntegration.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/address_based/ZTHourPriceForm.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTXMLDocument.h"

ZT_REGISTER_INTEGRATION(ZTInvoiceMachineIntegration,
    .authenticationType = ZTAuthenticationType::apiToken,
    .addressPlaceholder = "yourcompany.invoicemachine.com", .setupForm = ZTHourPriceForm::name,
    .postedTimeResolution = ZTTimeResolution::hundredthsOfAnHour());

ZTIntegrationSettings ZTInvoiceMachineIntegration::settings() const
{
    // The form's layout is shared, but the price is stored under this service's own key.
    static const ZTIntegrationSettings table =
        ZTHourPriceForm::settings(ZTInvoiceMachinePriceHourKey);
    return table;
}

QList<ZTIntegrationProjectPtr> ZTInvoiceMachineIntegration::loadRemoteProjects()
{
    // The id "0" is local: postTime() does not send it.
    auto project =
        ZTIntegrationProject::create(QStringLiteral("Invoice Machine"), QStringLiteral("0"));
    // Set by hand because this project does not pass through a list reader, which is given the
    // integration in the services that fetch lists.
    project->setIntegration(shared_from_this());
    return {project};
}

void ZTInvoiceMachineIntegration::postTime(ZTIntegrationProject &project)
{
    // Quantity and price go out separately with two decimals and are not multiplied here: 90
    // minutes at a price of 80 give qty 1.50 and price 80.00.
    const QList<std::pair<QString, QString>> fields {
        {QStringLiteral("api_token"), APITokenAuthentication()->APIToken()},
        {QStringLiteral("description"), ZTPostedTime::text(project)},
        {QStringLiteral("qty"), ZTPOSIXFormat::fixed(ZTPostedTime::hours(project), 2)},
        {QStringLiteral("kind"), QStringLiteral("hour")},
        {QStringLiteral("price"), ZTPOSIXFormat::fixed(setting(ZTHourPriceForm::priceHour), 2)}};
    const ZTHTTPResponse reply = ZTServiceReply::send(
        *downloadCenter(), requestURL(QStringLiteral("/api/item.new")),
        [&](ZTURLRequest &request) {
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setFormBody(fields);
        },
        ZTIntegrationGenericTimePostingError(),
        ZTServiceReply::xmlMessage({QStringLiteral("method/error"), QStringLiteral("error"),
            QStringLiteral("errors/error")}),
        // Taken with the new item under any status (uncertain when it is empty under an
        // error status); refused on an error status without it; any other 2xx is uncertain.
        ZTServiceReply::xmlEntry(QStringLiteral("method/item")));
    ZT_LOG(QLatin1String("Response: ") + QString::fromUtf8(reply.body()));
}
