/*
 * Keeps interleaved frames in a ring whose head and count index storage modulo capacityFrames.
 * pushPlanar grows the ring when needed, drops the oldest frames for what still does not fit, and
 * writes the newest frames. These are screened through playable() unless a quick pass finds every
 * sample within headroom. Readers take readableRun() in place, then pop() or popCrossfaded().
 */
#include "SampleQueue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace ndirt
{

void SampleQueue::reset (int numChannels, int maxFrames)
{
    channels = std::max (1, numChannels);
    maxFramesHeld = std::max (0, maxFrames);
    // Capacity is what the existing allocation holds in the new layout: 4096 floats at 2 channels
    // with maxFrames 10000 give 2048 frames, with no allocation here.
    capacityFrames = (int) std::min ((size_t) maxFramesHeld, allocatedFloats / (size_t) channels);
    head = 0;
    count = 0;
}

void SampleQueue::grow (int numFrames)
{
    // Doubling with a floor of minimumGrowth spaces out reallocations: capacity 300 asked for 310
    // frames grows to 600, unless maxFramesHeld is smaller.
    const int wanted = std::min (maxFramesHeld, std::max ({ numFrames, 2 * capacityFrames, minimumGrowth }));

    if (wanted <= capacityFrames)
        return;

    // Not value-initialised: pages the audio has not reached yet cost no memory.
    const size_t floats = (size_t) wanted * (size_t) channels;
    std::unique_ptr<float[]> bigger (new (std::nothrow) float[floats]);

    if (bigger == nullptr)
        return;

    // The old contents are unwrapped in two copies so the new ring starts at index 0: capacity 8,
    // head 6, count 4 copies frames 6-7, then 0-1.
    const int firstRun = std::min (count, capacityFrames - head);
    const size_t frameBytes = (size_t) channels * sizeof (float);

    if (count > 0)
    {
        std::memcpy (bigger.get(), storage.get() + (size_t) head * (size_t) channels, (size_t) firstRun * frameBytes);
        std::memcpy (bigger.get() + (size_t) firstRun * (size_t) channels, storage.get(), (size_t) (count - firstRun) * frameBytes);
    }

    storage = std::move (bigger);
    allocatedFloats = floats;
    capacityFrames = wanted;
    head = 0;
}

float SampleQueue::playable (float sample)
{
    if (std::abs (sample) <= headroom)
        return sample;

    // NaN also fails the test above, so it lands here and becomes silence.
    if (! std::isfinite (sample))
    {
        ++replaced;
        return 0.0f;
    }

    ++clamped;
    return std::copysign (headroom, sample);
}

int SampleQueue::pushPlanar (const float* planar, int numSamples, int channelStride)
{
    // Only the newest frames of a block that is longer than the queue can be kept.
    const int wanted = std::min (std::max (0, numSamples), maxFramesHeld);

    if (count + wanted > capacityFrames)
        grow (count + wanted);

    // When growth failed, toWrite is cut to the capacity: capacity 256, count 200 and 100 new
    // frames give toWrite 100 and dropped 44. With numSamples 1000 and maxFramesHeld 512, the
    // first 488 are skipped.
    const int toWrite = std::min (wanted, capacityFrames);
    const int skipped = numSamples - toWrite;
    const int dropped = std::max (0, count + toWrite - capacityFrames);
    pop (dropped);

    if (toWrite == 0)
        return dropped + skipped;

    // Almost every block is playable as it stands: one quick pass over it
    // (which the compiler vectorises) spares the careful path.
    bool allPlayable = true;

    for (int c = 0; c < channels; ++c)
    {
        const float* samples = planar + (size_t) c * (size_t) channelStride;

        for (int i = skipped; i < numSamples; ++i)
            allPlayable &= std::abs (samples[i]) <= headroom;   // NaN fails this too
    }

    // After the pop, this is the first free slot.
    int tail = (head + count) % capacityFrames;

    for (int i = skipped; i < numSamples; ++i)
    {
        float* frame = storage.get() + (size_t) tail * (size_t) channels;

        if (allPlayable)
            for (int c = 0; c < channels; ++c)
                frame[c] = planar[(size_t) c * (size_t) channelStride + (size_t) i];
        else
            for (int c = 0; c < channels; ++c)
                frame[c] = playable (planar[(size_t) c * (size_t) channelStride + (size_t) i]);

        tail = (tail + 1 == capacityFrames) ? 0 : tail + 1;
    }

    count += toWrite;
    return dropped + skipped;
}

int SampleQueue::readableRun (const float*& data) const
{
    data = storage.get() + (size_t) head * (size_t) channels;
    // The run stops at the end of storage; frames wrapped to the start are read after this run is
    // popped.
    return std::min (count, capacityFrames - head);
}

void SampleQueue::pop (int numFrames)
{
    numFrames = std::clamp (numFrames, 0, count);

    if (numFrames == 0)
        return;

    // Reached only with count above zero, so capacityFrames is positive here.
    head = (head + numFrames) % capacityFrames;
    count -= numFrames;
}

void SampleQueue::popCrossfaded (int numFrames, int fadeFrames)
{
    numFrames = std::clamp (numFrames, 0, count);
    // Only frames that remain after the removal can be faded.
    const int fade = std::clamp (fadeFrames, 0, count - numFrames);

    for (int i = 0; i < fade; ++i)
    {
        // Raised-cosine gain: with fade 2 it is about 0.146 at i = 0 and 0.854 at i = 1, so the
        // first kept frame sounds mostly like the removed one.
        const float rising = 0.5f * (1.0f - (float) std::cos (M_PI * (i + 0.5) / fade));
        const float* removed = frame (i);
        float* kept = frame (numFrames + i);

        for (int c = 0; c < channels; ++c)
            kept[c] = removed[c] + rising * (kept[c] - removed[c]);
    }

    pop (numFrames);
}

} // namespace ndirt
