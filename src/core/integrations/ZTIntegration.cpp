/*
 * Implements the common part of an account: creation, storage, synchronization, posting, menu and
 * session. An account is built in two steps, construction and then an init method, because the
 * second needs shared_from_this(). Synchronization checks the secret and the server, loads the
 * remote projects and merges them under m_lock. Separate mutexes guard the fields, the settings
 * and the session for short accesses, while m_lock spans longer work on the tree and the writing
 * of the entry. Session values and cookies belong to a digest of the credential and are dropped
 * when it changes.
 */
#include "ZTIntegration.h"

#include "ZTAPITokenAuthentication.h"
#include "ZTIntegrationError.h"
#include "ZTIntegrationSyncHelper.h"
#include "ZTOAuth2Authentication.h"
#include "ZTUsernameAPITokenAuthentication.h"
#include "ZTUsernamePasswordAPITokenAuthentication.h"
#include "ZTUsernamePasswordAuthentication.h"

#include "core/ZTActionCenter.h"
#include "core/ZTLocalized.h"
#include "core/ZTPreferenceKeys.h"
#include "core/ZTUUID.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTProjectTreeRevision.h"
#include "core/integrations/helper/ZTProjectTreeWriter.h"

#include "ztcore/ZTAlert.h"
#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTCookieJar.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTDownloadCenter.h"
#include "ztcore/ZTDownloadCenterError.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"
#include "ztcore/ZTNotificationCenter.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTPendingNotice.h"
#include "ztcore/ZTTransferDeadline.h"

#include <QCryptographicHash>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>

namespace {

// The session values the request inside withSessionValues() read on this thread,
// and which of them it signed in for.
struct ZTSessionReads {
    // Compared with the account that reads a value, so that a request which also touches another
    // account does not record that one's keys.
    const ZTIntegration *integration = nullptr;
    QHash<QString, QVariant> values;
    // A subset of the keys in values: those whose value came from a fresh sign-in and not from the
    // kept session.
    QSet<QString> fetchedKeys;
};
thread_local ZTSessionReads *t_sessionReads = nullptr;

// Records the session values read on this thread while it lives.
class ZTSessionReadScope {
public:
    // Scopes nest: the record in use before is put aside here and put back by the destructor, also
    // when the request throws.
    explicit ZTSessionReadScope(ZTSessionReads &reads)
        : m_outer(std::exchange(t_sessionReads, &reads))
    {
    }
    ~ZTSessionReadScope() { t_sessionReads = m_outer; }
    ZTSessionReadScope(const ZTSessionReadScope &) = delete;
    ZTSessionReadScope &operator=(const ZTSessionReadScope &) = delete;

private:
    ZTSessionReads *m_outer;
};

void noteSessionRead(
    const ZTIntegration *integration, const QString &key, const QVariant &value, bool fetched)
{
    // Reads outside withSessionValues() find no record and are not noted.
    if (!t_sessionReads || t_sessionReads->integration != integration)
        return;
    t_sessionReads->values.insert(key, value);
    if (fetched)
        t_sessionReads->fetchedKeys.insert(key);
}

// Being marked noreturn, it lets methods with a return value end in this call without returning
// anything.
[[noreturn]] void abstractOperation(const char *operation)
{
    ZTFatalError(QStringLiteral("Abstract method called"), __FILE__, __LINE__, operation);
}

QString printed(const QVariantMap &dictionary)
{
    return ZTDictionary::description(dictionary);
}

// These strings tie the menu items to respondsToAction() and performAction(). The edit action is
// absent from both, because its item is sent to the target the caller of the menu supplies.
const QString kSynchronizeAction = QStringLiteral("synchronize");
const QString kRemoveAccountAction = QStringLiteral("_removeAccount:");
const QString kEditAccountAction = QStringLiteral("_editAccount:");

} // namespace

// The range is checked before the cast, so 0 to 6 give a type while -1 or 7 give none. A type
// added to the enumeration stays refused until the upper bound is raised with it.
std::optional<ZTAuthenticationType> ZTAuthenticationTypeFromRawValue(qint64 rawValue)
{
    if (rawValue < 0 || rawValue > 6)
        return std::nullopt;
    return ZTAuthenticationType(rawValue);
}

ZTIntegration::ZTIntegration()
    : m_lock(QStringLiteral("ZTIntegration"), NamedLock::Kind::recursive)
    , m_cookieJar(std::make_shared<ZTCookieJar>())
{
}

ZTIntegration::~ZTIntegration() = default;

// Maps older stored names to the names the registry knows. "NSKVONotifying_QVIntegration" first
// loses its 15-character prefix, and "QVIntegration" then becomes "Vek.ZTIntegration". The prefix
// has to go first, or the "QV" behind it would not be found. Other names pass unchanged.
QString ZTIntegration::qualifiedClassName(const QString &storedName)
{
    QString name = storedName;
    if (name.startsWith(QLatin1String("NSKVONotifying_")))
        name = name.mid(15);
    if (name.startsWith(QLatin1String("QV")))
        name = QLatin1String("Vek.ZT") + name.mid(2);
    return name;
}

// Gives null for an unknown or abstract class and for one that cannot be made new.
// initNewAccount() runs after makeNew(), once a shared pointer owns the object, because setting up
// the credential may call shared_from_this().
std::shared_ptr<ZTIntegration> ZTIntegration::newIntegrationOfClass(const QString &storedName)
{
    const auto record = ZTClassRegistry::classNamed<ZTIntegration>(qualifiedClassName(storedName));
    if (!record || record->isAbstract || !record->makeNew)
        return nullptr;
    auto integration = record->makeNew();
    integration->initNewAccount();
    return integration;
}

// Rebuilds an account from its stored entry, or logs and gives null when the class is missing,
// unknown or not to be rebuilt. The caller has to expect null and must not take it for an empty
// account.
std::shared_ptr<ZTIntegration> ZTIntegration::integrationWithDictionary(
    const QVariantMap &dictionary)
{
    const QVariant classValue = dictionary.value(ZTIntegrationClassDefaultsKey);
    if (classValue.typeId() != QMetaType::QString) {
        ZT_LOG(QLatin1String("ERROR: Trying to create an integration with dictionary that doesn't "
                             "contain class information ")
            + printed(dictionary) + QLatin1Char('!'));
        return nullptr;
    }
    const QString name = qualifiedClassName(classValue.toString());
    const auto record = ZTClassRegistry::classNamed<ZTIntegration>(name);
    // Abstract classes and the local projects are never rebuilt from an entry: the
    // first would stop at their first sync, the second would replace the user's
    // local projects.
    if (!record || record->isAbstract || !record->makeFromDictionary) {
        ZT_LOG(QLatin1String("ERROR: Unknown or invalid class ") + name
            + QLatin1String(" (dictionary: ") + printed(dictionary) + QLatin1Char(')'));
        return nullptr;
    }
    auto integration = record->makeFromDictionary(dictionary);
    integration->initWithDictionary(dictionary);
    return integration;
}

void ZTIntegration::initNewAccount()
{
    {
        // The identifier has to be set before makeAuthentication(), which reads it as part of the
        // keychain account. The block ends first because integrationID() and setAuthentication()
        // take the same mutex.
        std::lock_guard guard(m_fieldsMutex);
        m_integrationID = ZTNewUUIDString();
        m_name = QLatin1String("My ") + integrationName() + QLatin1String(" Account");
    }
    setAuthentication(makeAuthentication({}));
}

