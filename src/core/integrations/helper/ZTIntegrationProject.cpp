/*
 * Keeps one node of a project tree: its identifiers, tracked seconds, log entries and children,
 * with weak links to its account and its parent. Single reads and writes of these fields go under
 * m_fieldsMutex, while m_lock surrounds longer changes to the log and the child list and takes the
 * field mutex inside. Renames, new identifiers and edits of the child list also advance
 * ZTProjectTreeRevision. Saving turns the node and everything below it into nested dictionaries,
 * and readDictionary rebuilds the tree from them, carrying along elements it can't read. Many
 * methods call shared_from_this, so a node has to be owned by a shared_ptr.
 */
#include "ZTIntegrationProject.h"

#include "core/ZTLocalized.h"
#include "core/ZTUUID.h"
#include "core/integrations/ZTIntegration.h"
#include "core/integrations/ZTIntegrationSyncHelper.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTProjectPosting.h"
#include "core/integrations/helper/ZTProjectTreeRevision.h"
#include "core/log_entries/ZTResetLogEntry.h"
#include "core/log_entries/ZTTimeLogEntry.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"
#include "ztcore/ZTNotificationCenter.h"
#include "ztcore/ZTPropertyList.h"
#include "ztcore/ZTString.h"
#include "ztcore/ZTTime.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

const QString &kNameKey = ZTIntegrationProjectNameKey;
const QString &kProjectIDKey = ZTIntegrationProjectIDKey;
const QString &kSubprojectIDKey = ZTIntegrationSubprojectIDKey;
const QString &kAdditionalIDKey = ZTIntegrationAdditionalIDKey;
const QString &kFourthIDKey = ZTIntegrationFourthIDKey;
const QString &kTimeKey = ZTIntegrationProjectTimeKey;
const QString &kIsSelectedKey = ZTIntegrationProjectIsSelectedKey;
const QString &kLogKey = ZTIntegrationProjectLogKey;
const QString &kSubprojectsKey = ZTIntegrationProjectSubprojectsKey;

// Tests the exact type, not whether a conversion is possible. readDictionary depends on this when
// it casts constData() straight to a QVariantMap.
bool isDictionary(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

// A stored node's fields, found in one pass over its dictionary: a database
// holds tens of thousands of nodes, and a search per field costs more than
// the node.
struct StoredFields {
    // Null means the key was absent. The others point into the dictionary given to the
    // constructor, so they hold only while that dictionary lives and stays unchanged.
    const QVariant *name = nullptr;
    const QVariant *projectID = nullptr;
    const QVariant *subprojectID = nullptr;
    const QVariant *additionalID = nullptr;
    const QVariant *fourthID = nullptr;
    const QVariant *time = nullptr;
    const QVariant *lastPost = nullptr;
    const QVariant *postingSteps = nullptr;
    const QVariant *isSelected = nullptr;
    const QVariant *log = nullptr;
    const QVariant *subprojects = nullptr;

    explicit StoredFields(const QVariantMap &dictionary)
    {
        const std::array<std::pair<const QString *, const QVariant **>, 11> fields {{
            {&kNameKey, &name},
            {&kProjectIDKey, &projectID},
            {&kSubprojectIDKey, &subprojectID},
            {&kAdditionalIDKey, &additionalID},
            {&kFourthIDKey, &fourthID},
            {&kTimeKey, &time},
            {&ZTIntegrationProjectLastPostKey, &lastPost},
            {&ZTIntegrationProjectPostingStepsKey, &postingSteps},
            {&kIsSelectedKey, &isSelected},
            {&kLogKey, &log},
            {&kSubprojectsKey, &subprojects},
        }};
        for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
            for (const auto &[key, field] : fields) {
                // A field already found is skipped before the text comparison, so the comparisons
                // get fewer as the pass goes on. A key that matches nothing in the table is
                // ignored.
                if (!*field && it.key() == *key) {
                    *field = &it.value();
                    break;
                }
            }
        }
    }

    // Gives nullopt for an absent field and for one of another type: a number stored as an
    // identifier is not converted to text but counts as missing.
    static std::optional<QString> string(const QVariant *value)
    {
        if (value && value->typeId() == QMetaType::QString)
            return ZTPropertyList::ownCopy(*static_cast<const QString *>(value->constData()));
        return std::nullopt;
    }
    static QVariantList array(const QVariant *value)
    {
        return value ? ZTDictionary::arrayValue(*value) : QVariantList();
    }
};

} // namespace

// A fresh identifier keeps two nodes made this way from comparing equal in isEqualToProject, which
// looks at the project ID first.
ZTIntegrationProject::ZTIntegrationProject()
    : ZTIntegrationProject(QString(), ZTNewUUIDString())
{
}

ZTIntegrationProject::ZTIntegrationProject(
    QString name, QString projectID, std::optional<QString> subprojectID)
    : m_lock(QStringLiteral("ZTIntegrationProject"))
    , m_name(std::move(name))
    , m_projectID(std::move(projectID))
    , m_subprojectID(std::move(subprojectID))
{
}

ZTIntegrationProject::~ZTIntegrationProject() = default;

// The node is born inside a shared_ptr, which shared_from_this needs; on a node without such an
// owner it throws.
std::shared_ptr<ZTIntegrationProject> ZTIntegrationProject::create(
    const QString &name, const QString &projectID, const std::optional<QString> &subprojectID)
{
    return std::make_shared<ZTIntegrationProject>(name, projectID, subprojectID);
}

// Reads seconds from whatever number type the store gave back, clamped to the range of quint64.
// For example, -5 gives 0, 12.9 gives 12 and 1e20 gives the largest quint64. Types not listed
// here, strings among them, give 0.
quint64 ZTIntegrationProject::unsignedSeconds(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return value.toULongLong();
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Long:
        return value.toLongLong() < 0 ? 0 : quint64(value.toLongLong());
    case QMetaType::Double: {
        const double number = value.toDouble();
        if (!std::isfinite(number) || number <= 0)
            return 0;
        // As a double this literal rounds up to 2^64, the first value that no longer fits. The
        // next lower double is 2^64 - 2048, so whatever passes this test can be cast; casting a
        // larger one would be undefined behaviour.
        if (number >= 18446744073709551615.0)
            return std::numeric_limits<quint64>::max();
        return quint64(number);
    }
    default:
        return 0;
    }
}

