#pragma once

#include "core/integrations/ZTIntegrationSetting.h"
#include "core/integrations/ZTServiceTraits.h"
#include "core/integrations/ZTSetupView.h"
#include "core/integrations/helper/ZTIntegrationProject.h"

#include "ztcore/NamedLock.h"
#include "ztcore/ZTClassRegistry.h"
#include "ztcore/ZTDownloadCenterOwner.h"
#include "ztcore/ZTMenuItemTarget.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

class ZTAPITokenAuthentication;
class ZTAuthentication;
class ZTCookieJar;
class ZTDownloadCenter;
class ZTIntegrationError;
class ZTMenu;
class ZTOAuth2Authentication;
class ZTUsernameAPITokenAuthentication;
class ZTUsernamePasswordAPITokenAuthentication;
class ZTUsernamePasswordAuthentication;

std::optional<ZTAuthenticationType> ZTAuthenticationTypeFromRawValue(qint64 rawValue);

inline const QString ZTIntegrationAvailableProjectsDidChangeNotification =
    QStringLiteral("ZTIntegrationAvailableProjectsDidChange");

inline const QString ZTIntegrationNameDefaultsKey = QStringLiteral("QVIntegrationName");
inline const QString ZTIntegrationUIDDefaultsKey = QStringLiteral("QVIntegrationUID");
inline const QString ZTIntegrationCachedProjectsDefaultsKey =
    QStringLiteral("QVIntegrationCachedProjects");
inline const QString ZTIntegrationAuthenticationDefaultsKey =
    QStringLiteral("QVIntegrationAuthentication");
inline const QString ZTIntegrationClassDefaultsKey = QStringLiteral("QVIntegrationClass");

// The nodes a service takes time on, declared by the service: every id named here
// must be on the node and not empty (and a whole number where `numeric` says so).
// A post to any other node is refused before a request is sent, with `reason`.
struct ZTPostableNodes {
    enum class ID { project, subproject, additional };
    QList<ID> required = {};
    bool numeric = false;
    QString reason = {};
};

