#pragma once

#include <QString>

// Declares that benchmark `measured` is compared with `reference`: after the run,
// the main prints measured / reference against the target ratio.
struct VekBenchmarkRatio {
    VekBenchmarkRatio(const char *measured, const char *reference, double target);
};

// Peak resident memory of the process so far, in MiB.
double VekPeakResidentMiB();
// Resident memory now, in MiB.
double VekResidentMiB();
// Bytes of heap in use now (malloc's count), in MiB.
double VekHeapInUseMiB();