std::shared_ptr<ZTIntegration> ZTIntegrationProject::integration() const
{
    std::lock_guard guard(m_fieldsMutex);
    return m_integration.lock();
}

// The child list is copied under this node's mutex and the children are locked one at a time
// afterwards, so this method doesn't hold the field mutexes of two nodes at once.
void ZTIntegrationProject::setIntegration(const std::shared_ptr<ZTIntegration> &integration)
{
    QList<std::shared_ptr<ZTIntegrationProject>> children;
    {
        std::lock_guard guard(m_fieldsMutex);
        m_integration = integration;
        children = m_subprojects;
    }
    // Only the direct children: deeper nodes keep what they had.
    for (const auto &child : children) {
        std::lock_guard guard(child->m_fieldsMutex);
        child->m_integration = integration;
    }
}

// Null for a top-level node, and also once the parent has been destroyed, since the link doesn't
// own it.
std::shared_ptr<ZTIntegrationProject> ZTIntegrationProject::parentProject() const
{
    std::lock_guard guard(m_fieldsMutex);
    return m_parentProject.lock();
}

void ZTIntegrationProject::setParentProject(const std::shared_ptr<ZTIntegrationProject> &parent)
{
    std::lock_guard guard(m_fieldsMutex);
    m_parentProject = parent;
}

// The getter returns a copy made under the mutex. The setter advances the tree revision only after
// letting the mutex go, and does so even when the new value equals the old one.
#define ZT_FIELD_ACCESSORS(Type, getter, setter, member)                                           \
    Type ZTIntegrationProject::getter() const                                                      \
    {                                                                                              \
        std::lock_guard guard(m_fieldsMutex);                                                      \
        return member;                                                                             \
    }                                                                                              \
    void ZTIntegrationProject::setter(const Type &value)                                           \
    {                                                                                              \
        {                                                                                          \
            std::lock_guard guard(m_fieldsMutex);                                                  \
            member = value;                                                                        \
        }                                                                                          \
        ZTProjectTreeRevision::advance();                                                          \
    }

// For the optional identifiers, unset and empty are different values: dictionaryRepresentation
// writes an empty one but leaves out an unset one.
ZT_FIELD_ACCESSORS(QString, name, setName, m_name)
ZT_FIELD_ACCESSORS(QString, projectID, setProjectID, m_projectID)
ZT_FIELD_ACCESSORS(std::optional<QString>, subprojectID, setSubprojectID, m_subprojectID)
ZT_FIELD_ACCESSORS(std::optional<QString>, additionalID, setAdditionalID, m_additionalID)
ZT_FIELD_ACCESSORS(std::optional<QString>, fourthID, setFourthID, m_fourthID)

#undef ZT_FIELD_ACCESSORS

QString ZTIntegrationProject::shownName() const
{
    return shownName(name());
}

// For display only. The stored name stays whole, and fullProjectPath uses that one.
QString ZTIntegrationProject::shownName(const QString &name)
{
    return ZTString::elided(name);
}

quint64 ZTIntegrationProject::time() const
{
    std::lock_guard guard(m_fieldsMutex);
    return m_time;
}

// Beyond storing the seconds, this keeps the record of the last post in step with them and asks
// the account to save. The later steps stand outside the locked block because integration() takes
// the same mutex.
void ZTIntegrationProject::setTime(quint64 seconds)
{
    quint64 old;
    {
        std::lock_guard guard(m_fieldsMutex);
        old = m_time;
        m_time = seconds;
        // The time a post took, or may have taken, is gone from the node: whatever it
        // holds next is new, and goes out without asking.
        if (seconds == 0)
            m_lastPost.reset();
        // Set below what a post held: what is added next counts from here.
        else if (m_lastPost && seconds < m_lastPost->countedFrom())
            m_lastPost->loweredTo = seconds;
    }
    // No time left, none of it at the service: what is tracked next is posted whole.
    if (seconds == 0)
        m_postingSteps.clear();
    // Subtracts the smaller from the larger, as an unsigned difference would otherwise wrap. A
    // change from 100 to 102 seconds is not saved from here, one from 100 to 103 is. The
    // comparison is with the previous value, not the last saved one, so steps of one second don't
    // trigger a save however many follow.
    const quint64 difference = old > seconds ? old - seconds : seconds - old;
    if (difference < 3)
        return;
    // A node whose account is gone keeps its time in memory; there is nothing to save.
    if (const auto owner = integration())
        owner->save();
}

// Returns a copy of the list, so a caller can loop over it while the node changes. The nodes in it
// are shared, not copied.
QList<std::shared_ptr<ZTIntegrationProject>> ZTIntegrationProject::subprojects() const
{
    std::lock_guard guard(m_fieldsMutex);
    return m_subprojects;
}

// Replaces the list alone: the parent and account links of the new children are not touched, so
// the caller has to see to them.
void ZTIntegrationProject::setSubprojects(
    const QList<std::shared_ptr<ZTIntegrationProject>> &subprojects)
{
    {
        std::lock_guard guard(m_fieldsMutex);
        m_subprojects = subprojects;
    }
    ZTProjectTreeRevision::advance();
}

bool ZTIntegrationProject::hasSubprojects() const
{
    std::lock_guard guard(m_fieldsMutex);
    return !m_subprojects.isEmpty();
}