// Restores settings, identity, projects and credential, in an order that matters. The credential
// comes after the settings and the identifier, since accountIdentifier() and integrationID()
// together decide which keychain item it reads.
void ZTIntegration::initWithDictionary(const QVariantMap &dictionary)
{
    // First: a setting may decide the host, and so the keychain account below.
    {
        // The values are read into a local map and swapped in as a whole, so the settings mutex is
        // not held while the declared settings are read.
        QVariantMap values;
        for (const ZTIntegrationSetting &setting : settings())
            values.insert(setting.key, setting.read(dictionary));
        std::lock_guard guard(m_settingsMutex);
        m_settingValues = values;
    }
    {
        std::lock_guard guard(m_fieldsMutex);
        const QVariant name = dictionary.value(ZTIntegrationNameDefaultsKey);
        m_name = name.typeId() == QMetaType::QString ? name.toString()
                                                     : ZTLocalized(QStringLiteral("Untitled"));
        // An entry without a stored identifier gets a new one. That also means a new keychain
        // account, as the identifier is part of its name.
        const QVariant uid = dictionary.value(ZTIntegrationUIDDefaultsKey);
        m_integrationID = uid.typeId() == QMetaType::QString ? uid.toString() : ZTNewUUIDString();
    }

    // One unreadable project must not cost the others: it is skipped and kept.
    const auto self = shared_from_this();
    QList<ZTIntegrationProjectPtr> projects;
    QVariantList unread;
    for (const QVariant &element :
        ZTDictionary::arrayValue(dictionary.value(ZTIntegrationCachedProjectsDefaultsKey))) {
        // Elements that are not dictionaries are collected apart and written out again by
        // dictionaryRepresentation(), so a save does not drop them.
        if (element.typeId() == QMetaType::QVariantMap)
            projects.append(ZTIntegrationProject::projectWithDictionary(element.toMap(), self));
        else
            unread.append(element);
    }

    // A missing or malformed credential entry is replaced by an empty dictionary. The credential
    // object still exists then, and the account can be edited.
    const QVariant authentication = dictionary.value(ZTIntegrationAuthenticationDefaultsKey);
    setAuthentication(makeAuthentication(authentication.typeId() == QMetaType::QVariantMap
            ? authentication.toMap()
            : QVariantMap()));

    {
        // Projects and unread elements are published together under one lock, so a concurrent
        // dictionaryRepresentation() sees both or neither. The revision advances afterwards, when
        // a reader it wakes already finds the new list.
        std::lock_guard guard(m_fieldsMutex);
        m_projects = projects;
        m_unreadProjectElements = unread;
    }
    ZTProjectTreeRevision::advance();
}

// Picks the credential class from the account's type and gives null for "none" and "other", so
// callers of authentication() must expect null. Making an API token credential already reads the
// keychain, and the account and identifier must be final by then.
std::shared_ptr<ZTAuthentication> ZTIntegration::makeAuthentication(const QVariantMap &dictionary)
{
    const ZTAuthenticationType type = authenticationType();
    if (type == ZTAuthenticationType::none || type == ZTAuthenticationType::other)
        return nullptr;
    const QString account = accountIdentifier();
    const QString uid = integrationID();
    switch (type) {
    case ZTAuthenticationType::usernamePassword: {
        auto object = std::make_shared<ZTUsernamePasswordAuthentication>(dictionary, account, uid);
        object->setUsernameLabel(usernameLabel());
        return object;
    }
    case ZTAuthenticationType::apiToken:
        return std::make_shared<ZTAPITokenAuthentication>(dictionary, account, uid);
    case ZTAuthenticationType::usernameAPIToken: {
        auto object = std::make_shared<ZTUsernameAPITokenAuthentication>(dictionary, account, uid);
        object->setUsernameLabel(usernameLabel());
        return object;
    }
    case ZTAuthenticationType::usernamePasswordAPIToken: {
        auto object =
            std::make_shared<ZTUsernamePasswordAPITokenAuthentication>(dictionary, account, uid);
        object->setUsernameLabel(usernameLabel());
        return object;
    }
    case ZTAuthenticationType::oAuth2: {
        auto object = std::make_shared<ZTOAuth2Authentication>(dictionary, account, uid);
        // A credential for OAuth2 needs an account that can authorize, so a service which declares
        // the type without that interface stops the program here. shared_from_this() throws for an
        // object no shared pointer owns, which is why this cannot run from the constructor.
        auto owner = std::dynamic_pointer_cast<ZTIntegrationWithOAuth2>(shared_from_this());
        if (!owner)
            ZT_FATAL_ERROR(storedClassName() + QLatin1String(" uses OAuth2 but cannot authorize"));
        object->setIntegration(owner);
        return object;
    }
    case ZTAuthenticationType::none:
    case ZTAuthenticationType::other:
        break;
    }
    return nullptr;
}

// Written to the entry and read back through qualifiedClassName(), so the name must be one the
// registry finds. Changing it for a class would leave its stored accounts unknown.
QString ZTIntegration::storedClassName() const
{
    return QStringLiteral("Vek.ZTIntegration");
}

QString ZTIntegration::integrationIdentifier() const
{
    abstractOperation("integrationIdentifier");
}

QString ZTIntegration::integrationName() const
{
    abstractOperation("integrationName");
}

QString ZTIntegration::integrationID() const
{
    std::lock_guard guard(m_fieldsMutex);
    return m_integrationID;
}

QString ZTIntegration::name() const
{
    std::lock_guard guard(m_fieldsMutex);
    return m_name;
}

QString ZTIntegration::shownName() const
{
    return ZTIntegrationProject::shownName(name());
}

void ZTIntegration::setName(const QString &name)
{
    {
        std::lock_guard guard(m_fieldsMutex);
        m_name = name;
    }
    ZTProjectTreeRevision::advance();
}

QString ZTIntegration::description() const
{
    return QStringLiteral("<%1: 0x%2> %3")
        .arg(storedClassName())
        .arg(quintptr(this), 0, 16)
        .arg(name());
}

// Hands out a shared pointer, so a credential stays alive for the caller even when
// setAuthentication() replaces it meanwhile.
std::shared_ptr<ZTAuthentication> ZTIntegration::authentication() const
{
    std::lock_guard guard(m_fieldsMutex);
    return m_authentication;
}

void ZTIntegration::setAuthentication(std::shared_ptr<ZTAuthentication> authentication)
{
    std::lock_guard guard(m_fieldsMutex);
    m_authentication = std::move(authentication);
}

// This and the typed getters below give null when the account has no credential or one of another
// kind.
std::shared_ptr<ZTAPITokenAuthentication> ZTIntegration::APITokenAuthentication() const
{
    return std::dynamic_pointer_cast<ZTAPITokenAuthentication>(authentication());
}

std::shared_ptr<ZTOAuth2Authentication> ZTIntegration::OAuth2Authentication() const
{
    return std::dynamic_pointer_cast<ZTOAuth2Authentication>(authentication());
}

std::shared_ptr<ZTUsernameAPITokenAuthentication>
ZTIntegration::usernameAPITokenAuthentication() const
{
    return std::dynamic_pointer_cast<ZTUsernameAPITokenAuthentication>(authentication());
}

