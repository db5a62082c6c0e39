#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

// A Ding account at the service's API host, signed in with the user's e-mail
// address and password for an API key on every operation. Its projects form a
// flat list; posted time becomes an entry.
class ZTDingIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTDingIntegration, "com.quorvane.vek.ding", "Ding")

public:
    ZTDingIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;

private:
    // Signs in; the key serves this operation only.
    QString authenticateAndReturnAPIKey();
};
