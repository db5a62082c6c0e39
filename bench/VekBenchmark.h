#pragma once

#include <QString>

namespace benchmark::internal {
class Benchmark;
}

// Declares that benchmark `measured` is compared with `reference`: after the run,
// the main prints measured / reference against the target ratio. Both must be
// run with VekMeasuredAlike, or no ratio is printed for them.
struct VekBenchmarkRatio {
    VekBenchmarkRatio(const char *measured, const char *reference, double target);
};

// How both sides of a ratio run (`->Apply(VekMeasuredAlike)`): warmed up first,
// then the same repetitions, each side's median standing for it. Without the
// warm-up, a side over half a second long would be timed in one cold iteration
// beside a warm one.
void VekMeasuredAlike(benchmark::internal::Benchmark *benchmark);

// Peak resident memory of the process so far, in MiB.
double VekPeakResidentMiB();
// Resident memory now, in MiB.
double VekResidentMiB();
// Bytes of heap in use now (malloc's count), in MiB.
double VekHeapInUseMiB();
