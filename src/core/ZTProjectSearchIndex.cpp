#include "ZTProjectSearchIndex.h"

#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTProjectTreeRevision.h"

#include "ztcore/ZTBlocks.h"

#include <QCoreApplication>
#include <QStringMatcher>

#include <algorithm>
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
    });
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

// The case folding of QString, with a short way for the plain ASCII most
// names are written in.
void appendFolded(QString &folded, const QString &text)
{
    const bool ascii =
        std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii) {
        folded.append(text.toCaseFolded());
        return;
    }
    // Appended first: append grows the string by steps, resize to the byte.
    const qsizetype start = folded.size();
    folded.append(text);
    for (QChar *c = folded.data() + start, *end = folded.data() + folded.size(); c != end; ++c) {
        if (c->unicode() >= u'A' && c->unicode() <= u'Z')
            *c = QChar(char16_t(c->unicode() + (u'a' - u'A')));
    }
}

} // namespace

void ZTProjectSearchIndex::addNodes(const ZTIntegrationProjectPtr &project, int depth,
    const Prefix &parent, Source &source, std::vector<Span> &spans)
{
    const auto [name, hasSubprojects] =
        project->readFields([](const ZTIntegrationProject::FieldsView &fields) {
            return std::pair {fields.name, fields.hasSubprojects};
        });
    source.nodes.push_back({project, name, depth});
    if (!hasSubprojects) {
        Leaves &leaves = *source.leaves;
        Span span {leaves.paths.size(), 0, leaves.foldedPaths.size(), 0};
        leaves.paths.append(parent.path).append(ZTProjectPathSeparator).append(name);
        leaves.foldedPaths.append(parent.folded).append(ZTProjectPathSeparator);
        appendFolded(leaves.foldedPaths, name);
        span.pathLength = leaves.paths.size() - span.path;
        span.foldedLength = leaves.foldedPaths.size() - span.folded;
        span.nameLength = name.size();
        Entry entry;
        entry.project = project;
        leaves.entries.push_back(std::move(entry));
        spans.push_back(span);
        return;
    }
    Prefix prefix {parent.path + ZTProjectPathSeparator + name, parent.folded};
    prefix.folded.append(ZTProjectPathSeparator);
    appendFolded(prefix.folded, name);
    for (const auto &child : project->subprojects())
        addNodes(child, depth + 1, prefix, source, spans);
}

void ZTProjectSearchIndex::measureNodes(
    const ZTIntegrationProjectPtr &project, qsizetype parentLength, Extent &extent)
{
    const auto [length, hasSubprojects] =
        project->readFields([](const ZTIntegrationProject::FieldsView &fields) {
            return std::pair {fields.name.size(), fields.hasSubprojects};
        });
    const qsizetype pathLength = parentLength + ZTProjectPathSeparator.size() + length;
    ++extent.nodes;
    if (!hasSubprojects) {
        ++extent.leaves;
        extent.pathLength += pathLength;
        return;
    }
    for (const auto &child : project->subprojects())
        measureNodes(child, pathLength, extent);
}

ZTProjectSearchIndex::Source ZTProjectSearchIndex::sourceOf(
    const ZTIntegrationPtr &integration, const Leaves *before)
{
    Source source {integration, integration->name(), {}, std::make_shared<Leaves>()};
    Leaves &leaves = *source.leaves;
    const QList<ZTIntegrationProjectPtr> projects = integration->availableProjects();
    Extent extent;
    for (const auto &project : projects)
        measureNodes(project, source.name.size(), extent);
    source.nodes.reserve(extent.nodes);
    leaves.entries.reserve(extent.leaves);
    leaves.paths.reserve(extent.pathLength);
    // Folding keeps the length of all but a few characters.
    leaves.foldedPaths.reserve(extent.pathLength);
    std::vector<Span> spans;
    spans.reserve(extent.leaves);
    Prefix prefix {source.name, {}};
    appendFolded(prefix.folded, source.name);
    for (const auto &project : projects)
        addNodes(project, 0, prefix, source, spans);
    // The views are taken once the strings have stopped growing.
    const QStringView paths(leaves.paths);
    const QStringView foldedPaths(leaves.foldedPaths);
    for (size_t index = 0; index < spans.size(); ++index) {
        const Span &span = spans[index];
        leaves.entries[index].path = paths.sliced(span.path, span.pathLength);
        leaves.entries[index].foldedPath = foldedPaths.sliced(span.folded, span.foldedLength);
        leaves.entries[index].name = leaves.entries[index].path.last(span.nameLength);
    }
    if (before)
        keepWidths(*before, leaves);
    return source;
}