// The field mutex covers only the append, because integration() takes it again. The new child gets
// this node's account, which setIntegration also hands to the child's own direct children.
void ZTIntegrationProject::addSubproject(const std::shared_ptr<ZTIntegrationProject> &project)
{
    m_lock.perform([&] {
        {
            std::lock_guard guard(m_fieldsMutex);
            m_subprojects.append(project);
        }
        project->setIntegration(integration());
        project->setParentProject(shared_from_this());
    });
    ZTProjectTreeRevision::advance();
}

// Unlike addSubproject, this sets only the parent link and leaves each project's account as it is.
// The tree revision advances once for the whole batch.
void ZTIntegrationProject::addSubprojectsFromArray(
    const QList<std::shared_ptr<ZTIntegrationProject>> &projects)
{
    m_lock.perform([&] {
        const auto self = shared_from_this();
        for (const auto &project : projects)
            project->setParentProject(self);
        std::lock_guard guard(m_fieldsMutex);
        m_subprojects.append(projects);
    });
    ZTProjectTreeRevision::advance();
}

// Finds the child by pointer, not by identifier, so an equal node that is another object stays.
// The removed node keeps its parent link, and a project that isn't in the list leaves the list
// unchanged.
void ZTIntegrationProject::removeSubproject(const std::shared_ptr<ZTIntegrationProject> &project)
{
    const auto owner = integration();
    ZT_LOG(QLatin1String("Removing project ") + project->fullProjectPath() + QLatin1String(" from ")
        + fullProjectPath() + QLatin1String(" (")
        + (owner ? owner->description() : QStringLiteral("nil")) + QLatin1Char(')'));
    {
        std::lock_guard guard(m_fieldsMutex);
        const auto position = std::find(m_subprojects.begin(), m_subprojects.end(), project);
        if (position != m_subprojects.end())
            m_subprojects.erase(position);
    }
    ZTProjectTreeRevision::advance();
}

// Each child is cleaned before it is judged, so an empty branch goes as a whole: with A above B
// above C, all at 0 seconds, C leaves B, which makes B empty, and so on up. Only time and children
// count, so a child with log entries but no time is removed too. The node it is called on stays.
// Locks are taken from parent to child.
void ZTIntegrationProject::clearEmptySubprojects()
{
    m_lock.perform([&] {
        const auto children = subprojects();
        // Walks a copy of the list, so removing from m_subprojects doesn't shift the indexes used
        // here.
        for (qsizetype index = children.size() - 1; index >= 0; --index) {
            const auto &child = children.at(index);
            child->clearEmptySubprojects();
            if (!child->hasSubprojects() && child->time() == 0) {
                {
                    std::lock_guard guard(m_fieldsMutex);
                    m_subprojects.removeOne(child);
                }
                ZTProjectTreeRevision::advance();
            }
        }
    });
}

// Compares identifiers only; the name and the fourth ID play no part. Unset and empty count as the
// same as long as both sides are blank.
bool ZTIntegrationProject::isEqualToProject(const ZTIntegrationProject &other) const
{
    const auto isBlank = [](const std::optional<QString> &value) {
        return !value || value->isEmpty();
    };
    if (projectID() != other.projectID())
        return false;
    const auto subprojectID = this->subprojectID();
    const auto otherSubprojectID = other.subprojectID();
    const auto additionalID = this->additionalID();
    const auto otherAdditionalID = other.additionalID();
    if (isBlank(additionalID) && isBlank(otherAdditionalID)) {
        if (isBlank(subprojectID) && isBlank(otherSubprojectID))
            return true;
        // At least one of the two is not blank here, so a plain comparison is enough to tell them
        // apart.
        return subprojectID == otherSubprojectID;
    }
    // With an additional ID on either side the comparison is strict: an unset subproject ID and an
    // empty one then make the projects differ.
    return subprojectID == otherSubprojectID && additionalID == otherAdditionalID;
}

// The merge is given a copy of the child list, which setSubprojects then puts back in one step.
// settleVanishedProjects runs last, when the merged list is in place and m_lock is free again.
void ZTIntegrationProject::mergeSubprojectsWithRemoteProjects(
    const QList<std::shared_ptr<ZTIntegrationProject>> &remote)
{
    ZTIntegrationSyncHelper helper(integration());
    m_lock.perform([&] {
        auto children = subprojects();
        helper.mergeProjects(children, shared_from_this(), remote);
        setSubprojects(children);
    });
    helper.settleVanishedProjects();
}

