#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

#include <atomic>
#include <functional>

// A service that exists only in the tests, at a fixed host over https. It reads
// who the user is once ("/me", kept as session data), then its projects:
//     GET /projects?user=<id>  {"projects": [{"id": "1", "name": "Alpha",
//                                "tasks": [{"id": "11", "name": "Design"}]}]}
// and posts time as JSON to /time_entries.
class ZTSyncTestIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTSyncTestIntegration, "com.quorvane.vek.test.sync", "SyncTest")

public:
    static inline const QString host = QStringLiteral("api.synctest.example");

    ZTSyncTestIntegration() = default;
    explicit ZTSyncTestIntegration(const QVariantMap &dictionary)
        : ZTAddressBasedIntegration(dictionary)
    {
    }

    bool hasHardcodedAddress() const override { return true; }
    QString hardcodedAddress() const override { return host; }
    ZTSSLSupport SSLSupport() const override { return ZTSSLSupport::mandatory; }
    ZTAuthenticationType authenticationType() const override
    {
        return ZTAuthenticationType::apiToken;
    }

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;

    // Runs on the sync worker before each load, so a test can act meanwhile.
    std::function<void()> beforeLoad;
    std::atomic<int> loads {0};
};
