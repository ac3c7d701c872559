#pragma once

#include <cstdint>

namespace ndirt
{

/** The runtime's clocks.

    - currentTimestamp(): wall-clock time in 100 ns units since the epoch, as
      NDI timestamps count; stamped on every block a sender sends.
    - monotonicSeconds(): a clock that never jumps, in seconds; the frame
      synchronisers time arrivals and captures with it.

    A simulation that runs faster than real time replaces both with its own
    virtual clock (setVirtualClock); both then read it. */
int64_t currentTimestamp();
double monotonicSeconds();

/** Returns the time in 100 ns units; context as given to setVirtualClock. */
using VirtualClock = int64_t (*) (void* context);

/** Makes both clocks read clock (null: the system's clocks again). Set it while
    no sender or synchroniser of the process is in use. */
void setVirtualClock (VirtualClock clock, void* context);

} // namespace ndirt
