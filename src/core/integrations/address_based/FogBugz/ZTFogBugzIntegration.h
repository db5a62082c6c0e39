#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

// A FogBugz site (hosted or the user's own), through its XML command interface
// "/api.asp" over https. Every load and post logs on with the user's e-mail
// address and password for a token of its own. Cases come as a flat list;
// posted time becomes a work interval of the case.
class ZTFogBugzIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTFogBugzIntegration, "com.quorvane.vek.fogbugz", "FogBugz")

public:
    ZTFogBugzIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;

private:
    std::optional<QUrl> commandURL(const QueryItems &query) const;
    void requireAddress() const;
    // Logs on; the token serves this one load or post.
    QString tokenForUser();
};
