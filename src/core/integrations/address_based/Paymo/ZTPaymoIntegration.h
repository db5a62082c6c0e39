#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTURLRequest;

enum class ZTPaymoIntegrationVersion : int {
    // The older XML service interface: a login, calls with its token, a logout.
    v2 = 0,
    // The REST interface with JSON replies and Basic authentication.
    v3 = 1,
};

inline const QString ZTPaymoIntegrationVersionKey = QStringLiteral("QVPaymoIntegrationVersion");

// A Paymo account on the service's fixed hosts, speaking one of its two
// interfaces. Both list the active projects with their open tasks; time is
// posted to a task.
class ZTPaymoIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTPaymoIntegration, "com.quorvane.vek.paymo", "Paymo")

public:
    ZTPaymoIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    // The hosts of the two interfaces; the current one lives under "/api".
    static inline const QString version3Host = QStringLiteral("app.paymoapp.com");
    static inline const QString version2Host = QStringLiteral("api.paymo.biz");

    static inline const ZTSettingKey<ZTPaymoIntegrationVersion> accountVersion {
        QStringLiteral("accountVersion")};

    // The "Paymo" form: the interface's version.
    ZTIntegrationSettings settings() const override;
    QString hardcodedAddress() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
    ZTPostableNodes postableNodes() const override;

private:
    void authenticate(ZTURLRequest &request) const;
    QList<ZTIntegrationProjectPtr> loadVersion3Projects();
    void loadVersion3Tasks(const ZTIntegrationProjectPtr &project);
    void postVersion3Time(ZTIntegrationProject &project, const QString &taskID);

    // A version-2 operation runs inside its own login; the token lives only there.
    QString logIn();
    void logOut(const QString &token) noexcept;
    QList<ZTIntegrationProjectPtr> loadVersion2Projects(const QString &token);
    void addVersion2Tasks(const QString &token, const ZTIntegrationProjectPtr &project);
    void postVersion2Time(
        const QString &token, ZTIntegrationProject &project, const QString &taskID);
    std::optional<QUrl> serviceURL(const QString &method, const QueryItems &query) const;
};
