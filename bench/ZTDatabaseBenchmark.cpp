// Loading and saving the integrations database with 50,000 project nodes, side
// by side with libplist reading and writing the same file alone.

#include "VekBenchmark.h"
#include "ZTGeneratedDatabase.h"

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
    ZTPropertyList::write(
        databasePath(), ZTGeneratedDatabase::build(QStringLiteral("Vek.ZTBenchIntegration")));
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