// Upper case sorts before lower case, so "Zoo" comes before "apple", and an accented letter sorts
// by its base letter first. Children with the same name may change places, since std::sort doesn't
// keep the order of equals.
void ZTIntegrationProject::sortSubprojectsByName()
{
    // Plain ordering: code units of the canonically decomposed names, no locale.
    auto children = subprojects();
    // The decomposed name is worked out once per child and kept beside it; inside the comparison
    // it would be made again for every pair compared.
    QList<std::pair<QString, std::shared_ptr<ZTIntegrationProject>>> keyed;
    keyed.reserve(children.size());
    for (const auto &child : children)
        keyed.append({child->name().normalized(QString::NormalizationForm_D), child});
    std::sort(
        keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    children.clear();
    for (const auto &entry : keyed)
        children.append(entry.second);
    setSubprojects(children);
}

// Searches depth first and stops at the first node with time. This node's own time is not looked
// at, so a leaf gives false.
bool ZTIntegrationProject::containsSubprojectWithUnpostedTime() const
{
    for (const auto &child : subprojects()) {
        if (child->time() != 0 || child->containsSubprojectWithUnpostedTime())
            return true;
    }
    return false;
}

QList<std::shared_ptr<ZTLogEntry>> ZTIntegrationProject::logEntries() const
{
    std::lock_guard guard(m_fieldsMutex);
    return m_logEntries;
}

// Adds the entry without announcing it, which lets readDictionary load a long log without a
// notification per entry. The entry learns its project before it enters the list, so a reader who
// finds it there can already ask for it.
void ZTIntegrationProject::appendLogEntry(const std::shared_ptr<ZTLogEntry> &entry)
{
    m_lock.perform([&] {
        entry->setProject(shared_from_this());
        std::lock_guard guard(m_fieldsMutex);
        m_logEntries.append(entry);
    });
}

// For additions that observers should hear of. The notification goes out after appendLogEntry has
// released both locks.
void ZTIntegrationProject::addLogEntry(const std::shared_ptr<ZTLogEntry> &entry)
{
    appendLogEntry(entry);
    logDidChange();
}

// The predicate runs with m_fieldsMutex held, so it should judge by the entry alone and not call
// back into this node. Null entries are kept, and observers are told only if something was
// removed.
qsizetype ZTIntegrationProject::removeLogEntriesIf(
    const std::function<bool(const ZTLogEntry &)> &predicate)
{
    qsizetype removed = 0;
    {
        std::lock_guard guard(m_fieldsMutex);
        removed = m_logEntries.removeIf(
            [&](const std::shared_ptr<ZTLogEntry> &entry) { return entry && predicate(*entry); });
    }
    if (removed > 0)
        logDidChange();
    return removed;
}

// weak_from_this gives an empty pointer for a node no shared_ptr owns, and then nothing is posted;
// shared_from_this would throw.
void ZTIntegrationProject::logDidChange()
{
    // Posted outside the field lock: an observer may read the log at once.
    if (auto self = weak_from_this().lock())
        ZTNotificationCenter::defaultCenter().post(
            ZTIntegrationProjectLogDidChangeNotification, std::move(self));
}

std::optional<ZTIntegrationProject::LastPost> ZTIntegrationProject::lastPost() const
{
    std::lock_guard guard(m_fieldsMutex);
    return m_lastPost;
}

// Swaps the record and nothing else: it neither saves nor advances the tree revision. Passing
// nullopt forgets the post.
void ZTIntegrationProject::setLastPost(std::optional<LastPost> post)
{
    std::lock_guard guard(m_fieldsMutex);
    m_lastPost = std::move(post);
}

// Corrects the last post's mark before the time itself changes. With a post of 600 seconds, an
// edit to 400 sets loweredTo to 400, and a later edit to 700 clears it. setTime alone sets the
// mark only when the time falls below countedFrom(). Zero is left to setTime, which drops the
// whole record.
void ZTIntegrationProject::setTimeByHand(quint64 seconds)
{
    {
        std::lock_guard guard(m_fieldsMutex);
        // An edit up after an edit down counts from the post again.
        if (m_lastPost && seconds > 0)
            m_lastPost->loweredTo =
                seconds < m_lastPost->time ? std::optional<quint64>(seconds) : std::nullopt;
    }
    setTime(seconds);
}

// Tells how many of the given seconds were already part of the last post, using up the unposted
// ones first. With 1000 seconds on the node and 600 counted from the post, 400 are unposted: an
// amount of 300 gives 0, 700 gives 300, and 1500 gives 600, the most there is.
quint64 ZTIntegrationProject::postedPartOf(quint64 amount) const
{
    std::lock_guard guard(m_fieldsMutex);
    if (!m_lastPost)
        return 0;
    // The cap keeps the subtraction on the next line from wrapping when the node holds less time
    // than the post did.
    const quint64 posted = qMin(m_lastPost->countedFrom(), m_time);
    const quint64 unposted = m_time - posted;
    return amount > unposted ? qMin(amount - unposted, posted) : 0;
}

namespace {
// These names are part of the stored format. Renaming the time or date key would make
// lastPostFromDictionary drop every record already saved, as it requires both.
const QString kLastPostTimeKey = QStringLiteral("Time");
const QString kLastPostDateKey = QStringLiteral("Date");
const QString kLastPostTakenKey = QStringLiteral("Taken");
const QString kLastPostLoweredToKey = QStringLiteral("LoweredTo");
const QString kLastPostSentKey = QStringLiteral("Sent");
const QString kLastPostForKey = QStringLiteral("For");
} // namespace

// Optional parts are written only when set, so that a missing key reads back as nullopt and not as
// 0.
QVariantMap ZTIntegrationProject::lastPostDictionary(const LastPost &post)
{
    QVariantMap dictionary {{kLastPostTimeKey, QVariant::fromValue<quint64>(post.time)},
        {kLastPostDateKey, post.date}, {kLastPostTakenKey, post.taken}};
    if (post.loweredTo)
        dictionary.insert(kLastPostLoweredToKey, QVariant::fromValue<quint64>(*post.loweredTo));
    if (post.sent)
        dictionary.insert(kLastPostSentKey, QVariant::fromValue<quint64>(*post.sent));
    if (!post.postedFor.isEmpty())
        dictionary.insert(kLastPostForKey, post.postedFor);
    return dictionary;
}

std::optional<ZTIntegrationProject::LastPost> ZTIntegrationProject::lastPostFromDictionary(
    const QVariant &value)
{
    // A damaged record is dropped: the worst is one question fewer, never a lost post.
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const QVariant date = map.value(kLastPostDateKey);
    const QVariant time = map.value(kLastPostTimeKey);
    if (date.typeId() != QMetaType::QDateTime || !date.toDateTime().isValid() || !time.isValid())
        return std::nullopt;
    // Keeps absent and zero apart: no key gives nullopt, while a value that is there but isn't a
    // number gives 0 through unsignedSeconds.
    const auto seconds = [&map](const QString &key) {
        const QVariant value = map.value(key);
        return value.isValid() ? std::optional<quint64>(unsignedSeconds(value)) : std::nullopt;
    };
    // The values follow the order of LastPost's members. loweredTo and sent have the same type, so
    // swapping them would still compile.
    return LastPost {unsignedSeconds(time), date.toDateTime(),
        ZTDictionary::booleanForKey(map, kLastPostTakenKey), seconds(kLastPostLoweredToKey),
        seconds(kLastPostSentKey),
        map.value(kLastPostForKey).typeId() == QMetaType::QString ? map.value(kLastPostForKey).toString()
                                                                  : QString()};
}

// The fields are copied under a single lock, so they belong to the same moment. The log and the
// children are turned into dictionaries after it is released, each child taking its own mutex in
// the recursion.
QVariantMap ZTIntegrationProject::dictionaryRepresentation() const
{
    QVariantMap dictionary;
    QList<std::shared_ptr<ZTLogEntry>> entries;
    QList<std::shared_ptr<ZTIntegrationProject>> children;
    QList<UnreadLogElement> unreadLog;
    QVariantList unreadSubprojects;
    {
        std::lock_guard guard(m_fieldsMutex);
        dictionary.insert(kNameKey, m_name);
        dictionary.insert(kProjectIDKey, m_projectID);
        if (m_subprojectID)
            dictionary.insert(kSubprojectIDKey, *m_subprojectID);
        if (m_additionalID)
            dictionary.insert(kAdditionalIDKey, *m_additionalID);
        if (m_fourthID)
            dictionary.insert(kFourthIDKey, *m_fourthID);
        dictionary.insert(kTimeKey, QVariant::fromValue<quint64>(m_time));
        if (m_lastPost)
            dictionary.insert(ZTIntegrationProjectLastPostKey, lastPostDictionary(*m_lastPost));
        entries = m_logEntries;
        children = m_subprojects;
        unreadLog = m_unreadLogElements;
        unreadSubprojects = m_unreadSubprojectElements;
    }

    if (const auto steps = m_postingSteps.dictionary())
        dictionary.insert(ZTIntegrationProjectPostingStepsKey, *steps);

    // Asks only for a center that already exists, so saving doesn't bring one into being. The key
    // is written for the current project alone; its absence means not selected.
    if (ZTIntegrationCenter *center = ZTIntegrationCenter::sharedIfCreated()) {
        if (center->currentProject().get() == this)
            dictionary.insert(kIsSelectedKey, true);
    }

    // Sized once: growing a list step by step makes the allocator sort its free
    // memory again and again, the most of a large save.
    QVariantList log;
    log.reserve(entries.size() + unreadLog.size());
    visitStoredLog(entries, unreadLog, [&](const QVariant &element) { log.append(element); });
    dictionary.insert(kLogKey, log);

    QVariantList subprojectDictionaries;
    subprojectDictionaries.reserve(children.size() + unreadSubprojects.size());
    for (const auto &child : children)
        subprojectDictionaries.append(child->dictionaryRepresentation());
    // Unread children go to the end of the list, as no position is kept for them, unlike the
    // unread log elements.
    subprojectDictionaries.append(unreadSubprojects);
    dictionary.insert(kSubprojectsKey, subprojectDictionaries);
    return dictionary;
}

// Weaves the unread elements back between the entries. An element's position is the number of
// readable entries that stood before it: a log of A, X, B with X unreadable gives X position 1, so
// it is visited after A and before B. Several with the same position keep their order.
void ZTIntegrationProject::visitStoredLog(const QList<std::shared_ptr<ZTLogEntry>> &entries,
    const QList<UnreadLogElement> &unread, const std::function<void(const QVariant &)> &visit)
{
    qsizetype next = 0;
    // Runs one step past the last entry, which is where unread elements that are still waiting
    // come out. In the example above, with A removed since, B is visited first and X in that extra
    // step.
    for (qsizetype at = 0; at <= entries.size(); ++at) {
        // Entries removed since the load leave the unread ones nearer the start.
        while (next < unread.size() && (unread[next].position <= at || at == entries.size()))
            visit(unread[next++].element);
        if (at < entries.size())
            visit(entries[at]->dictionaryRepresentation());
    }
}

// Links the new node to its parent but doesn't add it to the parent's list; readDictionary does
// that once the child is complete.
std::shared_ptr<ZTIntegrationProject> ZTIntegrationProject::projectWithDictionary(
    const QVariantMap &dictionary, const std::shared_ptr<ZTIntegration> &integration,
    const std::shared_ptr<ZTIntegrationProject> &parent)
{
    // Empty strings are passed because the default constructor would make an identifier, only for
    // readDictionary to replace it.
    auto project = std::make_shared<ZTIntegrationProject>(QString(), QString());
    // No other thread knows the node yet: its link is set without its lock.
    project->m_parentProject = parent;
    project->readDictionary(dictionary, integration);
    return project;
}

// Meant for a new node: log entries and children are appended to what is there, so reading a
// second time would double them. Children are read by recursion through projectWithDictionary.
void ZTIntegrationProject::readDictionary(
    const QVariantMap &dictionary, const std::shared_ptr<ZTIntegration> &integration)
{
    const StoredFields fields(dictionary);
    {
        std::lock_guard guard(m_fieldsMutex);
        m_integration = integration;
        m_name = StoredFields::string(fields.name).value_or(QString());
        // A new identifier only where none is stored: making one costs more than the node.
        std::optional<QString> projectID = StoredFields::string(fields.projectID);
        m_projectID = projectID ? std::move(*projectID) : ZTNewUUIDString();
        m_subprojectID = StoredFields::string(fields.subprojectID);
        m_additionalID = StoredFields::string(fields.additionalID);
        m_fourthID = StoredFields::string(fields.fourthID);
        m_time = fields.time ? unsignedSeconds(*fields.time) : 0;
        if (fields.lastPost)
            m_lastPost = lastPostFromDictionary(*fields.lastPost);
    }
    if (fields.postingSteps)
        m_postingSteps.restore(*fields.postingSteps);

    // The first node read as selected wins, and a current project that is already set is left
    // alone. The center is created here only if some node needs it.
    if (fields.isSelected && ZTDictionary::booleanForKey(dictionary, kIsSelectedKey)) {
        ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
        if (!center.currentProject())
            center.setCurrentProject(shared_from_this());
    }

    // One unreadable element must not cost the others: it is skipped and kept.
    const QVariantList log = StoredFields::array(fields.log);
    // Copied out once, so the loop over the log can test each entry without taking the mutex for
    // it.
    std::optional<QDateTime> lastPostDate;
    {
        std::lock_guard guard(m_fieldsMutex);
        if (m_lastPost)
            lastPostDate = m_lastPost->date;
    }
    // Counts the readable entries so far. An unreadable element records this number as its
    // position, which visitStoredLog later uses to put it back in place.
    qsizetype read = 0;
    for (const QVariant &element : log) {
        std::shared_ptr<ZTLogEntry> entry;
        if (isDictionary(element))
            entry = ZTLogEntry::logEntryWithDictionary(element.toMap());
        if (entry && lastPostDate)
            markPostedIfWrittenBeforeMarks(*entry, *lastPostDate);
        if (entry) {
            appendLogEntry(entry);
            ++read;
        } else {
            std::lock_guard guard(m_fieldsMutex);
            m_unreadLogElements.append({read, element});
        }
    }

    const QVariantList subprojects = StoredFields::array(fields.subprojects);
    if (subprojects.isEmpty())
        return;
    const auto self = shared_from_this();
    {
        std::lock_guard guard(m_fieldsMutex);
        m_subprojects.reserve(m_subprojects.size() + subprojects.size());
    }
    for (const QVariant &element : subprojects) {
        // An element that isn't a dictionary is kept as it came and written out again by the next
        // save.
        if (!isDictionary(element)) {
            std::lock_guard guard(m_fieldsMutex);
            m_unreadSubprojectElements.append(element);
            continue;
        }
        // Linked before it reads itself: a node stored as selected becomes the
        // current project while it reads, and is announced by its whole path.
        // It takes this node's account, as addSubproject gives it.
        auto project = projectWithDictionary(
            *static_cast<const QVariantMap *>(element.constData()), integration, self);
        // Taken only after the child has read its whole subtree, so this node's mutex isn't held
        // through the recursion.
        std::lock_guard guard(m_fieldsMutex);
        m_subprojects.append(std::move(project));
    }
}

void ZTIntegrationProject::markPostedIfWrittenBeforeMarks(
    ZTLogEntry &entry, const QDateTime &lastPostDate)
{
    // A run written before runs kept their seconds may also predate the posted
    // marks: one that ended by the last post was part of the time it sent.
    auto *run = dynamic_cast<ZTTimeLogEntry *>(&entry);
    // Leaves three kinds alone: entries that aren't runs, runs that carry their own seconds and so
    // were written later, and runs already marked.
    if (!run || run->countedSeconds() || run->isTextPosted())
        return;
    // A stop at exactly the time of the post counts as posted. With a last post at 10:05, a run
    // that ended at 10:00 is marked and one that ended at 10:10 is not. A run without a stop date
    // stays unmarked.
    if (const auto stop = run->stopDate(); stop && *stop <= lastPostDate)
        run->setTextPosted(true);
}

QString ZTIntegrationProject::fullProjectPath() const
{
    QString path;
    putFullProjectPath([&](QStringView piece) { path += piece; });
    return path;
}

// Climbs to the root before putting anything, so the pieces arrive from the outermost name
// inwards. Only the root adds the account's name; without an account the path starts with the
// separator. Handing out pieces saves building a string at each level.
void ZTIntegrationProject::putFullProjectPath(const TextPieces &put) const
{
    if (const auto parent = parentProject())
        parent->putFullProjectPath(put);
    else if (const auto owner = integration())
        put(owner->name());
    put(ZTProjectPathSeparator);
    put(name());
}

// The display form of the path, made of shortened names. Use fullProjectPath where the names have
// to be whole.
QString ZTIntegrationProject::shownProjectPath() const
{
    QString prefix;
    if (const auto parent = parentProject())
        prefix = parent->shownProjectPath();
    else if (const auto owner = integration())
        prefix = owner->shownName();
    return prefix + ZTProjectPathSeparator + shownName();
}

// Searches from the end, so the newest run is found first. Resets and other kinds of entry are
// passed over, whereas lastUnpostedRun stops at a reset. Null if the log holds no run.
std::shared_ptr<ZTTimeLogEntry> ZTIntegrationProject::lastTimeLogEntry() const
{
    ZT_LOG(QStringLiteral("Looking for the last time log entry."));
    const auto entries = logEntries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (auto timeEntry = std::dynamic_pointer_cast<ZTTimeLogEntry>(*it)) {
            ZT_LOG(QLatin1String("Found entry: ") + timeEntry->description() + QLatin1Char('.'));
            return timeEntry;
        }
    }
    return nullptr;
}

