#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTURLRequest;

// A Ronin account at the host the user types, reached over https with the
// user's API token. Loads its projects as a flat list and posts hours items.
class ZTRoninIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTRoninIntegration, "com.quorvane.vek.ronin", "Ronin")

public:
    ZTRoninIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;

private:
    void authenticate(ZTURLRequest &request) const;
};
