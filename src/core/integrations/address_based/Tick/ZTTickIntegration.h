#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

// A Tick account at its own host on the service's domain, signed in with the
// user's e-mail address and password in the query of every request. Open
// projects with their open tasks come in one XML listing and are shown under
// their clients; time is posted to a task.
class ZTTickIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTTickIntegration, "com.quorvane.vek.tick", "Tick")

public:
    ZTTickIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
    ZTPostableNodes postableNodes() const override;

private:
    // The account's e-mail address and password, which every request carries.
    QueryItems credentialItems() const;
};
