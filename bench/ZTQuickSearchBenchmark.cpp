// One quick-search query over the leaf projects of 50,000-project trees, side by
// side with a plain case-insensitive substring scan of the same 50,000 paths.

#include "VekBenchmark.h"

#include "core/ZTProjectSearchIndex.h"
#include "core/integrations/ZTIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include <QStringList>

#include <benchmark/benchmark.h>

#include <any>

namespace {

class ZTSearchBenchIntegration : public ZTIntegration {
    ZT_INTEGRATION_CLASS(ZTSearchBenchIntegration, "com.quorvane.vek.bench.search", "Search Bench")

public:
    ZTSearchBenchIntegration() = default;
    explicit ZTSearchBenchIntegration(const QVariantMap &) { }
    ZTAuthenticationType authenticationType() const override { return ZTAuthenticationType::none; }
};

constexpr int kAccounts = 20;
constexpr int kProjectsPerAccount = 25;
constexpr int kTasksPerProject = 100;
const QStringList kWords {QStringLiteral("Login"), QStringLiteral("Invoice"),
    QStringLiteral("Website"), QStringLiteral("Backup"), QStringLiteral("Report"),
    QStringLiteral("Deploy"), QStringLiteral("Review"), QStringLiteral("Support")};

// 20 accounts of 25 projects of 100 tasks: 50,000 leaves. Their paths, for the
// plain scan.
const QStringList &trees()
{
    static QStringList paths;
    if (!paths.isEmpty())
        return paths;
    // No synchronization: a benchmark never reaches the network.
    ZTIntegrationCenter::setAutomaticSynchronizationEnabled(false);
    int counter = 0;
    for (int account = 0; account < kAccounts; ++account) {
        auto integration = ZTIntegration::create<ZTSearchBenchIntegration>();
        integration->setName(QStringLiteral("Client %1").arg(account));
        QList<ZTIntegrationProjectPtr> projects;
        for (int project = 0; project < kProjectsPerAccount; ++project) {
            auto node = ZTIntegrationProject::create(QStringLiteral("%1 project %2")
                                                         .arg(kWords.at(project % kWords.size()))
                                                         .arg(project),
                QString::number(++counter));
            for (int task = 0; task < kTasksPerProject; ++task) {
                node->addSubproject(
                    ZTIntegrationProject::create(QStringLiteral("Task %1: %2 fixes")
                                                     .arg(counter * kTasksPerProject + task)
                                                     .arg(kWords.at(task % kWords.size())),
                        QString::number(counter), QString::number(task)));
            }
            projects.append(node);
        }
        integration->setAvailableProjects(projects);
        for (const auto &project : std::as_const(projects))
            project->setIntegration(integration);
        ZTIntegrationCenter::shared().addIntegration(integration);
        for (const auto &project : std::as_const(projects)) {
            for (const auto &task : project->subprojects())
                paths.append(task->fullProjectPath());
        }
    }
    return paths;
}

// A query the way a user types it: a word and part of a task number.
const QString kQuery = QStringLiteral("LOGIN FIXES");
const QString kNarrowQuery = QStringLiteral("task 4217");

void quickSearch(benchmark::State &state, const QString &query)
{
    trees();
    ZTProjectSearchIndex &index = ZTProjectSearchIndex::shared();
    index.search(query);
    size_t hits = 0;
    for (auto _ : state) {
        // What the timer view does per keystroke: the hits, handed out as results.
        const auto found = index.search(query);
        QList<std::any> results;
        results.reserve(qsizetype(found.size()));
        for (const ZTProjectSearchIndex::Entry *entry : found)
            results.append(entry->project);
        hits = size_t(results.size());
        benchmark::DoNotOptimize(results);
    }
    state.counters["hits"] = double(hits);
}

void plainScan(benchmark::State &state, const QString &query)
{
    const QStringList &paths = trees();
    size_t hits = 0;
    for (auto _ : state) {
        QStringList found;
        for (const QString &path : paths) {
            if (path.contains(query, Qt::CaseInsensitive))
                found.append(path);
        }
        hits = size_t(found.size());
        benchmark::DoNotOptimize(found);
    }
    state.counters["hits"] = double(hits);
}

void BM_QuickSearch(benchmark::State &state)
{
    quickSearch(state, kQuery);
}
void BM_PlainScan(benchmark::State &state)
{
    plainScan(state, kQuery);
}
void BM_QuickSearchNarrow(benchmark::State &state)
{
    quickSearch(state, kNarrowQuery);
}
void BM_PlainScanNarrow(benchmark::State &state)
{
    plainScan(state, kNarrowQuery);
}

// The first keystroke after a synchronization changed one account's tree (a
// task renamed, each time in the next account): that account's part is built
// again before the query.
void BM_QuickSearchAfterTreeChange(benchmark::State &state)
{
    trees();
    ZTProjectSearchIndex &index = ZTProjectSearchIndex::shared();
    index.search(kQuery);
    const QList<ZTIntegrationPtr> accounts = ZTIntegrationCenter::shared().integrations();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const ZTIntegrationPtr &account = accounts.at(round % accounts.size());
        const ZTIntegrationProjectPtr task =
            account->availableProjects().constFirst()->subprojects().constFirst();
        task->setName(task->name() + QLatin1Char('!'));
        ++round;
        state.ResumeTiming();
        benchmark::DoNotOptimize(index.search(kQuery));
    }
}

// The whole index built again (every account changed at once), for comparison.
void BM_QuickSearchAfterFullRebuild(benchmark::State &state)
{
    trees();
    ZTProjectSearchIndex &index = ZTProjectSearchIndex::shared();
    for (auto _ : state) {
        index.invalidate();
        benchmark::DoNotOptimize(index.search(kQuery));
    }
}

} // namespace

ZT_REGISTER_INTEGRATION(ZTSearchBenchIntegration);

BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickSearch)->Unit(benchmark::kMillisecond);
const VekBenchmarkRatio quickSearchRatio("BM_QuickSearch", "BM_PlainScan", 2.0);
BENCHMARK(BM_PlainScanNarrow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickSearchNarrow)->Unit(benchmark::kMillisecond);
const VekBenchmarkRatio narrowSearchRatio("BM_QuickSearchNarrow", "BM_PlainScanNarrow", 2.0);
BENCHMARK(BM_QuickSearchAfterTreeChange)->Unit(benchmark::kMillisecond);
const VekBenchmarkRatio afterChangeRatio("BM_QuickSearchAfterTreeChange", "BM_PlainScan", 2.0);
BENCHMARK(BM_QuickSearchAfterFullRebuild)->Unit(benchmark::kMillisecond);
