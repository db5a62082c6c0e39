#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTURLRequest;

inline const QString ZTIncludeTasksInListingKey = QStringLiteral("ZTIncludeTasksInListing");

// A Toggl account, reached at the service's API host with the user's API token.
// Workspaces hold projects, and projects (while tasks are listed) their active
// tasks; posted time becomes a time entry of the project or task. The service
// limits the rate of requests, so each one waits a second first.
class ZTTogglIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTTogglIntegration, "com.quorvane.vek.toggl", "Toggl")

public:
    ZTTogglIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    static inline const ZTSettingKey<bool> includesTasksInListing {
        QStringLiteral("includesTasksInListing")};

    // The "Assembla" form.
    ZTIntegrationSettings settings() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
    ZTPostableNodes postableNodes() const override;

private:
    void authenticate(ZTURLRequest &request) const;
    // The objects of the listing under "/api/v8/" + suffix; "null" lists none.
    QVariantList loadData(const QString &suffix);
};
