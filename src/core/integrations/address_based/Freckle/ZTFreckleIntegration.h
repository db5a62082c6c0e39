#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTURLRequest;

// A Freckle account at its own host, reached with the user's API token in a
// header. Projects come as a flat list; posted time is an entry in the name of
// the user's e-mail address.
class ZTFreckleIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTFreckleIntegration, "com.quorvane.vek.freckle", "Freckle")

public:
    ZTFreckleIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;

private:
    void authorize(ZTURLRequest &request) const;
};
