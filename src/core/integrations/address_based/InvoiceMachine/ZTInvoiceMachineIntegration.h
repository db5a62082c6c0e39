#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

inline const QString ZTInvoiceMachinePriceHourKey =
    QStringLiteral("QVInvoiceMachineIntegrationPriceHour");

// An Invoice Machine account at its own host, reached with its API token. The
// account is one fixed project; posted time becomes an item of kind "hour" at
// the account's hour price.
class ZTInvoiceMachineIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(
        ZTInvoiceMachineIntegration, "com.quorvane.vek.invoicemachine", "Invoice Machine")

public:
    ZTInvoiceMachineIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    // The "Blinksale" form: priceHour.
    ZTIntegrationSettings settings() const override;

    // The one fixed project; no request.
    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
};
