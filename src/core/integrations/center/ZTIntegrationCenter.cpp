#include "ZTIntegrationCenter.h"

#include "core/ZTActionCenter.h"
#include "core/ZTHeartBeat.h"
#include "core/ZTLocalized.h"
#include "core/ZTPreferenceKeys.h"
#include "core/integrations/ZTAuthentication.h"
#include "core/integrations/ZTOAuth2Authentication.h"
#include "core/integrations/ZTVekIntegration.h"
#include "core/log_entries/ZTLogEntry.h"

#include "ztcore/ZTAlert.h"
#include "ztcore/ZTAlertService.h"
#include "ztcore/ZTAppSetup.h"
#include "ztcore/ZTAtomicFile.h"
#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTDamagedFileNotice.h"
#include "ztcore/ZTDownloadCenter.h"
#include "ztcore/ZTFileKeychainBackend.h"
#include "ztcore/ZTKeychainAccess.h"
#include "ztcore/ZTKeychainCallsDeadline.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTNotificationCenter.h"
#include "ztcore/ZTPaths.h"
#include "ztcore/ZTPendingNotice.h"
#include "ztcore/ZTPropertyList.h"
#include "ztcore/ZTSequence.h"
#include "ztcore/ZTTime.h"
#include "ztcore/ZTTransferDeadline.h"
#include "ztcore/ZTUserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

ZTIntegrationCenter *g_sharedCenter = nullptr;
std::optional<bool> g_automaticSynchronization;

const QString kSupportAddress = QStringLiteral("support@quorvane.com");
// The recent projects menu lists at most this many.
constexpr qsizetype kMaximumRecentProjects = 10;
// What a quit waits for the keychain in all.
constexpr std::chrono::milliseconds kKeychainTimeAtQuit {1500};
// What the launch waits for the keychain in all, reading every account's
// secrets: nothing is on screen meanwhile, and a quit signal waits for it.
constexpr std::chrono::milliseconds kKeychainTimeAtLaunch {2000};

// The project's log entries in their stored form, for the preferences when the
// accounts file could not take them.
QVariantList storedLog(const ZTIntegrationProject &project)
{
    QVariantList log;
    for (const auto &entry : project.logEntries())
        log.append(entry->dictionaryRepresentation());
    return log;
}

// Puts the entries of a kept log in place of those read from the file. Stored
// elements this version cannot read stay as the file has them.
void replaceLog(ZTIntegrationProject &project, const QVariantList &log)
{
    QList<std::shared_ptr<ZTLogEntry>> entries;
    for (const QVariant &element : log) {
        if (element.typeId() != QMetaType::QVariantMap)
            continue;
        if (auto entry = ZTLogEntry::logEntryWithDictionary(element.toMap()))
            entries.append(std::move(entry));
    }
    project.removeLogEntriesIf([](const ZTLogEntry &) { return true; });
    for (const auto &entry : std::as_const(entries))
        project.addLogEntry(entry);
}

// Whether any of the keychain items is the account's: its credential's, under
// its identifier, or its OAuth2 tokens, under its client account.
bool holdsAnyOf(const ZTIntegration &integration, const QVariantList &items)
{
    const QString identifier = integration.integrationID();
    const auto oauth = integration.OAuth2Authentication();
    const std::optional<QString> clientAccount = oauth ? oauth->code() : std::nullopt;
    return std::any_of(items.cbegin(), items.cend(), [&](const QVariant &item) {
        const QVariantMap fields = item.toMap();
        const QString account = fields.value(QStringLiteral("account")).toString();
        const QString user = fields.value(QStringLiteral("user")).toString();
        return account == identifier || account.startsWith(identifier + u'/')
            || (clientAccount && !clientAccount->isEmpty() && user == *clientAccount);
    });
}

// Runs queued on a worker that hold the shared center, from the queueing to
// their very end. Outside the center: the last thing a run does is count
// itself out, and the center may go at once.
std::atomic<int> g_queuedRuns {0};

// A recent project whose path is longer than this is stored by its identifiers.
constexpr qsizetype kLongestStoredPath = 4096;
// What starts such an entry. It holds no space, so no version takes it for a
// path, which always has one in its separator: earlier ones drop it.
const QString kRecentIdentifiersScheme = QStringLiteral("vek-project:");

QStringList projectIdentifiers(const ZTIntegrationProject &project)
{
    const auto integration = project.integration();
    if (!integration)
        return {};
    QStringList identifiers {integration->integrationID(), project.projectID()};
    if (const auto subprojectID = project.subprojectID()) {
        identifiers.append(*subprojectID);
        if (const auto additionalID = project.additionalID())
            identifiers.append(*additionalID);
    }
    return identifiers;
}

// The length of the project's full path, without making it.
qsizetype fullPathLength(const ZTIntegrationProject &project)
{
    qsizetype length = project.name().size() + ZTProjectPathSeparator.size();
    if (const auto parent = project.parentProject())
        return length + fullPathLength(*parent);
    if (const auto owner = project.integration())
        length += owner->name().size();
    return length;
}

// How a recent project is stored: its path, readable by every version, unless
// a name of many megabytes would make the preferences as large; then its
// identifiers, percent-encoded. Nothing for a project whose identifiers are
// that long too: it leaves the list at the next launch.
std::optional<QString> storedRecentEntry(const ZTIntegrationProject &project)
{
    if (fullPathLength(project) <= kLongestStoredPath)
        return project.fullProjectPath();
    const QStringList identifiers = projectIdentifiers(project);
    if (identifiers.isEmpty())
        return std::nullopt;
    QStringList encoded;
    for (const QString &identifier : identifiers)
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(identifier)));
    QString entry = kRecentIdentifiersScheme + encoded.join(u'/');
    if (entry.size() > kLongestStoredPath)
        return std::nullopt;
    return entry;
}

// The identifiers of an entry storedRecentEntry made of them, or nothing for a path.
std::optional<QStringList> recentEntryIdentifiers(const QString &entry)
{
    if (!entry.startsWith(kRecentIdentifiersScheme) || entry.contains(ZTProjectPathSeparator))
        return std::nullopt;
    QStringList identifiers;
    for (const QString &encoded :
        QStringView(entry).mid(kRecentIdentifiersScheme.size()).toString().split(u'/'))
        identifiers.append(QUrl::fromPercentEncoding(encoded.toLatin1()));
    return identifiers;
}

} // namespace

ZTIntegrationCenter &ZTIntegrationCenter::shared()
{
    if (!g_sharedCenter) {
        // Stored before loading, so that code reached while loading gets this center.
        g_sharedCenter = new ZTIntegrationCenter;
        g_sharedCenter->innerInit();
    }
    return *g_sharedCenter;
}

ZTIntegrationCenter *ZTIntegrationCenter::sharedIfCreated()
{
    return g_sharedCenter;
}

void ZTIntegrationCenter::resetSharedForTesting()
{
    if (!g_sharedCenter)
        return;
    // A post holds the center from a frame below this one: it cannot end first.
    if (g_sharedCenter->postingIsInProgress())
        qFatal("The integration center was dropped while a post was under way");
    // Queued runs hold the center and may need the main thread to end.
    while (g_queuedRuns.load() > 0) {
        QCoreApplication::processEvents();
        QThread::yieldCurrentThread();
    }
    delete g_sharedCenter;
    g_sharedCenter = nullptr;
}

