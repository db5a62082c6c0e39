#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTURLRequest;

// A TargetProcess server at the user's address, reached with the user's name and
// password through its JSON interface. The user's open work items (bugs,
// features, requests, stories, tasks) and the open projects of others are listed
// in fixed categories; posted time becomes a time record of the item or project.
class ZTTargetProcessIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(
        ZTTargetProcessIntegration, "com.quorvane.vek.targetprocess", "TargetProcess")

public:
    ZTTargetProcessIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
    // A category takes no time: the record needs the item's or project's number.
    ZTPostableNodes postableNodes() const override;

private:
    void prepare(ZTURLRequest &request) const;
    // Every item of the list, page by page.
    QList<QVariantMap> itemsAtEndpoint(const QString &endpoint, const QString &include = {});
    // The signed-in user's id, found by e-mail address or login.
    QString userID(const QList<QVariantMap> &users) const;
};
