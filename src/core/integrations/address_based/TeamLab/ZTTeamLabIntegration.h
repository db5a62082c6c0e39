#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

// A TeamLab portal at the user's address, always over https, signed in with the
// user's e-mail address and password for a token on every operation. The user's
// tasks are grouped under their projects; posted time becomes a time record of a
// task.
class ZTTeamLabIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTTeamLabIntegration, "com.quorvane.vek.teamlab", "TeamLab")

public:
    ZTTeamLabIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
    ZTPostableNodes postableNodes() const override;

private:
    // Signs in; the token serves this operation only.
    QString loadAuthenticationToken();
    // What an authorised GET of "/api/1.0/<kind>.json" holds under "response".
    QVariant loadObjectsOfKind(const QString &kind, const QString &token, bool list);
    QString loadPersonID(const QString &token);
};
