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

// Keeps the real time of every run, by name, to print the ratios at the end.
// With repetitions the median stands for the benchmark; without, its one run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const QString name = QString::fromStdString(run.run_name.str());
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median")
                    m_medians.insert(name, run.GetAdjustedRealTime());
            } else {
                m_times.insert(name, run.GetAdjustedRealTime());
            }
        }
    }

    void printRatios() const
    {
        for (const Ratio &ratio : ratios()) {
            const auto measured = time(ratio.measured);
            const auto reference = time(ratio.reference);
            if (!measured || !reference || *reference <= 0)
                continue;
            const double value = *measured / *reference;
            std::printf("ratio %s / %s = %.2f (target %.1f): %s\n", qPrintable(ratio.measured),
                qPrintable(ratio.reference), value, ratio.target,
                value <= ratio.target ? "met" : "MISSED");
        }
    }

private:
    std::optional<double> time(const QString &name) const
    {
        if (const auto median = m_medians.constFind(name); median != m_medians.cend())
            return *median;
        if (const auto last = m_times.constFind(name); last != m_times.cend())
            return *last;
        return std::nullopt;
    }

    QMap<QString, double> m_times;
    QMap<QString, double> m_medians;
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
