#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTURLRequest;

// An Unfuddle account at its own host on the service's domain, signed in with
// the user's name and password. Projects and their open tickets are read as
// XML, the tickets in pages; posted time becomes a time entry of the ticket,
// sent as JSON on behalf of the account's own person.
class ZTUnfuddleIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTUnfuddleIntegration, "com.quorvane.vek.unfuddle", "Unfuddle")

public:
    ZTUnfuddleIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
    // A time entry belongs to a ticket: a project alone has nowhere to put it.
    ZTPostableNodes postableNodes() const override;

private:
    void authenticate(ZTURLRequest &request) const;
    // Appends the project's open tickets, page by page.
    void addTasksToProject(ZTIntegrationProject &project);
    // The id of the person the credentials belong to, asked anew for every post.
    QString personID();
};