void ZTIntegrationCenter::performRunAsync(std::function<void()> run)
{
    ++g_queuedRuns;
    const bool started = ZTPerformBlockAsync([run = std::move(run)] {
        const auto done = qScopeGuard([] { --g_queuedRuns; });
        run();
    });
    // Refused after the end of the run: nothing is queued.
    if (!started)
        --g_queuedRuns;
}

ZTIntegrationCenter::ZTIntegrationCenter()
    : m_lock(QStringLiteral("ZTIntegrationCenter"), NamedLock::Kind::recursive)
{
    const QString folder = ZTPaths::applicationSupportDirectory();
    if (!QDir().mkpath(folder)) {
        ZT_LOG_WARNING(QLatin1String("Cannot create the data folder ") + folder);
        ZTAlert alert;
        alert.setMessageText(
            ZTLocalized(QStringLiteral("This system appears to be corrupted. Please, contact our "
                                       "support at "))
            + kSupportAddress);
        alert.setInformativeText(ZTLocalized(QStringLiteral("Cannot fetch database path.")));
        alert.addButton(ZTLocalized(QStringLiteral("Quit")));
        alert.runModalOnMainThread();
        std::exit(EXIT_FAILURE);
    }
    m_saveURL = folder + QLatin1String("/Integrations.vdb");
    // Every store in the folder, whichever back end keeps the secrets: while the
    // keyring does, the keychain file is not read, and what a killed save of it
    // left may hold a secret.
    ZTAtomicFile::removeLeftoversIn(folder);

    // Secrets lost with a damaged store are asked again account by account:
    // the user learns which.
    m_keychainDamageObserver = ZTNotificationCenter::defaultCenter().addObserver(
        ZTFileKeychainBackend::FileDamagedNotification, [this](const ZTNotification &note) {
            // Posted under the store's lock: the accounts are listed later, on
            // the main thread.
            const QString problem = note.userInfo.value(QStringLiteral("problem")).toString();
            const bool wholeStore = note.userInfo.value(QStringLiteral("wholeStore")).toBool();
            const QVariantList lost = note.userInfo.value(QStringLiteral("lost")).toList();
            const QString message =
                ZTLocalized(QStringLiteral("Vek could not read its stored passwords."));
            m_toldSecretsLost = true;
            // Kept before anything else happens: the store was set aside or
            // rewritten already, and a quit must not take the notice with it.
            const QString notice = note.userInfo.value(QStringLiteral("keptAside")).toBool()
                ? ZTPendingNotice::remember(message, problem)
                : QString();
            ZTPerformBlockOnMainThreadAsync([center = QPointer<ZTIntegrationCenter>(this), problem,
                                                wholeStore, lost, message, notice] {
                QStringList names;
                for (const auto &integration :
                    center ? center->integrations() : QList<ZTIntegrationPtr>()) {
                    if (wholeStore || holdsAnyOf(*integration, lost))
                        names.append(integration->shownName());
                }
                QString details = problem;
                if (!names.isEmpty())
                    details += QStringLiteral("\n\n")
                        + ZTLocalized(QStringLiteral("Enter the password again for: %@"),
                            {names.join(QStringLiteral(", "))});
                ZTPendingNotice::show(notice, message, details);
            });
        });
    // A password typed while no keyring answers is kept in the file: the user
    // learns where.
    m_keptInFileObserver = ZTNotificationCenter::defaultCenter().addObserver(
        ZTFileKeychainBackend::StoredInPlaceOfKeyringNotification,
        [this](const ZTNotification &note) {
            const QVariantList items {note.userInfo};
            ZTPerformBlockOnMainThreadAsync(
                [center = QPointer<ZTIntegrationCenter>(this), items] {
                    QStringList names;
                    for (const auto &integration :
                        center ? center->integrations() : QList<ZTIntegrationPtr>()) {
                        if (holdsAnyOf(*integration, items))
                            names.append(integration->shownName());
                    }
                    if (names.isEmpty())
                        return;
                    ZTPendingNotice::show(QString(),
                        ZTLocalized(QStringLiteral("Vek keeps the password of %@ in a file."),
                            {names.join(QStringLiteral(", "))}),
                        ZTLocalized(QStringLiteral("No keyring answers. The password you entered "
                                                   "is kept in %@, which only you can read, and "
                                                   "is used from now on. Vek moves it into the "
                                                   "keyring once one answers."),
                            {ZTFileKeychainBackend::defaultFilePath()}));
                });
        });
}

ZTIntegrationCenter::~ZTIntegrationCenter()
{
    delete m_savingTimer.data();
    delete m_resyncTimer.data();
}

namespace {

// What a keyring that did not answer in time at launch is given, in all, to
// give the secrets the launch went without.
constexpr std::chrono::seconds kKeychainTimeAfterLaunch {5};

// A read the launch gave up on for want of time, which a moment may mend.
bool unansweredInTime(const ZTKeychainFailure &failure)
{
    return !failure.locked && !failure.absent && !failure.lost && !failure.missing;
}

void showNotice(const QString &message, const QString &details)
{
    ZTPerformBlockOnMainThreadAsync(
        [message, details] { ZTPendingNotice::show(QString(), message, details); });
}

} // namespace

void ZTIntegrationCenter::tellSecretsNotRead()
{
    QList<ZTIntegrationPtr> unanswered;
    for (const auto &integration : integrations()) {
        const auto credential = integration->authentication();
        const auto unread = credential ? credential->secretReadFailure() : std::nullopt;
        if (unread && unansweredInTime(*unread))
            unanswered.append(integration);
    }
    tellSecretsNotRead(integrations(), unanswered);
    if (unanswered.isEmpty())
        return;
    // Read again at once, away from the UI thread, under one deadline for
    // all: each account whose secret comes is synchronized, and only those
    // still unread are told of.
    performRunAsync([this, unanswered] {
        QList<ZTIntegrationPtr> stillUnread;
        {
            const ZTKeychainCallsDeadline keychainTime(
                std::chrono::steady_clock::now() + kKeychainTimeAfterLaunch);
            for (const auto &integration : unanswered) {
                if (integration->authentication()->readSecretAgainIfUnread())
                    stillUnread.append(integration);
                else
                    synchronizeIntegrationWhenPossible(integration);
            }
        }
        tellSecretsNotRead(stillUnread, {});
    });
}

