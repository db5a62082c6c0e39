#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

inline const QString ZTBlinksalePriceHourKey = QStringLiteral("QVBlinksaleIntegrationPriceHour");

// A Blinksale account at its own host, signed in with the user's name and
// password. Its invoices are the projects; posted time becomes a line appended
// to the invoice, which goes back whole.
class ZTBlinksaleIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTBlinksaleIntegration, "com.quorvane.vek.blinksale", "Blinksale")

public:
    ZTBlinksaleIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    // The "Blinksale" form: priceHour.
    ZTIntegrationSettings settings() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;

    // The invoice's id in its "uri": the last segment of an address, else the text.
    static QString invoiceID(const QString &uri);
};
