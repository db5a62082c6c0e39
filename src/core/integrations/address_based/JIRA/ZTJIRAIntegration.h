#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTURLRequest;

enum class ZTJIRASynchronizationType : int {
    // The projects holding the user's open issues.
    projects = 0,
    // The user's favourite filters with their issues.
    filters = 1,
};
std::optional<ZTJIRASynchronizationType> ZTJIRASynchronizationTypeFromRawValue(qint64 rawValue);

inline const QString ZTJIRASynchronizationTypeKey = QStringLiteral("QVJIRASynchronizationType");
inline const QString ZTJIRAIncludesUnassignedIssuesKey =
    QStringLiteral("QVJIRAIncludesUnassignedIssues");
inline const QString ZTJIRAIgnoresSessionCookiesKey = QStringLiteral("ZTJIRAIgnoresSessionCookies");

// A JIRA tracker at the user's address (a path after the host is kept), through
// its JSON REST interface. Requests carry the user's name and password unless
// the account may rely on the tracker's session cookie. Issues come grouped by
// project or by favourite filter; posted time becomes a work log of an issue.
class ZTJIRAIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTJIRAIntegration, "com.quorvane.vek.jira", "JIRA")

public:
    ZTJIRAIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    static inline const ZTSettingKey<ZTJIRASynchronizationType> synchronizationType {
        QStringLiteral("synchronizationType")};
    static inline const ZTSettingKey<bool> includesUnassignedIssues {
        QStringLiteral("includesUnassignedIssues")};
    static inline const ZTSettingKey<bool> ignoresSessionCookies {
        QStringLiteral("ignoresSessionCookies")};

    // The "JIRA" form.
    ZTIntegrationSettings settings() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
    // A work log belongs to an issue.
    ZTPostableNodes postableNodes() const override;

private:
    std::optional<QUrl> sessionReferenceURL() const;
    bool hasValidCookie() const;
    void invalidateCookie();
    // Sends the request with credentials unless a live session cookie stands in
    // for them; a session the tracker has ended is forgotten and the request
    // sent once more, signed in.
    QVariant loadJSON(const std::optional<QUrl> &url,
        const std::function<void(ZTURLRequest &)> &modifier = {},
        bool clearsSessionOnBadRequest = false);
    QList<ZTIntegrationProjectPtr> synchronizeWithProjects();
    QList<ZTIntegrationProjectPtr> synchronizeWithFilters();
    // The tracker's search URL of a filter, rebuilt at the account's address so the
    // credentials never go to another host.
    std::optional<QUrl> filterSearchURL(const QString &searchURL) const;
};
