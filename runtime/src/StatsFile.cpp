/*
 * A background thread, started only for a non-empty path, wakes each interval and formats one line
 * per registered synchroniser while holding the lock. It then writes the text to a temporary file
 * and renames it over the path. add, remove and the thread share the syncs list through one mutex;
 * the destructor sets stopping and wakes the thread before joining it.
 */
#include "StatsFile.h"

#include "FrameSync.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <locale>
#include <sstream>

#include <unistd.h>

namespace ndirt
{

StatsFile::StatsFile (std::string filePath)
    : path (std::move (filePath))
{
    if (! path.empty())
        thread = std::thread ([this] { run(); });
}

StatsFile::~StatsFile()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Set under the lock so the thread cannot check the predicate, miss the notify, and then
        // sleep a full interval.
        stopping = true;
    }

    wake.notify_all();

    if (thread.joinable())
        thread.join();
}

void StatsFile::add (const FrameSync& sync)
{
    const std::lock_guard<std::mutex> guard (lock);
    syncs.push_back (&sync);
}

void StatsFile::remove (const FrameSync& sync)
{
    const std::lock_guard<std::mutex> guard (lock);
    syncs.erase (std::remove (syncs.begin(), syncs.end(), &sync), syncs.end());
}

std::string StatsFile::describe (const NDIrt_framesync_stats_t& stats)
{
    std::ostringstream line;
    // The classic locale keeps the decimal point a dot, whatever the process's global locale is.
    line.imbue (std::locale::classic());
    line << std::fixed
         << "rate_in=" << stats.source_sample_rate
         << " rate_out=" << stats.output_sample_rate
         << " channels=" << stats.source_channels
         << std::setprecision (2)
         << " latency_ms=" << stats.latency_ms
         << " target_ms=" << stats.target_latency_ms
         << std::setprecision (1)
         << " ppm=" << stats.clock_ppm
         << " locked=" << stats.locked
         << " underruns=" << stats.underruns
         << " overflows=" << stats.overflows
         << " drops=" << stats.drops
         << " replaced=" << stats.replaced
         << " clamped=" << stats.clamped;
    return line.str();
}

void StatsFile::run()
{
    std::unique_lock<std::mutex> guard (lock);

    while (! wake.wait_for (guard, interval, [this] { return stopping; }))
    {
        // Unlocked during the file work so that add and remove are not held up by it; write takes
        // the lock again itself.
        guard.unlock();
        write();
        guard.lock();
    }
}

void StatsFile::write()
{
    std::string text;

    {
        // The figures are copies: reading them never holds up a capture.
        const std::lock_guard<std::mutex> guard (lock);

        for (const auto* sync : syncs)
            text += describe (sync->getStats()) + "\n";
    }

    // The process id keeps apart the temporaries of processes that share one path.
    const auto temporary = path + ".tmp-" + std::to_string (getpid());

    if (auto* file = std::fopen (temporary.c_str(), "w"))
    {
        const bool written = std::fwrite (text.data(), 1, text.size(), file) == text.size();

        // Renamed only when every byte was written and the close succeeded; otherwise the previous
        // file stays.
        if (std::fclose (file) == 0 && written)
            std::rename (temporary.c_str(), path.c_str());
        else
            std::remove (temporary.c_str());
    }
}

} // namespace ndirt
