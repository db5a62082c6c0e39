// The log panel's receipt for 10,000 entries and its CSV export of 100,000,
// side by side with a plain join of the same fields and a plain atomic write of
// the same bytes.

#include "VekBenchmark.h"

#include "core/integrations/helper/ZTIntegrationProject.h"
#include "core/log_entries/ZTTimeLogEntry.h"
#include "ui/ZTLogController.h"

#include "ztcore/ZTCSVDocument.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QDateTime kNow = QDateTime(QDate(2024, 3, 4), QTime(23, 0));

// A project whose log holds the runs, one every few seconds of today; dates
// in UTC, as a load from the database gives them, or in local time, as runs
// of this session have them.
ZTIntegrationProjectPtr projectWithRuns(int count, Qt::TimeSpec spec = Qt::LocalTime)
{
    auto project = ZTIntegrationProject::create(QStringLiteral("Website"), QStringLiteral("1"));
    for (int i = 0; i < count; ++i) {
        auto entry = std::make_shared<ZTTimeLogEntry>(project);
        const QDateTime start = kNow.addSecs(-(count - i) * 4).toTimeSpec(spec);
        entry->setStartDate(start);
        entry->setStopDate(start.addSecs(3));
        entry->setText(QStringLiteral("Task %1, \"layout\" fixes").arg(i));
        project->addLogEntry(entry);
    }
    return project;
}

const ZTIntegrationProjectPtr &receiptProject()
{
    static const auto project = projectWithRuns(10000);
    return project;
}

const QList<std::shared_ptr<ZTLogEntry>> &exportEntries()
{
    static const auto entries = projectWithRuns(100000)->logEntries();
    return entries;
}

void BM_LogText(benchmark::State &state)
{
    const auto &project = receiptProject();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ZTLogController::logText(project, ZTLogController::today, nullptr, kNow, QLocale::c()));
    }
}

// The same lines joined by hand: text, start and stop times, and the total.
void BM_PlainLogJoin(benchmark::State &state)
{
    const auto &project = receiptProject();
    for (auto _ : state) {
        QStringList lines;
        qint64 total = 0;
        for (const auto &entry : project->logEntries()) {
            const auto *run = static_cast<const ZTTimeLogEntry *>(entry.get());
            lines.append(run->text());
            lines.append(QStringLiteral("STARTED: ") + run->startDate().time().toString());
            lines.append(QStringLiteral("STOPPED: ") + run->stopDate()->time().toString());
            total += run->startDate().secsTo(*run->stopDate());
        }
        lines.append(QString::number(total));
        benchmark::DoNotOptimize(lines.join(QLatin1Char('\n')));
    }
}

const QList<std::shared_ptr<ZTLogEntry>> &loadedExportEntries()
{
    static const auto entries = projectWithRuns(100000, Qt::UTC)->logEntries();
    return entries;
}

QString exportPath()
{
    static QTemporaryDir directory;
    return directory.filePath(QStringLiteral("Vek Log.csv"));
}

void BM_ExportCSV(benchmark::State &state)
{
    const auto &entries = exportEntries();
    for (auto _ : state) {
        const ZTCSVDocument document = ZTLogController::csvDocument(entries);
        if (!document.write(exportPath()))
            state.SkipWithError("write failed");
    }
}

// The same export of runs loaded from the database, whose dates are in UTC:
// the same bytes.
void BM_ExportCSVOfLoadedRuns(benchmark::State &state)
{
    const auto &entries = loadedExportEntries();
    for (auto _ : state) {
        const ZTCSVDocument document = ZTLogController::csvDocument(entries);
        if (!document.write(exportPath()))
            state.SkipWithError("write failed");
    }
}

// The floor: the same bytes written atomically by hand, beside the file, with
// one fdatasync, then renamed over it.
void BM_PlainWriteCSVBytes(benchmark::State &state)
{
    const QByteArray bytes = ZTLogController::csvDocument(exportEntries()).data();
    const QByteArray target = QFile::encodeName(exportPath());
    const QByteArray beside = target + ".tmp";
    for (auto _ : state) {
        const int descriptor = ::open(beside.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        bool written = descriptor >= 0;
        for (qsizetype at = 0; written && at < bytes.size();) {
            const ssize_t count =
                ::write(descriptor, bytes.constData() + at, size_t(bytes.size() - at));
            written = count > 0;
            at += written ? count : 0;
        }
        written = written && ::fdatasync(descriptor) == 0;
        if (descriptor >= 0)
            ::close(descriptor);
        if (!written || ::rename(beside.constData(), target.constData()) != 0)
            state.SkipWithError("write failed");
    }
}

} // namespace

BENCHMARK(BM_LogText)->Unit(benchmark::kMillisecond)->Apply(VekMeasuredAlike);
BENCHMARK(BM_PlainLogJoin)->Unit(benchmark::kMillisecond)->Apply(VekMeasuredAlike);
BENCHMARK(BM_ExportCSV)->Unit(benchmark::kMillisecond)->Apply(VekMeasuredAlike);
BENCHMARK(BM_PlainWriteCSVBytes)->Unit(benchmark::kMillisecond)->Apply(VekMeasuredAlike);
BENCHMARK(BM_ExportCSVOfLoadedRuns)->Unit(benchmark::kMillisecond)->Apply(VekMeasuredAlike);

const VekBenchmarkRatio logTextRatio("BM_LogText", "BM_PlainLogJoin", 3.0);
const VekBenchmarkRatio exportRatio("BM_ExportCSV", "BM_PlainWriteCSVBytes", 3.0);
const VekBenchmarkRatio loadedExportRatio("BM_ExportCSVOfLoadedRuns", "BM_PlainWriteCSVBytes", 3.0);
