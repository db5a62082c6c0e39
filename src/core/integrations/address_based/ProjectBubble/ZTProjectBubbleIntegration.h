#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTURLRequest;

inline const QString ZTProjectBubbleIncludesNonAssignedTasksKey =
    QStringLiteral("QVProjectBubbleIncludesNonAssignedTasks");

// A Project Bubble account at the address the user types, reached with the
// user's API key in a header. Loads the open projects with the open tasks
// assigned to the user (and, when asked, to nobody); posts time entries to a task.
class ZTProjectBubbleIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(
        ZTProjectBubbleIntegration, "com.quorvane.vek.projectbubble", "Project Bubble")

public:
    ZTProjectBubbleIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    // Tasks assigned to nobody are listed too.
    static inline const ZTSettingKey<bool> includesNonAssignedTasks {
        QStringLiteral("includesNonAssignedTasks")};

    // The "ProjectBubble" form.
    ZTIntegrationSettings settings() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
    ZTPostableNodes postableNodes() const override;

private:
    void authenticate(ZTURLRequest &request) const;
    QVariantMap load(const std::optional<QUrl> &url);
    QString userID();
    // Adds the project's open tasks that the assignment rule keeps.
    void addTasks(ZTIntegrationProject &project, const QString &userID);
};
