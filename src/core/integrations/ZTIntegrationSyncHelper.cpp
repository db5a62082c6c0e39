#include "ZTIntegrationSyncHelper.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "ztcore/ZTAlert.h"
#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTLog.h"

#include <QSet>

#include <functional>

namespace {

bool isBlank(const std::optional<QString> &value)
{
    return !value || value->isEmpty();
}

QString printed(const QList<ZTIntegrationProjectPtr> &projects)
{
    QStringList descriptions;
    for (const auto &project : projects)
        descriptions.append(project->description());
    return QLatin1Char('[') + descriptions.join(QLatin1String(", ")) + QLatin1Char(']');
}

// An adopted subtree belongs to the account at every depth, so every node of it
// can post.
void assignIntegration(
    const ZTIntegrationProjectPtr &project, const std::shared_ptr<ZTIntegration> &integration)
{
    project->setIntegration(integration);
    for (const auto &child : project->subprojects())
        assignIntegration(child, integration);
}

using GoneSet = QSet<const ZTIntegrationProject *>;

bool isInGoneSubtree(const ZTIntegrationProjectPtr &project, const GoneSet &gone)
{
    for (auto node = project; node; node = node->parentProject()) {
        if (gone.contains(node.get()))
            return true;
    }
    return false;
}

} // namespace

size_t qHash(const ZTIntegrationSyncHelper::IdentityKey &key, size_t seed)
{
    // Only what the kind of key holds: most keys are a project identifier alone.
    if (key.kind == 0)
        return qHash(key.projectID, seed);
    static const QString absent;
    return qHashMulti(seed, key.projectID, key.kind, key.subprojectID.has_value(),
        key.subprojectID ? *key.subprojectID : absent, key.additionalID);
}

ZTIntegrationSyncHelper::ZTIntegrationSyncHelper(std::shared_ptr<ZTIntegration> integration)
    : ZTIntegrationSyncHelper(std::move(integration), std::make_shared<Session>())
{
}

ZTIntegrationSyncHelper::ZTIntegrationSyncHelper(
    std::shared_ptr<ZTIntegration> integration, std::shared_ptr<Session> session)
    : m_integration(std::move(integration))
    , m_session(std::move(session))
{
}

ZTIntegrationSyncHelper::~ZTIntegrationSyncHelper() = default;

ZTIntegrationSyncHelper::IdentityKey ZTIntegrationSyncHelper::identityKey(
    const ZTIntegrationProject &project)
{
    auto fields = project.mergeFields();
    return identityKey(fields);
}

ZTIntegrationSyncHelper::IdentityKey ZTIntegrationSyncHelper::identityKey(
    ZTIntegrationProject::MergeFields &fields)
{
    IdentityKey key;
    key.projectID = std::move(fields.projectID);
    if (!isBlank(fields.additionalID)) {
        key.kind = 2;
        key.subprojectID = std::move(fields.subprojectID);
        key.additionalID = std::move(*fields.additionalID);
    } else if (!isBlank(fields.subprojectID)) {
        key.kind = 1;
        key.subprojectID = std::move(fields.subprojectID);
    }
    return key;
}

namespace {

// The first project of each identity in one list, by position: open addressing
// over the keys' hashes. Lighter than a hash map of whole keys, which matters
// at 10,000 siblings.
class ZTFirstIndexTable {
public:
    explicit ZTFirstIndexTable(size_t expected)
    {
        size_t capacity = 16;
        while (capacity < 2 * expected)
            capacity *= 2;
        m_slots.assign(capacity, -1);
        m_mask = capacity - 1;
        m_keys.reserve(expected);
        m_hashes.reserve(expected);
    }

    // The position of the first project of the key's identity, or -1.
    qsizetype find(const ZTIntegrationSyncHelper::IdentityKey &key, size_t hash) const
    {
        for (size_t slot = spread(hash) & m_mask;; slot = (slot + 1) & m_mask) {
            const qsizetype index = m_slots[slot];
            if (index < 0)
                return -1;
            if (m_hashes[size_t(index)] == hash && m_keys[size_t(index)] == key)
                return index;
        }
    }

    // Records the key of the project at the next position; gives the position of
    // the first project of its identity (its own when it is the first).
    qsizetype add(ZTIntegrationSyncHelper::IdentityKey key, size_t hash)
    {
        size_t slot = spread(hash) & m_mask;
        for (;; slot = (slot + 1) & m_mask) {
            const qsizetype index = m_slots[slot];
            if (index < 0)
                break;
            if (m_hashes[size_t(index)] == hash && m_keys[size_t(index)] == key) {
                m_keys.emplace_back();
                m_hashes.push_back(0);
                return index;
            }
        }
        const auto index = qsizetype(m_keys.size());
        m_slots[slot] = index;
        m_keys.push_back(std::move(key));
        m_hashes.push_back(hash);
        return index;
    }

private:
    // Mixes the bits, so that the low ones used for the slot depend on all of them.
    static size_t spread(size_t hash)
    {
        quint64 value = hash;
        value ^= value >> 33;
        value *= 0xff51afd7ed558ccdULL;
        value ^= value >> 33;
        return size_t(value);
    }

