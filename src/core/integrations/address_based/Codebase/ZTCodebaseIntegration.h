#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTURLRequest;
class ZTXMLDocument;

inline const QString ZTCodebaseSynchronizesProjectsOnlyKey =
    QStringLiteral("QVCodebaseSynchronizesProjectsOnly");

// A Codebase account, reached on the service's API host with "account/user" and
// the user's API key. The typed address names the account and stays with it;
// requests never go there. Projects, and unless set otherwise their tickets,
// are read as XML; posted time becomes a time session in whole minutes.
class ZTCodebaseIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTCodebaseIntegration, "com.quorvane.vek.codebase", "Codebase")

public:
    ZTCodebaseIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    // Projects only, without their tickets.
    static inline const ZTSettingKey<bool> synchronizesProjectsOnly {
        QStringLiteral("synchronizesProjectsOnly")};

    // The service's API host.
    static QString APIHost();

    // The "CodebaseHQ" form.
    ZTIntegrationSettings settings() const override;
    std::optional<QUrl> connectivityProbeURL() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
    // Sessions belong to a project, named by its permalink.
    ZTPostableNodes postableNodes() const override;

private:
    // https on the API host, whatever the address and the stored switch say: the
    // API key must never travel in clear text.
    static std::optional<QUrl> APIURL(const QString &path);
    void authenticate(ZTURLRequest &request) const;
    ZTXMLDocument load(const QString &path, const QString &rootElementName);
};
