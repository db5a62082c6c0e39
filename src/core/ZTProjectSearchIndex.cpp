#include "ZTProjectSearchIndex.h"

#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTProjectTreeRevision.h"

#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTHeapReserve.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

ZTProjectSearchIndex::ZTProjectSearchIndex()
{
    // Merges of a synchronization post this from their worker thread.
    m_changeObserver = ZTNotificationCenter::defaultCenter().addObserver(
        ZTIntegrationAvailableProjectsDidChangeNotification, [this](const ZTNotification &notice) {
            if (notice.sender.isEmpty()) {
                m_dirty = true;
            } else {
                std::lock_guard guard(m_changedMutex);
                m_changed.insert(notice.sender.identity());
            }
            updateSoon();
        });
}

void ZTProjectSearchIndex::updateSoon()
{
    // Without an event loop there is no turn to wait for: the next query builds.
    if (!QCoreApplication::instance() || m_updateScheduled.exchange(true))
        return;
    ZTPerformBlockOnMainThreadAsync([this, alive = std::weak_ptr<const bool>(m_alive)] {
        if (!alive.lock())
            return;
        m_updateScheduled = false;
        update(searchedIntegrations());
        prepareRoom();
    });
}

void ZTProjectSearchIndex::prepareRoom()
{
    const size_t leaves = size();
    if (m_room.capacity() >= leaves)
        return;
    // Written, not only reserved: the pages are there when a search fills them.
    m_room.assign(leaves, nullptr);
    m_room.clear();
}

ZTProjectSearchIndex::~ZTProjectSearchIndex() = default;

ZTProjectSearchIndex &ZTProjectSearchIndex::shared()
{
    static ZTProjectSearchIndex index;
    return index;
}

QList<ZTIntegrationPtr> ZTProjectSearchIndex::searchedIntegrations()
{
    QList<ZTIntegrationPtr> integrations = ZTIntegrationCenter::shared().integrations();
    if (const auto local = ZTIntegrationCenter::localIntegration())
        integrations.append(local);
    return integrations;
}

