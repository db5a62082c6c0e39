#include "ZTIntegrationSyncHelper.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "ztcore/ZTAlert.h"
#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTLogMessage.h"
#include "ztcore/ZTTransferDeadline.h"

#include <QScopeGuard>
#include <QSet>

#include <functional>

namespace {

bool isBlank(const std::optional<QString> &value)
{
    return !value || value->isEmpty();
}

// The list as a log line shows it: its projects' descriptions in brackets.
void print(ZTLogMessage &text, const QList<ZTIntegrationProjectPtr> &projects)
{
    const auto put = [&](QStringView piece) { text << piece; };
    text << u"[";
    for (qsizetype index = 0; index < projects.size(); ++index) {
        if (index > 0)
            text << u", ";
        projects.at(index)->putDescription(put);
    }
    text << u"]";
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

namespace {

using Units = std::vector<char16_t>;

void appendText(Units &units, QStringView text)
{
    const auto length = quint32(text.size());
    units.push_back(char16_t(length & 0xffff));
    units.push_back(char16_t(length >> 16));
    units.insert(units.end(), text.utf16(), text.utf16() + text.size());
}

// The identity of a project as text: the kind of identifiers it has, then those
// that take part in the comparison, each with its length. Equal exactly for the
// projects isEqualToProject() calls the same.
void appendIdentity(Units &units, const ZTIntegrationProject::FieldsView &fields)
{
    const bool hasAdditional = !isBlank(fields.additionalID);
    const bool hasSubproject = !isBlank(fields.subprojectID);
    // 0: the project identifier alone decides; 1: and the subproject identifier;
    // 2: and the subproject identifier as an optional value, and the additional one.
    units.push_back(hasAdditional ? 2 : hasSubproject ? 1 : 0);
    appendText(units, fields.projectID);
    if (hasAdditional) {
        units.push_back(fields.subprojectID ? 1 : 0);
        if (fields.subprojectID)
            appendText(units, *fields.subprojectID);
        appendText(units, *fields.additionalID);
    } else if (hasSubproject) {
        appendText(units, *fields.subprojectID);
    }
}

} // namespace

// The projects of one list by identity, and what the merge keeps of each: all
// in flat arrays, read in list order, so that matching 10,000 siblings costs one
// pass over each list and no copies of their strings. The slots hold a part of
// each hash beside the position, so a probe reads the slots alone until the hash
// agrees; they stay small enough for the core's own cache.
class ZTIntegrationSyncHelper::SiblingTable {
public:
    // A project's identity is the text from its offset to the next project's.
    struct Entry {
        size_t identity; // offset in m_identities
        // Shared with the project: a name of megabytes is not copied.
        QString name;
        // The position of the first project of the same identity.
        quint32 first;
        bool hasSubprojects;
        // Matched or adopted (only read on the first of an identity).
        bool isFound;
    };

    // Empties the table for a list that will hold up to `expected` projects,
    // keeping the room an earlier list had.
    void reset(size_t expected)
    {
        size_t capacity = 16;
        while (capacity < expected + expected / 2)
            capacity *= 2;
        m_slots.assign(capacity, Slot {});
        m_mask = capacity - 1;
        m_nextGuess = 0;
        m_entries.clear();
        m_entries.reserve(expected);
        m_identities.clear();
        m_identities.reserve(expected * 8);
    }

    // Reads the project and records it at the next position.
    void add(const ZTIntegrationProject &project)
    {
        project.readFields([&](const ZTIntegrationProject::FieldsView &fields) {
            Entry entry;
            entry.identity = m_identities.size();
            appendIdentity(m_identities, fields);
            entry.name = fields.name;
            entry.hasSubprojects = fields.hasSubprojects;
            entry.isFound = false;
            entry.first = 0;
            const size_t start = entry.identity;
            m_entries.push_back(std::move(entry));
            const std::u16string_view identity(
                m_identities.data() + start, m_identities.size() - start);
            m_entries.back().first = insert(identity, hashOf(identity));
        });
    }

    // The position of the first project of the identity, or -1. Lists mostly
    // come back in the order they were stored, so the position after the last
    // one found is tried before the hash.
    qsizetype find(std::u16string_view identity)
    {
        if (m_nextGuess < m_entries.size() && this->identity(m_nextGuess) == identity)
            return m_entries[m_nextGuess++].first;
        const size_t hash = hashOf(identity);
        for (size_t slot = hash & m_mask;; slot = (slot + 1) & m_mask) {
            const Slot &candidate = m_slots[slot];
            if (candidate.position == 0)
                return -1;
            const size_t index = candidate.position - 1;
            if (candidate.tag == tagOf(hash) && this->identity(index) == identity) {
                m_nextGuess = index + 1;
                return m_entries[index].first;
            }
        }
    }

    Entry &entry(qsizetype index) { return m_entries[size_t(index)]; }
    static const QString &name(const Entry &entry) { return entry.name; }
    static void setName(Entry &entry, const QString &name) { entry.name = name; }

    static size_t hashOf(std::u16string_view identity)
    {
        quint64 value = qHashBits(identity.data(), identity.size() * sizeof(char16_t));
        // Spread the bits: the slot takes the low ones, the tag the high ones.
        value ^= value >> 33;
        value *= 0xff51afd7ed558ccdULL;
        value ^= value >> 33;
        return size_t(value);
    }

private:
    // A position one past the entry's (0 for an empty slot) and the hash's top bits.
    struct Slot {
        quint32 position = 0;
        quint32 tag = 0;
    };

    static quint32 tagOf(size_t hash) { return quint32(quint64(hash) >> 32); }

    std::u16string_view identity(size_t index) const
    {
        const size_t start = m_entries[index].identity;
        const size_t end =
            index + 1 < m_entries.size() ? m_entries[index + 1].identity : m_identities.size();
        return std::u16string_view(m_identities.data() + start, end - start);
    }

    // Records the identity of the last position, unless an earlier position has
    // it; gives the first position that has it.
    quint32 insert(std::u16string_view identity, size_t hash)
    {
        size_t slot = hash & m_mask;
        for (;; slot = (slot + 1) & m_mask) {
            const Slot &candidate = m_slots[slot];
            if (candidate.position == 0)
                break;
            const size_t index = candidate.position - 1;
            if (candidate.tag == tagOf(hash) && this->identity(index) == identity)
                return m_entries[index].first;
        }
        const auto index = quint32(m_entries.size() - 1);
        m_slots[slot] = Slot {index + 1, tagOf(hash)};
        return index;
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    size_t m_nextGuess = 0;
    std::vector<Entry> m_entries;
    Units m_identities;
};

ZTIntegrationSyncHelper::Session::Session() = default;
ZTIntegrationSyncHelper::Session::~Session() = default;

QString ZTIntegrationSyncHelper::identityKey(const ZTIntegrationProject &project)
{
    Units units;
    project.readFields(
        [&](const ZTIntegrationProject::FieldsView &fields) { appendIdentity(units, fields); });
    return QString(reinterpret_cast<const QChar *>(units.data()), qsizetype(units.size()));
}

void ZTIntegrationSyncHelper::mergeProjects(QList<ZTIntegrationProjectPtr> &projects,
    const ZTIntegrationProjectPtr &parent, const QList<ZTIntegrationProjectPtr> &remote)
{
    // Under the account's lock: only the start of the lists is put together,
    // however long a name in them.
    ZT_LOG([&] {
        ZTLogMessage text;
        text << u"Synchronizing ";
        print(text, projects);
        text << u" with ";
        print(text, remote);
        return text;
    }());

    // The first project of each identity in the list; remote projects adopted on
    // the way join it, so a later equal remote project merges into them. A project
    // is found at the remote site exactly when the first of its identity was
    // matched or adopted.
    Session &session = *m_session;
    const size_t depth = session.depth;
    if (session.tables.size() <= depth)
        session.tables.push_back(std::make_unique<SiblingTable>());
    SiblingTable &table = *session.tables[depth];
    const auto capacity = size_t(projects.size() + remote.size());
    table.reset(capacity);
    for (const ZTIntegrationProjectPtr &project : projects)
        table.add(*project);

    Units identity;
    for (qsizetype position = 0; position < remote.size(); ++position) {
        // A quit does not wait for the rest of a long merge: what is merged
        // stays, and the next synchronization brings the rest.
        if (!session.isCutShort && ZTTransferDeadline::isQuittingForCurrentThread()) {
            ZT_LOG(QStringLiteral("The merge stops here: Vek is quitting."));
            session.isCutShort = true;
        }
        if (session.isCutShort)
            break;
        const ZTIntegrationProjectPtr &remoteProject = remote.at(position);
        QString remoteName;
        bool isRenamed = false;
        bool remoteHasSubprojects = false;
        qsizetype found = -1;
        remoteProject->readFields([&](const ZTIntegrationProject::FieldsView &fields) {
            identity.clear();
            appendIdentity(identity, fields);
            found = table.find(std::u16string_view(identity.data(), identity.size()));
            remoteHasSubprojects = fields.hasSubprojects;
            if (found >= 0 && table.name(table.entry(found)) != fields.name) {
                isRenamed = true;
                remoteName = fields.name;
            }
        });
        if (found < 0) {
            remoteProject->setParentProject(parent);
            if (m_integration)
                assignIntegration(remoteProject, m_integration);
            table.add(*remoteProject);
            table.entry(projects.size()).isFound = true;
            projects.append(remoteProject);
            continue;
        }
        const ZTIntegrationProjectPtr &local = projects.at(found);
        auto &entry = table.entry(found);
        entry.isFound = true;
        if (isRenamed) {
            local->setName(remoteName);
            table.setName(entry, remoteName);
        }
        if (entry.hasSubprojects || remoteHasSubprojects) {
            ZTIntegrationSyncHelper nested(m_integration, m_session);
            // Back up a level however the nested merge ends.
            ++session.depth;
            const auto up = qScopeGuard([&session] { --session.depth; });
            local->lock().perform([&] {
                auto subprojects = local->subprojects();
                nested.mergeProjects(subprojects, local, remoteProject->subprojects());
                local->setSubprojects(subprojects);
                entry.hasSubprojects = !subprojects.isEmpty();
            });
        }
    }

    // Without the whole remote list, nothing can be called vanished.
    for (qsizetype index = 0; !session.isCutShort && index < projects.size(); ++index) {
        if (table.entry(table.entry(index).first).isFound)
            markFound(projects.at(index).get());
        else
            markVanished(projects.at(index), parent);
    }
    // The room goes once the whole tree is merged, before any question is asked.
    if (depth == 0)
        session.tables.clear();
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
    // A merge cut short removes nothing: a project an earlier level called
    // vanished may be one the rest of the list would have found again.
    if (m_session->pending.isEmpty() || m_session->isCutShort) {
        m_session->pending.clear();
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
                ZT_LOG([&] {
                    ZTLogMessage text;
                    text << u"Removing project ";
                    entry.project->putFullProjectPath([&](QStringView piece) { text << piece; });
                    text << u" (" << m_integration->description() << u")";
                    return text;
                }());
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
    const QString name = current->shownName();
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
            {m_integration ? m_integration->shownName() : QString(), project.shownName()}));
    alert.setInformativeText(ZTLocalized(QStringLiteral("This action cannot be undone.")));
    alert.addButton(ZTLocalized(QStringLiteral("Keep")));
    const int remove = alert.addButton(ZTLocalized(QStringLiteral("Remove")));
    alert.setClearsInitialFocus(true);
    return alert.runModal() == remove;
}
