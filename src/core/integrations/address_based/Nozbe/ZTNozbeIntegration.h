#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

// The application key the service knows the program by.
inline const QString ZTNozbeAppID = QStringLiteral("Tq8Lm2Vx5R");

// A Nozbe account, reached with the user's API token through the service's
// "sync2" interface. Loads projects with their tasks; posted time becomes a
// note on the project, its body the time in minutes.
class ZTNozbeIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTNozbeIntegration, "com.quorvane.vek.nozbe", "Nozbe")

public:
    ZTNozbeIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;

    // The note's body: the tracked time in minutes, in the service's steps below
    // 7500 seconds (5, 15, 30, 60, 90, 120), rounded minutes from there on.
    static QString minutesBucket(quint64 seconds);

private:
    QString token() const;
    // The objects of a listing, each with a text "name" and "hash".
    QList<QVariantMap> listing(const QString &path, const QString &logPrefix);
};