void ZTProjectSearchIndex::keepWidths(const Leaves &before, Leaves &leaves)
{
    // A synchronization mostly changes little: the leaves stand where they stood.
    const size_t count = std::min(before.entries.size(), leaves.entries.size());
    for (size_t index = 0; index < count; ++index) {
        const Entry &old = before.entries[index];
        Entry &entry = leaves.entries[index];
        if (old.project == entry.project && old.path == entry.path) {
            entry.resultWidth = old.resultWidth;
            entry.estimatedWidth = old.estimatedWidth;
        }
    }
}

bool ZTProjectSearchIndex::matchNodes(const QList<ZTIntegrationProjectPtr> &projects, int depth,
    const std::vector<Node> &nodes, size_t &position)
{
    for (const auto &project : projects) {
        if (position >= nodes.size())
            return false;
        const Node &node = nodes[position++];
        if (node.project != project || node.depth != depth)
            return false;
        bool hasSubprojects = false;
        const bool sameName =
            project->readFields([&](const ZTIntegrationProject::FieldsView &fields) {
                hasSubprojects = fields.hasSubprojects;
                return sameText(fields.name, node.name);
            });
        if (!sameName)
            return false;
        // A leaf that gained or lost subprojects shows as a depth that differs
        // at the next node, or as nodes left over at the end.
        if (hasSubprojects && !matchNodes(project->subprojects(), depth + 1, nodes, position))
            return false;
    }
    return true;
}

bool ZTProjectSearchIndex::isUnchanged(const Source &source)
{
    if (!sameText(source.integration->name(), source.name))
        return false;
    size_t position = 0;
    return matchNodes(source.integration->availableProjects(), 0, source.nodes, position)
        && position == source.nodes.size();
}

size_t ZTProjectSearchIndex::size() const
{
    size_t count = 0;
    for (const Source &source : m_sources)
        count += source.leaves->entries.size();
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
            sourceOf(integration, kept != m_sources.end() ? kept->leaves.get() : nullptr));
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
    std::vector<const Entry *> hits;
    if (query.isEmpty())
        return hits;
    // Room for every leaf at once: a first letter finds nearly all, and what
    // a narrower query leaves untouched is never paged in.
    hits.reserve(size());
    // Folding both sides once makes the comparison a plain search, run over
    // each account's folded paths at once rather than path by path.
    const QString folded = query.toCaseFolded();
    const QStringMatcher matcher(folded, Qt::CaseSensitive);
    // A single letter, as each first keystroke is, is found by the vectorised
    // character search; the matcher's skip table gains nothing on one letter.
    const auto find = [&](QStringView text, qsizetype from) {
        return folded.size() == 1 ? text.indexOf(folded.front(), from)
                                  : matcher.indexIn(text, from);
    };
    for (const Source &source : m_sources) {
        const QStringView text(source.leaves->foldedPaths);
        const QChar *const begin = text.data();
        auto entry = source.leaves->entries.cbegin();
        qsizetype from = 0;
        for (qsizetype found = find(text, from); found >= 0; found = find(text, from)) {
            // The leaf the match starts in; the leaves lie in order.
            while (entry->foldedPath.data() + entry->foldedPath.size() <= begin + found)
                ++entry;
            // A match running on into the next leaf's path is none.
            const qsizetype end = entry->foldedPath.data() - begin + entry->foldedPath.size();
            if (found + folded.size() <= end)
                hits.push_back(&*entry);
            if (++entry == source.leaves->entries.cend())
                break;
            from = entry->foldedPath.data() - begin;
        }
    }
    return hits;
}

std::shared_ptr<const void> ZTProjectSearchIndex::entriesOwner() const
{
    std::vector<std::shared_ptr<const Leaves>> leaves;
    leaves.reserve(m_sources.size());
    for (const Source &source : m_sources)
        leaves.push_back(source.leaves);
    return std::make_shared<const std::vector<std::shared_ptr<const Leaves>>>(std::move(leaves));
}
