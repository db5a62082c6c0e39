#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTURLRequest;

// An Apollo account, reached with the user's API token at the service's API
// host. Loads the active projects with their task lists and tasks, and posts
// time entries to a task.
class ZTApolloIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTApolloIntegration, "com.quorvane.vek.apollo", "Apollo")

public:
    ZTApolloIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
    ZTPostableNodes postableNodes() const override;

private:
    void authenticate(ZTURLRequest &request) const;
    // The project's task lists with their tasks, the empty ones left out.
    void addTaskLists(ZTIntegrationProject &project);
};