QString ZTIntegrationProject::lastEntryTitle() const
{
    const auto entry = lastTimeLogEntry();
    return entry ? entry->text() : QString();
}

// Gives back a run whose text can stand for the node's time. The seconds matter only when no such
// run exists and a new one is added, which also notifies observers of the log.
std::shared_ptr<ZTTimeLogEntry> ZTIntegrationProject::runNamingTime(quint64 seconds)
{
    if (auto run = lastUnpostedRun())
        return run;
    return addRunEndingNow(seconds);
}

// Only the newest run is considered: if its text is posted the result is null, even when an older
// run is still unposted.
std::shared_ptr<ZTTimeLogEntry> ZTIntegrationProject::lastUnpostedRun() const
{
    const auto entries = logEntries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (auto run = std::dynamic_pointer_cast<ZTTimeLogEntry>(*it))
            return run->isTextPosted() ? nullptr : run;
        // The time since a reset holds nothing of the runs before it.
        if (std::dynamic_pointer_cast<ZTResetLogEntry>(*it))
            return nullptr;
    }
    return nullptr;
}

// The run is filled in completely before addLogEntry announces it. Both dates come from one
// reading of the clock, so they lie exactly the counted length apart.
std::shared_ptr<ZTTimeLogEntry> ZTIntegrationProject::addRunEndingNow(quint64 seconds)
{
    auto run = std::make_shared<ZTTimeLogEntry>(shared_from_this());
    const QDateTime now = ZTClock::now();
    // QDateTime counts in milliseconds, so the length is capped at what still fits in 64 bits
    // after multiplying by 1000. The cap also makes the negation below valid for any input.
    const quint64 length = qMin<quint64>(seconds, quint64(INT64_MAX / 1000));
    run->setStartDate(now.addSecs(-qint64(length)));
    run->setStopDate(now);
    run->setCountedSeconds(length);
    addLogEntry(run);
    return run;
}

