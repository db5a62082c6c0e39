#pragma once

#include "core/integrations/ZTListReader.h"
#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTURLRequest;

inline const QString ZTGenericAddressBasedIntegrationSynchronizeProjectsOnlyKey =
    QStringLiteral("QVGenericAddressBasedIntegrationSynchronizeProjectsOnly");
inline const QString ZTGenericAddressBasedIntegrationUsesAlternateActionFieldNameKey =
    QStringLiteral("QVGenericAddressBasedIntegrationUsesAlternateActionFieldName");

// A server of the user's own that speaks the small generic JSON protocol
// (docs/generic-json-protocol.md): it lists projects, optionally their tasks,
// and takes posted time.
class ZTGenericAddressBasedIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTGenericAddressBasedIntegration, "com.quorvane.vek.generic", "Generic")

public:
    ZTGenericAddressBasedIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    // Projects only: no task requests, and posts carry no task id.
    static inline const ZTSettingKey<bool> synchronizesProjectsOnly {
        QStringLiteral("synchronizesProjectsOnly")};
    // The command goes in "command" instead of "action".
    static inline const ZTSettingKey<bool> usesAlternateActionFieldName {
        QStringLiteral("usesAlternateActionFieldName")};

    // The "Generic" form.
    ZTIntegrationSettings settings() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
    ZTPostableNodes postableNodes() const override;

private:
    std::optional<QUrl> commandURL(const QString &command, const QueryItems &arguments = {}) const;
    void authenticate(ZTURLRequest &request) const;
    // The objects listed under the key ("projects", "tasks") of the command's reply.
    QList<ZTListReader::JSONItem> listing(const std::optional<QUrl> &url, const QString &key);
    // Attaches the project's tasks to it.
    void loadTasks(const ZTIntegrationProjectPtr &project);
};