    std::vector<qsizetype> m_slots;
    size_t m_mask = 0;
    std::vector<ZTIntegrationSyncHelper::IdentityKey> m_keys;
    std::vector<size_t> m_hashes;
};

} // namespace

void ZTIntegrationSyncHelper::mergeProjects(QList<ZTIntegrationProjectPtr> &projects,
    const ZTIntegrationProjectPtr &parent, const QList<ZTIntegrationProjectPtr> &remote)
{
    ZT_LOG(QLatin1String("Synchronizing ") + printed(projects) + QLatin1String(" with ")
        + printed(remote));

    // The first project of each identity in the list; remote projects adopted on
    // the way join it, so a later equal remote project merges into them. A project
    // is found at the remote site exactly when the first of its identity was
    // matched or adopted.
    const auto capacity = size_t(projects.size() + remote.size());
    ZTFirstIndexTable firstIndex(capacity);
    // By position: the first of the identity, and the name and whether there are
    // subprojects as last read or set by this merge.
    struct Entry {
        qsizetype first;
        QString name;
        bool hasSubprojects;
    };
    std::vector<Entry> entries;
    entries.reserve(capacity);
    std::vector<bool> isFound(size_t(projects.size()), false);
    isFound.reserve(capacity);
    for (const auto &project : std::as_const(projects)) {
        auto fields = project->mergeFields();
        IdentityKey key = identityKey(fields);
        const size_t hash = qHash(key);
        entries.push_back(
            {firstIndex.add(std::move(key), hash), std::move(fields.name), fields.hasSubprojects});
    }

    for (const auto &remoteProject : remote) {
        auto fields = remoteProject->mergeFields();
        IdentityKey key = identityKey(fields);
        const size_t hash = qHash(key);
        const qsizetype found = firstIndex.find(key, hash);
        if (found < 0) {
            remoteProject->setParentProject(parent);
            if (m_integration)
                assignIntegration(remoteProject, m_integration);
            entries.push_back({firstIndex.add(std::move(key), hash), std::move(fields.name),
                fields.hasSubprojects});
            isFound.push_back(true);
            projects.append(remoteProject);
            continue;
        }
        isFound[size_t(found)] = true;
        const ZTIntegrationProjectPtr &local = projects.at(found);
        Entry &entry = entries[size_t(found)];
        if (fields.name != entry.name) {
            local->setName(fields.name);
            entry.name = std::move(fields.name);
        }
        if (entry.hasSubprojects || fields.hasSubprojects) {
            ZTIntegrationSyncHelper nested(m_integration, m_session);
            local->lock().perform([&] {
                auto subprojects = local->subprojects();
                nested.mergeProjects(subprojects, local, remoteProject->subprojects());
                local->setSubprojects(subprojects);
                entry.hasSubprojects = !subprojects.isEmpty();
            });
        }
    }

    for (qsizetype index = 0; index < projects.size(); ++index) {
        if (isFound[size_t(entries[size_t(index)].first)])
            markFound(projects.at(index).get());
        else
            markVanished(projects.at(index), parent);
    }
}

void ZTIntegrationSyncHelper::markVanished(
    const ZTIntegrationProjectPtr &project, const ZTIntegrationProjectPtr &parent)
{
    markFound(project.get());
    m_session->pending.insert(project.get(), m_session->vanished.size());
    m_session->vanished.push_back({project, parent});
}

void ZTIntegrationSyncHelper::markFound(const ZTIntegrationProject *project)
{
    // A project that a later merge of its list finds again stays.
    if (m_session->pending.isEmpty())
        return;
    const auto pending = m_session->pending.constFind(project);
    if (pending == m_session->pending.constEnd())
        return;
    m_session->vanished[*pending].isCancelled = true;
    m_session->pending.erase(pending);
}

void ZTIntegrationSyncHelper::settleVanishedProjects()
{
    if (m_session->pending.isEmpty()) {
        m_session->vanished.clear();
        return;
    }
    ZTPerformBlockOnMainThread([this] { settleOnMainThread(); });
    m_session->vanished.clear();
    m_session->pending.clear();
}

