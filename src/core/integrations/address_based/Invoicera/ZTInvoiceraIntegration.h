#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTURLRequest;

// An Invoicera account, reached with its API token at the service's one API
// address. Every call is a "request" document in the form field "xml_request";
// active projects come with their active tasks, and posted time becomes a time
// log of today.
class ZTInvoiceraIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTInvoiceraIntegration, "com.quorvane.vek.invoicera", "Invoicera")

public:
    static inline const QString APIHost = QStringLiteral("www.invoicera.com");

    ZTInvoiceraIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    // Requests go to the API host, not to the address.
    std::optional<QUrl> connectivityProbeURL() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    ZTPostableNodes postableNodes() const override;
    void postTime(ZTIntegrationProject &project) override;

private:
    void prepare(ZTURLRequest &request, const QString &body) const;
    // The task's name, or nothing when it is not active.
    std::optional<QString> taskNameForTaskID(const QString &taskID);
};
