#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTURLRequest;
class ZTXMLDocument;

enum class ZTRedmineSynchronizationType : int {
    // The account's projects only; time goes to a project.
    projects = 0,
    // Each project with its open issues; time goes to an issue.
    issues = 1,
};
std::optional<ZTRedmineSynchronizationType> ZTRedmineSynchronizationTypeFromRawValue(
    qint64 rawValue);

inline const QString ZTRedmineSynchronizationTypeKey =
    QStringLiteral("QVRedmineSynchronizationType");
inline const QString ZTRedmineAskForActivityBeforePostingKey =
    QStringLiteral("QVRedmineAskForActivityBeforePosting");
inline const QString ZTRedmineOnlySynchronizesTasksAssignedToMeKey =
    QStringLiteral("QVRedmineOnlySynchronizesTasksAssignedToMe");

// A Redmine server at the user's address (a path after the host is kept),
// reached with the user's API key through its XML interface. Projects, and in
// issues mode their open issues, come in pages; posted time becomes a time
// entry with the activity the user picks.
class ZTRedmineIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTRedmineIntegration, "com.quorvane.vek.redmine", "Redmine")

public:
    ZTRedmineIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    static inline const ZTSettingKey<ZTRedmineSynchronizationType> synchronizationType {
        QStringLiteral("synchronizationType")};
    static inline const ZTSettingKey<bool> onlySynchronizesTasksAssignedToMe {
        QStringLiteral("onlySynchronizesTasksAssignedToMe")};
    static inline const ZTSettingKey<bool> askForActivityBeforePosting {
        QStringLiteral("askForActivityBeforePosting")};

    // The "Redmine" form.
    ZTIntegrationSettings settings() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;

private:
    QString apiKey() const;
    void prepare(ZTURLRequest &request, const QString &key) const;
    // A GET whose reply must be a document with the root element.
    ZTXMLDocument load(
        const std::optional<QUrl> &url, const QString &rootElementName, const QString &key);
    // A read with a wrong key falls back to the public view, which would look like
    // most projects were gone: the key must name a user before anything is read.
    void confirmCredentials(const QString &key);
    void addIssuesToProject(ZTIntegrationProject &project, const QString &key);
    // The chosen activity's id; throws when the user cancels.
    QString selectActivity(const QString &key);
};
