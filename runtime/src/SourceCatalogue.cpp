/*
 * Keeps one source list per provider behind one mutex. setSources replaces a provider's list,
 * bumps the generation only when the list differs, and then wakes waiters. getSources merges all
 * lists and keeps one source per name. waitForChange sleeps until the generation moves away from
 * the value passed in, so a change made between getGeneration and the wait returns at once.
 */
#include "SourceCatalogue.h"

#include <algorithm>
#include <tuple>

namespace ndirt
{

void SourceCatalogue::setSources (Provider provider, std::vector<SourceInfo> sources)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // operator[] creates an empty list for a provider not seen before, so setting an empty
        // list for it compares equal and counts no change.
        auto& current = sourcesByProvider[provider];

        if (current == sources)
            return;

        current = std::move (sources);
        ++generation;
    }

    // Notified after the lock is released, so woken waiters need not block at once on it.
    changed.notify_all();
}

std::vector<SourceInfo> SourceCatalogue::getSources (bool includeThisMachine) const
{
    struct Candidate
    {
        Provider provider;
        // Points into the map's vectors and stays valid only while the lock is held; listed copies
        // the sources before the lock goes.
        const SourceInfo* source;

        bool operator< (const Candidate& other) const
        {
            // Provider compares in enum order (thisProcess, thisMachine, discoveryServer), which
            // gives the preference among equal names; onThisMachine takes no part in the order.
            return std::tie (source->ndiName, provider, source->url, source->extraInfo)
                 < std::tie (other.source->ndiName, other.provider, other.source->url, other.source->extraInfo);
        }
    };

    const std::lock_guard<std::mutex> guard (lock);
    std::vector<Candidate> candidates;

    for (const auto& [provider, sources] : sourcesByProvider)
        for (const auto& source : sources)
            if (includeThisMachine || ! source.onThisMachine)
                candidates.push_back ({ provider, &source });

    // Sorted by name, then by preference: the first of each name wins.
    std::sort (candidates.begin(), candidates.end());
    std::vector<SourceInfo> listed;

    // Sorting puts equal names next to each other, and only the first of each group is kept: an
    // "A" from thisProcess sorts before an "A" from discoveryServer and wins.
    for (const auto& candidate : candidates)
        if (listed.empty() || listed.back().ndiName != candidate.source->ndiName)
            listed.push_back (*candidate.source);

    return listed;
}

std::optional<SourceInfo> SourceCatalogue::find (const std::string& ndiName) const
{
    // Built on the full merge so that it picks the same source getSources lists; the search is
    // linear.
    for (auto& source : getSources (true))
        if (source.ndiName == ndiName)
            return std::move (source);

    return std::nullopt;
}

std::vector<SourceInfo> SourceCatalogue::getSourcesOf (Provider provider) const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = sourcesByProvider.find (provider);
    // Returns a copy, or an empty list for a provider that never set one.
    return found != sourcesByProvider.end() ? found->second : std::vector<SourceInfo>();
}

uint64_t SourceCatalogue::getGeneration() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return generation;
}

void SourceCatalogue::waitForChange (uint64_t knownGeneration, std::chrono::steady_clock::time_point deadline) const
{
    std::unique_lock<std::mutex> guard (lock);
    // The predicate absorbs spurious wakeups and returns at once if the generation already
    // differs; at the deadline the wait simply ends without telling which happened.
    changed.wait_until (guard, deadline, [&] { return generation != knownGeneration; });
}

} // namespace ndirt
