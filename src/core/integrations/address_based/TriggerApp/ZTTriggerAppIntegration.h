#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

// A TriggerApp account at the service's host, reached with the user token and
// the account's API key in every request. One request lists the tasks assigned
// to the user and every project with its tasks; posted time becomes a task
// activity.
class ZTTriggerAppIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTTriggerAppIntegration, "com.quorvane.vek.triggerapp", "TriggerApp")

public:
    ZTTriggerAppIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
    ZTPostableNodes postableNodes() const override;
};
