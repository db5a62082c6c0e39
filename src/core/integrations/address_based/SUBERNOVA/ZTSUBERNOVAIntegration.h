#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

// A SUBERNOVA account, reached with its API key at the service's API host.
// Posted time is added to the project's timer at the service, which is then
// stopped at the sum.
class ZTSUBERNOVAIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTSUBERNOVAIntegration, "com.quorvane.vek.subernova", "SUBERNOVA")

public:
    static inline const QString APIHost = QStringLiteral("api.subernova.com");

    ZTSUBERNOVAIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    bool storesAddress() const override { return true; }
    QString hardcodedAddress() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;

private:
    QueryItems signedFields(const QueryItems &arguments = {}) const;
    // The whole seconds on the project's timer at the service.
    quint64 currentTimeForProject(const QString &projectID);
};
