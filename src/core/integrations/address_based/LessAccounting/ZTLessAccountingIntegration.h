#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

inline const QString ZTLessAccountingPriceHourKey = QStringLiteral("QVLessAccountingPricehour");

// A LessAccounting account at its own host, reached with its API key. Its
// invoices are the projects; posted time becomes a line item billed at the
// account's hour price.
class ZTLessAccountingIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(
        ZTLessAccountingIntegration, "com.quorvane.vek.lessaccounting", "LessAccounting")

public:
    ZTLessAccountingIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    // The "Blinksale" form: priceHour.
    ZTIntegrationSettings settings() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
};
