#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTURLRequest;

// A ZipBooks account at the service's API host. Each load and each post signs in
// with the user's e-mail address and password for a token used by that call
// alone. Projects hold their tasks; posted time becomes a time entry of a task.
class ZTZipBooksIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTZipBooksIntegration, "com.orvandell.vek.zipbooks", "ZipBooks")

public:
    ZTZipBooksIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    ZTPostableNodes postableNodes() const override;
    void postTime(ZTIntegrationProject &project) override;

private:
    // The bearer token of a fresh sign-in.
    QString logIn();
    static void authorize(ZTURLRequest &request, const QString &token);
    QList<QVariantMap> objectsAtPath(const QString &path, const QString &token);
};
