#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

#include <mutex>

class ZTDelayedBlock;

// A Celoxis server at the user's address, reached over https through its XML
// interface. A login gives a token and the user's id, kept while loads and
// posts run and for a while after; open tasks come as a flat list, posted time
// becomes a time entry.
class ZTCeloxisIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTCeloxisIntegration, "com.quorvane.vek.celoxis", "Celoxis")

public:
    ZTCeloxisIntegration();
    explicit ZTCeloxisIntegration(const QVariantMap &dictionary);
    ~ZTCeloxisIntegration() override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;

    // How long a login is kept after it, and how often it is looked at again
    // while an operation still runs.
    static constexpr double kTokenLifetime = 60.0;
    static constexpr double kBusyRecheckInterval = 5.0;

private:
    struct Login {
        QString token;
        QString userID;
    };
    // Counts the operation as running for its lifetime.
    class Operation;

    // The cached login, or a new one.
    Login loadAPITokenForAddress();
    // On the main thread, when the reset timer fires.
    void resetTokenCache();
    void armResetTimer(double seconds);

    std::mutex m_operationsMutex;
    int m_runningOperations = 0;
    std::unique_ptr<ZTDelayedBlock> m_resetTimer;
};