void ZTIntegrationCenter::tellSecretsNotRead(
    const QList<ZTIntegrationPtr> &accounts, const QList<ZTIntegrationPtr> &readAgainFirst)
{
    QStringList names;
    QStringList lostNames;
    QStringList unstoredNames;
    QStringList unaskedNames;
    bool noSessionBus = false;
    std::optional<ZTKeychainFailure> failure;
    for (const auto &integration : accounts) {
        if (readAgainFirst.contains(integration))
            continue;
        const auto credential = integration->authentication();
        if (!credential)
            continue;
        if (const auto unread = credential->secretReadFailure()) {
            if (unread->lost) {
                lostNames.append(integration->shownName());
                continue;
            }
            names.append(integration->shownName());
            if (!failure)
                failure = unread;
        } else if (const auto missing = credential->missingSecret()) {
            (missing->absent ? unaskedNames : unstoredNames).append(integration->shownName());
            noSessionBus = noSessionBus || missing->noSessionBus;
        }
    }
    const QString message = ZTLocalized(QStringLiteral("Vek could not read its stored passwords."));
    // Lost in an earlier run: nothing else tells of it now.
    if (!lostNames.isEmpty() && !m_toldSecretsLost)
        showNotice(message,
            ZTLocalized(QStringLiteral("They were lost with a damaged keychain file. Until you "
                                       "enter them again with Edit Account in the account's "
                                       "menu, nothing is sent for: %@"),
                {lostNames.join(QStringLiteral(", "))}));
    if (!unaskedNames.isEmpty())
        showNotice(message,
            noSessionBus
                ? ZTLocalized(QStringLiteral("Vek was started without a session bus, so no "
                                             "keyring answers, and the file Vek keeps without one "
                                             "holds no password for them. Start Vek again once a "
                                             "keyring runs; until then nothing is sent for: %@"),
                    {unaskedNames.join(QStringLiteral(", "))})
                : ZTLocalized(QStringLiteral("No keyring answers, and the file Vek keeps without "
                                             "one holds no password for them. Vek asks again at "
                                             "the next synchronization; until then nothing is "
                                             "sent for: %@"),
                    {unaskedNames.join(QStringLiteral(", "))}));
    if (!unstoredNames.isEmpty())
        showNotice(message,
            ZTLocalized(QStringLiteral("No password or token is stored for them. Until you enter "
                                       "it with Edit Account in the account's menu, nothing is "
                                       "sent for: %@"),
                {unstoredNames.join(QStringLiteral(", "))}));
    if (!failure)
        return;
    ZT_LOG_WARNING(QLatin1String("The keychain did not give the passwords of ")
        + names.join(QStringLiteral(", ")) + QLatin1String(": ") + failure->reason);
    const QString listed = names.join(QStringLiteral(", "));
    const QString details = failure->locked
        ? ZTLocalized(QStringLiteral("The keyring is locked. Unlock it, then synchronize again; "
                                     "until then nothing is sent for: %@"),
            {listed})
        : failure->absent && failure->noSessionBus
        ? ZTLocalized(QStringLiteral("Vek was started without a session bus, so no keyring "
                                     "answers, and one keeps these passwords. Start Vek again "
                                     "once a keyring runs; until then nothing is sent for: %@"),
            {listed})
        : failure->absent
        ? ZTLocalized(QStringLiteral("No keyring answers, and it keeps these passwords. Vek asks "
                                     "it again at the next synchronization; until then nothing "
                                     "is sent for: %@"),
            {listed})
        : ZTLocalized(QStringLiteral("The keyring did not answer (%@). Vek asks it again at the "
                                     "next synchronization; until then nothing is sent for: %@"),
            {failure->reason, listed});
    // Not kept: a later launch finds a keyring still locked again.
    showNotice(message, details);
}

ZTIntegrationPtr ZTIntegrationCenter::localIntegration()
{
    return ZTVekIntegration::sharedIntegration();
}

void ZTIntegrationCenter::innerInit()
{
    auto &defaults = ZTUserDefaults::standard();
    // Read before any account loads: a project stored as selected becomes current
    // while loading, and that rewrites the recent list.
    const QVariant storedRecentPaths = defaults.value(ZTRecentIntegrationsDefaultsKey);
    const QVariant storedCurrentProject =
        defaults.value(ZTIntegrationCenterCurrentProjectDefaultsKey);

    // Each account is built as soon as its entry is read, and its part of the
    // file's tree freed then: the next one reuses that memory, and the whole
    // tree is never held. The model shares none of the tree's strings.
    {
        // A secret not read by then is read again at the account's next synchronization.
        const ZTKeychainCallsDeadline keychainTime(
            std::chrono::steady_clock::now() + kKeychainTimeAtLaunch);
        QVariantMap others;
        QSet<QString> loadedIdentifiers;
        QStringList staleKeys;
        QList<ZTIntegrationPtr> moved;
        const ZTPropertyList::ReadResult result =
            ZTPropertyList::readEntries(m_saveURL, [&](const QString &key, QVariant &&value) {
                if (value.typeId() != QMetaType::QVariantMap) {
                    others.insert(key, value);
                    return;
                }
                QVariantMap entry = std::exchange(value, QVariant()).toMap();
                // An entry without an identifier takes its key, so it keeps one identity.
                if (entry.value(ZTIntegrationUIDDefaultsKey).typeId() != QMetaType::QString)
                    entry.insert(ZTIntegrationUIDDefaultsKey, key);
                const QString identifier = entry.value(ZTIntegrationUIDDefaultsKey).toString();
                if (loadedIdentifiers.contains(identifier)) {
                    ZT_LOG(QLatin1String("Skipping a second entry of integration ") + identifier);
                    others.insert(key, entry);
                    return;
                }
                const ZTIntegrationPtr integration =
                    ZTIntegration::integrationWithDictionary(entry);
                if (!integration) {
                    others.insert(key, entry);
                    return;
                }
                loadedIdentifiers.insert(identifier);
                m_lock.perform([&] { m_integrations.append(integration); });
                if (key != identifier) {
                    staleKeys.append(key);
                    moved.append(integration);
                }
            });
        if (result.isOk()) {
            m_lock.perform([&] {
                // Entries this center cannot rebuild are written back as they were.
                m_foreignEntries = others;
                for (const auto &integration : m_integrations)
                    m_foreignEntries.remove(integration->integrationID());
                m_knownStamp = currentFileStamp();
            });
        } else if (result.status != ZTPropertyList::Status::missing) {
            // Accounts read before the damage go too, with a project of theirs
            // made current meanwhile: Vek starts without accounts.
            {
                std::lock_guard guard(m_currentProjectMutex);
                m_currentProject.reset();
            }
            ZTHeartBeat::sharedHeartBeat().setCurrentTime(0);
            m_lock.perform([&] {
                m_integrations.clear();
                m_recentProjects.clear();
                m_databaseRead = false;
                databaseCouldNotBeRead(result);
            });
            staleKeys.clear();
        }
        if (!staleKeys.isEmpty()) {
            QMap<QString, QVariantMap> entries;
            for (const auto &integration : moved)
                entries.insert(integration->integrationID(), integration->prepareForSaving());
            writeIntegrationEntries(entries, staleKeys);
        }
    }
    // The entries' freed memory stays in the heap for what follows, as the
    // allocator leaves it: handing it back lies scattered between the accounts'
    // nodes, and would cost a system call and a page-table sweep per piece,
    // more than the whole load, to be faulted in again at the next allocation.

    localIntegration();
    tellSecretsNotRead();

    restoreRecentProjects(storedRecentPaths);
    m_lock.perform([&] {
        m_recentProjects = ZTSequence::distinct(m_recentProjects);
        m_recentProjectsRestored = true;
    });
    restoreCurrentProject(storedCurrentProject);
    restoreUnsavedCurrentProjectTime();

    const qint64 period =
        ZTPreferences::shared().integer(ZTPreferenceKeys::IntegrationCenterSyncPeriod(), 3600);
    m_syncPeriod = period < 300 ? 3600.0 : double(period);

    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ZTIntegrationCenter::saveOnTermination);

    m_savingTimer = new QTimer;
    m_savingTimer->setInterval(300 * 1000);
    connect(m_savingTimer, &QTimer::timeout, this, &ZTIntegrationCenter::autosave);
    m_savingTimer->start();

    if (isAutomaticSynchronizationEnabled())
        startAutomaticSynchronization();
}

