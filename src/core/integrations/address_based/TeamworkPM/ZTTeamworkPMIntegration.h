#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTURLRequest;

enum class ZTTeamworkPMSynchronizationType : int {
    // One node per project; time goes to the project.
    projects = 0,
    // Project > to-do list > open to-do item; time goes to the item.
    todos = 1,
};

inline const QString ZTTeamworkPMSynchronizationTypeKey =
    QStringLiteral("QVTeamworkPMSynchronizationType");

// A TeamworkPM account at the host the user types, reached with the user's API
// token through the JSON interface. Loads its projects, or in to-do mode their
// to-do lists with the open items the user is responsible for, and posts time
// entries to a project or a to-do item.
class ZTTeamworkPMIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTTeamworkPMIntegration, "com.quorvane.vek.teamworkpm", "TeamworkPM")

public:
    ZTTeamworkPMIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    static inline const ZTSettingKey<ZTTeamworkPMSynchronizationType> synchronizationType {
        QStringLiteral("synchronizationType")};

    // The "TeamworkPM" form.
    ZTIntegrationSettings settings() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
    ZTPostableNodes postableNodes() const override;

private:
    void authenticate(ZTURLRequest &request) const;
    // The person id the service's sign-in check reports, asked once per token and host.
    QString userID();
    // A GET whose reply must be a JSON object.
    QVariantMap loadItems(const std::optional<QUrl> &url);
    // The project's to-do lists with their open items, the lists without one left out.
    void addTodoLists(ZTIntegrationProject &project, const QString &personID);
};