std::shared_ptr<ZTUsernamePasswordAPITokenAuthentication>
ZTIntegration::usernamePasswordAPITokenAuthentication() const
{
    return std::dynamic_pointer_cast<ZTUsernamePasswordAPITokenAuthentication>(authentication());
}

std::shared_ptr<ZTUsernamePasswordAuthentication>
ZTIntegration::usernamePasswordAuthentication() const
{
    return std::dynamic_pointer_cast<ZTUsernamePasswordAuthentication>(authentication());
}

namespace {

// The download centers of the accounts that sent from this thread; they go with
// the thread, and an account's with the account.
struct AccountCenter {
    // Weak, so the list of a thread does not keep a removed account alive. Expired entries are
    // swept at the next downloadCenter() call on that thread.
    std::weak_ptr<ZTIntegration> account;
    std::shared_ptr<ZTDownloadCenter> center;
};
thread_local std::vector<AccountCenter> t_accountCenters;

} // namespace

// Gives the calling thread's own center for this account and makes one on first use. Anything that
// depends on the last request, such as the status code in withSessionValues(), must ask on the
// thread that sent it. The call can wait for the keychain and throws when the secret is unreadable
// or missing.
std::shared_ptr<ZTDownloadCenter> ZTIntegration::downloadCenter()
{
    // Fields that stand for a secret the keychain would not give are empty:
    // nothing goes out with them.
    if (const auto credential = authentication()) {
        if (const auto unread = credential->readSecretAgainIfUnread())
            throw ZTIntegrationSecretUnreadableError(*unread);
    }
    const std::weak_ptr<ZTIntegration> self = weak_from_this();
    std::erase_if(
        t_accountCenters, [](const AccountCenter &entry) { return entry.account.expired(); });
    std::shared_ptr<ZTDownloadCenter> center;
    for (const AccountCenter &entry : t_accountCenters) {
        // Neither pointer ordering before the other means both share one owner. This compares
        // accounts without locking the weak pointers, and a new account at a reused address is not
        // mistaken for an old one.
        if (!entry.account.owner_before(self) && !self.owner_before(entry.account))
            center = entry.center;
    }
    if (!center) {
        center = std::make_shared<ZTDownloadCenter>(self);
        t_accountCenters.push_back({self, center});
    }
    // Set at each call and not just at creation, because cookieJar() first empties the session if
    // the credential has changed. The jar belongs to the account, so its centers on several
    // threads share the sign-in.
    center->setCookieJar(cookieJar());
    return center;
}

std::shared_ptr<ZTCookieJar> ZTIntegration::cookieJar() const
{
    // The digest is taken before the session mutex, since computing it goes through the locks of
    // the account and the credential. The other session methods keep the same order.
    const QByteArray fingerprint = sessionFingerprint();
    std::lock_guard guard(m_sessionMutex);
    settleSession(fingerprint);
    return m_cookieJar;
}

// The defaults are static, so the returned reference stays valid after the call. The small
// capability methods below answer from these traits.
const ZTServiceTraits &ZTIntegration::traits() const
{
    static constexpr ZTServiceTraits defaults;
    return defaults;
}

std::optional<QString> ZTIntegration::additionalSetupViewNibName() const
{
    if (const char *form = traits().setupForm)
        return QString::fromUtf8(form);
    return std::nullopt;
}

std::optional<QString> ZTIntegration::basicSetupViewNibName() const
{
    abstractOperation("basicSetupViewNibName");
}

QString ZTIntegration::accountIdentifier() const
{
    abstractOperation("accountIdentifier");
}

ZTAuthenticationType ZTIntegration::authenticationType() const
{
    return traits().authenticationType;
}

// A service without a note gives an empty string, not a translated placeholder.
QString ZTIntegration::unlistedProjectsNote() const
{
    if (const char *note = traits().unlistedProjectsNote)
        return ZTLocalized(QString::fromUtf8(note));
    return {};
}

QString ZTIntegration::projectsWithoutTasksNote()
{
    return ZTLocalized(QString::fromUtf8(ZTServiceTraits::projectsWithoutTasksNote));
}

bool ZTIntegration::canPostEmptyTitle() const
{
    return traits().canPostEmptyTitle;
}

bool ZTIntegration::canPostTime() const
{
    return traits().canPostTime;
}

ZTTimeResolution ZTIntegration::postedTimeResolution(const ZTIntegrationProject &) const
{
    return traits().postedTimeResolution;
}

bool ZTIntegration::canSynchronize() const
{
    return traits().canSynchronize;
}

QString ZTIntegration::usernameLabel() const
{
    const char *label = traits().usernameLabel;
    return ZTLocalized(label ? QString::fromUtf8(label) : QStringLiteral("Username"));
}

QList<ZTIntegrationProjectPtr> ZTIntegration::availableProjects() const
{
    std::lock_guard guard(m_fieldsMutex);
    return m_projects;
}

// Replaces the whole list. The revision is advanced but no notification is posted, so a caller has
// to post it, as mergeWithRemoteProjects() does once it has left the lock.
void ZTIntegration::setAvailableProjects(const QList<ZTIntegrationProjectPtr> &projects)
{
    {
        std::lock_guard guard(m_fieldsMutex);
        m_projects = projects;
    }
    ZTProjectTreeRevision::advance();
}

// The mutex is released before the notification goes out, since an observer that asks for
// availableProjects() takes it again.
void ZTIntegration::addProject(const ZTIntegrationProjectPtr &project)
{
    {
        std::lock_guard guard(m_fieldsMutex);
        m_projects.append(project);
    }
    ZTProjectTreeRevision::advance();
    ZTNotificationCenter::defaultCenter().post(
        ZTIntegrationAvailableProjectsDidChangeNotification, shared_from_this());
    save();
}

// The search, the removal and the save happen under m_lock, so a merge cannot put the project back
// from a copy of the list made before. A project that is not in the top level is ignored, without
// a notification or a save. The save inside takes m_lock again, which the recursive lock allows.
void ZTIntegration::removeProject(const ZTIntegrationProjectPtr &project)
{
    m_lock.perform([&] {
        {
            std::lock_guard guard(m_fieldsMutex);
            const auto position = std::find(m_projects.begin(), m_projects.end(), project);
            if (position == m_projects.end())
                return;
            m_projects.erase(position);
        }
        ZTProjectTreeRevision::advance();
        ZTNotificationCenter::defaultCenter().post(
            ZTIntegrationAvailableProjectsDidChangeNotification, shared_from_this());
        save();
    });
}

// Stops at the first project with time on itself or below it. Time other than zero counts, so a
// negative value does too.
bool ZTIntegration::containsProjectWithUnpostedTime()
{
    return m_lock.perform([&] {
        for (const auto &project : availableProjects()) {
            if (project->time() != 0 || project->containsSubprojectWithUnpostedTime())
                return true;
        }
        return false;
    });
}

namespace {
void collectLeavesWithTime(
    const ZTIntegrationProjectPtr &node, QList<ZTIntegrationProjectPtr> &result)
{
    // Only nodes without subprojects are collected. For a project with the children B at 0 and C
    // at 300, the walk goes down and the result holds C alone.
    const auto children = node->subprojects();
    if (children.isEmpty()) {
        if (node->time() != 0)
            result.append(node);
        return;
    }
    for (const auto &child : children)
        collectLeavesWithTime(child, result);
}
} // namespace

