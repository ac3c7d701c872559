/*
 * Both runtime clocks read the installed virtual clock when one is set, and the system's clocks
 * otherwise: wall time in 100 ns ticks since the epoch, and steady time in seconds, which is the
 * virtual ticks divided by 1e7.
 */
#include "Clock.h"

#include <atomic>
#include <chrono>

namespace ndirt
{

namespace
{
    std::atomic<VirtualClock> virtualClock { nullptr };
    std::atomic<void*> virtualClockContext { nullptr };

    constexpr double ticksPerSecond = 1.0e7;
}

int64_t currentTimestamp()
{
    if (const auto clock = virtualClock.load())
        return clock (virtualClockContext.load());

    using namespace std::chrono;
    return duration_cast<duration<int64_t, std::ratio<1, 10000000>>> (system_clock::now().time_since_epoch()).count();
}

double monotonicSeconds()
{
    if (const auto clock = virtualClock.load())
        return (double) clock (virtualClockContext.load()) / ticksPerSecond;

    using namespace std::chrono;
    return duration<double> (steady_clock::now().time_since_epoch()).count();
}

void setVirtualClock (VirtualClock clock, void* context)
{
    // The clock is cleared before the context changes and set only after, so a reader that loads
    // the new clock finds its context already stored.
    virtualClock = nullptr;
    virtualClockContext = context;
    virtualClock = clock;
}

} // namespace ndirt
