#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTURLRequest;

// A Mite account at its own host, reached with the account's API key in a
// header. Every service of the account is offered under every project; time
// is posted to a project, or to a service of it.
class ZTMiteIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTMiteIntegration, "com.quorvane.vek.mite", "Mite")

public:
    ZTMiteIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;

private:
    void authorize(ZTURLRequest &request) const;
};
