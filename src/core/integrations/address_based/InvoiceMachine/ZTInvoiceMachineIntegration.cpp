#include "ZTInvoiceMachineIntegration.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/address_based/ZTHourPriceForm.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTXMLDocument.h"

ZT_REGISTER_INTEGRATION(ZTInvoiceMachineIntegration);

ZTAuthenticationType ZTInvoiceMachineIntegration::authenticationType() const
{
    return ZTAuthenticationType::apiToken;
}

QString ZTInvoiceMachineIntegration::addressPlaceholder() const
{
    return QStringLiteral("yourcompany.invoicemachine.com");
}

std::optional<QString> ZTInvoiceMachineIntegration::additionalSetupViewNibName() const
{
    return ZTHourPriceForm::name;
}

ZTIntegrationSettings ZTInvoiceMachineIntegration::settings() const
{
    static const ZTIntegrationSettings table =
        ZTHourPriceForm::settings(ZTInvoiceMachinePriceHourKey);
    return table;
}

QList<ZTIntegrationProjectPtr> ZTInvoiceMachineIntegration::loadRemoteProjects()
{
    auto project =
        ZTIntegrationProject::create(QStringLiteral("Invoice Machine"), QStringLiteral("0"));
    project->setIntegration(shared_from_this());
    return {project};
}

void ZTInvoiceMachineIntegration::postTime(ZTIntegrationProject &project)
{
    const QList<std::pair<QString, QString>> fields {
        {QStringLiteral("api_token"), APITokenAuthentication()->APIToken()},
        {QStringLiteral("description"), ZTPostedTime::text(project)},
        {QStringLiteral("qty"), ZTPOSIXFormat::fixed(ZTPostedTime::hours(project), 2)},
        {QStringLiteral("kind"), QStringLiteral("hour")},
        {QStringLiteral("price"), ZTPOSIXFormat::fixed(setting(ZTHourPriceForm::priceHour), 2)}};
    const auto madeItem = ZTServiceReply::xmlHas(QStringLiteral("method/item"));
    const auto reply = downloadCenter()->download(
        requestURL(QStringLiteral("/api/item.new")), [&](ZTURLRequest &request) {
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setFormBody(fields);
        });
    // A reply with a "method/item" node is taken whatever its status, 500 too: the item
    // exists, and sending it again would make a second one.
    if (reply && madeItem(*reply)) {
        ZT_LOG(QLatin1String("Response: ") + QString::fromUtf8(reply->body()));
        return;
    }
    ZTServiceReply::accepted(*downloadCenter(), reply, ZTIntegrationGenericTimePostingError(),
        ZTServiceReply::xmlMessage({QStringLiteral("method/error"), QStringLiteral("error"),
            QStringLiteral("errors/error")}),
        // Without that node an error status is refused and a 2xx is uncertain.
        {.confirms = madeItem});
}
