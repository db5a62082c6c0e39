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
    return qHashMulti(seed, key.projectID, key.kind, key.subprojectID.has_value(),
        key.subprojectID.value_or(QString()), key.additionalID);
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
    IdentityKey key;
    key.projectID = project.projectID();
    const auto subprojectID = project.subprojectID();
    const auto additionalID = project.additionalID();
    if (!isBlank(additionalID)) {
        key.kind = 2;
        key.subprojectID = subprojectID;
        key.additionalID = *additionalID;
    } else if (!isBlank(subprojectID)) {
        key.kind = 1;
        key.subprojectID = subprojectID;
    }
    return key;
}

void ZTIntegrationSyncHelper::mergeProjects(QList<ZTIntegrationProjectPtr> &projects,
    const ZTIntegrationProjectPtr &parent, const QList<ZTIntegrationProjectPtr> &remote)
{
    ZT_LOG(QLatin1String("Synchronizing ") + printed(projects) + QLatin1String(" with ")
        + printed(remote));

    // The first cached project of each identity; remote projects adopted on the
    // way join it, so a later equal remote project merges into them.
    QHash<IdentityKey, qsizetype> firstIndex;
    firstIndex.reserve(projects.size() + remote.size());
    QList<IdentityKey> keys;
    keys.reserve(projects.size() + remote.size());
    for (qsizetype index = 0; index < projects.size(); ++index) {
        keys.append(identityKey(*projects.at(index)));
        if (!firstIndex.contains(keys.last()))
            firstIndex.insert(keys.last(), index);
    }

    QSet<IdentityKey> remoteKeys;
    remoteKeys.reserve(remote.size());
    for (const auto &remoteProject : remote) {
        const IdentityKey key = identityKey(*remoteProject);
        remoteKeys.insert(key);
        const auto found = firstIndex.constFind(key);
        if (found == firstIndex.constEnd()) {
            remoteProject->setParentProject(parent);
            if (m_integration)
                assignIntegration(remoteProject, m_integration);
            firstIndex.insert(key, projects.size());
            keys.append(key);
            projects.append(remoteProject);
            continue;
        }
        const ZTIntegrationProjectPtr &local = projects.at(*found);
        local->setName(remoteProject->name());
        if (local->hasSubprojects() || remoteProject->hasSubprojects()) {
            ZTIntegrationSyncHelper nested(m_integration, m_session);
            local->lock().perform([&] {
                auto subprojects = local->subprojects();
                nested.mergeProjects(subprojects, local, remoteProject->subprojects());
                local->setSubprojects(subprojects);
            });
        }
    }

    for (qsizetype index = 0; index < projects.size(); ++index) {
        if (remoteKeys.contains(keys.at(index)))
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
    const ZTIntegrationProjectPtr current = center ? center->currentProject() : nullptr;
    // The running timer's time is not on the project yet: it counts as time held.
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    const bool timerHoldsTime = heartBeat.isBeating() || heartBeat.currentTime() != 0;
    const auto holdsTime = [&](const ZTIntegrationProject &project) {
        return project.time() != 0 || (timerHoldsTime && &project == current.get());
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

    QList<Vanished> removals;
    for (const Vanished &entry : m_session->vanished) {
        if (entry.isCancelled || isInGoneSubtree(entry.project, gone))
            continue;
        pruneEmptyBranches(entry.project);
        if ((entry.project->hasSubprojects() || holdsTime(*entry.project))
            && !shouldRemoveProject(*entry.project))
            continue;
        gone.insert(entry.project.get());
        removals.append(entry);
    }

    if (!removals.isEmpty()) {
        m_integration->lock().perform([&] {
            QList<ZTIntegrationProjectPtr> parents;
            bool topLevel = false;
            for (const Vanished &entry : removals) {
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
            for (const auto &parent : parents) {
                parent->lock().perform([&] {
                    auto subprojects = parent->subprojects();
                    subprojects.removeIf(isRemoved);
                    parent->setSubprojects(subprojects);
                });
            }
        });
    }
    if (gone.isEmpty() || !center)
        return;

    // Nothing may go on counting on a project that is no longer in the tree.
    center->forgetProjects(
        [&](const ZTIntegrationProjectPtr &project) { return isInGoneSubtree(project, gone); });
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
