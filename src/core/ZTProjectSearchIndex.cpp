#include "ZTProjectSearchIndex.h"

#include "core/integrations/center/ZTIntegrationCenter.h"

#include <algorithm>

ZTProjectSearchIndex::ZTProjectSearchIndex()
{
    // Merges of a synchronization post this from their worker thread.
    m_changeObserver = ZTNotificationCenter::defaultCenter().addObserver(
        ZTIntegrationAvailableProjectsDidChangeNotification, [this](const ZTNotification &notice) {
            if (notice.sender.isEmpty()) {
                m_dirty = true;
                return;
            }
            std::lock_guard guard(m_changedMutex);
            m_changed.insert(notice.sender.identity());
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

void ZTProjectSearchIndex::collectNodes(
    const ZTIntegrationProjectPtr &project, int depth, std::vector<Node> &nodes)
{
    nodes.push_back({project, project->name(), depth});
    for (const auto &child : project->subprojects())
        collectNodes(child, depth + 1, nodes);
}

ZTProjectSearchIndex::Source ZTProjectSearchIndex::sourceOf(const ZTIntegrationPtr &integration)
{
    Source source {integration, integration->name(), {}, {}};
    for (const auto &project : integration->availableProjects())
        collectNodes(project, 0, source.nodes);
    return source;
}

size_t ZTProjectSearchIndex::size() const
{
    size_t count = 0;
    for (const Source &source : m_sources)
        count += source.entries.size();
    return count;
}

void ZTProjectSearchIndex::addLeaves(
    const ZTIntegrationProjectPtr &project, const QString &parentPath, std::vector<Entry> &entries)
{
    const QString path = parentPath + ZTProjectPathSeparator + project->name();
    const QList<ZTIntegrationProjectPtr> children = project->subprojects();
    if (children.isEmpty()) {
        entries.push_back({project, path, path.toCaseFolded()});
        return;
    }
    for (const auto &child : children)
        addLeaves(child, path, entries);
}

void ZTProjectSearchIndex::update(const QList<ZTIntegrationPtr> &integrations)
{
    // Taken first: a change posted while building makes the next query look again.
    const bool all = m_dirty.exchange(false);
    QSet<const void *> changed;
    {
        std::lock_guard guard(m_changedMutex);
        changed.swap(m_changed);
    }
    std::vector<Source> sources;
    sources.reserve(size_t(integrations.size()));
    bool built = false;
    for (const auto &integration : integrations) {
        Source fresh = sourceOf(integration);
        // The part built before, wherever the account stood then.
        const auto kept = std::find_if(m_sources.begin(), m_sources.end(),
            [&](const Source &source) { return source.integration == integration; });
        // The whole tree is compared: a task added or dropped below the top level
        // changes what the search finds as much as a top-level project does.
        if (!all && kept != m_sources.end() && kept->name == fresh.name
            && kept->nodes == fresh.nodes
            && !changed.contains(dynamic_cast<const void *>(integration.get()))) {
            sources.push_back(std::move(*kept));
            continue;
        }
        for (const Node &node : fresh.nodes) {
            if (node.depth == 0)
                addLeaves(node.project, fresh.name, fresh.entries);
        }
        sources.push_back(std::move(fresh));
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
    // Folding both sides once makes the comparison per path a plain search.
    const QString folded = query.toCaseFolded();
    for (const Source &source : m_sources) {
        for (const Entry &entry : source.entries) {
            if (entry.foldedPath.contains(folded))
                hits.push_back(&entry);
        }
    }
    return hits;
}
