#include "VekBenchmark.h"

#include "core/integrations/center/ZTIntegrationCenter.h"

#include <QApplication>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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

// Fresh processes each ratio is taken in by default. One process keeps one
// allocation layout for all its runs, and that layout alone can move a side by
// half: the median over processes is the verdict, not any one of them.
constexpr int kProcesses = 5;
// Marks the lines a process measuring one ratio hands back to the driver.
constexpr char kRatioLine[] = "vek-ratio";

// Keeps the real time of every run, by function name, to print the ratios at
// the end: the median of the repetitions, or the one run without them.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // For the driver: each ratio also as a line it reads.
    explicit RatioReporter(bool forDriver)
        : m_forDriver(forDriver)
    {
    }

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
            if (m_forDriver) {
                std::printf("%s\t%s\t%s\t%.17g\t%.17g\t%s\t%.17g\t%s\n", kRatioLine,
                    qPrintable(ratio.measured), qPrintable(ratio.reference), value,
                    measured->time(), measured->unit.c_str(), reference->time(),
                    reference->unit.c_str());
                continue;
            }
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
    bool m_forDriver;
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

// Options of our own, taken out of the arguments before Google Benchmark reads them.
struct Options {
    int processes = kProcesses;
    // A process the driver started for one ratio.
    bool forDriver = false;
    // What the driver hands on to each process: the arguments but its own
    // options and the filter.
    QStringList passedOn;
    QString filter;
};

Options takeOptions(int &argc, char **argv)
{
    Options options;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(QLatin1String("--vek_processes="))) {
            options.processes = std::max(1, argument.section(QLatin1Char('='), 1).toInt());
            continue;
        }
        if (argument == QLatin1String("--vek_for_driver")) {
            options.forDriver = true;
            continue;
        }
        if (argument.startsWith(QLatin1String("--benchmark_filter=")))
            options.filter = argument.section(QLatin1Char('='), 1);
        else
            options.passedOn.append(argument);
        argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return options;
}

// Google Benchmark's filter, a leading '-' leaving out what matches.
bool filterTakes(const QString &filter, const QString &name)
{
    if (filter.isEmpty() || filter == QLatin1String("all") || filter == QLatin1String("."))
        return true;
    const bool negative = filter.startsWith(QLatin1Char('-'));
    const QRegularExpression pattern(negative ? filter.mid(1) : filter);
    return pattern.match(name).hasMatch() != negative;
}

// Pins this process, and so every process it starts, to one core it may run
// on (the last): both sides of a ratio, in every process, run on the same core.
int pinToOneCore()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    for (int core = CPU_SETSIZE - 1; core >= 0; --core) {
        if (!CPU_ISSET(core, &allowed))
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        return sched_setaffinity(0, sizeof one, &one) == 0 ? core : -1;
    }
    return -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Each ratio's two benchmarks run in `processes` fresh processes, one after
// another, the ratios taken in turns so that a busy spell of the machine
// falls on several of them; the median of a ratio's processes is its verdict.
int runRatiosInFreshProcesses(const Options &options)
{
    std::vector<Ratio> selected;
    for (const Ratio &ratio : ratios()) {
        if (filterTakes(options.filter, ratio.measured)
            || filterTakes(options.filter, ratio.reference))
            selected.push_back(ratio);
    }
    if (selected.empty()) {
        std::printf("No ratio matches the filter; benchmarks outside the ratios run in this "
                    "process with --vek_processes=1.\n");
        return 1;
    }
    const int core = pinToOneCore();
    if (core < 0)
        std::printf("Could not pin the processes to one core.\n");

    struct Taken {
        std::vector<double> values;
        std::vector<double> measuredTimes;
        std::vector<double> referenceTimes;
        QString measuredUnit;
        QString referenceUnit;
        int failures = 0;
    };
    std::vector<Taken> taken(selected.size());
    for (int round = 1; round <= options.processes; ++round) {
        for (size_t index = 0; index < selected.size(); ++index) {
            const Ratio &ratio = selected[index];
            Taken &ratioTaken = taken[index];
            QProcess process;
            // The two sides' repetitions in a random order: a slow spell of the
            // machine then falls on both, not on whichever ran through it.
            process.start(QCoreApplication::applicationFilePath(),
                QStringList(options.passedOn)
                    << QStringLiteral("--vek_for_driver")
                    << QStringLiteral("--benchmark_color=false")
                    << QStringLiteral("--benchmark_enable_random_interleaving=true")
                    << QStringLiteral("--benchmark_filter=^(%1|%2)(/|$)")
                           .arg(ratio.measured, ratio.reference));
            process.waitForFinished(-1);
            const QByteArray output = process.readAllStandardOutput();
            bool found = false;
            for (const QByteArray &line : output.split('\n')) {
                const QList<QByteArray> fields = line.mid(line.indexOf(kRatioLine)).split('\t');
                if (fields.size() != 8 || fields[0] != kRatioLine
                    || QString::fromLatin1(fields[1]) != ratio.measured
                    || QString::fromLatin1(fields[2]) != ratio.reference)
                    continue;
                found = true;
                ratioTaken.values.push_back(fields[3].toDouble());
                ratioTaken.measuredTimes.push_back(fields[4].toDouble());
                ratioTaken.measuredUnit = QString::fromLatin1(fields[5]);
                ratioTaken.referenceTimes.push_back(fields[6].toDouble());
                ratioTaken.referenceUnit = QString::fromLatin1(fields[7]);
                std::fprintf(stderr, "process %d/%d: %s / %s = %.2f [%.2f %s / %.2f %s]\n", round,
                    options.processes, qPrintable(ratio.measured), qPrintable(ratio.reference),
                    ratioTaken.values.back(), ratioTaken.measuredTimes.back(),
                    fields[5].constData(), ratioTaken.referenceTimes.back(), fields[7].constData());
            }
            if (!found) {
                ++ratioTaken.failures;
                std::fprintf(stderr, "process %d/%d: %s / %s not measured:\n%s%s\n", round,
                    options.processes, qPrintable(ratio.measured), qPrintable(ratio.reference),
                    output.constData(), process.readAllStandardError().constData());
            }
        }
    }

    std::printf("medians of %d fresh processes per ratio, each pinned to core %d:\n",
        options.processes, core);
    for (size_t index = 0; index < selected.size(); ++index) {
        const Ratio &ratio = selected[index];
        const Taken &ratioTaken = taken[index];
        if (ratioTaken.values.empty() || ratioTaken.failures > 0) {
            std::printf("ratio %s / %s: not measured in %d of %d processes\n",
                qPrintable(ratio.measured), qPrintable(ratio.reference), ratioTaken.failures,
                options.processes);
            continue;
        }
        const double value = median(ratioTaken.values);
        const auto [lowest, highest] =
            std::minmax_element(ratioTaken.values.cbegin(), ratioTaken.values.cend());
        std::printf("ratio %s / %s = %.2f (target %.1f): %s   [%.2f %s / %.2f %s; the processes "
                    "read %.2f to %.2f]\n",
            qPrintable(ratio.measured), qPrintable(ratio.reference), value, ratio.target,
            value <= ratio.target ? "met" : "MISSED", median(ratioTaken.measuredTimes),
            qPrintable(ratioTaken.measuredUnit), median(ratioTaken.referenceTimes),
            qPrintable(ratioTaken.referenceUnit), *lowest, *highest);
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
    const Options options = takeOptions(argc, argv);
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
    if (options.processes > 1 && !options.forDriver)
        return runRatiosInFreshProcesses(options);
    RatioReporter reporter(options.forDriver);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
