/*
    How long the host's thread waits when it changes the source of a plug-in
    instance, and when it destroys the instance, while the runtime is blocked
    on the network: an address that never answers, a discovery server that
    never answers, name lookups that never end (in a network namespace made
    for it; skipped where none can be made), a sender stopped mid-message.

    Each situation runs in a probe process of its own, five times. Printed per
    situation: the median and the largest of each time, in milliseconds. The
    target is 100 ms.
*/

#include "NetworkNamespace.h"
#include "StopTimeProbe.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace
{
    constexpr int runs = 5;

    void stopTimesIn (benchmark::State& state, const std::string& situation)
    {
        std::unique_ptr<rt::NetworkNamespace> hanging;
        std::vector<std::string> prefix;

        if (situation == stopTimes::lookupSituation)
        {
            hanging = std::make_unique<rt::NetworkNamespace>();
            hanging->makeNameLookupsHang();

            if (! hanging->isReady())
            {
                state.SkipWithError (hanging->whyNot().c_str());
                return;
            }

            prefix = hanging->commandPrefix();
        }

        std::vector<double> changeSource, destroy;

        for (auto _ : state)
        {
            for (int run = 0; run < runs; ++run)
            {
                const auto times = stopTimes::probe (NDIR_STOP_TIME_PROBE, situation, prefix);

                if (times.changeSourceMs < 0.0)
                {
                    state.SkipWithError ("the probe gave no figures");
                    return;
                }

                changeSource.push_back (times.changeSourceMs);
                destroy.push_back (times.destroyMs);
            }
        }

        const auto median = [] (std::vector<double> values)
        {
            std::sort (values.begin(), values.end());
            return values[values.size() / 2];
        };

        state.counters["change_source_ms"] = median (changeSource);
        state.counters["change_source_max_ms"] = *std::max_element (changeSource.begin(), changeSource.end());
        state.counters["destroy_ms"] = median (destroy);
        state.counters["destroy_max_ms"] = *std::max_element (destroy.begin(), destroy.end());
    }

    const bool registered = []
    {
        std::vector<std::string> all (std::begin (stopTimes::situations), std::end (stopTimes::situations));
        all.push_back (stopTimes::lookupSituation);

        for (const auto& situation : all)
            benchmark::RegisterBenchmark (("StopTimes/" + situation).c_str(), stopTimesIn, situation)
                ->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

        return true;
    }();
}

BENCHMARK_MAIN();
