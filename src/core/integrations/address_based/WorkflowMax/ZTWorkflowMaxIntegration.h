#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTXMLDocument;

inline const QString ZTWorkflowMaxAccountKeyKey = QStringLiteral("ZTWorkflowMaxAccountKey");

// A WorkflowMax staff member, known by e-mail address, at the service's API
// host. The organisation's API key and account key go in the query of every
// request. Jobs of the staff member hold their tasks; posted time becomes a
// timesheet entry.
class ZTWorkflowMaxIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTWorkflowMaxIntegration, "com.quorvane.vek.workflowmax", "WorkflowMax")

public:
    ZTWorkflowMaxIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    static inline const ZTSettingKey<QString> accountKey {QStringLiteral("accountKey")};

    // The "WorkflowMax" form.
    ZTIntegrationSettings settings() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;

private:
    struct Keys {
        QString email;
        QString apiKey;
        QString accountKey;
    };

    // The account's keys; throws when the account key is not set up.
    Keys keys() const;
    ZTXMLDocument load(const QString &path, const Keys &keys, bool incomplete = false);
    // The staff member's id, looked up once per e-mail address and keys.
    QString getUserID(const Keys &keys);
    void addTasksToJob(ZTIntegrationProject &job, const Keys &keys);
};
