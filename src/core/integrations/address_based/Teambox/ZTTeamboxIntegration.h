#pragma once

#include "core/integrations/address_based/ZTOAuth2BasedIntegration.h"

// A Redbooth account, authorized through OAuth2. Its projects hold task lists,
// and those the tasks that time is posted to, as a comment that carries the
// minutes.
class ZTTeamboxIntegration : public ZTOAuth2BasedIntegration {
    ZT_INTEGRATION_CLASS(ZTTeamboxIntegration, "com.quorvane.vek.teambox", "Redbooth")

public:
    ZTTeamboxIntegration() = default;
    using ZTOAuth2BasedIntegration::ZTOAuth2BasedIntegration;

    ZTOAuth2Configuration authenticationConfiguration() const override;
    ZTIntegrationError notAuthorizedError() const override;
    // A new account is at the service's web host.
    void initNewAccount() override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
    ZTPostableNodes postableNodes() const override;

private:
    // The objects of a listing: a list, or one under "objects".
    QList<QVariantMap> objectsAtURL(const std::optional<QUrl> &url);
    void addTaskListsToProject(const ZTIntegrationProjectPtr &project);
    void addTasksToTaskList(const ZTIntegrationProjectPtr &taskList);
};