// Shows the two largest units and drops the rest: 3725 seconds give 1 hour and 2 minutes without
// the 5 seconds, 125 give 2 minutes and 5 seconds, and 45 give seconds alone.
QString ZTIntegrationProject::totalTimeString(quint64 seconds)
{
    const quint64 hours = seconds / 3600;
    const quint64 minutes = (seconds % 3600) / 60;
    const quint64 rest = seconds % 60;
    if (hours > 0)
        return ZTLocalized(QStringLiteral("%i HOURS %i MINUTES"),
            {QString::number(hours), QString::number(minutes)});
    if (minutes > 0)
        return ZTLocalized(QStringLiteral("%i MINUTES %i SECONDS"),
            {QString::number(minutes), QString::number(rest)});
    return ZTLocalized(QStringLiteral("%i SECONDS"), {QString::number(rest)});
}

QString ZTIntegrationProject::logString() const
{
    // The short date follows the user's locale. Slashes and dots become hyphens on the next line,
    // so 31.12.24 turns into 31-12-24.
    QString today = QLocale().toString(ZTClock::now().toLocalTime().date(), QLocale::ShortFormat);
    today.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char('.'), QLatin1Char('-'));

    QString result = ZTLocalized(QStringLiteral("TODAY: %@"), {today});
    result += QLatin1Char('\n') + QString(43, QLatin1Char('-')) + QLatin1Char('\n');

    const auto entries = logEntries();
    if (entries.isEmpty()) {
        result += ZTLocalized(QStringLiteral("NO ENTRIES YET")) + QLatin1Char('\n');
    } else {
        QString previousText;
        for (const auto &entry : entries) {
            const QString text = entry->text();
            // The flag tells the entry that its text repeats that of the entry before.
            // previousText starts empty, so a first entry without text counts as a repeat as well.
            result += entry->entryDescription(text == previousText) + QLatin1Char('\n');
            previousText = text;
        }
    }

    const QString total = ZTLocalized(QStringLiteral("TOTAL: %@"), {totalTimeString(time())});
    // The rule of hyphens is as long as the total line, whose length varies with the language and
    // the time.
    result += QString(total.size(), QLatin1Char('-')) + QLatin1Char('\n') + total;
    return result;
}

