// One quick-search query over the leaf projects of 50,000-project trees, side by
// side with a plain case-insensitive substring scan of the same 50,000 paths;
// and the keystrokes of the timer window's search field on the 50,000-node
// database.

#include "VekBenchmark.h"
#include "ZTGeneratedDatabase.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTProjectSearchIndex.h"
#include "core/integrations/ZTIntegration.h"
#include "core/integrations/ZTVekIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "ui/ZTTimerViewController.h"
#include "ui_elements/ZTSearchFieldWithResults.h"
#include "ui_elements/ZTSearchResults.h"

#include "ztcore/ZTNotificationCenter.h"
#include "ztcore/ZTPaths.h"
#include "ztcore/ZTPropertyList.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDir>
#include <QListView>

#include <QStringList>
#include <QStringListModel>

#include <benchmark/benchmark.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <any>
#include <functional>
#include <utility>
#include <vector>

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
    // Only these trees: accounts an earlier benchmark loaded would be searched
    // too, but not scanned.
    for (const auto &integration : ZTIntegrationCenter::shared().integrations())
        ZTIntegrationCenter::shared().removeIntegration(integration);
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

QStringList plainScanOf(const QString &query)
{
    QStringList found;
    for (const QString &path : trees()) {
        if (path.contains(query, Qt::CaseInsensitive))
            found.append(path);
    }
    return found;
}

// Whether the index searches the same paths as the plain scan and finds the
// same ones, in the same order: else the ratio compares different work.
bool searchesAsThePlainScan(benchmark::State &state, const QString &query)
{
    ZTProjectSearchIndex &index = ZTProjectSearchIndex::shared();
    QStringList found;
    for (const ZTProjectSearchIndex::Entry *entry : index.search(query))
        found.append(entry->project->fullProjectPath());
    if (index.size() != size_t(trees().size()) || found != plainScanOf(query)) {
        state.SkipWithError("the index does not hold and find what the plain scan does");
        return false;
    }
    return true;
}

void quickSearch(benchmark::State &state, const QString &query)
{
    trees();
    ZTProjectSearchIndex &index = ZTProjectSearchIndex::shared();
    if (!searchesAsThePlainScan(state, query))
        return;
    size_t hits = 0;
    for (auto _ : state) {
        // What the timer view does per keystroke: the hits, handed out as results
        // made a row at a time.
        auto found = std::make_shared<const std::vector<const ZTProjectSearchIndex::Entry *>>(
            index.search(query));
        const qsizetype count = qsizetype(found->size());
        const ZTSearchResults results(count, [found, owner = index.entriesOwner()](qsizetype row) {
            return std::any(found->at(size_t(row)));
        });
        hits = size_t(results.size());
        benchmark::DoNotOptimize(results);
    }
    state.counters["hits"] = double(hits);
}

