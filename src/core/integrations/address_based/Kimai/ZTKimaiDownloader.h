#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

#include <QVariantList>
#include <QVariantMap>

class ZTHTTPResponse;

// A Kimai server at the user's address (a path after the host is kept), spoken
// to in JSON-RPC at "core/json.php". Signing in gives an API key that the other
// calls carry; projects come with their visible tasks, and time is posted to a
// task as a timesheet record. The class name is the one stored accounts carry.
class ZTKimaiDownloader : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTKimaiDownloader, "com.orvandell.vek.kimai", "Kimai")

public:
    ZTKimaiDownloader() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
    ZTPostableNodes postableNodes() const override;
    QStringList secretSessionKeys() const override;

private:
    static QVariantMap envelope(const QString &method, const QVariantList &parameters);
    std::optional<ZTHTTPResponse> call(const QString &method, const QVariantList &parameters);
    // The API key, got by signing in when the account has none.
    QString apiKey();
    QList<ZTIntegrationProjectPtr> projectsOf(const QVariant &items);
};
