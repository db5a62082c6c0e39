// Merging a freshly loaded tree into the cached one, against a deep copy of the
// same tree: the merge matches siblings through a hash, so it stays within a
// small factor of merely copying the nodes.

#include "VekBenchmark.h"

#include "core/integrations/ZTIntegration.h"
#include "core/integrations/ZTIntegrationSyncHelper.h"

#include <benchmark/benchmark.h>

namespace {

// Two benchmarks work on trees of the same shape and report the same item count, so their times
// compare directly. The merge benchmark builds a cached tree once and, with the clock stopped, a
// new remote tree for each iteration, then times the sync helper on the pair. The copy benchmark
// times a recursive clone of every node. Both drop the trees they no longer need outside the timed
// part, and the last line pairs the two results as a ratio.
class ZTMergeBenchIntegration : public ZTIntegration {
    ZT_INTEGRATION_CLASS(ZTMergeBenchIntegration, "com.quorvane.vek.bench.merge", "Merge Bench")
};

ZT_INTEGRATION_TRAITS(ZTMergeBenchIntegration);

constexpr int kProjects = 5;
constexpr int kTasksPerProject = 10000;

// 5 projects of 10,000 tasks each: 50,005 nodes, one level of 10,000 siblings.
QList<ZTIntegrationProjectPtr> makeTree(const QString &prefix)
{
    QList<ZTIntegrationProjectPtr> projects;
    for (int project = 0; project < kProjects; ++project) {
        const QString projectID = QString::number(project);
        auto node = ZTIntegrationProject::create(prefix + projectID, projectID);
        QList<ZTIntegrationProjectPtr> tasks;
        tasks.reserve(kTasksPerProject);
        for (int task = 0; task < kTasksPerProject; ++task) {
            // A task carries its project's ID plus its own number, so task 7 of project 2 is "2"
            // and "7". The prefix goes into the names only: trees built with different prefixes
            // have equal IDs throughout.
            auto child = ZTIntegrationProject::create(
                prefix + QString::number(task), projectID, QString::number(task));
            child->setParentProject(node);
            tasks.append(child);
        }
        node->setSubprojects(tasks);
        projects.append(node);
    }
    return projects;
}

ZTIntegrationProjectPtr deepCopy(const ZTIntegrationProjectPtr &node)
{
    auto copy = ZTIntegrationProject::create(node->name(), node->projectID(), node->subprojectID());
    copy->setAdditionalID(node->additionalID());
    copy->setTime(node->time());
    QList<ZTIntegrationProjectPtr> children;
    // The const local keeps the range-for from detaching the implicitly shared list.
    const auto subprojects = node->subprojects();
    children.reserve(subprojects.size());
    for (const auto &child : subprojects) {
        // Recursion finishes a child's whole subtree before the child is linked to its new parent.
        auto childCopy = deepCopy(child);
        childCopy->setParentProject(copy);
        children.append(childCopy);
    }
    copy->setSubprojects(children);
    return copy;
}

void BM_MergeFreshTree(benchmark::State &state)
{
    const auto integration = ZTIntegration::create<ZTMergeBenchIntegration>();
    // Built outside the loop, so each merge after the first starts from what the previous one
    // left.
    QList<ZTIntegrationProjectPtr> cached = makeTree(QStringLiteral("cached "));
    for (auto _ : state) {
        state.PauseTiming();
        auto remote = makeTree(QStringLiteral("remote "));
        state.ResumeTiming();
        ZTIntegrationSyncHelper helper(integration);
        helper.mergeProjects(cached, nullptr, remote);
        // Inside the timed part, so settling counts towards the cost of the merge.
        helper.settleVanishedProjects();
        benchmark::DoNotOptimize(cached.data());
        // Dropping the loaded tree is no part of the merge.
        state.PauseTiming();
        remote.clear();
        state.ResumeTiming();
    }
    // 5 * (10,000 + 1) = 50,005 nodes per iteration, the projects themselves included.
    state.SetItemsProcessed(state.iterations() * kProjects * (kTasksPerProject + 1));
}

void BM_DeepCopyTree(benchmark::State &state)
{
    const QList<ZTIntegrationProjectPtr> cached = makeTree(QStringLiteral("cached "));
    for (auto _ : state) {
        QList<ZTIntegrationProjectPtr> copy;
        for (const auto &project : cached)
            copy.append(deepCopy(project));
        benchmark::DoNotOptimize(copy.data());
        // Without the pause, the copy's destruction at the end of the iteration would be timed
        // too.
        state.PauseTiming();
        copy.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kProjects * (kTasksPerProject + 1));
}

BENCHMARK(BM_MergeFreshTree)->Unit(benchmark::kMillisecond)->Apply(VekMeasuredAlike);
BENCHMARK(BM_DeepCopyTree)->Unit(benchmark::kMillisecond)->Apply(VekMeasuredAlike);
// The names are plain strings: renaming a benchmark function means changing them here as well.
const VekBenchmarkRatio mergeRatio("BM_MergeFreshTree", "BM_DeepCopyTree", 3.0);

} // namespace
