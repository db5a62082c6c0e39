#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

inline const QString ZTYouTrackIntegrationCustomFilterKey =
    QStringLiteral("QVYouTrackIntegrationCustomFilter");

// A YouTrack tracker at the user's address (a path after the host is kept),
// through its XML REST interface. It signs in with a form and goes on with the
// sign-in cookie in the account's own jar. Issues come in pages, grouped by
// project; posted time becomes a "work" command on the issue.
class ZTYouTrackIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTYouTrackIntegration, "com.quorvane.vek.youtrack", "YouTrack")

public:
    ZTYouTrackIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    static inline const ZTSettingKey<QString> customFilter {QStringLiteral("customFilter")};

    // The "YouTrack" form.
    ZTIntegrationSettings settings() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
    // A work command runs on an issue.
    ZTPostableNodes postableNodes() const override;

private:
    std::optional<QUrl> signInURL() const;
    bool hasValidCookie() const;
    // Signs in unless the account holds a live sign-in cookie.
    void fetchCookies();
    // Forgets the sign-in, so the next load or post signs in again.
    void forgetSignIn();
};
