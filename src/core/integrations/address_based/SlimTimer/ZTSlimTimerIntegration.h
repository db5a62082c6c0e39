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

    ZTAuthenticationType authenticationType() const override;
    QString hardcodedAddress() const override;
    bool hasHardcodedAddress() const override;
    // Always https: the token goes out with every request, and the stored
    // switch for it is one the user can neither see nor change.
    ZTSSLSupport SSLSupport() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;

private:
    void authenticate(ZTURLRequest &request) const;
};