namespace {

// Names copied into the index share their text with the node until it is
// renamed, so the same text is told by its address before its characters.
bool sameText(const QString &a, const QString &b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

// What QString's case folding makes of each Latin-1 character, or 0 where it
// gives more than one character.
const std::array<char16_t, 256> &latin1Folds()
{
    static const std::array<char16_t, 256> folds = [] {
        std::array<char16_t, 256> table {};
        for (char16_t unit = 0; unit < table.size(); ++unit) {
            const QString folded = QString(QChar(unit)).toCaseFolded();
            table[unit] = folded.size() == 1 ? folded.front().unicode() : 0;
        }
        return table;
    }();
    return folds;
}

// Room for length characters. A name of megabytes is folded into fresh
// memory at every launch: huge pages spare the faults of each small one.
void reserveFolded(QString &folded, qsizetype length)
{
    folded.reserve(length);
    if (length >= 1024 * 1024)
        ZTHeapReserve::adviseHugePages(folded.data(), size_t(length) * sizeof(QChar));
}

// The case folding of QString, a table lookup for the Latin-1 most names are
// written in: a name of megabytes is folded at every launch. Folding needs no
// context, so other characters are folded a run at a time by QString.
void appendFolded(QString &folded, const QString &text)
{
    const std::array<char16_t, 256> &folds = latin1Folds();
    const auto byTable = [&](QChar c) { return c.unicode() < folds.size() && folds[c.unicode()]; };
    // Appended first: append grows the string by steps, resize to the byte.
    const qsizetype start = folded.size();
    folded.append(text);
    QChar *out = folded.data() + start;
    for (qsizetype index = 0; index < text.size();) {
        if (byTable(text[index])) {
            *out++ = QChar(folds[text[index++].unicode()]);
            continue;
        }
        qsizetype end = index + 1;
        while (end < text.size() && !byTable(text[end]))
            ++end;
        const QString run = QStringView(text).sliced(index, end - index).toString().toCaseFolded();
        if (run.size() == end - index) {
            out = std::copy(run.cbegin(), run.cend(), out);
        } else {
            // A character folded to more than one: the rest moves along.
            const qsizetype at = out - folded.constData();
            folded.replace(at, end - index, run);
            out = folded.data() + at + run.size();
        }
        index = end;
    }
}

} // namespace

void ZTProjectSearchIndex::addNodes(
    const QList<ZTIntegrationProjectPtr> &projects, size_t parent, Part &part)
{
    for (const auto &project : projects) {
        const auto [name, hasSubprojects, count] =
            project->readFields([](const ZTIntegrationProject::FieldsView &fields) {
                return std::tuple {fields.name, fields.hasSubprojects, fields.subprojectCount};
            });
        if (!hasSubprojects) {
            appendFolded(part.foldedNames, name);
            part.entries.push_back(
                {project, name, &part.parents[parent], quint32(part.foldedNames.size()), -1});
            continue;
        }
        const Node &above = part.parents[parent];
        Node node {project, name, count, part.parents.size(), parent, {},
            above.shownPath + ZTIntegrationProject::shownName(name) + ZTProjectPathSeparator};
        reserveFolded(node.foldedSegment, name.size() + 1);
        appendFolded(node.foldedSegment, name);
        node.foldedSegment.append(ZTProjectPathSeparator);
        part.parents.push_back(std::move(node));
        addNodes(project->subprojects(), part.parents.size() - 1, part);
    }
}

void ZTProjectSearchIndex::measureNodes(const ZTIntegrationProjectPtr &project, Extent &extent)
{
    const auto [length, hasSubprojects] =
        project->readFields([](const ZTIntegrationProject::FieldsView &fields) {
            return std::pair {fields.name.size(), fields.hasSubprojects};
        });
    if (!hasSubprojects) {
        ++extent.leaves;
        extent.nameLength += length;
        return;
    }
    for (const auto &child : project->subprojects())
        measureNodes(child, extent);
}

ZTProjectSearchIndex::Source ZTProjectSearchIndex::sourceOf(
    const ZTIntegrationPtr &integration, const Part *before)
{
    Source source {integration, std::make_shared<Part>()};
    Part &part = *source.part;
    const QList<ZTIntegrationProjectPtr> projects = integration->availableProjects();
    Extent extent;
    for (const auto &project : projects)
        measureNodes(project, extent);
    part.entries.reserve(extent.leaves);
    // Folding keeps the length of all but a few characters.
    reserveFolded(part.foldedNames, extent.nameLength);
    const QString name = integration->name();
    Node account {nullptr, name, projects.size(), 0, 0, {},
        ZTIntegrationProject::shownName(name) + ZTProjectPathSeparator};
    appendFolded(account.foldedSegment, name);
    account.foldedSegment.append(ZTProjectPathSeparator);
    part.parents.push_back(std::move(account));
    addNodes(projects, 0, part);
    if (before)
        keepWidths(*before, part);
    return source;
}

void ZTProjectSearchIndex::keepWidths(const Part &before, Part &part)
{
    // A synchronization mostly changes little: the leaves stand where they stood.
    const size_t count = std::min(before.entries.size(), part.entries.size());
    for (size_t index = 0; index < count; ++index) {
        const Entry &old = before.entries[index];
        Entry &entry = part.entries[index];
        if (old.project == entry.project && sameText(old.name, entry.name)
            && old.parent->shownPath == entry.parent->shownPath)
            entry.estimatedWidth = old.estimatedWidth;
    }
}

bool ZTProjectSearchIndex::matchNodes(
    const QList<ZTIntegrationProjectPtr> &projects, const Part &part, size_t &parent, size_t &leaf)
{
    for (const auto &project : projects) {
        bool hasSubprojects = false;
        qsizetype count = 0;
        const QString *indexed = nullptr;
        const bool same = project->readFields([&](const ZTIntegrationProject::FieldsView &fields) {
            hasSubprojects = fields.hasSubprojects;
            count = fields.subprojectCount;
            // A leaf that gained subprojects is matched against the next
            // parent, a parent that lost them against the next leaf: the
            // project differs.
            if (hasSubprojects) {
                if (++parent >= part.parents.size())
                    return false;
                const Node &node = part.parents[parent];
                if (node.project != project || node.childCount != count)
                    return false;
                indexed = &node.name;
            } else {
                if (leaf >= part.entries.size() || part.entries[leaf].project != project)
                    return false;
                indexed = &part.entries[leaf++].name;
            }
            return sameText(fields.name, *indexed);
        });
        if (!same)
            return false;
        if (hasSubprojects && !matchNodes(project->subprojects(), part, parent, leaf))
            return false;
    }
    return true;
}

bool ZTProjectSearchIndex::isUnchanged(const Source &source)
{
    const Part &part = *source.part;
    if (!sameText(source.integration->name(), part.parents.front().name))
        return false;
    const QList<ZTIntegrationProjectPtr> projects = source.integration->availableProjects();
    if (projects.size() != part.parents.front().childCount)
        return false;
    size_t parent = 0;
    size_t leaf = 0;
    return matchNodes(projects, part, parent, leaf) && parent + 1 == part.parents.size()
        && leaf == part.entries.size();
}

size_t ZTProjectSearchIndex::size() const
{
    size_t count = 0;
    for (const Source &source : m_sources)
        count += source.part->entries.size();
    return count;
}

void ZTProjectSearchIndex::update(const QList<ZTIntegrationPtr> &integrations)
{
    // Taken first: a change posted or made while building makes the next query
    // look again.
    const quint64 revision = ZTProjectTreeRevision::current();
    const bool all = m_dirty.exchange(false);
    QSet<const void *> changed;
    {
        std::lock_guard guard(m_changedMutex);
        changed.swap(m_changed);
    }
    // Nothing changed anywhere since the last query: no tree needs walking.
    if (!all && changed.isEmpty() && m_builtRevision && *m_builtRevision == revision
        && std::equal(integrations.cbegin(), integrations.cend(), m_sources.cbegin(),
            m_sources.cend(), [](const ZTIntegrationPtr &integration, const Source &source) {
                return integration == source.integration;
            }))
        return;
    m_builtRevision = revision;
    std::vector<Source> sources;
    sources.reserve(size_t(integrations.size()));
    bool built = false;
    for (const auto &integration : integrations) {
        // The part built before, wherever the account stood then.
        const auto kept = std::find_if(m_sources.begin(), m_sources.end(),
            [&](const Source &source) { return source.integration == integration; });
        // The whole tree is compared: a task added or dropped below the top level
        // changes what the search finds as much as a top-level project does.
        if (!all && kept != m_sources.end()
            && !changed.contains(dynamic_cast<const void *>(integration.get()))
            && isUnchanged(*kept)) {
            sources.push_back(std::move(*kept));
            continue;
        }
        sources.push_back(
            sourceOf(integration, kept != m_sources.end() ? kept->part.get() : nullptr));
        ++m_sourceBuildCount;
        built = true;
    }
    if (built || sources.size() != m_sources.size())
        ++m_buildCount;
    m_sources = std::move(sources);
}

std::vector<const ZTProjectSearchIndex::Entry *> ZTProjectSearchIndex::search(const QString &query)
{
    update(searchedIntegrations());
    if (query.isEmpty())
        return {};
    // Room for every leaf at once: a first letter finds nearly all, and what
    // a narrower query leaves untouched is never paged in.
    std::vector<const Entry *> hits = std::exchange(m_room, {});
    hits.reserve(size());
    // Folding both sides once makes the comparison a plain search, run over
    // each account's folded names at once rather than name by name.
    const QString folded = query.toCaseFolded();
    // The query's first letter is found by the vectorised character search and
    // the rest compared there: nearly every name is a few letters long and
    // holds a match at once, where a matcher's skip table gains nothing.
    const QChar first = folded.front();
    const QStringView rest = QStringView(folded).sliced(1);
    const auto find = [&](QStringView text, qsizetype from) {
        for (qsizetype at = text.indexOf(first, from); at >= 0; at = text.indexOf(first, at + 1)) {
            if (text.sliced(at + 1).startsWith(rest))
                return at;
        }
        return qsizetype(-1);
    };
    const qsizetype length = folded.size();
    // The end of a parent's path a match may begin in and run on from.
    const qsizetype carried = length - 1;
    // What each parent's path tells of its leaves: whether it holds the query
    // itself, and its last `carried` characters. Worked out parent by parent
    // from the one above, so that each name is looked at once, however many
    // paths it begins.
    struct PathMatch {
        bool holdsQuery = false;
        QString end;
    };
    std::vector<PathMatch> paths;
    for (const Source &source : m_sources) {
        const Part &indexed = *source.part;
        paths.assign(indexed.parents.size(), {});
        for (const Node &node : indexed.parents) {
            PathMatch &match = paths[node.index];
            const PathMatch *above = node.index == 0 ? nullptr : &paths[node.above];
            // A match that ends in this name begins at most `carried` characters before it.
            QString joined;
            QStringView looked(node.foldedSegment);
            if (above && !above->end.isEmpty()) {
                joined = above->end + node.foldedSegment;
                looked = joined;
            }
            match.holdsQuery = (above && above->holdsQuery) || find(looked, 0) >= 0;
            if (carried > 0)
                match.end = looked.last(qMin(carried, looked.size())).toString();
        }
        const QStringView text(indexed.foldedNames);
        // Which ends of the parent's path begin the query, to be finished by
        // the start of a leaf's name.
        const Node *parent = nullptr;
        bool inParent = false;
        std::vector<qsizetype> begun;
        // The first match in the names at or after where it was looked for
        // last: -1 for none, -2 before the first look.
        qsizetype next = -2;
        qsizetype start = 0;
        for (const Entry &entry : indexed.entries) {
            const qsizetype end = qsizetype(entry.foldedEnd);
            if (entry.parent != parent) {
                parent = entry.parent;
                const PathMatch &path = paths[parent->index];
                inParent = path.holdsQuery;
                begun.clear();
                const QStringView pathEnd(path.end);
                for (qsizetype part = qMin(carried, pathEnd.size()); part > 0 && !inParent;
                     --part) {
                    if (pathEnd.endsWith(QStringView(folded).first(part)))
                        begun.push_back(part);
                }
            }
            bool hit = inParent;
            if (!hit) {
                // Found only when needed: every leaf under a parent that holds
                // the query is a hit whatever its name.
                if (next == -2 || (next >= 0 && next < start))
                    next = find(text, start);
                // A match running on into the next leaf's name is none.
                hit = next >= 0 && next + length <= end;
                const QStringView name = text.sliced(start, end - start);
                for (qsizetype part : begun) {
                    if (hit)
                        break;
                    hit = name.startsWith(QStringView(folded).sliced(part));
                }
            }
            if (hit)
                hits.push_back(&entry);
            start = end;
        }
    }
    return hits;
}

std::vector<const ZTProjectSearchIndex::Entry *> ZTProjectSearchIndex::entries()
{
    update(searchedIntegrations());
    std::vector<const Entry *> all;
    all.reserve(size());
    for (const Source &source : m_sources) {
        for (const Entry &entry : source.part->entries)
            all.push_back(&entry);
    }
    return all;
}

QString ZTProjectSearchIndex::Entry::shownPath() const
{
    return parent->shownPath + ZTIntegrationProject::shownName(name);
}

std::shared_ptr<const void> ZTProjectSearchIndex::entriesOwner() const
{
    std::vector<std::shared_ptr<const Part>> parts;
    parts.reserve(m_sources.size());
    for (const Source &source : m_sources)
        parts.push_back(source.part);
    return std::make_shared<const std::vector<std::shared_ptr<const Part>>>(std::move(parts));
}