QList<ZTIntegrationPtr> ZTIntegrationCenter::integrations() const
{
    return m_lock.perform([&] { return m_integrations; });
}

void ZTIntegrationCenter::addIntegration(const ZTIntegrationPtr &integration)
{
    m_lock.perform([&] { m_integrations.append(integration); });
    ZT_LOG(QLatin1String("Added ") + integration->description());
    integration->save();
    if (isAutomaticSynchronizationEnabled())
        synchronizeIntegrationWhenPossible(integration);
}

void ZTIntegrationCenter::removeIntegration(const ZTIntegrationPtr &integration)
{
    ZT_LOG(QLatin1String("Removing ") + integration->description());
    const auto current = currentProject();
    if (current && current->integration() == integration)
        setCurrentProject(nullptr);
    m_lock.perform([&] {
        m_integrations.removeOne(integration);
        writeIntegrationEntries({}, {integration->integrationID()});
    });
    // Its projects must not stay selectable as recent projects.
    forgetProjects([&](const ZTIntegrationProjectPtr &project) {
        const auto owner = project->integration();
        return !owner || owner == integration;
    });
}

QList<ZTClassRecord<ZTIntegration>> ZTIntegrationCenter::availableIntegrationClasses() const
{
    QList<ZTClassRecord<ZTIntegration>> classes;
    for (const auto &record : ZTAllSubclasses<ZTIntegration>()) {
        if (!record.isAbstract && record.members.integrationName)
            classes.append(record);
    }
    std::sort(classes.begin(), classes.end(), [](const auto &a, const auto &b) {
        return a.members.integrationName().compare(b.members.integrationName(), Qt::CaseInsensitive)
            < 0;
    });
    return classes;
}

void ZTIntegrationCenter::reportDatabaseProblem(const QString &message)
{
    // While quitting, saveOnTermination tells the user itself: a queued alert
    // would never show.
    const bool first = m_lock.perform(
        [&] { return !m_savingForQuit && !std::exchange(m_reportedDatabaseProblem, true); });
    if (!first)
        return;
    // Never wait for the user here: the caller may hold locks.
    ZTPerformBlockOnMainThreadAsync([message] {
        ZTAlert alert;
        alert.setMessageText(ZTLocalized(QStringLiteral("Vek cannot use its accounts file.")));
        alert.setInformativeText(message);
        alert.addButton(ZTLocalized(QStringLiteral("OK")));
        alert.runModal();
    });
}

QVariantMap ZTIntegrationCenter::readIntegrationsFromDisk()
{
    return m_lock.perform([&]() -> QVariantMap {
        ZTPropertyList::ReadResult result = ZTPropertyList::read(m_saveURL);
        if (result.status == ZTPropertyList::Status::missing)
            return {};
        if (result.isOk() && result.value.typeId() == QMetaType::QVariantMap) {
            const QVariantMap database = result.value.toMap();
            rememberDatabase(database);
            return database;
        }
        if (result.isOk())
            result = {ZTPropertyList::Status::corrupt, {},
                QStringLiteral("its top level is not a dictionary")};
        databaseCouldNotBeRead(result);
        return {};
    });
}

void ZTIntegrationCenter::databaseCouldNotBeRead(const ZTPropertyList::ReadResult &result)
{
    if (!m_databaseWritable)
        return;
    // The log keeps the reader's words; the user is told what they mean.
    const bool unreadable = result.status == ZTPropertyList::Status::unreadable;
    // Damaged: kept for the user instead of written over. Unreadable: intact
    // perhaps, only closed to us, so it stays where it is, and no empty file
    // replaces the only copy of the accounts.
    const auto keptAt = unreadable ? std::nullopt : ZTAtomicFile::keepAside(m_saveURL);
    const QString details = ZTDamagedFileNotice::details(
        {ZTLocalized(QStringLiteral("It was damaged. Vek starts without your accounts and their "
                                    "projects; the time tracked on them and not posted was in "
                                    "that file.")),
            ZTLocalized(QStringLiteral("Add your accounts again with the + button of the timer "
                                       "window: their projects come back when they "
                                       "synchronize.")),
            ZTLocalized(QStringLiteral("Vek cannot open it. It starts without your accounts, "
                                       "leaves the file as it is and saves no account in it.")),
            ZTLocalized(QStringLiteral("It was damaged and could not be moved aside. Vek starts "
                                       "without your accounts and leaves the file as it is."))},
        keptAt, unreadable, m_saveURL);
    if (!keptAt) {
        m_databaseWritable = false;
        if (unreadable)
            ZT_LOG_WARNING(QStringLiteral("The accounts file %1 cannot be read (%2); it is left "
                                          "as it is and no accounts are saved until it can be "
                                          "read.")
                               .arg(m_saveURL, result.errorString));
        else
            ZT_LOG_WARNING(QStringLiteral("The accounts file could not be read (%1) and could not "
                                          "be moved aside; it is left as it is.")
                               .arg(result.errorString));
        reportDatabaseProblem(details);
        return;
    }
    ZT_LOG_WARNING(QStringLiteral("The accounts file could not be read (%1). It was kept as %2; "
                                  "Vek starts without accounts.")
                       .arg(result.errorString, *keptAt));
    m_reportedDatabaseProblem = true;
    // The next launch finds no damaged file to tell of: the notice is kept until answered.
    ZTPendingNotice::tell(
        ZTLocalized(QStringLiteral("Vek cannot use its accounts file.")), details);
}

