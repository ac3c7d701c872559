#pragma once

#include "NDIRuntimeSend.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ndirt
{

class FrameSync;

/** The figures of this process's frame synchronisers for tools in other
    processes (the runtime lives hidden inside a plug-in module): when a path
    is set, a thread rewrites the file about twice a second, a temporary file
    renamed over it, so that a reader sees a whole file or the one before.

    One line per live synchroniser, in the order they were created, fields
    `key=value` separated by single spaces, in this order:

        rate_in=44100 rate_out=48000 channels=2 latency_ms=3.21 target_ms=1.70
        ppm=777.1 locked=1 underruns=0 overflows=0 drops=0 replaced=0 clamped=0

    (on one line). A file that cannot be written is left alone and tried again
    next time. Without a path nothing runs and nothing is written. */
class StatsFile
{
public:
    static constexpr auto interval = std::chrono::milliseconds (500);

    explicit StatsFile (std::string path);
    ~StatsFile();

    StatsFile (const StatsFile&) = delete;
    StatsFile& operator= (const StatsFile&) = delete;

    /** A synchroniser appears or goes; once remove() returns, it is not read again. */
    void add (const FrameSync& sync);
    void remove (const FrameSync& sync);

    /** One line of figures, without its end of line. */
    static std::string describe (const NDIrt_framesync_stats_t& stats);

private:
    void run();
    void write();

    const std::string path;
    std::mutex lock;
    std::vector<const FrameSync*> syncs;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

} // namespace ndirt
