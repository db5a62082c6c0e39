#pragma once

#include "ZTPostingSteps.h"

#include "ztcore/NamedLock.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class ZTIntegration;
class ZTLogEntry;
class ZTMenuItem;
class ZTMenuItemTarget;
class ZTTimeLogEntry;

inline const QString ZTIntegrationProjectTimeDidChangeNotification =
    QStringLiteral("ZTIntegrationProjectTimeDidChangeNotification");
inline const QString ZTIntegrationProjectTimeDidResetNotification =
    QStringLiteral("ZTIntegrationProjectTimeDidResetNotification");
// An entry of the project's log came, went or changed; object the project.
inline const QString ZTIntegrationProjectLogDidChangeNotification =
    QStringLiteral("ZTIntegrationProjectLogDidChangeNotification");

// The keys of a node's stored dictionary.
inline const QString ZTIntegrationProjectNameKey = QStringLiteral("QVIntegrationProjectName");
inline const QString ZTIntegrationProjectIDKey = QStringLiteral("QVIntegrationProjectID");
inline const QString ZTIntegrationSubprojectIDKey = QStringLiteral("QVIntegrationSubprojectID");
inline const QString ZTIntegrationAdditionalIDKey = QStringLiteral("QVIntegrationAdditionalID");
inline const QString ZTIntegrationFourthIDKey = QStringLiteral("QVIntegrationFourthID");
inline const QString ZTIntegrationProjectTimeKey = QStringLiteral("QVIntegrationProjectTime");
inline const QString ZTIntegrationProjectIsSelectedKey =
    QStringLiteral("QVIntegrationProjectIsSelected");
inline const QString ZTIntegrationProjectLogKey = QStringLiteral("QVIntegrationProjectLog");
inline const QString ZTIntegrationProjectSubprojectsKey =
    QStringLiteral("QVIntegrationProjectSubprojects");
inline const QString ZTIntegrationProjectLastPostKey =
    QStringLiteral("QVIntegrationProjectLastPost");
inline const QString ZTIntegrationProjectPostingStepsKey =
    QStringLiteral("QVIntegrationProjectPostingSteps");

// The separator of a project's full path; a stored format (recent projects).
inline const QString ZTProjectPathSeparator = QStringLiteral(" \u2794 ");

// One node of an account's project tree: a project, task, issue or invoice with
// the unposted time tracked on it and its log. Nodes are compared by identity.
// A node owns its subprojects and log; it refers to its parent and integration
// weakly, so a tree never keeps itself alive.
class ZTIntegrationProject : public std::enable_shared_from_this<ZTIntegrationProject> {
public:
    // init(): an empty name and a fresh identifier.
    ZTIntegrationProject();
    ZTIntegrationProject(
        QString name, QString projectID, std::optional<QString> subprojectID = std::nullopt);
    ~ZTIntegrationProject();
    ZTIntegrationProject(const ZTIntegrationProject &) = delete;
    ZTIntegrationProject &operator=(const ZTIntegrationProject &) = delete;

    static std::shared_ptr<ZTIntegrationProject> create(const QString &name,
        const QString &projectID, const std::optional<QString> &subprojectID = std::nullopt);
    // Rebuilds a node and its subtree from its dictionary form, under the parent
    // given (which the caller still adds it to).
    static std::shared_ptr<ZTIntegrationProject> projectWithDictionary(
        const QVariantMap &dictionary, const std::shared_ptr<ZTIntegration> &integration,
        const std::shared_ptr<ZTIntegrationProject> &parent = nullptr);

    // A stored number read as whole seconds: 0 for what is not a non-negative number.
    static quint64 unsignedSeconds(const QVariant &value);

    std::shared_ptr<ZTIntegration> integration() const;
    // Also sets it on the direct subprojects.
    void setIntegration(const std::shared_ptr<ZTIntegration> &integration);

    std::shared_ptr<ZTIntegrationProject> parentProject() const;
    void setParentProject(const std::shared_ptr<ZTIntegrationProject> &parent);

    NamedLock &lock() { return m_lock; }

