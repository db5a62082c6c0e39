#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

#include <atomic>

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
    explicit ZTRedmineIntegration(const QVariantMap &dictionary);

    bool askForActivityBeforePosting() const { return m_askForActivityBeforePosting; }
    void setAskForActivityBeforePosting(bool ask) { m_askForActivityBeforePosting = ask; }
    bool onlySynchronizesTasksAssignedToMe() const { return m_onlySynchronizesTasksAssignedToMe; }
    void setOnlySynchronizesTasksAssignedToMe(bool only)
    {
        m_onlySynchronizesTasksAssignedToMe = only;
    }
    ZTRedmineSynchronizationType synchronizationType() const { return m_synchronizationType; }
    void setSynchronizationType(ZTRedmineSynchronizationType type) { m_synchronizationType = type; }

    std::optional<QString> additionalSetupViewNibName() const override;
    ZTAuthenticationType authenticationType() const override;
    ZTSSLSupport SSLSupport() const override;
    QVariantMap dictionaryRepresentation() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;

    // The "Redmine" form: "synchronizationType", "onlySynchronizesTasksAssignedToMe"
    // and "askForActivityBeforePosting".
    QStringList boundKeys() const override;
    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QString &key, const QVariant &value) override;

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

    // The setup form writes them on the main thread while a sync reads them.
    std::atomic<bool> m_askForActivityBeforePosting = false;
    std::atomic<bool> m_onlySynchronizesTasksAssignedToMe = false;
    std::atomic<ZTRedmineSynchronizationType> m_synchronizationType =
        ZTRedmineSynchronizationType::projects;
};
