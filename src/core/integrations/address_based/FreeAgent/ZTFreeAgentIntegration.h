#pragma once

#include "core/integrations/address_based/ZTOAuth2BasedIntegration.h"

inline const QString ZTFreeAgentIncludesContactsInProjectHierarchyKey =
    QStringLiteral("QVFreeAgentIncludesContactsInProjectHierarchy");

// A FreeAgent account, authorized through OAuth2, reached through the JSON API
// (version 2) at the service's API host, or its sandbox while testing. Active
// projects with their active tasks come grouped by contact or alone; posted
// time becomes timeslips of at most a day each.
class ZTFreeAgentIntegration : public ZTOAuth2BasedIntegration {
    ZT_INTEGRATION_CLASS(ZTFreeAgentIntegration, "com.quorvane.vek.freeagent", "FreeAgent")

public:
    ZTFreeAgentIntegration() = default;
    using ZTOAuth2BasedIntegration::ZTOAuth2BasedIntegration;

    static inline const ZTSettingKey<bool> includesContactsInProjectHierarchy {
        QStringLiteral("includesContactsInProjectHierarchy")};

    static inline const QString productionAPIHost = QStringLiteral("api.freeagent.com");
    static inline const QString sandboxAPIHost = QStringLiteral("api.sandbox.freeagent.com");
    // The host every request goes to: the sandbox's while the program is testing.
    static QString APIHost();
    // The client of the production service or of its sandbox.
    static ZTOAuth2Configuration configuration(bool sandbox);
    static QString authenticationIdentifier(bool sandbox);

    // The "FreeAgent" form.
    ZTIntegrationSettings settings() const override;
    bool storesAddress() const override { return true; }
    QString hardcodedAddress() const override;
    QString authenticationIdentifier() const override;
    ZTOAuth2Configuration authenticationConfiguration() const override;
    ZTIntegrationError notAuthorizedError() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    ZTPostableNodes postableNodes() const override;
    void postTime(ZTIntegrationProject &project) override;

private:
    // An authorized GET of a JSON object.
    QVariantMap getObjectAtURL(const std::optional<QUrl> &url);
    void checkPermissionsLevel();
    QString getUserID();
    // Turns a refused token into "authorize again", whatever the request.
    void throwIfNotAuthorized(const ZTDownloadCenter &center) const;

    QList<ZTIntegrationProjectPtr> synchronizeWithClients();
    QList<ZTIntegrationProjectPtr> synchronizeProjectsOnly();
    QList<ZTIntegrationProjectPtr> loadAllClients();
    // Walks the active projects page by page; the visitor gets each usable one.
    void loadProjects(const std::function<void(
            const QString &name, const QString &url, const QVariantMap &project)> &visit);
    void loadTasksForProject(ZTIntegrationProject &project);

    void postTimeslip(qint64 seconds, const ZTIntegrationProject &project, bool withContacts);
};