QString ZTIntegrationProject::description() const
{
    QString text;
    putDescription([&](QStringView piece) { text += piece; });
    return text;
}

// Children write to the same receiver as their parent, so the text of a deep tree isn't copied
// again at each level on the way up.
void ZTIntegrationProject::putDescription(const TextPieces &put) const
{
    put(QStringLiteral("<ZTIntegrationProject: 0x%1> - ").arg(quintptr(this), 0, 16));
    put(name());
    const auto children = subprojects();
    if (children.isEmpty())
        return;
    put(u"\n");
    for (const auto &child : children) {
        put(u"\t");
        child->putDescription(put);
    }
}

// The path is that of the level above, since levelMenuItem adds the node's own name for the
// tooltip. No alternate item is requested here; alternateMenuItem() supplies it separately.
std::shared_ptr<ZTMenuItem> ZTIntegrationProject::menuItem(
    const std::weak_ptr<ZTMenuItemTarget> &target,
    const std::shared_ptr<ZTIntegrationProject> &selectedProject)
{
    QString path;
    if (const auto parent = parentProject())
        path = parent->shownProjectPath();
    else if (const auto owner = integration())
        path = owner->shownName();
    return levelMenuItem(
        std::make_shared<const MenuLevel>(MenuLevel {target, selectedProject, path}));
}

namespace {

// The subprojects of a node as a menu level, built when first shown.
class ZTSubprojectsMenu : public ZTMenu {
public:
    ZTSubprojectsMenu(const QString &title, const std::shared_ptr<ZTIntegrationProject> &node,
        std::shared_ptr<const ZTIntegrationProject::MenuLevel> parentLevel)
        : ZTMenu(title, node, true)
        , m_node(node)
        , m_parentLevel(std::move(parentLevel))
    {
    }

protected:
    // Builds this level only: a child with subprojects gets a submenu of its own that fills itself
    // later. If the node is gone, the menu is empty.
    QList<std::shared_ptr<ZTMenuItem>> buildItems() const override
    {
        QList<std::shared_ptr<ZTMenuItem>> items;
        const auto node = m_node.lock();
        if (!node)
            return items;
        const auto children = node->subprojects();
        // One level object serves all the children, so the path for their tooltips is put together
        // once instead of per item.
        const auto level = std::make_shared<const ZTIntegrationProject::MenuLevel>(
            ZTIntegrationProject::MenuLevel {
                m_parentLevel->target, m_parentLevel->selectedProject, node->shownProjectPath()});
        items.reserve(children.size());
        for (const auto &child : children) {
            // The alternate goes directly after the item it belongs to, which keeps the two a pair
            // in the list.
            std::shared_ptr<ZTMenuItem> alternate;
            items.append(child->levelMenuItem(level, &alternate));
            if (alternate)
                items.append(std::move(alternate));
        }
        return items;
    }

