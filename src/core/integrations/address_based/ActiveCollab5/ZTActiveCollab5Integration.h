#pragma once

#include "core/integrations/address_based/ActiveCollab/ZTActiveCollabIntegration.h"
#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

#include <functional>
#include <mutex>

// Record keys of the token and the login intent in older records; both now live
// in the keychain, under these names and the account's UID.
inline const QString ZTActiveCollabAPITokenKey = QStringLiteral("ZTActiveCollabAPIToken");
inline const QString ZTActiveCollabIntentKey = QStringLiteral("ZTActiveCollabIntent");

class ZTDownloadCenter;

// An ActiveCollab 5 account at "<host>/<account number>", JSON under "/api/v1/".
// The e-mail address and password are signed in once at the vendor's cloud login
// for a login intent, which the account trades for an API token; both are kept in
// the keychain. Lists projects with their tasks, each with the account's job
// types, and posts time to a job type of a task as a time record.
class ZTActiveCollab5Integration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(
        ZTActiveCollab5Integration, "com.orvandell.vek.activecollab5", "ActiveCollab 5")

public:
    ZTActiveCollab5Integration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    // The cloud login, reached over https whatever the account's SSL choice.
    static inline const QString cloudLoginHost = QStringLiteral("my.activecollab.com");

    // Stored and offered in the form; the service is never sent it.
    static inline const ZTSettingKey<ZTActiveCollabBillingType> billing {QStringLiteral("billing")};

    // The "ActiveCollab5" form.
    ZTIntegrationSettings settings() const override;
    void initWithDictionary(const QVariantMap &dictionary) override;
    // The record without the token and the intent; writing it makes the keychain
    // hold what the session holds, so items of a former address or credential go.
    QVariantMap dictionaryRepresentation() const override;
    QStringList secretSessionKeys() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
    ZTPostableNodes postableNodes() const override;

    // "H:MM" of whole minutes: 3599 s give "0:59", 90061 s give "25:01".
    static QString hoursAndMinutes(quint64 seconds);

private:
    // The token of this session; signs in when there is none.
    QString apiToken();
    QString intent();
    QString fetchIntent();
    QString fetchAPIToken(const QString &intent);
    // Runs a request with the token. A token or intent of an earlier sign-in that
    // the service refuses (401) is dropped, and the request runs once more after
    // a new sign-in; the keychain follows.
    void withToken(const std::function<void(ZTDownloadCenter &center, const QString &token)> &call);
    std::optional<QUrl> apiURL(const QString &path) const;
    // The JSON reply of a GET under the API base, sent with the token.
    QVariant replyAt(const QString &path);
    // Makes the keychain hold what the session holds.
    void keepSessionInKeychain() const;
    void keepInKeychain(const QString &item, const std::optional<QString> &value) const;

    mutable std::mutex m_keychainMutex;
    // What the keychain holds for this account, by item, as last written or read.
    mutable QHash<QString, QString> m_keptInKeychain;
};
