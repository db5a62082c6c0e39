#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

inline const QString ZTMinuteDockIncludesClientsInTheListingKey =
    QStringLiteral("QVMinuteDockIncludesClientsInTheListing");

// A MinuteDock account at the service's host, reached with the user's API key.
// Projects, tasks and (when asked) clients with their projects are listed in
// groups; posted time becomes an entry of the project, task or client.
class ZTMinuteDockIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTMinuteDockIntegration, "com.quorvane.vek.minutedock", "MinuteDock")

public:
    ZTMinuteDockIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    static inline const ZTSettingKey<bool> includeClientsInListing {
        QStringLiteral("includeClientsInListing")};

    // The "MinuteDock" form.
    ZTIntegrationSettings settings() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
    ZTPostableNodes postableNodes() const override;

private:
    std::optional<QUrl> endpointURL(const QString &endpoint) const;
    // The objects listed at "/api/v1/" + endpoint + ".json".
    QList<QVariantMap> itemsAtEndpoint(const QString &endpoint);
    // "Name (#CODE)" in the group; nothing (logged) without a name, code or id.
    ZTIntegrationProjectPtr createProject(const QVariantMap &item, const QString &groupID);
    QList<ZTIntegrationProjectPtr> createProjects(
        const QList<QVariantMap> &items, const QString &groupID);
};
