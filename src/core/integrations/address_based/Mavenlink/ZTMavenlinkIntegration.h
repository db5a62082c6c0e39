#pragma once

#include "core/integrations/address_based/ZTOAuth2BasedIntegration.h"

// A Mavenlink account, authorized through OAuth2. One request lists the
// workspaces with their stories; posted time becomes a time entry of a story.
// The service's web, authorization and API hosts are fixed.
class ZTMavenlinkIntegration : public ZTOAuth2BasedIntegration {
    ZT_INTEGRATION_CLASS(ZTMavenlinkIntegration, "com.quorvane.vek.mavenlink", "Mavenlink")

public:
    ZTMavenlinkIntegration() = default;
    using ZTOAuth2BasedIntegration::ZTOAuth2BasedIntegration;

    ZTOAuth2Configuration authenticationConfiguration() const override;
    ZTIntegrationError notAuthorizedError() const override;
    // Data goes to the API host, not to the web host of the address.
    std::optional<QUrl> connectivityProbeURL() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    ZTPostableNodes postableNodes() const override;
    void postTime(ZTIntegrationProject &project) override;
};