QString ZTIntegrationCenter::writeIntegrationsToDisk(const QVariantMap &integrations)
{
    return m_lock.perform([&] {
        if (!m_databaseWritable) {
            ZT_LOG_WARNING(
                QStringLiteral("Not writing the accounts file: a damaged one is in place"));
            return QStringLiteral("a damaged accounts file is in place");
        }
        // What the file holds already is not written again: a quit that
        // changed nothing leaves it alone. Its digest is taken at the first
        // save rather than at the launch, unless others may read the file:
        // the write closes it to them.
        const bool sameFile = m_knownStamp && *m_knownStamp == currentFileStamp();
        constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther;
        if (sameFile && !m_writtenDigest && !(QFile::permissions(m_saveURL) & others))
            m_writtenDigest = ZTPropertyList::digestOfFile(m_saveURL);
        const bool known = sameFile && m_writtenDigest;
        // One account whose stored form cannot be written keeps what the file
        // holds for it; the others are saved.
        std::optional<QVariantMap> onDisk;
        const auto keepStored = [&](const QString &key) -> std::optional<QVariant> {
            if (!onDisk) {
                const ZTPropertyList::ReadResult read = ZTPropertyList::read(m_saveURL);
                onDisk = read.isOk() ? read.value.toMap() : QVariantMap();
            }
            if (!std::exchange(m_reportedUnwritableAccounts[key], true))
                ZT_LOG_WARNING(QLatin1String("The stored form of account ") + key
                    + (onDisk->contains(key)
                            ? QLatin1String(" cannot be written; it is kept as it was read.")
                            : QLatin1String(" cannot be written; it is not saved.")));
            return onDisk->value(key);
        };
        const ZTPropertyList::DigestedWrite written =
            ZTPropertyList::writeUnlessUnchanged(m_saveURL, integrations,
                known ? m_writtenDigest : std::nullopt, ZTAtomicFile::ownerOnly, keepStored);
        const ZTFileWriteResult &result = written.result;
        if (written.unchanged) {
            m_lastSaveError.clear();
        } else if (result) {
            m_lastSaveError.clear();
            rememberDatabase(integrations);
            m_writtenDigest = written.digest;
        } else if (m_savingForQuit) {
            // No next save comes once the program quits; saveOnTermination tells it.
            // What becomes of the running time is the quit's to say.
            m_lastSaveError =
                QStringLiteral("The accounts could not be saved: %1.").arg(result.errorString);
        } else {
            m_lastSaveError = QStringLiteral("The accounts could not be saved: %1. Vek will "
                                             "try again at the next save.")
                                  .arg(result.errorString);
            ZT_LOG_WARNING(m_lastSaveError);
            reportDatabaseProblem(m_lastSaveError);
        }
        return written.unchanged ? QString() : result.errorString;
    });
}

ZTIntegrationCenter::FileStamp ZTIntegrationCenter::currentFileStamp() const
{
    const QFileInfo info(m_saveURL);
    if (!info.exists())
        return {};
    return {info.size(), info.lastModified()};
}

void ZTIntegrationCenter::rememberDatabase(const QVariantMap &database)
{
    m_foreignEntries = database;
    for (const auto &integration : m_integrations)
        m_foreignEntries.remove(integration->integrationID());
    m_knownStamp = currentFileStamp();
    // Taken again from the file when it is next needed: someone else may have written it.
    m_writtenDigest.reset();
}

QString ZTIntegrationCenter::writeIntegrationEntries(
    const QMap<QString, QVariantMap> &entries, const QStringList &removedKeys)
{
    return m_lock.perform([&] {
        QVariantMap database = readIntegrationsFromDisk();
        for (const QString &key : removedKeys)
            database.remove(key);
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            database.insert(it.key(), it.value());
        return writeIntegrationsToDisk(database);
    });
}

void ZTIntegrationCenter::save()
{
    const QList<ZTIntegrationPtr> accounts = integrations();
    for (const auto &integration : accounts)
        integration->storeSecrets();
    writeAccounts(accounts);
}

void ZTIntegrationCenter::writeAccounts(const QList<ZTIntegrationPtr> &accounts)
{
    QStringList current = currentProjectIdentifiers();
    // Every account's lock is held while the file is written, its projects
    // straight from the nodes; the center's lock is taken inside them.
    QMap<QString, QVariantMap> entries;
    const std::function<void(qsizetype)> lockFrom = [&](qsizetype index) {
        if (index < accounts.size()) {
            accounts[index]->lock().perform([&] {
                entries.insert(accounts[index]->integrationID(), accounts[index]->storedEntry());
                lockFrom(index + 1);
            });
            return;
        }
        writeDatabaseOfAccounts(entries, current);
    };
    lockFrom(0);
}

void ZTIntegrationCenter::writeDatabaseOfAccounts(
    const QMap<QString, QVariantMap> &entries, QStringList current)
{
    m_lock.perform([&] {
        if (current.isEmpty())
            current = m_currentProjectOfAbsentAccount;
        if (m_knownStamp && *m_knownStamp == currentFileStamp()) {
            // Nobody changed the file since this center wrote it: the entries it
            // cannot rebuild are known, the rest are all here.
            QVariantMap database = m_foreignEntries;
            for (auto it = entries.cbegin(); it != entries.cend(); ++it)
                database.insert(it.key(), it.value());
            writeIntegrationsToDisk(database);
        } else {
            writeIntegrationEntries(entries);
        }
        auto &defaults = ZTUserDefaults::standard();
        defaults.setValue(ZTIntegrationCenterCurrentProjectDefaultsKey, current);
        defaults.synchronize();
    });
}

void ZTIntegrationCenter::autosave()
{
    keepRunningTime();
    save();
}

void ZTIntegrationCenter::keepRunningTime()
{
    if (const auto project = currentProject())
        project->setTime(ZTHeartBeat::sharedHeartBeat().currentTime());
    // The recent list first: the accounts' write saves the preferences once with both.
    saveRecentProjects();
}

bool ZTIntegrationCenter::isSavingForQuit() const
{
    return m_lock.perform([&] { return m_savingForQuit; });
}

