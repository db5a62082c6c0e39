#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

// A Cashboard account at its own host. The service takes the user's e-mail
// address and password in the query of every request. Projects come with their
// line items; posted time is logged against a line item.
class ZTCashboardIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTCashboardIntegration, "com.quorvane.vek.cashboard", "Cashboard")

public:
    ZTCashboardIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    ZTPostableNodes postableNodes() const override;
    void postTime(ZTIntegrationProject &project) override;

private:
    // The path with the credentials first in its query, then the arguments.
    std::optional<QUrl> signedURL(const QString &path, const QueryItems &arguments = {}) const;
    void addLineItemsToProject(const ZTIntegrationProjectPtr &project);
};