QList<ZTIntegrationProjectPtr> ZTIntegration::projectsWithNonZeroTime()
{
    return m_lock.perform([&] {
        QList<ZTIntegrationProjectPtr> result;
        for (const auto &project : availableProjects())
            collectLeavesWithTime(project, result);
        return result;
    });
}

// Builds the account's entry. The lists are copied under the fields mutex and turned into
// dictionaries after its release, since name() and integrationID() take it as well and a large
// tree would hold it for long.
QVariantMap ZTIntegration::dictionaryRepresentation() const
{
    QList<ZTIntegrationProjectPtr> projects;
    QVariantList unread;
    {
        std::lock_guard guard(m_fieldsMutex);
        projects = m_projects;
        unread = m_unreadProjectElements;
    }
    QVariantMap dictionary;
    dictionary.insert(ZTIntegrationNameDefaultsKey, name());
    dictionary.insert(ZTIntegrationUIDDefaultsKey, integrationID());
    // While the account is saved, its projects are written straight from the
    // nodes; otherwise they are given as the list of their dictionaries.
    QVariant projectList = ZTProjectTreeWriter::ofProjects(projects, unread);
    // The flag is set by storedEntry() for the length of one write. Other callers get plain lists
    // that do not depend on the nodes any more.
    if (!m_storingFromNodes)
        projectList = projectList.value<ZTPropertyListSource>().toVariant();
    dictionary.insert(ZTIntegrationCachedProjectsDefaultsKey, projectList);
    if (const auto credential = authentication())
        dictionary.insert(
            ZTIntegrationAuthenticationDefaultsKey, credential->dictionaryRepresentation());
    dictionary.insert(ZTIntegrationClassDefaultsKey, storedClassName());
    // Settings are inserted last, so a setting whose stored key equalled one of the fixed keys
    // above would replace that value.
    for (const ZTIntegrationSetting &setting : settings())
        dictionary.insert(setting.storedKey, settingValue(setting.key));
    return dictionary;
}

void ZTIntegration::storeSecrets()
{
    // The keychain account follows the account's current address before anything
    // is written, so no secret lands under an address the user has since changed.
    if (const auto credential = authentication()) {
        // The order is fixed: the address first, then the second read, then the write, and the
        // result is told last. A read before the address was updated would ask for the wrong
        // keychain item.
        credential->setAccountInformation(accountIdentifier());
        // A secret that could not be read before is written back as stored,
        // not as the empty fields that stood for it. Not at the quit: the keyring
        // that did not answer may hang still, the quit would wait on it again, and
        // a secret left unread stays where it is.
        const auto *center = ZTIntegrationCenter::sharedIfCreated();
        if (!center || !center->isSavingForQuit())
            credential->readSecretAgainIfUnread();
        credential->saveKeychainInformation();
        tellIfSecretNotStored(*credential);
    }
}

namespace {

// Why the keychain did not take a secret, for the user.
QString keychainRefusal(const ZTKeychainFailure &failure)
{
    // A locked keyring is named before an absent one, and anything else falls back to the reason
    // the failure carries.
    if (failure.locked)
        return ZTLocalized(QStringLiteral("The keyring is locked."));
    if (failure.absent)
        return ZTLocalized(QStringLiteral("No keyring answers."));
    return ZTLocalized(QStringLiteral("The keychain did not take it (%@)."), {failure.reason});
}

} // namespace

// Tells the user about a secret that could not be stored. The flag is reset by a save without a
// failure, so fail, fail, success, fail leads to two messages: at the first failure and at the
// last.
void ZTIntegration::tellIfSecretNotStored(const ZTAuthentication &credential)
{
    const std::optional<ZTKeychainFailure> failure = credential.secretStoreFailure();
    if (!failure) {
        m_toldSecretNotStored = false;
        return;
    }
    // Every save tries again; the user hears of it once.
    if (m_toldSecretNotStored.exchange(true))
        return;
    const QString message =
        ZTLocalized(QStringLiteral("Vek could not store the password of %@."), {shownName()});
    const QString details = ZTLocalized(QStringLiteral("%@ Vek uses the password you entered and "
                                                       "stores it at its next save once it can; if "
                                                       "Vek quits before, enter it again with Edit "
                                                       "Account."),
        {keychainRefusal(*failure)});
    // Not kept: a quit before it is answered keeps its own notice.
    ZTPerformBlockOnMainThreadAsync(
        [message, details] { ZTPendingNotice::show(QString(), message, details); });
}

// For the quit, when no later save can store the secret. It does nothing without a failure, only
// logs when the secret is still in its old place, and otherwise remembers a notice instead of
// showing one.
void ZTIntegration::keepNoticeOfSecretNotStored() const
{
    const auto credential = authentication();
    const std::optional<ZTKeychainFailure> failure =
        credential ? credential->secretStoreFailure() : std::nullopt;
    if (!failure)
        return;
    if (failure->stillKept) {
        // Still in the file it was to move from: the next launch moves it.
        ZT_LOG(description()
            + QLatin1String(": quitting with a password still kept where it was; the keyring "
                            "takes it at a later save."));
        return;
    }
    ZT_LOG_WARNING(description() + QLatin1String(": quitting with a password not stored."));
    // A keyring cut short as Vek quit may still have taken it: then nothing is
    // lost, and saying so would send the user to type it again for nothing.
    ZTPendingNotice::remember(
        ZTLocalized(QStringLiteral("Vek could not store the password of %@."), {shownName()}),
        failure->cutShort
            ? ZTLocalized(QStringLiteral("%@ Vek quit before the keyring said whether it took "
                                         "the password you entered. If Vek cannot sign in to "
                                         "the account now, enter it again with Edit Account."),
                  {keychainRefusal(*failure)})
            : ZTLocalized(QStringLiteral("%@ The password you entered was lost when Vek quit: "
                                         "enter it again with Edit Account."),
                  {keychainRefusal(*failure)}));
}

// Call it with m_lock held and write the result before releasing the lock: the project list then
// refers to the nodes themselves, and a change in between would end up in the entry. The guard
// resets the flag even when building the dictionary throws.
QVariantMap ZTIntegration::storedEntry() const
{
    m_storingFromNodes = true;
    const auto done = qScopeGuard([&] { m_storingFromNodes = false; });
    return dictionaryRepresentation();
}

QVariantMap ZTIntegration::prepareForSaving()
{
    // Secrets go first and outside the lock, so a slow keychain does not hold up other work on the
    // tree.
    storeSecrets();
    // Under the account's lock, so a merge running meanwhile is stored whole or
    // not at all. Only the center's lock may be taken inside this one.
    return m_lock.perform([&] { return dictionaryRepresentation(); });
}

// While at least one hold lives, save() writes nothing and just notes the request. With two holds
// and three calls of save(), the entry is written once, when the second hold ends.
ZTIntegration::SaveHold::SaveHold(std::shared_ptr<ZTIntegration> integration)
    : m_integration(std::move(integration))
{
    std::lock_guard guard(m_integration->m_saveHoldMutex);
    ++m_integration->m_saveHolds;
}

// The noted request is taken and cleared under the mutex, but save() runs after its release,
// because saveIsHeld() locks the same mutex. If nobody asked for a save, none is made.
ZTIntegration::SaveHold::~SaveHold()
{
    bool asked = false;
    {
        std::lock_guard guard(m_integration->m_saveHoldMutex);
        if (--m_integration->m_saveHolds == 0)
            asked = std::exchange(m_integration->m_saveAskedWhileHeld, false);
    }
    if (asked)
        m_integration->save();
}

