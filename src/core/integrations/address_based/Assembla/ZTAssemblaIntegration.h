#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTURLRequest;

inline const QString ZTAssemblaIncludesTasksInProjectHierarchyKey =
    QStringLiteral("QVAssemblaIncludesTasksInProjectHierarchy");

// An Assembla account on the service's own API host, signed in with the user's
// name and password. Spaces and their open tickets are read as XML; posted time
// becomes a task (a time entry) of the space or of one of its tickets.
class ZTAssemblaIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTAssemblaIntegration, "com.quorvane.vek.assembla", "Assembla")

public:
    ZTAssemblaIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    // Kept with the account and shown on its form; the listing always holds the tickets.
    static inline const ZTSettingKey<bool> includesTasksInListing {
        QStringLiteral("includesTasksInListing")};

    bool storesAddress() const override { return true; }
    // The "Assembla" form.
    ZTIntegrationSettings settings() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;

private:
    void authenticate(ZTURLRequest &request) const;
    void addTicketsToProject(ZTIntegrationProject &space);
};