void plainScan(benchmark::State &state, const QString &query)
{
    trees();
    size_t hits = 0;
    for (auto _ : state) {
        const QStringList found = plainScanOf(query);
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
    if (!searchesAsThePlainScan(state, kQuery))
        return;
    // The first task of each account, renamed and named back by turns, and
    // left as it was for the next run.
    std::vector<std::pair<ZTIntegrationProjectPtr, QString>> tasks;
    for (const auto &account : ZTIntegrationCenter::shared().integrations()) {
        const ZTIntegrationProjectPtr task =
            account->availableProjects().constFirst()->subprojects().constFirst();
        tasks.emplace_back(task, task->name());
    }
    size_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto &[task, name] = tasks[round++ % tasks.size()];
        task->setName(task->name() == name ? name + QLatin1Char('!') : name);
        state.ResumeTiming();
        benchmark::DoNotOptimize(index.search(kQuery));
    }
    for (const auto &[task, name] : tasks)
        task->setName(name);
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

// The 50,000-node database loaded as at launch, in place of the trees above,
// and its leaves' paths for the plain scan.
const QStringList &launchedDatabasePaths()
{
    static QStringList paths;
    if (!paths.isEmpty())
        return paths;
    const QString folder = ZTPaths::applicationSupportDirectory();
    QDir().mkpath(folder);
    ZTPropertyList::write(folder + QStringLiteral("/Integrations.vdb"),
        ZTGeneratedDatabase::build(ZTSearchBenchIntegration::staticStoredClassName()));
    ZTIntegrationCenter::resetSharedForTesting();
    ZTHeartBeat::resetSharedForTesting();
    ZTVekIntegration::resetSharedForTesting();
    const std::function<void(const ZTIntegrationProjectPtr &)> addLeaves =
        [&](const ZTIntegrationProjectPtr &project) {
            const QList<ZTIntegrationProjectPtr> children = project->subprojects();
            if (children.isEmpty())
                paths.append(project->fullProjectPath());
            for (const auto &child : children)
                addLeaves(child);
        };
    for (const auto &integration : ZTIntegrationCenter::shared().integrations()) {
        for (const auto &project : integration->availableProjects())
            addLeaves(project);
    }
    return paths;
}

// The first letter typed into the timer window's search field after a
// synchronization changed every account: every leaf a hit ("Issue ..."), the
// result list measured and shown. The index is built again at the event loop's
// turn after the change, as in the program, before a user can type.
// With handBack, the memory freed before that goes back to the system first,
// as the launch does after it has read the database: what the keystroke
// allocates may then be memory the program must fault in again.
void firstKeystroke(benchmark::State &state, bool handBack)
{
    launchedDatabasePaths();
    ZTTimerViewController controller;
    ZTSearchFieldWithResults *field = controller.searchField();
    const QList<ZTIntegrationPtr> accounts = ZTIntegrationCenter::shared().integrations();
    for (auto _ : state) {
        state.PauseTiming();
        field->clear();
        for (const auto &account : accounts)
            ZTNotificationCenter::defaultCenter().post(
                ZTIntegrationAvailableProjectsDidChangeNotification, account);
        field->setText(QStringLiteral("i"));
#ifdef __GLIBC__
        if (handBack)
            malloc_trim(0);
#endif
        QCoreApplication::processEvents();
        state.ResumeTiming();
        Q_EMIT field->textEdited(field->text());
        // With the layout and painting it asked of the event loop.
        QCoreApplication::processEvents();
    }
    state.counters["hits"] = double(field->resultsView()->model()->rowCount());
}

void BM_FirstKeystrokeAfterSynchronization(benchmark::State &state)
{
    firstKeystroke(state, false);
}

// The returning user's first letter, in memory handed back to the system: the
// launch no longer trims the heap, but glibc may still hand back its top.
void BM_FirstKeystrokeAfterLaunch(benchmark::State &state)
{
    firstKeystroke(state, true);
}

// The same letter once more, nothing changed since: what each later keystroke costs.
void BM_KeystrokeInTheTimerWindow(benchmark::State &state)
{
    launchedDatabasePaths();
    ZTTimerViewController controller;
    ZTSearchFieldWithResults *field = controller.searchField();
    field->setText(QStringLiteral("i"));
    Q_EMIT field->textEdited(field->text());
    for (auto _ : state) {
        Q_EMIT field->textEdited(field->text());
        QCoreApplication::processEvents();
    }
    state.counters["hits"] = double(field->resultsView()->model()->rowCount());
}

// The floor of a keystroke in the timer window: the plain scan of the same
// paths, its hits filled into a plain list model.
void BM_PlainScanOfTheDatabaseIntoAListModel(benchmark::State &state)
{
    const QStringList &paths = launchedDatabasePaths();
    const QString query = QStringLiteral("i");
    QStringListModel model;
    for (auto _ : state) {
        QStringList found;
        for (const QString &path : paths) {
            if (path.contains(query, Qt::CaseInsensitive))
                found.append(path);
        }
        model.setStringList(found);
    }
    state.counters["hits"] = double(model.rowCount());
}

} // namespace

ZT_REGISTER_INTEGRATION(ZTSearchBenchIntegration);

BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond)->Apply(VekMeasuredAlike);
BENCHMARK(BM_QuickSearch)->Unit(benchmark::kMillisecond)->Apply(VekMeasuredAlike);
const VekBenchmarkRatio quickSearchRatio("BM_QuickSearch", "BM_PlainScan", 2.0);
BENCHMARK(BM_PlainScanNarrow)->Unit(benchmark::kMillisecond)->Apply(VekMeasuredAlike);
BENCHMARK(BM_QuickSearchNarrow)->Unit(benchmark::kMillisecond)->Apply(VekMeasuredAlike);
const VekBenchmarkRatio narrowSearchRatio("BM_QuickSearchNarrow", "BM_PlainScanNarrow", 2.0);
BENCHMARK(BM_QuickSearchAfterTreeChange)->Unit(benchmark::kMillisecond)->Apply(VekMeasuredAlike);
const VekBenchmarkRatio afterChangeRatio("BM_QuickSearchAfterTreeChange", "BM_PlainScan", 2.0);
BENCHMARK(BM_QuickSearchAfterFullRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScanOfTheDatabaseIntoAListModel)
    ->Unit(benchmark::kMillisecond)
    ->Apply(VekMeasuredAlike);
BENCHMARK(BM_FirstKeystrokeAfterSynchronization)
    ->Unit(benchmark::kMillisecond)
    ->Apply(VekMeasuredAlike);
BENCHMARK(BM_FirstKeystrokeAfterLaunch)->Unit(benchmark::kMillisecond)->Apply(VekMeasuredAlike);
BENCHMARK(BM_KeystrokeInTheTimerWindow)->Unit(benchmark::kMillisecond)->Apply(VekMeasuredAlike);
const VekBenchmarkRatio firstKeystrokeAfterSyncRatio(
    "BM_FirstKeystrokeAfterSynchronization", "BM_PlainScanOfTheDatabaseIntoAListModel", 2.0);
const VekBenchmarkRatio firstKeystrokeAfterLaunchRatio(
    "BM_FirstKeystrokeAfterLaunch", "BM_PlainScanOfTheDatabaseIntoAListModel", 2.0);
const VekBenchmarkRatio keystrokeRatio(
    "BM_KeystrokeInTheTimerWindow", "BM_PlainScanOfTheDatabaseIntoAListModel", 2.0);
