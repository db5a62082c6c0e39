#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

// A Harvest account at its own host on the service's domain, signed in with the
// user's e-mail address and password. Projects and their tasks come in one
// XML "daily" document; posted time becomes a day entry.
class ZTHarvestIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTHarvestIntegration, "com.quorvane.vek.harvest", "Harvest")

public:
    ZTHarvestIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
};
