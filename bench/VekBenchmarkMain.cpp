#include "VekBenchmark.h"

#include "core/integrations/center/ZTIntegrationCenter.h"

#include <QApplication>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <malloc.h>
#include <optional>
#include <vector>

namespace {

struct Ratio {
    QString measured;
    QString reference;
    double target;
};

std::vector<Ratio> &ratios()
{
    static std::vector<Ratio> list;
    return list;
}

// How every benchmark on either side of a ratio runs.
constexpr double kWarmUpSeconds = 0.5;
constexpr int kRepetitions = 3;

// Keeps the real time of every run, by function name, to print the ratios at
// the end: the median of the repetitions, or the one run without them.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const QString name = QString::fromStdString(run.run_name.function_name);
            Measured &measured = m_measured[name];
            measured.warmedUp = !run.run_name.min_warmup_time.empty();
            measured.repetitions = run.repetitions;
            measured.failed = measured.failed || run.error_occurred;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median")
                    measured.median = run.GetAdjustedRealTime();
            } else {
                measured.last = run.GetAdjustedRealTime();
                measured.iterations = run.iterations;
                measured.unit = benchmark::GetTimeUnitString(run.time_unit);
            }
        }
    }

    void printRatios() const
    {
        for (const Ratio &ratio : ratios()) {
            const auto measured = m_measured.constFind(ratio.measured);
            const auto reference = m_measured.constFind(ratio.reference);
            if (measured == m_measured.cend() || reference == m_measured.cend())
                continue;
            if (measured->failed || reference->failed || measured->time() <= 0
                || reference->time() <= 0) {
                std::printf("ratio %s / %s: not measured\n", qPrintable(ratio.measured),
                    qPrintable(ratio.reference));
                continue;
            }
            if (!measured->alike(*reference)) {
                std::printf("ratio %s / %s: UNFAIR, the two did not run alike "
                            "(warm-up and repetitions)\n",
                    qPrintable(ratio.measured), qPrintable(ratio.reference));
                continue;
            }
            const double value = measured->time() / reference->time();
            std::printf("ratio %s / %s = %.2f (target %.1f): %s   [%.2f %s / %.2f %s, "
                        "medians of %lld runs of %lld and %lld iterations after a warm-up]\n",
                qPrintable(ratio.measured), qPrintable(ratio.reference), value, ratio.target,
                value <= ratio.target ? "met" : "MISSED", measured->time(), measured->unit.c_str(),
                reference->time(), reference->unit.c_str(),
                static_cast<long long>(measured->repetitions),
                static_cast<long long>(measured->iterations),
                static_cast<long long>(reference->iterations));
        }
    }

private:
    struct Measured {
        double last = 0;
        std::optional<double> median;
        benchmark::IterationCount iterations = 0;
        int64_t repetitions = 0;
        bool warmedUp = false;
        bool failed = false;
        std::string unit;

        double time() const { return median.value_or(last); }
        bool alike(const Measured &other) const
        {
            return warmedUp && other.warmedUp && repetitions == other.repetitions;
        }
    };

    QMap<QString, Measured> m_measured;
};

double statusValueMiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

} // namespace

VekBenchmarkRatio::VekBenchmarkRatio(const char *measured, const char *reference, double target)
{
    ratios().push_back({QString::fromLatin1(measured), QString::fromLatin1(reference), target});
}

void VekMeasuredAlike(benchmark::internal::Benchmark *benchmark)
{
    benchmark->MinWarmUpTime(kWarmUpSeconds)->Repetitions(kRepetitions);
}

double VekPeakResidentMiB()
{
    return statusValueMiB("VmHWM:");
}

double VekResidentMiB()
{
    return statusValueMiB("VmRSS:");
}

double VekHeapInUseMiB()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

int main(int argc, char **argv)
{
    // Never the user's files.
    QTemporaryDir home;
    for (const char *variable :
        {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, home.filePath(QString::fromLatin1(variable)).toLocal8Bit());
    // Menus and widgets need a GUI application; no display is needed for them.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // No synchronization: a benchmark never reaches the network, whichever runs first.
    ZTIntegrationCenter::setAutomaticSynchronizationEnabled(false);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