// More than a question: asked during a hold, it also records that a save is due. Call it only
// where a save is really wanted.
bool ZTIntegration::saveIsHeld()
{
    std::lock_guard guard(m_saveHoldMutex);
    if (m_saveHolds == 0)
        return false;
    m_saveAskedWhileHeld = true;
    return true;
}

void ZTIntegration::save()
{
    if (saveIsHeld())
        return;
    writeEntry(false);
}

// Ignores holds and writes the entry during a quit as well, because its caller needs the state on
// disk before it sends. A returned text says why the entry could not be written.
std::optional<QString> ZTIntegration::saveBeforeSending()
{
    return writeEntry(true);
}

// Writes the account's entry and gives the failure text, or nothing. Nothing does not prove that a
// write took place: a removed account and an ordinary save during the quit end the same way.
std::optional<QString> ZTIntegration::writeEntry(bool evenWhileQuitting)
{
    ZT_LOG(description() + QLatin1String(" - saving."));
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    const auto self = shared_from_this();
    if (!center.integrations().contains(self)) {
        // An account removed meanwhile has no entry to keep anything in.
        ZT_LOG(QLatin1String("Integration center doesn't contain me (") + description()
            + QLatin1String(")!"));
        return std::nullopt;
    }
    // The timer's stop saves its account as the quit begins: the quit writes
    // every account next, files first and the keychain under a deadline, where
    // this save would wait on a hung keychain with none.
    const bool quitting = center.isSavingForQuit();
    if (quitting && !evenWhileQuitting)
        return std::nullopt;
    // Left out during the quit even when the entry itself is written, so that saveBeforeSending()
    // does not wait here for the keychain.
    if (!quitting)
        storeSecrets();
    // The entry is written while the lock is held: see storedEntry().
    const QString failure = m_lock.perform(
        [&] { return center.writeIntegrationEntries({{integrationID(), storedEntry()}}); });
    if (failure.isEmpty())
        return std::nullopt;
    return failure;
}

QList<ZTIntegrationProjectPtr> ZTIntegration::loadRemoteProjects()
{
    abstractOperation("loadRemoteProjects()");
}

void ZTIntegration::postTime(ZTIntegrationProject &)
{
    abstractOperation("postTime(for:)");
}

ZTPostableNodes ZTIntegration::postableNodes() const
{
    return {};
}

// Checks the node before anything is sent, so a node the service cannot take time on fails
// locally. Each required identifier must be present and not empty, and with numeric set also an
// integer: "42" passes, "42a" throws with the reason the service gave.
void ZTIntegration::postTimeTo(ZTIntegrationProject &project)
{
    const ZTPostableNodes postable = postableNodes();
    for (const ZTPostableNodes::ID id : postable.required) {
        const std::optional<QString> value = id == ZTPostableNodes::ID::project
            ? std::optional<QString>(project.projectID())
            : id == ZTPostableNodes::ID::subproject ? project.subprojectID()
                                                    : project.additionalID();
        if (!value || value->isEmpty()
            || (postable.numeric && !ZTPOSIXFormat::parseInteger(*value))) {
            ZT_LOG(QLatin1String("Not posting to ") + project.fullProjectPath()
                + QLatin1String(": the service takes no time on this node."));
            throw ZTIntegrationCannotPostError(postable.reason);
        }
    }
    postTime(project);
}

void ZTIntegration::downloadCenterDidEncounterError(
    ZTDownloadCenter &, const ZTDownloadCenterError &error)
{
    ZT_LOG(QLatin1String("Encountered error: ") + error.description() + QLatin1Char('.'));
}

// Collects the credential's values except the user name, and the session values the service
// declares secret. Because sessionValue() settles the session first, values of a former credential
// are not among them.
QStringList ZTIntegration::secretValues() const
{
    QStringList secrets;
    if (const auto credential = authentication()) {
        for (const QString &key : credential->boundKeys()) {
            // A user name is shown; everything else the credential holds is a secret.
            if (key != QLatin1String("username"))
                secrets.append(credential->valueForKey(key).toString());
        }
    }
    for (const QString &key : secretSessionKeys()) {
        if (const auto value = sessionValue(key))
            secrets.append(value->toString());
    }
    // Unset fields give empty strings, which would be found in any text they are searched in.
    secrets.removeAll(QString());
    return secrets;
}

QStringList ZTIntegration::secretSessionKeys() const
{
    return {};
}

// Without an address synchronize() skips the probe and goes straight to loading.
std::optional<QUrl> ZTIntegration::connectivityProbeURL() const
{
    return std::nullopt;
}

namespace {

// Whether the account's refused certificate is told now: once per launch, as
// every run meets it again.
bool firstCertificateRefusal(const QString &account)
{
    static std::mutex mutex;
    static QSet<QString> told;
    std::lock_guard guard(mutex);
    if (told.contains(account))
        return false;
    told.insert(account);
    return true;
}

} // namespace