// One account at one online service: its identity, credential and the cached
// tree of its projects. Every service derives from it (mostly through the
// address-based or OAuth2 base) and overrides loadRemoteProjects() and
// postTime(). Objects are made in two steps (construct, then
// initNewAccount() or initWithDictionary()) so that the base can ask the
// service's overrides; create() and integrationWithDictionary() do both.
class ZTIntegration : public std::enable_shared_from_this<ZTIntegration>,
                      public ZTDownloadCenterOwner,
                      public ZTMenuItemTarget {
public:
    ZTIntegration();
    ~ZTIntegration() override;
    ZTIntegration(const ZTIntegration &) = delete;
    ZTIntegration &operator=(const ZTIntegration &) = delete;

    // A new account of the class.
    template<typename T> static std::shared_ptr<T> create()
    {
        auto integration = std::make_shared<T>();
        integration->initNewAccount();
        return integration;
    }
    // A new account of the class registered under the stored name; null for an
    // unknown or abstract class.
    static std::shared_ptr<ZTIntegration> newIntegrationOfClass(const QString &storedName);
    // The account an entry of the integrations database describes, or null.
    static std::shared_ptr<ZTIntegration> integrationWithDictionary(const QVariantMap &dictionary);
    // The stored name with the older prefixes read as today's ("QVJIRAIntegration").
    static QString qualifiedClassName(const QString &storedName);

    // Class-level members, answered by every concrete class (ZT_INTEGRATION_CLASS).
    virtual QString storedClassName() const;
    virtual QString integrationIdentifier() const;
    virtual QString integrationName() const;

    virtual QString integrationID() const;
    QString name() const override;
    virtual void setName(const QString &name);
    // The name as every window, menu and notice shows it, cut as a project's is.
    QString shownName() const;
    QString description() const;

    std::shared_ptr<ZTAuthentication> authentication() const;
    void setAuthentication(std::shared_ptr<ZTAuthentication> authentication);
    std::shared_ptr<ZTAPITokenAuthentication> APITokenAuthentication() const;
    std::shared_ptr<ZTOAuth2Authentication> OAuth2Authentication() const;
    std::shared_ptr<ZTUsernameAPITokenAuthentication> usernameAPITokenAuthentication() const;
    std::shared_ptr<ZTUsernamePasswordAPITokenAuthentication>
    usernamePasswordAPITokenAuthentication() const;
    std::shared_ptr<ZTUsernamePasswordAuthentication> usernamePasswordAuthentication() const;

    NamedLock &lock() { return m_lock; }
    // The account's download center on the calling thread: one per account and
    // thread, sending with the account's cookie jar, so no cookie of one account
    // goes out with another's requests.
    virtual std::shared_ptr<ZTDownloadCenter> downloadCenter();
    // The account's cookies; emptied when its address or credentials change.
    std::shared_ptr<ZTCookieJar> cookieJar() const;

    // The service's fixed traits, declared at its registration; the getters
    // below answer from them unless a service computes its own.
    virtual const ZTServiceTraits &traits() const;
    // Set by a base class whose authenticationType() and SSLSupport() answer for
    // every service under it: a registration that declares them does not compile.
    static constexpr bool baseAnswersAuthenticationAndSSL = false;
    virtual std::optional<QString> additionalSetupViewNibName() const;
    virtual std::optional<QString> basicSetupViewNibName() const;
    virtual QString accountIdentifier() const;
    virtual ZTAuthenticationType authenticationType() const;
    virtual bool canPostEmptyTitle() const;
    virtual bool canPostTime() const;
    // How finely a post of the node's time reaches the service: its traits' resolution,
    // unless the service's roads differ by node.
    virtual ZTTimeResolution postedTimeResolution(const ZTIntegrationProject &node) const;
    virtual bool canSynchronize() const;
    virtual QString usernameLabel() const;
    // What the load leaves out for having nothing to book time on, said under
    // the account's form; empty when it lists every project.
    virtual QString unlistedProjectsNote() const;
    static QString projectsWithoutTasksNote();

    // The top-level projects (a copy).
    QList<ZTIntegrationProjectPtr> availableProjects() const;
    void setAvailableProjects(const QList<ZTIntegrationProjectPtr> &projects);
    void addProject(const ZTIntegrationProjectPtr &project);
    void removeProject(const ZTIntegrationProjectPtr &project);
    bool containsProjectWithUnpostedTime();
    QList<ZTIntegrationProjectPtr> projectsWithNonZeroTime();

    virtual QVariantMap dictionaryRepresentation() const;
    // Writes this account's entry of the integrations database and its secrets.
    // While a SaveHold of the account lives, it is only noted (see below).
    virtual void save();
    // Writes the entry at once, held or not, for what must be on disk before a
    // request goes out (a post's record). The reason when the file did not take it.
    std::optional<QString> saveBeforeSending();

    // Saves asked of the account while one lives, on any thread, are made once
    // when the last one ends: a change made in steps (a stop sets the time, then
    // the log takes the run) reaches the file whole or not at all.
    class SaveHold {
    public:
        explicit SaveHold(std::shared_ptr<ZTIntegration> integration);
        ~SaveHold();
        SaveHold(const SaveHold &) = delete;
        SaveHold &operator=(const SaveHold &) = delete;

    private:
        std::shared_ptr<ZTIntegration> m_integration;
    };
    // The entry and the secrets, without the write, for a write later.
    QVariantMap prepareForSaving();
    // Saving at once, as the center does for all accounts: storeSecrets(), then
    // the entry from storedEntry() is written while the account's lock() is held,
    // because its projects are read from the nodes only as it is written. Only
    // the center's lock may be taken inside the account's.
    void storeSecrets();
    QVariantMap storedEntry() const;
    // On quit: a secret the keychain would not take is lost with the program,
    // which the next launch tells.
    void keepNoticeOfSecretNotStored() const;

    // The service's work. Both are synchronous and throw ZTIntegrationError.
    virtual QList<ZTIntegrationProjectPtr> loadRemoteProjects();
    virtual void postTime(ZTIntegrationProject &project);
    // Which nodes take time; by default every node (see ZTPostableNodes).
    virtual ZTPostableNodes postableNodes() const;
    // What the posting workflow calls: refuses a node postableNodes() does not
    // take (ZTIntegrationCannotPostError, nothing sent), else postTime().
    void postTimeTo(ZTIntegrationProject &project);

    // Called on the main thread, it passes the account to the integration center,
    // which calls it again on a worker; there it probes the network, loads the
    // remote projects and merges them into the tree, logging or showing failures.
    virtual void synchronize();
    // Merges a loaded tree into the cached one (under the account's lock), then
    // settles the vanished projects, asking the user without holding any lock.
    void mergeWithRemoteProjects(const QList<ZTIntegrationProjectPtr> &remote);
    // Where the connectivity probe goes: the account's own server. Nothing when
    // the account names no server; the load then tells for itself.
    virtual std::optional<QUrl> connectivityProbeURL() const;

    // The menu of the account's projects and, when asked, its commands; its items
    // are built when first shown.
    std::shared_ptr<ZTMenu> integrationMenu(const std::weak_ptr<ZTMenuItemTarget> &target,
        const ZTIntegrationProjectPtr &selectedProject, bool includeUtilityMenuItems);
    // The revision of the menu level listing the account's projects (see ZTMenu):
    // it moves when what that level shows changes.
    quint64 projectsMenuRevision(const ZTIntegrationProjectPtr &selectedProject) const;
    // The items of that menu.
    virtual QList<std::shared_ptr<ZTMenuItem>> integrationMenuItems(
        const std::weak_ptr<ZTMenuItemTarget> &target,
        const ZTIntegrationProjectPtr &selectedProject, bool includeUtilityMenuItems);
    // "Remove Account...": asks, then removes the account from the center. The
    // sender's represented object is the account.
    void removeAccount(ZTMenuItem &sender);

    // The setup view: made on first use, then the same until released.
    virtual std::shared_ptr<ZTSetupView> setupView();
    virtual void releaseSetupView();
    // The fields of the integration's own forms (basic and extra), by key.
    virtual QStringList boundKeys() const;
    virtual QVariant valueForKey(const QString &key) const;
    virtual void setValueForKey(const QString &key, const QVariant &value);
    virtual ZTSetupFieldAttributes setupFieldAttributes(const QString &key) const;

    // The service's own settings, in the order of its extra form. The base stores
    // them in the entry under their stored keys, binds them by key and, when the
    // service draws no form of its own, builds the extra form from them.
    virtual ZTIntegrationSettings settings() const;
    // A declared setting's value (its new-account value until one is set or read).
    QVariant settingValue(const QString &key) const;
    void setSettingValue(const QString &key, const QVariant &value);
    template<typename T> T setting(const ZTSettingKey<T> &key) const
    {
        const QVariant value = settingValue(key.key);
        if constexpr (std::is_enum_v<T>)
            return T(value.toLongLong());
        else
            return value.value<T>();
    }
    template<typename T> void setSetting(const ZTSettingKey<T> &key, T value)
    {
        if constexpr (std::is_enum_v<T>)
            setSettingValue(key.key, qint64(value));
        else
            setSettingValue(key.key, QVariant::fromValue(value));
    }

    // Session data a service caches (tokens, user ids). It belongs to the address
    // and credentials it came with: once they change it is gone, so no request
    // goes out with another user's token or to another server with this key.
    // The account's cookies go with it.
    std::optional<QVariant> sessionValue(const QString &key) const;
    void setSessionValue(const QString &key, const QVariant &value);
    // The cached value, or what fetch gives (a sign-in), then cached. Fetches
    // run one at a time per account, so a sync and a post never sign in twice
    // at once; a fetch that throws caches nothing, and a value fetched while the
    // credentials changed is not kept for the new ones.
    QVariant sessionValue(const QString &key, const std::function<QVariant()> &fetch);
    // Drops the cached value when it is still the one given (a token the service
    // refused or that has expired); a value another thread fetched since stays.
    void dropSessionValue(const QString &key, const QVariant &value);
    // Runs request, which reads its sign-in values with sessionValue(key, fetch).
    // When the service refuses them (401: nothing was done), the values it read
    // under the keys are dropped; if one of them came from an earlier sign-in,
    // the request runs once more and signs in again. A refusal of values this
    // very call signed in for ends in the service's error: no second sign-in.
    void withSessionValues(const QStringList &keys, const std::function<void()> &request);
    void clearSessionData();

    // ZTDownloadCenterOwner
    void downloadCenterDidEncounterError(
        ZTDownloadCenter &center, const ZTDownloadCenterError &error) override;
    // The credential's secrets (password, API token) and the session values under
    // secretSessionKeys(): masked in every log line of the account's requests,
    // whatever a service does with them.
    QStringList secretValues() const override;
    // The session values that are secrets (a token got by signing in), declared
    // by the service; user ids and the like stay readable in the log.
    virtual QStringList secretSessionKeys() const;

    // ZTMenuItemTarget: "synchronize" and "_removeAccount:".
    bool respondsToAction(const QString &action) const override;
    void performAction(const QString &action, ZTMenuItem &sender) override;

    // Subclasses extend these to finish their own fields after the base's.
    virtual void initNewAccount();
    virtual void initWithDictionary(const QVariantMap &dictionary);

protected:
    std::shared_ptr<ZTAuthentication> makeAuthentication(const QVariantMap &dictionary);
    // Every save() begins with it: true when a SaveHold takes the save for later.
    bool saveIsHeld();
    // The entry and, unless the quit writes them itself, the secrets.
    std::optional<QString> writeEntry(bool evenWhileQuitting);

private:
    void synchronizationEndedWithAnError(const ZTIntegrationError &error);
    // Once per failure to store the credential's secret, until one succeeds.
    void tellIfSecretNotStored(const ZTAuthentication &credential);
    QByteArray sessionFingerprint() const;
    // Drops the session data and the cookies when the fingerprint moved on;
    // call with m_sessionMutex held.
    void settleSession(const QByteArray &fingerprint) const;
    std::optional<ZTIntegrationSetting> declaredSetting(const QString &key) const;

    NamedLock m_lock;
    // Set by storedEntry(), under m_lock, while the overrides of
    // dictionaryRepresentation() run.
    mutable bool m_storingFromNodes = false;
    mutable std::mutex m_fieldsMutex;
    QString m_integrationID;
    QString m_name;
    QList<ZTIntegrationProjectPtr> m_projects;
    std::shared_ptr<ZTAuthentication> m_authentication;
    // Elements of the stored project list that could not be read, written back.
    QVariantList m_unreadProjectElements;
    std::shared_ptr<ZTSetupView> m_setupView;

    // The setup form writes settings on the main thread while a sync reads them.
    mutable std::mutex m_settingsMutex;
    QVariantMap m_settingValues;

    mutable std::mutex m_sessionMutex;
    mutable QHash<QString, QVariant> m_sessionData;
    mutable QByteArray m_sessionFingerprint;
    const std::shared_ptr<ZTCookieJar> m_cookieJar;
    // Held while a session value is fetched.
    std::recursive_mutex m_signInMutex;
    // Set by "Synchronize Now": an unreachable server is then reported once.
    std::atomic<bool> m_reportsUnreachableServer = false;
    std::atomic<bool> m_toldSecretNotStored = false;
    std::mutex m_saveHoldMutex;
    int m_saveHolds = 0;
    bool m_saveAskedWhileHeld = false;
};

