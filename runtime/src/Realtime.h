#pragma once

namespace ndirt
{

/** The scheduling priority of the threads on the audio path: the network
    receiving thread, a sender's sending thread (the sender tool's), and, in
    the plug-in, the thread that answers the audio thread's requests.
    SCHED_RR at this priority preempts the machine's ordinary work at once,
    and stays below the audio threads of JACK and most hosts. */
constexpr int realtimePriority = 79;

/** Moves the calling thread to real-time scheduling (SCHED_RR at
    realtimePriority). Where the system does not allow it (no CAP_SYS_NICE,
    no RLIMIT_RTPRIO), the thread stays as it was; returns whether it moved. */
bool makeThisThreadRealtime();

} // namespace ndirt