// Runs in two halves. On the main thread it hands the account to the center and returns; on
// another thread it does the work itself, in the order secret, probe, load, merge. Each step can
// end the run, and the merge is the first that changes the project tree.
void ZTIntegration::synchronize()
{
    if (!canSynchronize()) {
        ZT_LOG(description() + QLatin1String(" has no service to synchronize with."));
        return;
    }
    if (ZTIsMainThread()) {
        // Only the user's "Synchronize Now" (menu or hot key) comes here; a
        // request the center turns away for a running synchronization asks nothing.
        ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
        // Carries the user's request over to the worker's run, which may then show an alert.
        // Setting it while another run is in progress would make that run or a later one speak up
        // unasked.
        if (!center.synchronizationIsInProgress())
            m_reportsUnreachableServer = true;
        center.synchronizeIntegration(shared_from_this());
        return;
    }
    // Read and cleared in one step, so the request counts for this run and later automatic ones
    // are quiet again.
    const bool userAsked = m_reportsUnreachableServer.exchange(false);
    // A server that trickles must not hold the other accounts and the quit.
    const ZTTransferDeadline deadline(
        ZTTransferDeadline::defaultSeconds, {}, ZTTransferDeadline::Work::synchronization);

    // The launch told of a secret it could not read; a run the user asks for
    // says it again, the others only log it.
    if (const auto credential = authentication()) {
        if (const auto unread = credential->readSecretAgainIfUnread()) {
            ZT_LOG(description()
                + QLatin1String(" is not synchronized: its secret could not be "
                                "read: ")
                + unread->reason);
            if (userAsked)
                synchronizationEndedWithAnError(ZTIntegrationSecretUnreadableError(*unread));
            return;
        }
    }

    // The download centers keep no response cache, so there is nothing to purge
    // before the probe. The probe asks the account's own server, so a server on
    // a network without Internet (or behind a firewall that blocks public sites)
    // still synchronizes, and nothing goes to a third party. It goes through the
    // thread's plain center: no credential or cookie of the account goes with it.
    if (const auto probeURL = connectivityProbeURL()) {
        const auto probeCenter = ZTDownloadCenter::forCurrentThread();
        // A failed probe ends the run before any project is loaded. A refused certificate is told
        // apart from an unreachable server, as trying again later does not cure it.
        if (!probeCenter->sendHeadRequest(*probeURL)) {
            const auto &error = probeCenter->lastError();
            if (error && error->kind() == ZTDownloadCenterError::Kind::certificateRefused) {
                // Not the network: it would stay refused at every run without a word.
                ZT_LOG(description() + QLatin1String(": the server's certificate was refused: ")
                    + error->detail());
                // The user's own request is tested first, and then the account is not marked as
                // told. The next automatic run that meets the refusal can still report it once.
                if (userAsked || firstCertificateRefusal(integrationID()))
                    synchronizationEndedWithAnError(ZTIntegrationErrorWithFailureReason(
                        ZTLocalized(QStringLiteral("The server %@ presented a certificate that "
                                                   "Vek cannot trust (%@). The account is not "
                                                   "synchronized until it presents one."),
                            {probeURL->host(), error->detail()})));
                return;
            }
            ZT_LOG(QStringLiteral("Computer doesn't seem to have Internet connection."));
            // Automatic runs only log this, or each loss of the network would bring up an alert.
            // An address without a host falls back to the account identifier, so the message still
            // names something.
            if (userAsked)
                synchronizationEndedWithAnError(ZTIntegrationErrorWithFailureReason(
                    ZTLocalized(QStringLiteral("The server %@ could not be reached. Please, "
                                               "check your network connection and the address."),
                        {probeURL->host().isEmpty() ? accountIdentifier() : probeURL->host()})));
            return;
        }
    }

    ZT_LOG(description() + QLatin1String(" will start synchronization now."));
    // Empty means the loading failed, which is not the same as a loaded list without projects. The
    // latter is merged, and the local projects are then compared with nothing.
    std::optional<QList<ZTIntegrationProjectPtr>> remote;
    try {
        remote = loadRemoteProjects();
    } catch (const ZTIntegrationError &error) {
        synchronizationEndedWithAnError(error);
    } catch (const std::exception &error) {
        ZT_LOG(QLatin1String("Loading failed: ") + QString::fromUtf8(error.what()));
        synchronizationEndedWithAnError(ZTIntegrationGenericSyncError());
    }
    if (remote) {
        // The user may have removed the account while it loaded: its tree went
        // with it, and no question about its projects may come up now.
        const ZTIntegrationCenter *center = ZTIntegrationCenter::sharedIfCreated();
        if (center && !center->integrations().contains(shared_from_this()))
            ZT_LOG(description() + QLatin1String(" was removed while it loaded."));
        else if (ZTTransferDeadline::isQuittingForCurrentThread())
            // Not begun: the next launch synchronizes again.
            ZT_LOG(description() + QLatin1String(" stopped before its merge: Vek is quitting."));
        else
            mergeWithRemoteProjects(*remote);
    }
    ZT_LOG(description() + QLatin1String(" has finished synchronization."));
}

// Brings the loaded projects into the local tree, sorts the top level by name and publishes the
// result. Questions about vanished projects and the notification follow after the lock is
// released.
void ZTIntegration::mergeWithRemoteProjects(const QList<ZTIntegrationProjectPtr> &remote)
{
    const auto self = shared_from_this();
    ZTIntegrationSyncHelper helper(self);
    // Copying the list, merging and setting it form one step under the lock. A removal in between
    // would otherwise be undone by setAvailableProjects().
    m_lock.perform([&] {
        auto projects = availableProjects();
        helper.mergeProjects(projects, nullptr, remote);
        for (const auto &project : projects)
            project->setIntegration(self);
        // Each name is fetched once before sorting. The comparison then sees the same names
        // throughout, even if a project is renamed meanwhile, and does not call name() for each
        // pair.
        QList<std::pair<QString, ZTIntegrationProjectPtr>> named;
        named.reserve(projects.size());
        for (const auto &project : projects)
            named.append({project->name(), project});
        // Upper and lower case are ignored, so "alpha" stands before "Beta". Names that differ
        // only in case keep the order the merge gave them, which the stable sort ensures.
        std::stable_sort(named.begin(), named.end(), [](const auto &a, const auto &b) {
            return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
        });
        projects.clear();
        for (const auto &entry : named)
            projects.append(entry.second);
        setAvailableProjects(projects);
    });
    // Outside the lock: this may wait for the user on the main thread.
    helper.settleVanishedProjects();
    // Added and dropped nodes at any depth: the quick search and the menus rebuild.
    ZTNotificationCenter::defaultCenter().post(
        ZTIntegrationAvailableProjectsDidChangeNotification, self);
}

// Shows why a synchronization failed, unless the program is quitting or the user has silenced
// these errors. The preference also covers runs the user asked for. An error without a reason of
// its own gets the general advice.
void ZTIntegration::synchronizationEndedWithAnError(const ZTIntegrationError &error)
{
    // Cut short by the quit: nobody waits for the list now, and the next
    // launch synchronizes again.
    if (ZTTransferDeadline::isQuittingForCurrentThread()) {
        ZT_LOG(description() + QLatin1String(" stopped synchronizing: Vek is quitting."));
        return;
    }
    if (ZTPreferences::shared().boolean(ZTPreferenceKeys::SilenceSyncErrors()))
        return;
    ZTAlert alert;
    alert.setMessageText(
        ZTLocalized(QStringLiteral("%@ could not update the project list."), {shownName()}));
    alert.setInformativeText(error.localizedFailureReason().value_or(
        ZTLocalized(QStringLiteral("Please, check your Internet connection and login "
                                   "information and try again."))));
    alert.addButton(ZTLocalized(QStringLiteral("OK")));
    alert.runModalOnMainThread();
}

namespace {

// An account's projects as a menu level, built when first shown.
class ZTAccountMenu : public ZTMenu {
public:
    ZTAccountMenu(const std::shared_ptr<ZTIntegration> &integration,
        std::weak_ptr<ZTMenuItemTarget> target, ZTIntegrationProjectPtr selectedProject,
        bool includeUtilityMenuItems)
        : ZTMenu(integration->shownName(), integration, true)
        , m_integration(integration)
        , m_target(std::move(target))
        , m_selectedProject(std::move(selectedProject))
        , m_includeUtilityMenuItems(includeUtilityMenuItems)
    {
    }

protected:
    QList<std::shared_ptr<ZTMenuItem>> buildItems() const override
    {
        // The account may be gone while its menu still exists. The level is then empty, and its
        // revision below is 0.
        const auto integration = m_integration.lock();
        if (!integration)
            return {};
        return integration->integrationMenuItems(
            m_target, m_selectedProject, m_includeUtilityMenuItems);
    }

    quint64 levelRevision() const override
    {
        const auto integration = m_integration.lock();
        return integration ? integration->projectsMenuRevision(m_selectedProject) : 0;
    }

private:
    // Weak on purpose: a strong pointer would keep a removed account alive for as long as the menu
    // exists.
    std::weak_ptr<ZTIntegration> m_integration;
    std::weak_ptr<ZTMenuItemTarget> m_target;
    ZTIntegrationProjectPtr m_selectedProject;
    bool m_includeUtilityMenuItems;
};

} // namespace

std::shared_ptr<ZTMenu> ZTIntegration::integrationMenu(
    const std::weak_ptr<ZTMenuItemTarget> &target, const ZTIntegrationProjectPtr &selectedProject,
    bool includeUtilityMenuItems)
{
    return std::make_shared<ZTAccountMenu>(
        shared_from_this(), target, selectedProject, includeUtilityMenuItems);
}