void ZTIntegrationCenter::saveOnTermination()
{
    // The delegate saves as it answers the quit, and the end of the event loop
    // saves for quits that bypass it. A save made while a run or a post still
    // went on is not the last: what they change is saved by the next call.
    if (m_savedForQuit)
        return;
    m_savedForQuit = !synchronizationIsInProgress() && !postingIsInProgress();
    ZT_LOG(QStringLiteral("Saving before quitting"));
    // Without this, quitting with the timer running loses the time since the
    // last autosave.
    m_lock.perform([&] { m_savingForQuit = true; });
    // A run ends with the program: stopped, its log entry is closed and saved
    // with its time. Nothing is posted on the way out.
    if (ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat(); heartBeat.isBeating())
        heartBeat.stopWithoutAutomaticPosting();
    // A hung session bus holds each keychain call for D-Bus's 25 s, and a
    // session manager kills a program that takes long to end: the keychain gets
    // a short while in all, and the files are written before it is asked. What
    // it does not take by then stays where it was.
    ZTKeychainAccess::sharedAccess().endCallsBy(
        std::chrono::steady_clock::now() + kKeychainTimeAtQuit);
    keepRunningTime();
    const QList<ZTIntegrationPtr> accounts = integrations();
    writeAccounts(accounts);
    // The local projects save themselves on a change of 3 s or more: a smaller
    // one (an edit, a move, a run on another project) waits for this write.
    if (const auto local = ZTVekIntegration::sharedIfCreated())
        local->save();
    for (const auto &integration : accounts)
        integration->storeSecrets();
    m_lock.perform([&] { m_savingForQuit = false; });
    // What the keychain would not take goes with the program: the next launch
    // tells it.
    if (!std::exchange(m_keptNoticesOfSecretsNotStored, true)) {
        for (const auto &integration : integrations())
            integration->keepNoticeOfSecretNotStored();
    }
    // A failure now would otherwise go unseen: the program is about to end, so
    // the user is told before it does, once.
    QString accountsError = m_lock.perform([&] { return m_lastSaveError; });
    auto &defaults = ZTUserDefaults::standard();
    if (!accountsError.isEmpty()) {
        // The old accounts file stays readable: the run's time and its log entry
        // wait in the preferences for the next launch, when those can be written.
        if (const auto project = currentProject(); project && project->integration()) {
            defaults.setValue(ZTUnsavedCurrentProjectTimeDefaultsKey,
                QVariantMap {{QStringLiteral("project"), currentProjectIdentifiers()},
                    {QStringLiteral("time"), qint64(project->time())},
                    {QStringLiteral("log"), storedLog(*project)}});
            if (defaults.synchronize())
                accountsError += QStringLiteral(" The time of the current project is kept for "
                                                "the next launch.");
            else
                accountsError += QStringLiteral(" The settings could not be written either (%1): "
                                                "the time and the runs of the current project "
                                                "since it was last saved are lost.")
                                     .arg(defaults.lastWriteError());
        }
    } else if (defaults.contains(ZTUnsavedCurrentProjectTimeDefaultsKey)
        && !m_keepsUnreadableUnsavedTime) {
        // Kept by an earlier save of this quit; the file now has a newer time,
        // which the kept one must not replace at the next launch.
        defaults.remove(ZTUnsavedCurrentProjectTimeDefaultsKey);
        defaults.synchronize();
    }
    const QString settingsError = defaults.lastWriteError();
    if ((accountsError.isEmpty() && settingsError.isEmpty()) || m_toldQuitSaveFailure)
        return;
    m_toldQuitSaveFailure = true;
    ZT_LOG_WARNING(QStringLiteral("Quitting with a failed save: ")
        + (accountsError.isEmpty() ? settingsError : accountsError));
    // Nobody is there to answer (logout): an alert would only hold the quit.
    if (ZTAlertService::isDismissingForQuit())
        return;
    ZTAlert alert;
    alert.setMessageText(accountsError.isEmpty()
            ? ZTLocalized(QStringLiteral("Vek cannot save its settings."))
            : ZTLocalized(QStringLiteral("Vek cannot use its accounts file.")));
    alert.setInformativeText(accountsError.isEmpty() ? settingsError : accountsError);
    alert.addButton(ZTLocalized(QStringLiteral("OK")));
    alert.runModal();
}

void ZTIntegrationCenter::restoreUnsavedCurrentProjectTime()
{
    auto &defaults = ZTUserDefaults::standard();
    const QVariant stored = defaults.value(ZTUnsavedCurrentProjectTimeDefaultsKey);
    if (!stored.isValid())
        return;
    const QVariantMap unsaved = stored.toMap();
    const QVariant storedTime = unsaved.value(QStringLiteral("time"));
    bool known = false;
    const qint64 time = storedTime.toLongLong(&known);
    if (stored.typeId() != QMetaType::QVariantMap
        || !QList<int> {QMetaType::LongLong, QMetaType::ULongLong, QMetaType::Int, QMetaType::UInt}
                .contains(storedTime.typeId())
        || !known || time < 0) {
        // Time a failed quit kept: removed only once a copy holds it, and told.
        const std::optional<QString> copy = defaults.setAsideUnreadableValue(
            ZTUnsavedCurrentProjectTimeDefaultsKey, QStringLiteral("a dictionary with a time"));
        m_keepsUnreadableUnsavedTime = !copy;
        const QString lost = ZTLocalized(QStringLiteral("Vek could not read the time of the "
                                                        "current project that its last quit "
                                                        "could not save."));
        const QString whatToDo = ZTLocalized(QStringLiteral("Set the project's time again with "
                                                            "Edit Time if it is missing."));
        ZTPendingNotice::tell(
            ZTLocalized(QStringLiteral("Vek could not use some of its settings.")),
            copy ? ZTUserDefaults::droppedValueNotice(lost, whatToDo, copy)
                 : lost + QLatin1String("\n\n") + whatToDo);
        return;
    }
    // Taken up once: from now on the time is in memory and the next save writes it.
    defaults.remove(ZTUnsavedCurrentProjectTimeDefaultsKey);
    const auto project = currentProject();
    // Newer than the file even when smaller: a post may have reset the time since,
    // and the file's older time would go out again.
    if (!project
        || unsaved.value(QStringLiteral("project")).toStringList() != currentProjectIdentifiers()) {
        ZT_LOG_WARNING(QLatin1String("The time the last quit could not save (")
            + ZTTime::timeString(double(time)) + QLatin1String(") was kept for ")
            + unsaved.value(QStringLiteral("project")).toStringList().join(u' ')
            + QLatin1String(", which is not the current project now; it is not taken up."));
        return;
    }
    ZT_LOG(QStringLiteral("Taking up the time the last quit could not save"));
    // The log went with that time: the one in the file is older.
    if (const QVariant log = unsaved.value(QStringLiteral("log"));
        log.typeId() == QMetaType::QVariantList)
        replaceLog(*project, log.toList());
    project->setTime(quint64(time));
    ZTHeartBeat::sharedHeartBeat().setCurrentTime(quint64(time));
}

ZTIntegrationProjectPtr ZTIntegrationCenter::currentProject() const
{
    std::lock_guard guard(m_currentProjectMutex);
    return m_currentProject;
}

void ZTIntegrationCenter::setCurrentProject(const ZTIntegrationProjectPtr &project)
{
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    const bool wasBeating = heartBeat.isBeating();
    heartBeat.stop();
    if (const auto previous = currentProject())
        previous->setTime(heartBeat.currentTime());
    {
        std::lock_guard guard(m_currentProjectMutex);
        m_currentProject = project;
    }
    heartBeat.setCurrentTime(project ? project->time() : 0);

    if (project) {
        m_lock.perform([&] {
            // The user's choice replaces one stored for an account that is absent.
            if (m_recentProjectsRestored)
                m_currentProjectOfAbsentAccount.clear();
            const qsizetype index = m_recentProjects.indexOf(project);
            if (index >= 0) {
                m_recentProjects.move(index, 0);
            } else {
                m_recentProjects.prepend(project);
                if (m_recentProjects.size() > kMaximumRecentProjects)
                    m_recentProjects.removeLast();
            }
            if (m_recentProjectsRestored) {
                saveRecentProjects();
                ZTUserDefaults::standard().synchronize();
            }
        });
        if (wasBeating)
            heartBeat.start();
        ZTActionCenter::shared().showSystemNotification(project);
    }
    ZTNotificationCenter::defaultCenter().post(
        ZTIntegrationCenterCurrentProjectDidChangeNotification);
}

QList<ZTIntegrationProjectPtr> ZTIntegrationCenter::recentProjects() const
{
    return m_lock.perform([&] { return m_recentProjects; });
}

