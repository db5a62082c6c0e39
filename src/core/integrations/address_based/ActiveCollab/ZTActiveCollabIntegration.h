#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

enum class ZTActiveCollabVersion : int {
    // Projects with their tickets.
    version2 = 0,
    // Job types, and projects with their tasks.
    version3 = 1,
};

enum class ZTActiveCollabBillingType : int {
    notBillable = 0,
    billable = 1,
    billableAndPending = 2,
    billed = 3,
};

inline const QString ZTActiveCollabVersionKey = QStringLiteral("QVActiveCollabVersion");
inline const QString ZTActiveCollabBillingTypeKey = QStringLiteral("QVActiveCollabBillingType");

class ZTXMLDocument;

// An ActiveCollab server of API version 2 or 3 at the user's address, reached
// with the user's API token in every request's query. Version 2 lists projects
// with their tickets and posts time to the project; version 3 lists projects with
// their tasks, each with the server's job types, and posts time to a job type of
// a task. Replies are XML; posts are forms.
class ZTActiveCollabIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTActiveCollabIntegration, "com.quorvane.vek.activecollab", "ActiveCollab")

public:
    ZTActiveCollabIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    static inline const ZTSettingKey<ZTActiveCollabVersion> activeCollabVersion {
        QStringLiteral("activeCollabVersion")};
    static inline const ZTSettingKey<ZTActiveCollabBillingType> billing {QStringLiteral("billing")};

    // The "ActiveCollab" form.
    ZTIntegrationSettings settings() const override;
    // The billing choice, stored under ZTActiveCollabBillingTypeKey; the
    // "ActiveCollab5" form offers it too.
    static ZTIntegrationSetting billingSetting();

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
    ZTPostableNodes postableNodes() const override;
    // Version 3 takes tenths of an hour; the later one every second.
    ZTTimeResolution postedTimeResolution(const ZTIntegrationProject &node) const override;

    // The identifier at the end of a permalink ("…/projects/7" gives "7").
    static QString identifierOfPermalink(const QString &permalink);

private:
    std::optional<QUrl> apiURL(const QString &pathInfo) const;
    ZTXMLDocument listing(const QString &pathInfo, const QString &root);
    QString userID();
    QList<ZTIntegrationProjectPtr> loadProjects(bool version3);
    void postToProject(ZTIntegrationProject &project);
    void postToJobType(ZTIntegrationProject &project);
};
