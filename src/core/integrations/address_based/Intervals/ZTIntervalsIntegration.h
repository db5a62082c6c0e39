#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTXMLDocument;

inline const QString ZTIntervalsBillableKey = QStringLiteral("QVIntervalsBillable");
inline const QString ZTIntervalsCachedUserIDKey = QStringLiteral("QVIntervalsCachedUserID");

// An Intervals account, reached with its API token at the service's API host.
// Active projects hold the open tasks assigned to the user, each done as one of
// the project's work types; posted time becomes a time entry.
class ZTIntervalsIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTIntervalsIntegration, "com.quorvane.vek.intervals", "Intervals")

public:
    ZTIntervalsIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    static inline const ZTSettingKey<bool> isBillable {QStringLiteral("isBillable")};

    // The "Intervals" form.
    ZTIntegrationSettings settings() const override;

    QVariantMap dictionaryRepresentation() const override;
    void initWithDictionary(const QVariantMap &dictionary) override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;

private:
    struct WorkType {
        QString name;
        QString identifier;
    };

    ZTXMLDocument load(const QString &path, const QueryItems &query, const QString &token,
        const ZTIntegrationError &error);
    QList<WorkType> workTypesForProjectID(const QString &projectID, const QString &token);
    // The user's person id; looked up once per token.
    QString personID(const QString &token);
    void addTasksToProject(ZTIntegrationProject &project, const QString &token);
};
