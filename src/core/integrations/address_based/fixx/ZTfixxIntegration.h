#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTURLRequest;

// A fixx server at the user's address, reached with the user's name and password.
// Projects and their open issues are read as JSON; posted time becomes a time log
// of the issue, sent as XML.
class ZTfixxIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTfixxIntegration, "com.quorvane.vek.fixx", "fixx")

public:
    ZTfixxIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
    // Time logs belong to an issue; a project has none of its own.
    ZTPostableNodes postableNodes() const override;

private:
    void authenticate(ZTURLRequest &request) const;
    // The objects listed under the key of the reply at the path.
    QVariant listing(const QString &path, const QString &key, const QString &missing);
};
