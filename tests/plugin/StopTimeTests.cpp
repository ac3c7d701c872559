// Changing source and destroying a plug-in instance while the runtime is
// blocked on the network return at once on the host's thread. Each situation
// runs in a probe process of its own (see StopTimeProbe.cpp); these tests fail
// only on a hang, with a generous bound. The benchmark prints the times.

#include "NameLookups.h"
#include "NetworkNamespace.h"
#include "StopTimeProbe.h"

#include <gtest/gtest.h>

namespace
{
    constexpr double hangMs = 2000.0;

    void expectNoHang (const stopTimes::Times& times, const std::string& situation)
    {
        EXPECT_GE (times.changeSourceMs, 0.0) << situation << ": the probe gave no figures";
        EXPECT_LT (times.changeSourceMs, hangMs) << situation;
        EXPECT_GE (times.destroyMs, 0.0) << situation << ": the probe gave no figures";
        EXPECT_LT (times.destroyMs, hangMs) << situation;
    }
}

TEST (StopTimes, ChangingSourceAndDestroyingNeverWaitForTheNetwork)
{
    for (const std::string situation : stopTimes::situations)
        expectNoHang (stopTimes::probe (NDIR_STOP_TIME_PROBE, situation), situation);
}

TEST (StopTimes, ChangingSourceAndDestroyingNeverWaitForANameLookup)
{
    if (rt::nameLookupsCrashThreadSanitizer)
        GTEST_SKIP() << rt::threadSanitizerSkipReason;

    rt::NetworkNamespace hanging;
    hanging.makeNameLookupsHang();

    if (! hanging.isReady())
        GTEST_SKIP() << hanging.whyNot();

    expectNoHang (stopTimes::probe (NDIR_STOP_TIME_PROBE, stopTimes::lookupSituation, hanging.commandPrefix()),
                  stopTimes::lookupSituation);
}
