#pragma once

#include "ZTIntegration.h"

#include "ztcore/ZTMenuItemTarget.h"

class ZTMenu;

inline const QString ZTVekIntegrationDefaultsKey = QStringLiteral("QVVekIntegration");

// The user's local projects: they hold time but cannot post it, and live in the
// user defaults instead of the integrations database. One per process.
class ZTVekIntegration : public ZTIntegration {
    ZT_INTEGRATION_CLASS(ZTVekIntegration, "com.quorvane.vek.local", "Projects")

public:
    ZTVekIntegration();
    explicit ZTVekIntegration(const QVariantMap &dictionary);

    static std::shared_ptr<ZTVekIntegration> sharedIntegration();
    // The shared integration if it was made, without reading the settings.
    static std::shared_ptr<ZTVekIntegration> sharedIfCreated();
    static void resetSharedForTesting();

    QString integrationID() const override;
    QString name() const override;
    void setName(const QString &name) override;
    void save() override;

    QList<std::shared_ptr<ZTMenuItem>> integrationMenuItems(
        const std::weak_ptr<ZTMenuItemTarget> &target,
        const ZTIntegrationProjectPtr &selectedProject, bool includeUtilityMenuItems) override;

    // Asks for a name and adds a project of that name, which becomes current.
    virtual void addProjectAction();
    // Asks, then removes the project (stopping the timer when it runs on it).
    void removeProjectAfterConfirmation(const ZTIntegrationProjectPtr &project);
    void moveProjectAtIndex(int from, int to);

    // ZTMenuItemTarget
    bool respondsToAction(const QString &action) const override;
    void performAction(const QString &action, ZTMenuItem &sender) override;

private:
    // Sets aside a stored value that is no list and tells the user.
    void setAsideUnreadableProjects();

    // Stored elements that are no projects, written back as they were.
    QVariantList m_unreadProjectElements;
    // A stored value that is no list, which could not be copied aside: it
    // stays, and no save writes over it.
    bool m_keepsUnreadableValue = false;
};
