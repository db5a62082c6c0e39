// Loading and saving the integrations database with 50,000 project nodes, side
// by side with libplist reading and writing the same file alone.

#include "VekBenchmark.h"

#include "core/ZTHeartBeat.h"
#include "core/integrations/ZTIntegration.h"
#include "core/integrations/ZTVekIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/log_entries/ZTTimeLogEntry.h"

#include "ztcore/ZTPaths.h"
#include "ztcore/ZTPropertyList.h"

#include <QDir>

#include <benchmark/benchmark.h>

namespace {

class ZTBenchIntegration : public ZTIntegration {
    ZT_INTEGRATION_CLASS(ZTBenchIntegration, "com.quorvane.vek.bench", "Bench")
public:
    ZTBenchIntegration() = default;
    explicit ZTBenchIntegration(const QVariantMap &) { }
    QString accountIdentifier() const override { return QStringLiteral("bench.example.com"); }
    std::optional<QString> basicSetupViewNibName() const override { return std::nullopt; }
};

constexpr int kAccounts = 5;
constexpr int kTopLevel = 20;
constexpr int kMiddle = 20;
constexpr int kLeaves = 24;

// 5 accounts x (20 + 20 x 20 + 20 x 20 x 24) = 50,100 nodes; every tenth node has a run.
QVariantMap generatedDatabase()
{
    QVariantMap database;
    int counter = 0;
    const auto node = [&](const QString &name, QVariantList children) {
        ++counter;
        QVariantList log;
        if (counter % 10 == 0) {
            log.append(QVariantMap {
                {QStringLiteral("QVLogEntryClass"), QStringLiteral("Vek.ZTTimeLogEntry")},
                {QStringLiteral("QVLogEntryText"), QStringLiteral("Worked on %1").arg(name)},
                {QStringLiteral("QVLogEntryStartDate"),
                    QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC)},
                {QStringLiteral("QVLogEntryStopDate"),
                    QDateTime(QDate(2026, 1, 5), QTime(10, 0), Qt::UTC)}});
        }
        return QVariantMap {{QStringLiteral("QVIntegrationProjectName"), name},
            {QStringLiteral("QVIntegrationProjectID"), QString::number(counter)},
            {QStringLiteral("QVIntegrationProjectTime"), qint64(counter % 7 == 0 ? 600 : 0)},
            {QStringLiteral("QVIntegrationProjectLog"), log},
            {QStringLiteral("QVIntegrationProjectSubprojects"), children}};
    };
    for (int account = 0; account < kAccounts; ++account) {
        QVariantList top;
        for (int t = 0; t < kTopLevel; ++t) {
            QVariantList middle;
            for (int m = 0; m < kMiddle; ++m) {
                QVariantList leaves;
                for (int l = 0; l < kLeaves; ++l)
                    leaves.append(node(QStringLiteral("Issue %1-%2-%3").arg(t).arg(m).arg(l), {}));
                middle.append(node(QStringLiteral("Task %1-%2").arg(t).arg(m), leaves));
            }
            top.append(node(QStringLiteral("Project %1").arg(t), middle));
        }
        const QString uid = QStringLiteral("ACCOUNT-%1").arg(account);
        database.insert(uid,
            QVariantMap {
                {QStringLiteral("QVIntegrationClass"), QStringLiteral("Vek.ZTBenchIntegration")},
                {QStringLiteral("QVIntegrationUID"), uid},
                {QStringLiteral("QVIntegrationName"), QStringLiteral("Account %1").arg(account)},
                {QStringLiteral("QVIntegrationCachedProjects"), top}});
    }
    return database;
}

QString databasePath()
{
    return ZTPaths::applicationSupportDirectory() + QStringLiteral("/Integrations.vdb");
}

void writeGeneratedDatabase()
{
    static bool written = false;
    if (written)
        return;
    QDir().mkpath(ZTPaths::applicationSupportDirectory());
    ZTPropertyList::write(databasePath(), generatedDatabase());
    written = true;
}

void relaunch()
{
    ZTIntegrationCenter::resetSharedForTesting();
    ZTHeartBeat::resetSharedForTesting();
    ZTVekIntegration::resetSharedForTesting();
}

void BM_PlistParseDatabase(benchmark::State &state)
{
    writeGeneratedDatabase();
    for (auto _ : state)
        benchmark::DoNotOptimize(ZTPropertyList::read(databasePath()));
}
BENCHMARK(BM_PlistParseDatabase)->Unit(benchmark::kMillisecond);

void BM_LoadDatabaseIntoAccounts(benchmark::State &state)
{
    writeGeneratedDatabase();
    double model = 0;
    for (auto _ : state) {
        state.PauseTiming();
        relaunch();
        const double before = VekHeapInUseMiB();
        state.ResumeTiming();
        benchmark::DoNotOptimize(ZTIntegrationCenter::shared().integrations().size());
        state.PauseTiming();
        model = VekHeapInUseMiB() - before;
        state.ResumeTiming();
    }
    // The loaded model's heap, and the process's peak resident memory so far.
    state.counters["model_MiB"] = model;
    state.counters["peak_RSS_MiB"] = VekPeakResidentMiB();
}
BENCHMARK(BM_LoadDatabaseIntoAccounts)->Unit(benchmark::kMillisecond);
const VekBenchmarkRatio loadRatio("BM_LoadDatabaseIntoAccounts", "BM_PlistParseDatabase", 2.0);

void BM_PlistWriteDatabase(benchmark::State &state)
{
    writeGeneratedDatabase();
    const QVariant tree = ZTPropertyList::read(databasePath()).value;
    const QString path = databasePath() + QStringLiteral(".copy");
    for (auto _ : state)
        ZTPropertyList::write(path, tree);
}
BENCHMARK(BM_PlistWriteDatabase)->Unit(benchmark::kMillisecond);

void BM_SaveAllAccounts(benchmark::State &state)
{
    writeGeneratedDatabase();
    relaunch();
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    for (auto _ : state)
        center.save();
}
BENCHMARK(BM_SaveAllAccounts)->Unit(benchmark::kMillisecond);
const VekBenchmarkRatio saveRatio("BM_SaveAllAccounts", "BM_PlistWriteDatabase", 2.0);

} // namespace

ZT_REGISTER_INTEGRATION(ZTBenchIntegration);