// Gives a number for the state this menu level is built from. The selected project counts only if
// its topmost ancestor belongs to this account, so a selection made in another account does not
// rebuild this menu.
quint64 ZTIntegration::projectsMenuRevision(const ZTIntegrationProjectPtr &selectedProject) const
{
    ZTIntegrationProjectPtr root = selectedProject;
    while (root) {
        auto parent = root->parentProject();
        if (!parent)
            break;
        root = std::move(parent);
    }
    const bool selectedHere = root && root->integration().get() == this;
    return ZTIntegrationProject::menuLevelRevision(
        availableProjects(), shownName(), selectedHere ? selectedProject : nullptr);
}

// Builds the account's menu level: the projects, then, if asked for, the utility items. Project
// items answer to the given target, while synchronizing and removing come back to this account.
QList<std::shared_ptr<ZTMenuItem>> ZTIntegration::integrationMenuItems(
    const std::weak_ptr<ZTMenuItemTarget> &target, const ZTIntegrationProjectPtr &selectedProject,
    bool includeUtilityMenuItems)
{
    QList<std::shared_ptr<ZTMenuItem>> items;
    const auto self = shared_from_this();
    const std::weak_ptr<ZTMenuItemTarget> selfTarget = std::weak_ptr<ZTIntegration>(self);
    const auto level = std::make_shared<const ZTIntegrationProject::MenuLevel>(
        ZTIntegrationProject::MenuLevel {target, selectedProject, shownName()});
    m_lock.perform([&] {
        const auto projects = availableProjects();
        // The 5 stand for the separator and the four utility items. Alternate items can exceed the
        // reserved size, and the list then simply grows.
        items.reserve(projects.size() + 5);
        for (const auto &project : projects) {
            std::shared_ptr<ZTMenuItem> alternate;
            auto item = project->levelMenuItem(level, &alternate);
            // Marks a selected project of the top level; a selection deeper down is passed on
            // through the level object.
            if (selectedProject && project == selectedProject)
                item->setState(ZTMenuItem::State::on);
            items.append(std::move(item));
            if (alternate)
                items.append(std::move(alternate));
        }
    });
    if (items.isEmpty()) {
        // An action nobody answers: the item shows disabled.
        auto empty = std::make_shared<ZTMenuItem>(
            ZTLocalized(QStringLiteral("No Projects")), QStringLiteral("absurdium"), QString());
        empty->setTarget(selfTarget);
        items.append(empty);
    }
    if (!includeUtilityMenuItems)
        return items;

    items.append(ZTMenuItem::separatorItem());
    auto synchronizeItem = std::make_shared<ZTMenuItem>(
        ZTLocalized(QStringLiteral("Synchronize Now")), kSynchronizeAction, QString());
    synchronizeItem->setTarget(selfTarget);
    items.append(synchronizeItem);

    // The closure holds a weak pointer and does nothing if the account is gone when the item is
    // chosen.
    const std::weak_ptr<ZTIntegration> weakSelf = self;
    items.append(
        std::make_shared<ZTMenuItem>(ZTLocalized(QStringLiteral("Post All Times")), [weakSelf] {
            if (const auto integration = weakSelf.lock())
                ZTActionCenter::shared().postAllTimes(integration);
        }));

    auto edit = std::make_shared<ZTMenuItem>(
        ZTLocalized(QStringLiteral("Edit Account...")), kEditAccountAction, QString());
    edit->setTarget(target);
    // The target serves more than one account, so the item has to carry the account it was made
    // for.
    edit->setRepresentedObject(self);
    items.append(edit);

    auto remove = std::make_shared<ZTMenuItem>(
        ZTLocalized(QStringLiteral("Remove Account...")), kRemoveAccountAction, QString());
    remove->setTarget(selfTarget);
    // removeAccount() takes the account from here and returns without asking if it finds none.
    remove->setRepresentedObject(self);
    items.append(remove);
    return items;
}

bool ZTIntegration::respondsToAction(const QString &action) const
{
    return action == kSynchronizeAction || action == kRemoveAccountAction;
}

void ZTIntegration::performAction(const QString &action, ZTMenuItem &sender)
{
    if (action == kSynchronizeAction)
        synchronize();
    else if (action == kRemoveAccountAction)
        removeAccount(sender);
}

void ZTIntegration::removeAccount(ZTMenuItem &sender)
{
    const auto *represented = sender.representedObjectAs<std::shared_ptr<ZTIntegration>>();
    if (!represented || !*represented)
        return;
    // This copy keeps the account alive through the question and the removal, after which the
    // center may no longer hold it.
    const std::shared_ptr<ZTIntegration> integration = *represented;
    ZTAlert alert;
    alert.setMessageText(ZTLocalized(
        QStringLiteral("Do you really want to remove account '%@'?"), {integration->shownName()}));
    alert.setInformativeText(ZTLocalized(
        QStringLiteral("All recorded times will be discarded. This action cannot be undone.")));
    alert.addButton(ZTLocalized(QStringLiteral("Cancel")));
    // The answer is compared with the value addButton() gave for "Remove", so any other way of
    // closing the alert keeps the account.
    const int remove = alert.addButton(ZTLocalized(QStringLiteral("Remove")));
    if (alert.runModal() != remove)
        return;
    ZTIntegrationCenter::shared().removeIntegration(integration);
}

// Makes the setup view on first use and keeps it until releaseSetupView(). The forms are listed in
// the order basic, credential, additional, and a part without a form is left out.
std::shared_ptr<ZTSetupView> ZTIntegration::setupView()
{
    {
        std::lock_guard guard(m_fieldsMutex);
        if (m_setupView)
            return m_setupView;
    }
    // Gathered without the mutex, because authentication() takes it too.
    QList<ZTSetupView::Form> forms;
    if (const auto basic = basicSetupViewNibName())
        forms.append({*basic, ZTSetupView::Owner::integration});
    if (const auto credential = authentication()) {
        if (const auto name = credential->setupViewNibName())
            forms.append({*name, ZTSetupView::Owner::authentication});
    }
    if (const auto additional = additionalSetupViewNibName())
        forms.append({*additional, ZTSetupView::Owner::integration, settings()});
    std::lock_guard guard(m_fieldsMutex);
    // Tested again, since another thread may have made the view meanwhile. The first one stays,
    // and all callers share it.
    if (!m_setupView)
        m_setupView = std::make_shared<ZTSetupView>(forms);
    return m_setupView;
}

// The next setupView() builds a new view from the credential and settings of that time.
void ZTIntegration::releaseSetupView()
{
    std::lock_guard guard(m_fieldsMutex);
    m_setupView.reset();
}

// The keys a form can bind on the account are those of its declared settings; valueForKey() and
// setValueForKey() below lead to the same settings.
QStringList ZTIntegration::boundKeys() const
{
    QStringList keys;
    for (const ZTIntegrationSetting &setting : settings())
        keys.append(setting.key);
    return keys;
}

QVariant ZTIntegration::valueForKey(const QString &key) const
{
    return settingValue(key);
}

void ZTIntegration::setValueForKey(const QString &key, const QVariant &value)
{
    setSettingValue(key, value);
}

ZTIntegrationSettings ZTIntegration::settings() const
{
    return {};
}

