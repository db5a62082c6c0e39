#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

#include <atomic>

// A TSheets account at its own address, signed in with an API token, a user
// name and a password. Every call is a GET of "api.php" naming its action, with
// every value in the query. Each load and each post asks for a token of its own
// and signs in with it; job codes come as a tree of at most three levels, and
// posted time becomes a manual time entry of the deepest job code.
class ZTTSheetsIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTTSheetsIntegration, "com.quorvane.vek.tsheets", "TSheets")

public:
    ZTTSheetsIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;

private:
    // A token for one operation, signed in; never shared with another one.
    QString signedInToken();
    QVariantMap action(
        const QString &name, const QueryItems &arguments, const ZTIntegrationError &error);
    // The job codes of the level under the parent, each with its own subtree.
    QList<ZTIntegrationProjectPtr> jobCodes(
        const QString &token, int level, const ZTIntegrationProjectPtr &parent, bool &tooDeep);

    // The note on job codes deeper than three levels is shown once per run.
    std::atomic<bool> m_toldAboutDeepJobCodes = false;
};