    // A number that changes with what buildItems would show. The selected project enters only if
    // it lies below this node, so a selection elsewhere leaves this level's value as it was.
    quint64 levelRevision() const override
    {
        const auto node = m_node.lock();
        if (!node)
            return 0;
        return ZTIntegrationProject::menuLevelRevision(node->subprojects(),
            node->shownProjectPath(), node->selectedBelow(m_parentLevel->selectedProject));
    }

private:
    std::weak_ptr<ZTIntegrationProject> m_node;
    // The target and selected project of the level above, the same for this one.
    std::shared_ptr<const ZTIntegrationProject::MenuLevel> m_parentLevel;
};

// Writes the digits from the end of the buffer backwards, lowest first, and so needs no temporary
// string. For 305 it puts 5, 0 and 3 into slots 23, 22 and 21 and appends the three from slot 21.
// A quint64 has at most 20 digits, so 24 slots suffice. Negative numbers are shown as 0.
void appendDecimal(QString &text, qsizetype number)
{
    char16_t digits[24];
    qsizetype start = std::size(digits);
    auto value = quint64(number < 0 ? 0 : number);
    // The test comes after the step, so that 0 still yields one digit.
    do {
        digits[--start] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    text.append(QStringView(digits + start, std::size(digits) - start));
}

} // namespace

// Makes one of two kinds of item: a leaf can be chosen and shows its time, while a node with
// children opens a submenu and shows their number. The title, the kind and the alternate all rest
// on a single reading of the fields, so they agree even if another thread changes the node
// meanwhile.
std::shared_ptr<ZTMenuItem> ZTIntegrationProject::levelMenuItem(
    const std::shared_ptr<const MenuLevel> &level, std::shared_ptr<ZTMenuItem> *alternate)
{
    // One look at the fields for the whole item.
    QString name;
    qsizetype count = 0;
    quint64 seconds = 0;
    readFields([&](const FieldsView &fields) {
        name = shownName(fields.name);
        count = fields.subprojectCount;
        seconds = fields.time;
    });
    auto self = shared_from_this();
    auto item = std::make_shared<ZTMenuItem>();
    if (count == 0) {
        // The time follows the name in grey.
        const QString timePart = QStringLiteral(" \u2014 ") + ZTTime::timeString(seconds);
        item->setTitle(name + timePart);
        item->setAttributedTitle({{name, false}, {timePart, true}});
        item->setAction(QStringLiteral("selectProject:"));
        item->setTarget(level->target);
        if (level->selectedProject == self)
            item->setState(ZTMenuItem::State::on);
    } else {
        QString title;
        // Room for the two brackets, the space and the longest possible count, 19 digits, so the
        // appends below don't make the string grow.
        title.reserve(name.size() + 24);
        title.append(name).append(QLatin1String(" ("));
        appendDecimal(title, count);
        title.append(QLatin1Char(')'));
        item->setTitle(title);
        item->setSubmenu(std::make_shared<ZTSubprojectsMenu>(name, self, level));
    }
    item->setToolTip(level->path + ZTProjectPathSeparator + name);
    // Written only if the caller asked for it, and set to null when the node has children or no
    // time, so the caller can simply test the pointer.
    if (alternate) {
        *alternate = count == 0 && seconds != 0 ? alternateMenuItem(name) : nullptr;
    }
    // Has to stay last, as it moves self away and the lines above still use it.
    item->setRepresentedObject(std::move(self));
    return item;
}

// Each project's fields are hashed together with the result so far, so the order of the projects
// counts as well as their content. Nodes enter by address, which makes the value meaningful only
// within one run of the program. As with any hash, different levels could in rare cases give the
// same number.
quint64 ZTIntegrationProject::menuLevelRevision(
    const QList<std::shared_ptr<ZTIntegrationProject>> &projects, const QString &path,
    const std::shared_ptr<ZTIntegrationProject> &selectedUnder)
{
    size_t revision = qHashMulti(0, path, selectedUnder.get(), projects.size());
    for (const auto &project : projects) {
        revision = project->readFields([&](const FieldsView &fields) {
            return qHashMulti(revision, project.get(), fields.name, fields.hasSubprojects,
                fields.time, fields.subprojectCount);
        });
    }
    return quint64(revision);
}

// Climbs from the parent of the selected project towards the root and returns the selection if it
// meets this node. The selection may lie any number of levels down; this node itself doesn't count
// as below, and a null selection gives null.
std::shared_ptr<ZTIntegrationProject> ZTIntegrationProject::selectedBelow(
    const std::shared_ptr<ZTIntegrationProject> &selected) const
{
    for (auto node = selected ? selected->parentProject() : nullptr; node;
         node = node->parentProject()) {
        if (node.get() == this)
            return selected;
    }
    return nullptr;
}

// Applies the same condition as levelMenuItem: only a leaf with time gets an alternate, otherwise
// the result is null.
std::shared_ptr<ZTMenuItem> ZTIntegrationProject::alternateMenuItem()
{
    if (time() == 0 || hasSubprojects())
        return nullptr;
    return alternateMenuItem(shownName());
}

std::shared_ptr<ZTMenuItem> ZTIntegrationProject::alternateMenuItem(const QString &name)
{
    // The action holds the node weakly, so it doesn't keep it alive and does nothing once it is
    // gone. While postTime runs, the locked pointer holds it.
    const std::weak_ptr<ZTIntegrationProject> weakSelf = shared_from_this();
    auto item = std::make_shared<ZTMenuItem>(
        ZTLocalized(QStringLiteral("Post time for '%@'"), {name}), [weakSelf] {
            if (const auto project = weakSelf.lock())
                project->postTime();
        });
    item->setRepresentedObject(shared_from_this());
    item->setAlternate(true);
    item->setKeyEquivalentModifierMask(ZTMenuItem::Modifier::option);
    return item;
}

// False without an account; otherwise the account decides. The local pointer keeps the account
// alive between the two checks.
bool ZTIntegrationProject::canPostTime() const
{
    const auto account = integration();
    return account && account->canPostTime();
}

// Passes on an owning pointer, so ZTProjectPosting can hold the node for as long as it needs it.
void ZTIntegrationProject::postTime()
{
    ZTProjectPosting::postTime(shared_from_this());
}

void ZTIntegrationProject::postTime(const QString &typedText)
{
    ZTProjectPosting::postTime(shared_from_this(), typedText);
}