void ZTIntegrationCenter::saveRecentProjects()
{
    m_lock.perform([&] {
        if (!m_recentProjectsRestored)
            return;
        QStringList paths;
        for (const auto &project : m_recentProjects) {
            if (const auto entry = storedRecentEntry(*project))
                paths.append(*entry);
        }
        for (const QString &path : std::as_const(m_recentPathsOfAbsentAccounts)) {
            if (paths.size() >= kMaximumRecentProjects)
                break;
            if (!paths.contains(path))
                paths.append(path);
        }
        ZTUserDefaults::standard().setValue(ZTRecentIntegrationsDefaultsKey, paths);
    });
}

void ZTIntegrationCenter::forgetProjects(
    const std::function<bool(const ZTIntegrationProjectPtr &)> &predicate)
{
    m_lock.perform([&] {
        const qsizetype removed = m_recentProjects.removeIf(predicate);
        if (removed > 0)
            saveRecentProjects();
    });
}

QStringList ZTIntegrationCenter::currentProjectIdentifiers() const
{
    const auto project = currentProject();
    return project ? projectIdentifiers(*project) : QStringList();
}

namespace {

// The first node, depth first, whose names along the tree spell the rest of the
// path. Matching whole names (instead of splitting at every separator) finds
// projects whose names contain the separator themselves.
ZTIntegrationProjectPtr resolvePath(
    const QList<ZTIntegrationProjectPtr> &candidates, const QString &rest)
{
    for (const auto &candidate : candidates) {
        const QString name = candidate->name();
        if (rest == name)
            return candidate;
        const QString prefix = name + ZTProjectPathSeparator;
        if (rest.startsWith(prefix)) {
            if (auto found = resolvePath(candidate->subprojects(), rest.mid(prefix.size())))
                return found;
        }
    }
    return nullptr;
}

QStringList stringList(const QVariant &value, bool *ok)
{
    *ok = false;
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return {};
    QStringList strings;
    for (const QVariant &element : value.toList()) {
        if (element.typeId() != QMetaType::QString)
            return {};
        strings.append(element.toString());
    }
    *ok = true;
    return strings;
}

} // namespace

void ZTIntegrationCenter::restoreRecentProjects(const QVariant &storedPaths)
{
    bool ok = false;
    const QStringList paths = stringList(storedPaths, &ok);
    if (!ok) {
        // Logged only: the list fills again as projects are chosen.
        if (storedPaths.isValid())
            ZTUserDefaults::standard().dropUnreadableValue(
                ZTRecentIntegrationsDefaultsKey, QStringLiteral("a list of texts"));
        return;
    }
    QList<ZTIntegrationPtr> accounts = integrations();
    accounts.append(localIntegration());
    for (const QString &path : paths) {
        ZTIntegrationProjectPtr found;
        bool accountLoaded = false;
        if (const auto identifiers = recentEntryIdentifiers(path)) {
            found = projectWithIdentifiers(*identifiers, &accountLoaded);
            m_lock.perform([&] {
                if (found)
                    m_recentProjects.append(found);
                else if (!accountLoaded && !m_databaseRead)
                    m_recentPathsOfAbsentAccounts.append(path);
            });
            continue;
        }
        for (const auto &integration : accounts) {
            const QString prefix = integration->name() + ZTProjectPathSeparator;
            if (!path.startsWith(prefix))
                continue;
            accountLoaded = true;
            found = resolvePath(integration->availableProjects(), path.mid(prefix.size()));
            if (found)
                break;
        }
        // A path of an account the file does not hold is dropped; while the file
        // cannot be read its accounts are unknown, and their paths are kept.
        m_lock.perform([&] {
            if (found)
                m_recentProjects.append(found);
            else if (!accountLoaded && !m_databaseRead)
                m_recentPathsOfAbsentAccounts.append(path);
        });
    }
}

void ZTIntegrationCenter::restoreCurrentProject(const QVariant &storedIdentifiers)
{
    bool ok = false;
    const QStringList identifiers = stringList(storedIdentifiers, &ok);
    if (!ok && storedIdentifiers.isValid()) {
        const std::optional<QString> copy = ZTUserDefaults::standard().dropUnreadableValue(
            ZTIntegrationCenterCurrentProjectDefaultsKey, QStringLiteral("a list of texts"));
        // The user's choice is lost unless the accounts file named it as well.
        if (!currentProject())
            ZTPendingNotice::tell(
                ZTLocalized(QStringLiteral("Vek could not use some of its settings.")),
                ZTUserDefaults::droppedValueNotice(
                    ZTLocalized(QStringLiteral("Vek could not tell from its settings which "
                                               "project you were working on.")),
                    ZTLocalized(QStringLiteral("Choose it again in the project list.")), copy));
        return;
    }
    if (!ok || identifiers.size() < 2)
        return;

    bool accountLoaded = false;
    const ZTIntegrationProjectPtr project = projectWithIdentifiers(identifiers, &accountLoaded);
    if (!accountLoaded) {
        if (!currentProject())
            m_lock.perform([&] { m_currentProjectOfAbsentAccount = identifiers; });
        return;
    }
    if (project)
        setCurrentProject(project);
}

ZTIntegrationProjectPtr ZTIntegrationCenter::projectWithIdentifiers(
    const QStringList &identifiers, bool *accountLoaded)
{
    *accountLoaded = false;
    if (identifiers.size() < 2)
        return nullptr;
    ZTIntegrationPtr integration;
    for (const auto &candidate : integrations()) {
        if (candidate->integrationID() == identifiers.at(0)) {
            integration = candidate;
            break;
        }
    }
    if (!integration && identifiers.at(0) == ZTLocalIntegrationID)
        integration = localIntegration();
    if (!integration)
        return nullptr;
    *accountLoaded = true;

    ZTIntegrationProjectPtr project;
    for (const auto &candidate : integration->availableProjects()) {
        if (candidate->projectID() == identifiers.at(1)) {
            project = candidate;
            break;
        }
    }
    const auto findChild =
        [&](const std::function<std::optional<QString>(const ZTIntegrationProjectPtr &)> &key,
            const QString &value) {
            if (!project)
                return;
            ZTIntegrationProjectPtr match;
            for (const auto &child : project->subprojects()) {
                if (key(child) == value) {
                    match = child;
                    break;
                }
            }
            project = match;
        };
    if (identifiers.size() > 2)
        findChild([](const auto &node) { return node->subprojectID(); }, identifiers.at(2));
    if (identifiers.size() > 3)
        findChild([](const auto &node) { return node->additionalID(); }, identifiers.at(3));
    return project;
}

void ZTIntegrationCenter::setAutomaticSynchronizationEnabled(bool enabled)
{
    g_automaticSynchronization = enabled;
}

bool ZTIntegrationCenter::isAutomaticSynchronizationEnabled()
{
    return g_automaticSynchronization.value_or(!ZTAppSetup::isTestingMode());
}

void ZTIntegrationCenter::startAutomaticSynchronization()
{
    m_resyncTimer = new QTimer;
    m_resyncTimer->setInterval(int(m_syncPeriod * 1000));
    connect(m_resyncTimer, &QTimer::timeout, this, &ZTIntegrationCenter::resyncIntegrations);
    m_resyncTimer->start();
    performRunAsync([this] { resyncIntegrationsThread(); });
}

