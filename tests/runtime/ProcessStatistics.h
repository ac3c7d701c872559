#pragma once

// This process's own figures, as the kernel keeps them: threads, open
// descriptors, resident memory and its peak.

#include <cstddef>

namespace rt
{
    struct ProcessStatistics
    {
        int threads = 0;
        int descriptors = 0;
        size_t residentBytes = 0;       // VmRSS
        size_t peakResidentBytes = 0;   // VmHWM: since the start, or the last resetPeak()

        static ProcessStatistics now();

        /** Starts the peak afresh from the memory resident now. */
        static void resetPeak();
    };
}
