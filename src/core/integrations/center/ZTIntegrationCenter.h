#pragma once

#include "core/integrations/ZTIntegration.h"

#include "ztcore/NamedLock.h"
#include "ztcore/ZTClassRegistry.h"
#include "ztcore/ZTContentDigest.h"
#include "ztcore/ZTNotificationCenter.h"
#include "ztcore/ZTPropertyList.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

inline const QString ZTIntegrationCenterCurrentProjectDidChangeNotification =
    QStringLiteral("ZTIntegrationCenterCurrentProjectDidChangeNotification");
inline const QString ZTIntegrationCenterCurrentProjectDefaultsKey =
    QStringLiteral("QVIntegrationCenterCurrentProject");
inline const QString ZTRecentIntegrationsDefaultsKey = QStringLiteral("QVRecentIntegrations");
// The current project's time that a quit could not save into the accounts file,
// taken up by the next launch: {"project": identifiers, "time": seconds, "log":
// the project's log entries as stored, the run the quit closed among them}.
inline const QString ZTUnsavedCurrentProjectTimeDefaultsKey =
    QStringLiteral("ZTUnsavedCurrentProjectTime");
inline const QString ZTLocalIntegrationID = QStringLiteral("QV_VEK_LOCAL_INTEGRATION");
inline const QString ZTIntegrationCenterSynchronizationDidStartNotification =
    QStringLiteral("ZTIntegrationCenterSynchronizationDidStartNotification");
inline const QString ZTIntegrationCenterSynchronizationDidEndNotification =
    QStringLiteral("ZTIntegrationCenterSynchronizationDidEndNotification");

// The user's accounts, the integrations database they live in, the current and
// recent projects. Created on the main thread on first use.
//
// Locks: an account's own lock may be held when the center's lock is taken,
// never the other way round; the center's lock is never held while calling
// into an account, across an alert or a post. The database is always updated
// by one read-modify-write under the center's lock, so entries the program
// cannot read and saves of other accounts are never lost.
class ZTIntegrationCenter : public QObject {
    Q_OBJECT

public:
    static ZTIntegrationCenter &shared();
    // The center when it exists; never creates it.
    static ZTIntegrationCenter *sharedIfCreated();
    // Drops the shared center (and its timers), so a test can "relaunch", once
    // its queued runs have ended; never while a post is under way.
    static void resetSharedForTesting();

    QList<ZTIntegrationPtr> integrations() const;
    void addIntegration(const ZTIntegrationPtr &integration);
    void removeIntegration(const ZTIntegrationPtr &integration);
    // The services the user may add an account of, by name.
    QList<ZTClassRecord<ZTIntegration>> availableIntegrationClasses() const;

    QString databasePath() const { return m_saveURL; }
    // The database: integration identifier to entry. Values the program cannot
    // read are kept as they are, so they are written back.
    QVariantMap readIntegrationsFromDisk();
    // Keeps a damaged file aside, or leaves an unreadable one alone, and tells.
    void databaseCouldNotBeRead(const ZTPropertyList::ReadResult &result);
    // Empty when the file holds them now; otherwise why it does not.
    QString writeIntegrationsToDisk(const QVariantMap &integrations);
    // The whole file from the accounts' entries and the entries of others;
    // the accounts' locks are held.
    void writeDatabaseOfAccounts(const QMap<QString, QVariantMap> &entries, QStringList current);
    // One read-modify-write: puts the entries and drops the keys. Empty when the
    // file took them; otherwise why it did not.
    QString writeIntegrationEntries(
        const QMap<QString, QVariantMap> &entries, const QStringList &removedKeys = {});

    // Saves every account and the current project.
    void save();
    // On quit: the running time goes into the current project first, the files
    // are written before the keychain is asked, and the keychain is given a
    // second or two in all. Saves once per quit: later calls do nothing, unless
    // a run or a post was still in progress at the first (the quit stopped
    // waiting for it).
    void saveOnTermination();

    ZTIntegrationProjectPtr currentProject() const;
    void setCurrentProject(const ZTIntegrationProjectPtr &project);
    QList<ZTIntegrationProjectPtr> recentProjects() const;
    void saveRecentProjects();
    // Drops from the recent projects those that no longer belong to a tree.
    void forgetProjects(const std::function<bool(const ZTIntegrationProjectPtr &)> &predicate);

    // The resynchronization period in seconds (at least 300).
    double syncPeriod() const { return m_syncPeriod; }

    // Synchronization runs one at a time on a worker, over all accounts (at start
    // and every syncPeriod()) or over one account. Start and end are announced on
    // the main thread.
    //
    // Main thread: starts a run of the account, or tells the user that one runs.
    void synchronizeIntegration(const ZTIntegrationPtr &integration);
    // Any thread: starts a run of the account, or queues it to run as soon as the
    // run in progress ends, without a word; for an account just added or edited,
    // whose first run must not wait for the next period.
    void synchronizeIntegrationWhenPossible(const ZTIntegrationPtr &integration);
    // The resynchronization timer's action: a run over all accounts, unless one runs.
    void resyncIntegrations();
    bool synchronizationIsInProgress() const;
    // Whether the quit's save is under way; it writes every account itself.
    bool isSavingForQuit() const;
    QTimer *resyncTimer() const { return m_resyncTimer.data(); }
    // Tests start without the first run and the timer, so no test reaches the
    // network unless it asks; the program always has them.
    static void setAutomaticSynchronizationEnabled(bool enabled);
    static bool isAutomaticSynchronizationEnabled();