    QString name() const;
    void setName(const QString &name);
    // The name as every window, menu and notice shows it: a service may send
    // megabytes, and laying a text out costs time by its length. The stored
    // name stays whole.
    QString shownName() const;
    // The same for a name already read (of a project or an account).
    static QString shownName(const QString &name);
    QString projectID() const;
    void setProjectID(const QString &projectID);
    std::optional<QString> subprojectID() const;
    void setSubprojectID(const std::optional<QString> &identifier);
    std::optional<QString> additionalID() const;
    void setAdditionalID(const std::optional<QString> &identifier);
    std::optional<QString> fourthID() const;
    void setFourthID(const std::optional<QString> &identifier);
    // What a merge reads of a node, by reference, under the node's field lock:
    // the identifiers that tell projects apart, the name and whether it has
    // subprojects. The reader must not call back into the node.
    struct FieldsView {
        const QString &projectID;
        const std::optional<QString> &subprojectID;
        const std::optional<QString> &additionalID;
        const QString &name;
        bool hasSubprojects;
        qsizetype subprojectCount;
        quint64 time;
    };
    template<typename Reader> decltype(auto) readFields(Reader &&reader) const
    {
        std::lock_guard guard(m_fieldsMutex);
        return reader(FieldsView {m_projectID, m_subprojectID, m_additionalID, m_name,
            !m_subprojects.isEmpty(), m_subprojects.size(), m_time});
    }

    quint64 time() const;
    // Saves the integration when the time moved by 3 s or more.
    void setTime(quint64 seconds);

    QList<std::shared_ptr<ZTIntegrationProject>> subprojects() const;
    void setSubprojects(const QList<std::shared_ptr<ZTIntegrationProject>> &subprojects);
    bool hasSubprojects() const;
    void addSubproject(const std::shared_ptr<ZTIntegrationProject> &project);
    void addSubprojectsFromArray(const QList<std::shared_ptr<ZTIntegrationProject>> &projects);
    void removeSubproject(const std::shared_ptr<ZTIntegrationProject> &project);
    void clearEmptySubprojects();
    // Whether the other node stands for the same project at the service: the same
    // project identifier and the same further identifiers, where they are set.
    bool isEqualToProject(const ZTIntegrationProject &other) const;
    // Merges a loaded list into the subprojects (see ZTIntegrationSyncHelper).
    void mergeSubprojectsWithRemoteProjects(
        const QList<std::shared_ptr<ZTIntegrationProject>> &remote);
    void sortSubprojectsByName();
    bool containsSubprojectWithUnpostedTime() const;

    // Changes to the log are announced with the log notification, so a log on
    // screen never shows an older state than the model.
    QList<std::shared_ptr<ZTLogEntry>> logEntries() const;
    void addLogEntry(const std::shared_ptr<ZTLogEntry> &entry);
    // Removes the entries the predicate picks in one pass; gives how many. The
    // predicate must not call back into the project.
    qsizetype removeLogEntriesIf(const std::function<bool(const ZTLogEntry &)> &predicate);
    // Posts the log notification; an entry calls it when its text or dates change.
    void logDidChange();

    QVariantMap dictionaryRepresentation() const;

    // Texts. The ones put together a piece at a time are also given to `put`
    // piece by piece, for a log line that keeps only the start of a long one.
    using TextPieces = std::function<void(QStringView)>;
    QString fullProjectPath() const;
    void putFullProjectPath(const TextPieces &put) const;
    // The path as the screen shows it: each name in it elided on its own
    // (ZTString::elided), so the project's own name stays in sight.
    QString shownProjectPath() const;
    std::shared_ptr<ZTTimeLogEntry> lastTimeLogEntry() const;
    QString lastEntryTitle() const;
    // The run that takes the text of the project's time as it goes out: the last
    // run, unless a post sent its text already or a reset followed it; else a
    // new closed run of those seconds, ending now, added to the log. Which run is
    // told by the posted marks alone: dates stored in whole seconds, rounding
    // and time set by hand change nothing of it.
    std::shared_ptr<ZTTimeLogEntry> runNamingTime(quint64 seconds);
    // That last run when it is there, else nothing: only a post makes a run.
    std::shared_ptr<ZTTimeLogEntry> lastUnpostedRun() const;
    QString logString() const;
    QString description() const;
    void putDescription(const TextPieces &put) const;
    static QString totalTimeString(quint64 seconds);

    // The project's item in a project menu, with a submenu of its subprojects
    // that is built when first shown.
    std::shared_ptr<ZTMenuItem> menuItem(const std::weak_ptr<ZTMenuItemTarget> &target,
        const std::shared_ptr<ZTIntegrationProject> &selectedProject);
    // What the items of one menu level share, found once for the level: who
    // answers them, the selected project and the path their tool tips start with.
    struct MenuLevel {
        std::weak_ptr<ZTMenuItemTarget> target;
        std::shared_ptr<ZTIntegrationProject> selectedProject;
        QString path;
    };
    // The item as one of its level's; with `alternate`, also the alternate
    // item that posts the time (null when there is none).
    std::shared_ptr<ZTMenuItem> levelMenuItem(const std::shared_ptr<const MenuLevel> &level,
        std::shared_ptr<ZTMenuItem> *alternate = nullptr);
    // The alternate item that posts the time; none without time or for a parent.
    std::shared_ptr<ZTMenuItem> alternateMenuItem();
    // A number that moves when a menu level of these projects would show something
    // else: a name, a time or a number of subprojects, the path its tool tips
    // show, or which selected project lies under it (`selectedUnder`, or null).
    static quint64 menuLevelRevision(const QList<std::shared_ptr<ZTIntegrationProject>> &projects,
        const QString &path, const std::shared_ptr<ZTIntegrationProject> &selectedUnder);
    // The selected project when it lies below this node, else null.
    std::shared_ptr<ZTIntegrationProject> selectedBelow(
        const std::shared_ptr<ZTIntegrationProject> &selected) const;

