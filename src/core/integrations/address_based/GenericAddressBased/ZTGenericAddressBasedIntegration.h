#pragma once

#include "core/integrations/ZTListReader.h"
#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

#include <atomic>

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
    explicit ZTGenericAddressBasedIntegration(const QVariantMap &dictionary);

    // Projects only: no task requests, and posts carry no task id.
    bool synchronizesProjectsOnly() const { return m_synchronizesProjectsOnly; }
    void setSynchronizesProjectsOnly(bool projectsOnly)
    {
        m_synchronizesProjectsOnly = projectsOnly;
    }
    // The command goes in "command" instead of "action".
    bool usesAlternateActionFieldName() const { return m_usesAlternateActionFieldName; }
    void setUsesAlternateActionFieldName(bool alternate)
    {
        m_usesAlternateActionFieldName = alternate;
    }

    std::optional<QString> additionalSetupViewNibName() const override;
    ZTAuthenticationType authenticationType() const override;
    ZTSSLSupport SSLSupport() const override;
    QString addressPlaceholder() const override;
    QVariantMap dictionaryRepresentation() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;

    // The "Generic" form: "synchronizesProjectsOnly" and "usesAlternateActionFieldName".
    QStringList boundKeys() const override;
    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QString &key, const QVariant &value) override;

private:
    std::optional<QUrl> commandURL(const QString &command, const QueryItems &arguments = {}) const;
    void authenticate(ZTURLRequest &request) const;
    // The objects listed under the key ("projects", "tasks") of the command's reply.
    QList<ZTListReader::JSONItem> listing(const std::optional<QUrl> &url, const QString &key);
    // Attaches the project's tasks to it.
    void loadTasks(const ZTIntegrationProjectPtr &project);

    // The setup form writes them on the main thread while a sync reads them.
    std::atomic<bool> m_synchronizesProjectsOnly = false;
    std::atomic<bool> m_usesAlternateActionFieldName = false;
};