    // A post of time under way holds a quit as a run does (any thread).
    void postingDidBegin();
    void postingDidEnd();
    bool postingIsInProgress() const;

    // Quitting while a run or a post is in progress. The quit handler asks
    // deferTerminationIfSynchronizing(): true means one is in progress and the
    // quit is now deferred; the run or post that ends last then calls the reply
    // handler with true, once, on the main thread.
    bool deferTerminationIfSynchronizing();
    bool terminateAfterSyncing() const;
    void setTerminationReplyHandler(std::function<void(bool)> handler);

    // The local projects' integration, when the program has one.
    static ZTIntegrationPtr localIntegration();

private:
    ZTIntegrationCenter();
    ~ZTIntegrationCenter() override;
    void innerInit();
    void autosave();
    // The current project takes the running time, and the recent projects are saved.
    void keepRunningTime();
    // Writes the accounts' entries and the current project; no keychain call.
    void writeAccounts(const QList<ZTIntegrationPtr> &accounts);
    QStringList currentProjectIdentifiers() const;
    void restoreRecentProjects(const QVariant &storedPaths);
    void restoreCurrentProject(const QVariant &storedIdentifiers);
    // The project the identifiers name (as the current project is stored);
    // accountLoaded tells whether its account is there.
    ZTIntegrationProjectPtr projectWithIdentifiers(
        const QStringList &identifiers, bool *accountLoaded);
    void restoreUnsavedCurrentProjectTime();
    void reportDatabaseProblem(const QString &message);
    // At launch: the accounts whose password the keychain would not give, told
    // once together; those it did not give in time are read again first.
    void tellSecretsNotRead();
    void tellSecretsNotRead(
        const QList<ZTIntegrationPtr> &accounts, const QList<ZTIntegrationPtr> &readAgainFirst);
    void startAutomaticSynchronization();
    // Queues a run that holds this center on a worker; a reset for a test
    // waits for it.
    void performRunAsync(std::function<void()> run);
    void resyncIntegrationsThread();
    void synchronizeIntegrationInSingleThread(const ZTIntegrationPtr &integration);
    // Takes the run counter from 0 to 1; false when another run is in progress.
    bool beginSynchronizationRun();
    // False without libcurl: what is not saved is saved and the user is told
    // once what to install.
    bool networkIsAvailable();
    void endSynchronizationRun();
    // Under m_syncLock: the deferred quit's reply, when nothing holds it any more.
    std::function<void(bool)> takeTerminationReply();
    void warnUserAboutOngoingSynchronization();
    void notifyAboutSyncing(const QString &name);

    mutable NamedLock m_lock;
    mutable std::mutex m_currentProjectMutex;
    ZTIntegrationProjectPtr m_currentProject;
    QList<ZTIntegrationPtr> m_integrations;
    QList<ZTIntegrationProjectPtr> m_recentProjects;
    // The stored list is written only once it was restored: a project made
    // current while the accounts load must not replace it.
    bool m_recentProjectsRestored = false;
    // What the preferences name of accounts that did not load (a file set
    // aside): kept as stored, so that they come back with the accounts.
    QStringList m_recentPathsOfAbsentAccounts;
    // A kept time that could not be read nor copied aside: no quit removes it.
    bool m_keepsUnreadableUnsavedTime = false;
    QStringList m_currentProjectOfAbsentAccount;
    QString m_saveURL;
    double m_syncPeriod = 3600;
    QPointer<QTimer> m_savingTimer;
    QPointer<QTimer> m_resyncTimer;

    // Guards the run and post counters and the deferred quit; never held while
    // an account synchronizes or posts, or while calling out.
    mutable std::mutex m_syncLock;
    int m_numberOfSyncThreads = 0;
    int m_numberOfPosts = 0;
    QList<ZTIntegrationPtr> m_pendingSynchronizations;
    bool m_terminateAfterSyncing = false;
    bool m_terminationAnswered = false;
    std::function<void(bool)> m_terminationReplyHandler;
    // What the file holds besides the entries of the loaded accounts, and how the
    // file looked after this center last read or wrote it: while it still looks
    // so, saving every account needs no read of the whole file.
    struct FileStamp {
        qint64 size = -1;
        QDateTime modified;
        bool operator==(const FileStamp &) const = default;
    };
    FileStamp currentFileStamp() const;
    void rememberDatabase(const QVariantMap &database);
    QVariantMap m_foreignEntries;
    std::optional<FileStamp> m_knownStamp;
    std::once_flag m_toldNetworkMissing;
    // A damaged database that could not be moved aside is never overwritten.
    bool m_databaseWritable = true;
    // False while the accounts file could not be read at launch.
    bool m_databaseRead = true;
    // Accounts whose stored form could not be written, told once each.
    QHash<QString, bool> m_reportedUnwritableAccounts;
    bool m_reportedDatabaseProblem = false;
    // The digest of the file as this center last wrote it: an unchanged one is
    // not written again.
    std::optional<ZTContentDigest::Value> m_writtenDigest;
    QString m_lastSaveError;
    bool m_toldQuitSaveFailure = false;
    bool m_keptNoticesOfSecretsNotStored = false;
    bool m_savingForQuit = false;
    // The quit's save was made with nothing left that could change what it wrote.
    bool m_savedForQuit = false;
    ZTNotificationObserver m_keychainDamageObserver;
    ZTNotificationObserver m_keptInFileObserver;
    // This run told of secrets lost with a damaged keychain file already.
    std::atomic_bool m_toldSecretsLost = false;
};