void ZTIntegrationSyncHelper::settleOnMainThread()
{
    ZTIntegrationCenter *center = ZTIntegrationCenter::sharedIfCreated();
    // Read afresh each time: the user may pick another project or start the timer
    // while a question is up. The running timer's time is not on the project yet,
    // so it counts as time held.
    const auto holdsTime = [&](const ZTIntegrationProject &project) {
        if (project.time() != 0)
            return true;
        if (!center || center->currentProject().get() != &project)
            return false;
        const ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
        return heartBeat.isBeating() || heartBeat.currentTime() != 0;
    };

    GoneSet gone;
    // Empty branches go first, depth first, as clearing empty subprojects does;
    // a branch that holds time in the timer stays.
    std::function<void(const ZTIntegrationProjectPtr &)> pruneEmptyBranches =
        [&](const ZTIntegrationProjectPtr &project) {
            project->lock().perform([&] {
                const auto children = project->subprojects();
                QList<ZTIntegrationProjectPtr> kept;
                for (const auto &child : children) {
                    pruneEmptyBranches(child);
                    if (child->hasSubprojects() || holdsTime(*child))
                        kept.append(child);
                    else
                        gone.insert(child.get());
                }
                if (kept.size() != children.size())
                    project->setSubprojects(kept);
            });
        };

    // Removals go out in batches, one pass over each list, and always before the
    // next question: nothing the user does meanwhile can reach a project that is
    // already decided to go.
    QList<Vanished> batch;
    const auto removeBatch = [&] {
        if (batch.isEmpty())
            return;
        m_integration->lock().perform([&] {
            QList<ZTIntegrationProjectPtr> parents;
            bool topLevel = false;
            for (const Vanished &entry : std::as_const(batch)) {
                ZT_LOG(QLatin1String("Removing project ") + entry.project->fullProjectPath()
                    + QLatin1String(" (") + m_integration->description() + QLatin1Char(')'));
                if (!entry.parent)
                    topLevel = true;
                else if (!parents.contains(entry.parent))
                    parents.append(entry.parent);
            }
            const auto isRemoved = [&](const ZTIntegrationProjectPtr &project) {
                return gone.contains(project.get());
            };
            if (topLevel) {
                auto projects = m_integration->availableProjects();
                projects.removeIf(isRemoved);
                m_integration->setAvailableProjects(projects);
            }
            for (const auto &parent : std::as_const(parents)) {
                parent->lock().perform([&] {
                    auto subprojects = parent->subprojects();
                    subprojects.removeIf(isRemoved);
                    parent->setSubprojects(subprojects);
                });
            }
        });
        batch.clear();
    };

    for (const Vanished &entry : m_session->vanished) {
        if (entry.isCancelled || isInGoneSubtree(entry.project, gone))
            continue;
        pruneEmptyBranches(entry.project);
        if (entry.project->hasSubprojects() || holdsTime(*entry.project)) {
            removeBatch();
            if (!shouldRemoveProject(*entry.project))
                continue;
        }
        gone.insert(entry.project.get());
        batch.append(entry);
    }
    removeBatch();
    if (gone.isEmpty() || !center)
        return;

    // Nothing may go on counting on a project that is no longer in the tree.
    center->forgetProjects(
        [&](const ZTIntegrationProjectPtr &project) { return isInGoneSubtree(project, gone); });
    const ZTIntegrationProjectPtr current = center->currentProject();
    if (!current || !isInGoneSubtree(current, gone))
        return;
    const QString name = current->name();
    ZTPerformBlockOnMainThreadAsync([current, name] {
        ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
        if (center.currentProject() == current)
            center.setCurrentProject(nullptr);
        ZTAlert alert;
        alert.setMessageText(ZTLocalized(
            QStringLiteral("\"%@\" is no longer available - it has been removed from the server."),
            {name}));
        alert.addButton(ZTLocalized(QStringLiteral("OK")));
        alert.runModal();
    });
}

bool ZTIntegrationSyncHelper::shouldRemoveProject(const ZTIntegrationProject &project) const
{
    ZTAlert alert;
    alert.setMessageText(
        ZTLocalized(QStringLiteral("%@ cannot find '%@' at the remote site, but you have time "
                                   "logged on this project. Do you wish to remove it anyway?"),
            {m_integration ? m_integration->name() : QString(), project.name()}));
    alert.setInformativeText(ZTLocalized(QStringLiteral("This action cannot be undone.")));
    alert.addButton(ZTLocalized(QStringLiteral("Keep")));
    const int remove = alert.addButton(ZTLocalized(QStringLiteral("Remove")));
    alert.setClearsInitialFocus(true);
    return alert.runModal() == remove;
}