using ZTIntegrationPtr = std::shared_ptr<ZTIntegration>;

// Class-level members of integrations, reachable through the registry.
template<> struct ZTClassFamilyTraits<ZTIntegration> {
    struct Members {
        QString (*integrationIdentifier)() = nullptr;
        QString (*integrationName)() = nullptr;
    };
    template<typename Derived> static Members membersOf()
    {
        if constexpr (requires { Derived::staticIntegrationName(); })
            return {&Derived::staticIntegrationIdentifier, &Derived::staticIntegrationName};
        else
            return {};
    }
};

// In a concrete service's class body: its stored name, identifier and name.
#define ZT_INTEGRATION_CLASS(Class, identifier, displayName)                                       \
public:                                                                                            \
    static QString staticStoredClassName()                                                         \
    {                                                                                              \
        return QStringLiteral("Vek." #Class);                                                      \
    }                                                                                              \
    static QString staticIntegrationIdentifier()                                                   \
    {                                                                                              \
        return QStringLiteral(identifier);                                                         \
    }                                                                                              \
    static QString staticIntegrationName()                                                         \
    {                                                                                              \
        return QStringLiteral(displayName);                                                        \
    }                                                                                              \
    QString storedClassName() const override                                                       \
    {                                                                                              \
        return staticStoredClassName();                                                            \
    }                                                                                              \
    QString integrationIdentifier() const override                                                 \
    {                                                                                              \
        return staticIntegrationIdentifier();                                                      \
    }                                                                                              \
    QString integrationName() const override                                                       \
    {                                                                                              \
        return staticIntegrationName();                                                            \
    }                                                                                              \
    const ZTServiceTraits &traits() const override;                                                \
                                                                                                   \
private:

// The class's traits() (see ZTServiceTraits), from designated initializers:
// ZT_INTEGRATION_TRAITS(Class, .SSLSupport = ZTSSLSupport::optional).
#define ZT_INTEGRATION_TRAITS(Class, ...)                                                          \
    const ZTServiceTraits &Class::traits() const                                                   \
    {                                                                                              \
        static constexpr ZTServiceTraits table {__VA_ARGS__};                                      \
        static_assert(!Class::baseAnswersAuthenticationAndSSL                                      \
                || (table.authenticationType == ZTServiceTraits {}.authenticationType              \
                    && table.SSLSupport == ZTServiceTraits {}.SSLSupport),                         \
            "the base class answers authenticationType and SSLSupport for this service: leave "    \
            "them out of its traits");                                                             \
        return table;                                                                              \
    }

// In the service's .cpp: registers it for the factory and the list of services,
// with its traits after the class, e.g.
//   ZT_REGISTER_INTEGRATION(ZTExampleIntegration,
//       .authenticationType = ZTAuthenticationType::apiToken,
//       .SSLSupport = ZTSSLSupport::optional);
#define ZT_REGISTER_INTEGRATION(Class, ...)                                                        \
    ZT_INTEGRATION_TRAITS(Class, __VA_ARGS__)                                                      \
    ZT_REGISTER_CLASS(ZTIntegration, Class, "Vek." #Class)
#define ZT_REGISTER_ABSTRACT_INTEGRATION(Class)                                                    \
    ZT_REGISTER_CLASS(ZTIntegration, Class, "Vek." #Class, ZTClassKind::abstract)