void ZTIntegrationCenter::resyncIntegrations()
{
    performRunAsync([this] { resyncIntegrationsThread(); });
}

bool ZTIntegrationCenter::synchronizationIsInProgress() const
{
    std::lock_guard guard(m_syncLock);
    return m_numberOfSyncThreads > 0;
}

void ZTIntegrationCenter::synchronizeIntegration(const ZTIntegrationPtr &integration)
{
    if (!integration->canSynchronize())
        return;
    if (synchronizationIsInProgress()) {
        warnUserAboutOngoingSynchronization();
        return;
    }
    performRunAsync([this, integration] { synchronizeIntegrationInSingleThread(integration); });
}

void ZTIntegrationCenter::synchronizeIntegrationWhenPossible(const ZTIntegrationPtr &integration)
{
    if (!integration->canSynchronize())
        return;
    {
        std::lock_guard guard(m_syncLock);
        if (m_numberOfSyncThreads > 0) {
            if (!m_pendingSynchronizations.contains(integration))
                m_pendingSynchronizations.append(integration);
            return;
        }
    }
    performRunAsync([this, integration] { synchronizeIntegrationInSingleThread(integration); });
}

bool ZTIntegrationCenter::networkIsAvailable()
{
    const std::optional<QString> missing = ZTDownloadCenter::networkUnavailableReason();
    if (!missing)
        return true;
    std::call_once(m_toldNetworkMissing, [&] {
        ZT_LOG_WARNING(QLatin1String("Synchronization is off: ") + *missing);
        ZTPerformBlockOnMainThreadAsync(
            [center = QPointer<ZTIntegrationCenter>(this), reason = *missing] {
                if (!center)
                    return;
                // Saved before anything else may go wrong.
                center->autosave();
                ZTAlert alert;
                alert.setMessageText(ZTLocalized(QStringLiteral("Vek cannot reach the network.")));
                alert.setInformativeText(
                    ZTLocalized(QStringLiteral("%@\nInstall libcurl4 (sudo apt install libcurl4) "
                                               "and start Vek again. Your time is kept; projects "
                                               "are not synchronized or posted until then."),
                        {reason}));
                alert.addButton(ZTLocalized(QStringLiteral("OK")));
                alert.runModal();
            });
    });
    return false;
}

bool ZTIntegrationCenter::beginSynchronizationRun()
{
    std::lock_guard guard(m_syncLock);
    if (m_numberOfSyncThreads > 0)
        return false;
    ++m_numberOfSyncThreads;
    return true;
}

void ZTIntegrationCenter::endSynchronizationRun()
{
    bool ended = false;
    std::function<void(bool)> reply;
    for (;;) {
        QList<ZTIntegrationPtr> pending;
        {
            // The decrement, the test for the end and the deferred quit are one step,
            // so a quit that comes in between is answered by this run, and only once;
            // an account queued meanwhile is synchronized before the run ends.
            std::lock_guard guard(m_syncLock);
            if (m_numberOfSyncThreads == 1 && !m_terminateAfterSyncing)
                pending.swap(m_pendingSynchronizations);
            if (pending.isEmpty()) {
                ended = --m_numberOfSyncThreads == 0;
                reply = takeTerminationReply();
                break;
            }
        }
        const QList<ZTIntegrationPtr> accounts = integrations();
        for (const auto &integration : std::as_const(pending)) {
            // A removed account has nothing left to synchronize.
            if (!terminateAfterSyncing() && accounts.contains(integration))
                integration->synchronize();
        }
    }
    // Whoever waits for the end may let this center go as soon as it is told:
    // nothing of it is touched after the notification.
    if (ended)
        notifyAboutSyncing(ZTIntegrationCenterSynchronizationDidEndNotification);
    if (reply)
        ZTPerformBlockOnMainThreadAsync([reply] { reply(true); });
}

void ZTIntegrationCenter::resyncIntegrationsThread()
{
    // Without an account nothing is sent, so the network library is not asked
    // for (nor loaded); the run still begins and ends as any other.
    if ((!integrations().isEmpty() && !networkIsAvailable()) || !beginSynchronizationRun())
        return;
    // Through the accessor: the list is read under the center's lock.
    const QList<ZTIntegrationPtr> accounts = integrations();
    notifyAboutSyncing(ZTIntegrationCenterSynchronizationDidStartNotification);
    for (const auto &integration : accounts) {
        if (terminateAfterSyncing())
            break;
        integration->synchronize();
    }
    endSynchronizationRun();
}

void ZTIntegrationCenter::synchronizeIntegrationInSingleThread(const ZTIntegrationPtr &integration)
{
    if (!networkIsAvailable())
        return;
    if (!beginSynchronizationRun()) {
        // Another run began after this one was asked for: it takes the account.
        synchronizeIntegrationWhenPossible(integration);
        return;
    }
    notifyAboutSyncing(ZTIntegrationCenterSynchronizationDidStartNotification);
    integration->synchronize();
    endSynchronizationRun();
}

void ZTIntegrationCenter::warnUserAboutOngoingSynchronization()
{
    ZTAlert alert;
    alert.setMessageText(ZTLocalized(QStringLiteral("Vek is already synchronizing projects.")));
    alert.addButton(ZTLocalized(QStringLiteral("OK")));
    alert.runModal();
}

void ZTIntegrationCenter::notifyAboutSyncing(const QString &name)
{
    ZTPerformBlockOnMainThread([&] { ZTNotificationCenter::defaultCenter().post(name); });
}

std::function<void(bool)> ZTIntegrationCenter::takeTerminationReply()
{
    if (m_numberOfSyncThreads > 0 || m_numberOfPosts > 0 || !m_terminateAfterSyncing
        || m_terminationAnswered)
        return {};
    m_terminationAnswered = true;
    return m_terminationReplyHandler;
}

void ZTIntegrationCenter::postingDidBegin()
{
    std::lock_guard guard(m_syncLock);
    ++m_numberOfPosts;
}

void ZTIntegrationCenter::postingDidEnd()
{
    std::function<void(bool)> reply;
    {
        std::lock_guard guard(m_syncLock);
        if (m_numberOfPosts > 0)
            --m_numberOfPosts;
        reply = takeTerminationReply();
    }
    if (reply)
        ZTPerformBlockOnMainThreadAsync([reply] { reply(true); });
}

bool ZTIntegrationCenter::postingIsInProgress() const
{
    std::lock_guard guard(m_syncLock);
    return m_numberOfPosts > 0;
}

bool ZTIntegrationCenter::deferTerminationIfSynchronizing()
{
    std::lock_guard guard(m_syncLock);
    if (m_numberOfSyncThreads < 1 && m_numberOfPosts < 1)
        return false;
    m_terminateAfterSyncing = true;
    return true;
}

bool ZTIntegrationCenter::terminateAfterSyncing() const
{
    std::lock_guard guard(m_syncLock);
    return m_terminateAfterSyncing;
}

void ZTIntegrationCenter::setTerminationReplyHandler(std::function<void(bool)> handler)
{
    std::lock_guard guard(m_syncLock);
    m_terminationReplyHandler = std::move(handler);
}
