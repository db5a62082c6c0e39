#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTURLRequest;

enum class ZTScrumDoSychronizationType : int {
    // Organizations and their projects; time goes to a project.
    projects = 0,
    // Down to the user's own stories; time goes to a story.
    stories = 1,
};
std::optional<ZTScrumDoSychronizationType> ZTScrumDoSychronizationTypeFromRawValue(qint64 rawValue);

inline const QString ZTScrumDoSynchronizationTypeKey =
    QStringLiteral("QVScrumDoIntegrationSynchronizationType");

// A ScrumDo account on the service's API host, signed in with the user's name and
// password. Organizations, their projects and, when chosen, the user's stories
// come from its JSON interface; posted time becomes a time entry in minutes.
class ZTScrumDoIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTScrumDoIntegration, "com.quorvane.vek.scrumdo", "ScrumDo")

public:
    ZTScrumDoIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    static inline const ZTSettingKey<ZTScrumDoSychronizationType> synchronizationType {
        QStringLiteral("synchronizationType")};

    bool storesAddress() const override { return true; }
    // The "ScrumDo" form.
    ZTIntegrationSettings settings() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
    // A time entry belongs to a project, and in stories mode to a story.
    ZTPostableNodes postableNodes() const override;

private:
    void authenticate(ZTURLRequest &request) const;
    // The list at the path, each of its elements of the type; anything else fails the load.
    QVariantList loadList(const QString &path, QMetaType::Type elementType);
    // The organization with its kept projects, or nothing.
    ZTIntegrationProjectPtr loadOrganization(const QVariantMap &organization, bool withStories);
};
