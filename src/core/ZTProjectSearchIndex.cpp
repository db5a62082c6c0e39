#include "ZTProjectSearchIndex.h"

#include "core/integrations/center/ZTIntegrationCenter.h"

ZTProjectSearchIndex::ZTProjectSearchIndex()
{
    // Merges of a synchronization post this from their worker thread.
    m_changeObserver = ZTNotificationCenter::defaultCenter().addObserver(
        ZTIntegrationAvailableProjectsDidChangeNotification,
        [this](const ZTNotification &) { m_dirty = true; });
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
    Source source {integration, integration->name(), {}};
    for (const auto &project : integration->availableProjects())
        collectNodes(project, 0, source.nodes);
    return source;
}

bool ZTProjectSearchIndex::isCurrent(const QList<ZTIntegrationPtr> &integrations) const
{
    if (m_dirty || size_t(integrations.size()) != m_sources.size())
        return false;
    // The whole tree is compared: a task added or dropped below the top level
    // changes what the search finds as much as a top-level project does.
    for (qsizetype index = 0; index < integrations.size(); ++index) {
        const Source &indexed = m_sources[size_t(index)];
        const ZTIntegrationPtr &integration = integrations.at(index);
        if (indexed.integration != integration || indexed.name != integration->name())
            return false;
        if (sourceOf(integration).nodes != indexed.nodes)
            return false;
    }
    return true;
}

void ZTProjectSearchIndex::addLeaves(
    const ZTIntegrationProjectPtr &project, const QString &parentPath)
{
    const QString path = parentPath + ZTProjectPathSeparator + project->name();
    const QList<ZTIntegrationProjectPtr> children = project->subprojects();
    if (children.isEmpty()) {
        m_entries.push_back({project, path, path.toCaseFolded()});
        return;
    }
    for (const auto &child : children)
        addLeaves(child, path);
}

void ZTProjectSearchIndex::rebuild(const QList<ZTIntegrationPtr> &integrations)
{
    // Cleared first: a change posted while building makes the next query build again.
    m_dirty = false;
    m_entries.clear();
    m_sources.clear();
    for (const auto &integration : integrations) {
        Source source = sourceOf(integration);
        for (const Node &node : source.nodes) {
            if (node.depth == 0)
                addLeaves(node.project, source.name);
        }
        m_sources.push_back(std::move(source));
    }
    ++m_buildCount;
}

std::vector<const ZTProjectSearchIndex::Entry *> ZTProjectSearchIndex::search(const QString &query)
{
    const QList<ZTIntegrationPtr> integrations = searchedIntegrations();
    if (!isCurrent(integrations))
        rebuild(integrations);
    std::vector<const Entry *> hits;
    if (query.isEmpty())
        return hits;
    // Folding both sides once makes the comparison per path a plain search.
    const QString folded = query.toCaseFolded();
    for (const Entry &entry : m_entries) {
        if (entry.foldedPath.contains(folded))
            hits.push_back(&entry);
    }
    return hits;
}
