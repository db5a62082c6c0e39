#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTUsernamePasswordAuthentication;

// A LiquidPlanner member at the service's API, signed in with e-mail address and
// password on every request. Workspaces hold their projects and those the open
// tasks; posted time is tracked on a task under the activity the user picks.
class ZTLiquidPlannerIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(
        ZTLiquidPlannerIntegration, "com.quorvane.vek.liquidplanner", "LiquidPlanner")

public:
    ZTLiquidPlannerIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
    ZTPostableNodes postableNodes() const override;

private:
    std::shared_ptr<ZTUsernamePasswordAuthentication> credential() const;
    // A list of objects at the path.
    QVariantList loadList(const QString &path, const ZTUsernamePasswordAuthentication &credential);
    // Gives the workspace's node its projects and their open tasks; false when it
    // has none.
    bool loadWorkspace(
        ZTIntegrationProject &workspace, const ZTUsernamePasswordAuthentication &credential);
    // The chosen activity's id; throws when there is none or the user cancels.
    QString selectActivityForWorkspaceWithID(
        const QString &workspaceID, const ZTUsernamePasswordAuthentication &credential);
};
