/*
 * Puts the calling thread on SCHED_RR at realtimePriority, returning false when the system
 * refuses.
 */
#include "Realtime.h"

#include <pthread.h>
#include <sched.h>

namespace ndirt
{

bool makeThisThreadRealtime()
{
    sched_param parameters {};
    parameters.sched_priority = realtimePriority;
    return pthread_setschedparam (pthread_self(), SCHED_RR, &parameters) == 0;
}

} // namespace ndirt
