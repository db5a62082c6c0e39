#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTURLRequest;

// A SlimTimer account at the service's host, signed in with the API token as
// both user name and password. Its projects are one flat list; posted time
// becomes hours of a project.
class ZTSlimTimerIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTSlimTimerIntegration, "com.quorvane.vek.slimtimer", "SlimTimer")

public:
    ZTSlimTimerIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;

private:
    void authenticate(ZTURLRequest &request) const;
};
