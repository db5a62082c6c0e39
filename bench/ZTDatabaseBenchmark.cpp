// Loading and saving the integrations database with 50,000 project nodes, side
// by side with the property-list reader and writer, and with libplist alone
// parsing and printing the same bytes (no QVariant, no model): the floor.

#include "VekBenchmark.h"
#include "ZTGeneratedDatabase.h"

#include "core/ZTHeartBeat.h"
#include "core/integrations/ZTIntegration.h"
#include "core/integrations/ZTVekIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "core/log_entries/ZTTimeLogEntry.h"

#include "ztcore/ZTAtomicFile.h"
#include "ztcore/ZTPaths.h"
#include "ztcore/ZTPropertyList.h"

#include <QDir>
#include <QFile>

#include <plist/plist.h>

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

QByteArray databaseBytes()
{
    QFile file(databasePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// libplist alone: the file's bytes read and parsed into its own tree, freed again.
void BM_LibplistParseDatabase(benchmark::State &state)
{
    writeGeneratedDatabase();
    for (auto _ : state) {
        const QByteArray bytes = databaseBytes();
        plist_t root = nullptr;
        plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &root);
        if (!root)
            state.SkipWithError("libplist could not parse the database");
        plist_free(root);
    }
}
BENCHMARK(BM_LibplistParseDatabase)->Unit(benchmark::kMillisecond)->Apply(VekMeasuredAlike);

void BM_PlistParseDatabase(benchmark::State &state)
{
    writeGeneratedDatabase();
    for (auto _ : state)
        benchmark::DoNotOptimize(ZTPropertyList::read(databasePath()));
}
BENCHMARK(BM_PlistParseDatabase)->Unit(benchmark::kMillisecond)->Apply(VekMeasuredAlike);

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
BENCHMARK(BM_LoadDatabaseIntoAccounts)->Unit(benchmark::kMillisecond)->Apply(VekMeasuredAlike);
// The load against the program's own reader parsing the same file: what the
// load costs beyond parsing (the nodes, their strings, their links).
const VekBenchmarkRatio loadRatio("BM_LoadDatabaseIntoAccounts", "BM_PlistParseDatabase", 1.3);
const VekBenchmarkRatio readerRatio("BM_PlistParseDatabase", "BM_LibplistParseDatabase", 2.0);

// libplist alone: its tree, already built, printed and written the way the
// accounts file is (beside, synced, renamed, 0600).
void BM_LibplistWriteDatabase(benchmark::State &state)
{
    writeGeneratedDatabase();
    const QByteArray bytes = databaseBytes();
    plist_t root = nullptr;
    plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &root);
    const QString path = databasePath() + QStringLiteral(".copy");
    for (auto _ : state) {
        char *xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(root, &xml, &length);
        if (!ZTAtomicFile::write(
                path, QByteArray::fromRawData(xml, qsizetype(length)), ZTAtomicFile::ownerOnly))
            state.SkipWithError("write failed");
        plist_to_xml_free(xml);
    }
    plist_free(root);
}
BENCHMARK(BM_LibplistWriteDatabase)->Unit(benchmark::kMillisecond)->Apply(VekMeasuredAlike);

void BM_PlistWriteDatabase(benchmark::State &state)
{
    writeGeneratedDatabase();
    const QVariant tree = ZTPropertyList::read(databasePath()).value;
    const QString path = databasePath() + QStringLiteral(".copy");
    for (auto _ : state)
        ZTPropertyList::write(path, tree, ZTAtomicFile::ownerOnly);
}
BENCHMARK(BM_PlistWriteDatabase)->Unit(benchmark::kMillisecond)->Apply(VekMeasuredAlike);

// Each save follows a change (time tracked on one project), so each one writes
// the file, as an autosave or a quit after some tracking does.
void BM_SaveAllAccounts(benchmark::State &state)
{
    writeGeneratedDatabase();
    relaunch();
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    const ZTIntegrationProjectPtr tracked =
        center.integrations().constFirst()->availableProjects().constFirst();
    for (auto _ : state) {
        state.PauseTiming();
        tracked->setTime(tracked->time() + 1);
        state.ResumeTiming();
        center.save();
    }
}
BENCHMARK(BM_SaveAllAccounts)->Unit(benchmark::kMillisecond)->Apply(VekMeasuredAlike);
const VekBenchmarkRatio saveRatio("BM_SaveAllAccounts", "BM_LibplistWriteDatabase", 1.5);
const VekBenchmarkRatio writerRatio("BM_PlistWriteDatabase", "BM_LibplistWriteDatabase", 1.5);

// A quit after some tracking, the way the application's aboutToQuit runs it,
// side by side with the property-list writer writing the same tree. A program
// saves once as it quits, so each iteration is a launch of its own (not timed)
// and one whole quit: the accounts file written once (writes_per_quit).
void BM_SaveAtQuit(benchmark::State &state)
{
    writeGeneratedDatabase();
    const QString database = databasePath();
    int writes = 0;
    int files = 0;
    ZTAtomicFile::setCommitInterceptorForTesting([&](const QString &path) {
        ++files;
        if (path == database)
            ++writes;
        return true;
    });
    int quits = 0;
    int quitWrites = 0;
    int quitFiles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        relaunch();
        ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
        const ZTIntegrationProjectPtr tracked =
            center.integrations().constFirst()->availableProjects().constFirst();
        tracked->setTime(tracked->time() + 1);
        const int before = writes;
        const int filesBefore = files;
        state.ResumeTiming();
        center.saveOnTermination();
        state.PauseTiming();
        quitWrites += writes - before;
        quitFiles += files - filesBefore;
        ++quits;
        state.ResumeTiming();
    }
    ZTAtomicFile::setCommitInterceptorForTesting(nullptr);
    state.counters["writes_per_quit"] = quits ? double(quitWrites) / quits : 0;
    // Every file the quit writes, the preferences too.
    state.counters["files_per_quit"] = quits ? double(quitFiles) / quits : 0;
    if (quitWrites != quits)
        state.SkipWithError("a quit did not write the accounts file once");
}
BENCHMARK(BM_SaveAtQuit)->Unit(benchmark::kMillisecond)->Apply(VekMeasuredAlike);
const VekBenchmarkRatio quitRatio("BM_SaveAtQuit", "BM_PlistWriteDatabase", 1.2);

} // namespace

ZT_REGISTER_INTEGRATION(ZTBenchIntegration);