    // Whether its account posts time: not a local project, nor one whose
    // account is gone.
    bool canPostTime() const;
    // Posts the time to the integration (see ZTProjectPosting).
    void postTime();
    // The same with the text the user typed for it, in place of the last run's: the
    // log takes it only when the post goes ahead.
    void postTime(const QString &typedText);
    // The requests of the post under way that the service accepted; stored with
    // the node, so a post resumed after a restart sends only what was not taken.
    ZTPostingSteps &postingSteps() const { return m_postingSteps; }

    // The last post of this node that the service took, or may have taken. Stored
    // with the node, so the posting workflow asks before it sends the same time
    // again, also after a restart.
    struct LastPost {
        quint64 time = 0;
        QDateTime date;
        bool taken = false;
        // The time the node was set to since, when below `time`: the time added
        // after it counts from there, not from what was posted.
        std::optional<quint64> loweredTo = std::nullopt;
        // What went out at `date`, when only a part of `time` did.
        std::optional<quint64> sent = std::nullopt;
        // The project the time was posted for, when it was moved or copied here
        // from another one.
        QString postedFor = {};
        // Where the time added since the post counts from.
        quint64 countedFrom() const { return loweredTo ? qMin(*loweredTo, time) : time; }
        quint64 sentTime() const { return sent.value_or(time); }
    };
    std::optional<LastPost> lastPost() const;
    void setLastPost(std::optional<LastPost> post);
    // The time as the user sets it (Edit Time, Round Time): what is added after a
    // post counts from the lower of the post and this, even when it is set
    // higher later, so a correction up is never posted as new time.
    void setTimeByHand(quint64 seconds);
    // Of `amount` seconds taken off this node's time (moved or copied away), the
    // part its last post holds: the unposted time goes first.
    quint64 postedPartOf(quint64 amount) const;

private:
    // A closed run of the given seconds, ending now, appended to the log.
    std::shared_ptr<ZTTimeLogEntry> addRunEndingNow(quint64 seconds);
    friend class ZTProjectTreeWriter;

    void readDictionary(
        const QVariantMap &dictionary, const std::shared_ptr<ZTIntegration> &integration);
    // Marks a run read from a log without posted marks as posted when it ended
    // by the node's last post.
    static void markPostedIfWrittenBeforeMarks(ZTLogEntry &entry, const QDateTime &lastPostDate);
    // Appends without announcing it: a node being read has no one watching it.
    void appendLogEntry(const std::shared_ptr<ZTLogEntry> &entry);
    struct UnreadLogElement;
    // The stored log in order: each entry's dictionary, and the unread elements
    // in their places.
    static void visitStoredLog(const QList<std::shared_ptr<ZTLogEntry>> &entries,
        const QList<UnreadLogElement> &unread, const std::function<void(const QVariant &)> &visit);
    std::shared_ptr<ZTMenuItem> alternateMenuItem(const QString &name);
    static QVariantMap lastPostDictionary(const LastPost &post);
    static std::optional<LastPost> lastPostFromDictionary(const QVariant &value);

    NamedLock m_lock;
    mutable ZTPostingSteps m_postingSteps;
    // Guards the fields below against readers on other threads; never held
    // while calling out.
    mutable std::mutex m_fieldsMutex;
    std::weak_ptr<ZTIntegration> m_integration;
    std::weak_ptr<ZTIntegrationProject> m_parentProject;
    QString m_name;
    QString m_projectID;
    std::optional<QString> m_subprojectID;
    std::optional<QString> m_additionalID;
    std::optional<QString> m_fourthID;
    quint64 m_time = 0;
    std::optional<LastPost> m_lastPost;
    QList<std::shared_ptr<ZTIntegrationProject>> m_subprojects;
    QList<std::shared_ptr<ZTLogEntry>> m_logEntries;
    // Stored elements that could not be read, written back as they were; a log
    // element keeps its place after the first `position` read entries.
    struct UnreadLogElement {
        qsizetype position = 0;
        QVariant element;
    };
    QList<UnreadLogElement> m_unreadLogElements;
    QVariantList m_unreadSubprojectElements;
};

using ZTIntegrationProjectPtr = std::shared_ptr<ZTIntegrationProject>;