// Returns a copy, because settings() gives its list by value and a reference into it would not
// outlive the call.
std::optional<ZTIntegrationSetting> ZTIntegration::declaredSetting(const QString &key) const
{
    for (const ZTIntegrationSetting &setting : settings()) {
        if (setting.key == key)
            return setting;
    }
    return std::nullopt;
}

// An undeclared key gives an invalid value. A declared one that was not set gives its default,
// normalized the same way as a stored value, so both can be compared.
QVariant ZTIntegration::settingValue(const QString &key) const
{
    const auto setting = declaredSetting(key);
    if (!setting)
        return {};
    std::lock_guard guard(m_settingsMutex);
    const auto found = m_settingValues.constFind(key);
    return found != m_settingValues.constEnd() ? *found
                                               : setting->normalized(setting->defaultValue);
}

// Stores the normalized value and ignores, with a log line, a key that is not declared.
void ZTIntegration::setSettingValue(const QString &key, const QVariant &value)
{
    const auto setting = declaredSetting(key);
    if (!setting) {
        ZT_LOG(storedClassName() + QLatin1String(" has no setting ") + key);
        return;
    }
    const QVariant normalized = setting->normalized(value);
    QVariant previous;
    {
        std::lock_guard guard(m_settingsMutex);
        // An unset setting counts as having its default. Setting it to that default for the first
        // time is therefore no change, and the session is kept.
        previous = m_settingValues.value(key, setting->normalized(setting->defaultValue));
        m_settingValues.insert(key, normalized);
    }
    // Some settings decide where or how the account signs in, and a real change of such a one ends
    // the session. It runs after the settings mutex is released, so the two mutexes are not
    // nested.
    if (setting->dropsSessionData && previous != normalized)
        clearSessionData();
}

ZTSetupFieldAttributes ZTIntegration::setupFieldAttributes(const QString &) const
{
    return {};
}

// Identifies the sign-in by the account identifier and each bound key with its value. A change in
// any of them gives another digest, and settleSession() then discards the session.
QByteArray ZTIntegration::sessionFingerprint() const
{
    // A digest, so the credentials themselves are not kept twice in memory.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(accountIdentifier().toUtf8());
    if (const auto credential = authentication()) {
        for (const QString &key : credential->boundKeys()) {
            // The zero bytes separate the parts: without them the key "ab" with the value "c" and
            // the key "a" with the value "bc" would hash alike. The length is given because a zero
            // byte would otherwise end the string.
            hash.addData(QByteArrayView("\0", 1));
            hash.addData(key.toUtf8());
            hash.addData(QByteArrayView("\0", 1));
            hash.addData(credential->valueForKey(key).toString().toUtf8());
        }
    }
    return hash.result();
}

// Call it with m_sessionMutex held and before touching the session data. At first use the stored
// fingerprint is empty and differs from any digest, so an empty session is cleared and the digest
// adopted.
void ZTIntegration::settleSession(const QByteArray &fingerprint) const
{
    if (fingerprint == m_sessionFingerprint)
        return;
    // Another user or server: nothing of the old session may go out again.
    m_sessionData.clear();
    m_cookieJar->removeAllCookies();
    m_sessionFingerprint = fingerprint;
}

std::optional<QVariant> ZTIntegration::sessionValue(const QString &key) const
{
    const QByteArray fingerprint = sessionFingerprint();
    std::lock_guard guard(m_sessionMutex);
    settleSession(fingerprint);
    const auto found = m_sessionData.constFind(key);
    if (found == m_sessionData.constEnd())
        return std::nullopt;
    return *found;
}

void ZTIntegration::setSessionValue(const QString &key, const QVariant &value)
{
    const QByteArray fingerprint = sessionFingerprint();
    std::lock_guard guard(m_sessionMutex);
    settleSession(fingerprint);
    m_sessionData.insert(key, value);
}

// Gives the kept value, or signs in through fetch and keeps what it returns. The sign-in mutex is
// held throughout, so when several threads need the value one fetches it and the others find it
// kept.
QVariant ZTIntegration::sessionValue(const QString &key, const std::function<QVariant()> &fetch)
{
    std::lock_guard signingIn(m_signInMutex);
    if (auto cached = sessionValue(key)) {
        noteSessionRead(this, key, *cached, false);
        return *cached;
    }
    // The digest is taken before the fetch and compared after it, to notice a credential edited
    // meanwhile. The session mutex is not held during the fetch, which may send requests that ask
    // for the cookie jar.
    const QByteArray fingerprint = sessionFingerprint();
    const QVariant value = fetch();
    noteSessionRead(this, key, value, true);
    const bool unchanged = sessionFingerprint() == fingerprint;
    std::lock_guard guard(m_sessionMutex);
    // Fetched with credentials the user has since changed: good for this call only.
    if (unchanged) {
        settleSession(fingerprint);
        m_sessionData.insert(key, value);
    }
    return value;
}

// Removes the value only if it is still the one the caller was refused with. A newer one that
// another thread has signed in for meanwhile stays.
void ZTIntegration::dropSessionValue(const QString &key, const QVariant &value)
{
    const QByteArray fingerprint = sessionFingerprint();
    std::lock_guard guard(m_sessionMutex);
    settleSession(fingerprint);
    const auto found = m_sessionData.find(key);
    if (found != m_sessionData.end() && *found == value)
        m_sessionData.erase(found);
}

// Runs a request and, when the service answers 401 to a kept sign-in, drops the kept values and
// runs it once more. The request may therefore run twice and must be written for that. Other
// errors pass through unchanged.
void ZTIntegration::withSessionValues(const QStringList &keys, const std::function<void()> &request)
{
    for (int attempt = 1;; ++attempt) {
        // A key the request did not read goes too: its value belongs to the refused sign-in.
        QHash<QString, QVariant> kept;
        // Noted before the request, for keys it reads without sessionValue(key, fetch), since just
        // that overload records its reads.
        for (const QString &key : keys) {
            if (const auto value = sessionValue(key))
                kept.insert(key, *value);
        }
        ZTSessionReads reads {this, {}, {}};
        std::exception_ptr refusal;
        try {
            const ZTSessionReadScope scope(reads);
            request();
            return;
        } catch (const ZTIntegrationError &) {
            // The status comes from this thread's center, so the request must have been sent from
            // the same thread.
            if (downloadCenter()->lastHTTPStatusCode() != 401)
                throw;
            refusal = std::current_exception();
        }
        bool earlier = false;
        for (const QString &key : keys) {
            if (const auto read = reads.values.constFind(key); read != reads.values.constEnd()) {
                // True when the request read at least one listed value that was kept from before.
                // Only then can a new sign-in change the outcome.
                earlier = earlier || !reads.fetchedKeys.contains(key);
                dropSessionValue(key, *read);
            } else if (const auto value = kept.constFind(key); value != kept.constEnd()) {
                dropSessionValue(key, *value);
            }
        }
        // Values signed in for just now and refused: another sign-in would be too.
        if (attempt > 1 || !earlier)
            std::rethrow_exception(refusal);
        ZT_LOG(QStringLiteral("The service refused the kept sign-in; signing in again."));
    }
}

// Ends the session by hand. With the fingerprint cleared as well, the next access settles anew
// under the credential of that time.
void ZTIntegration::clearSessionData()
{
    std::lock_guard guard(m_sessionMutex);
    m_sessionData.clear();
    m_cookieJar->removeAllCookies();
    m_sessionFingerprint.clear();
}
