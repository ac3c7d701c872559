#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ndirt
{

/** A ring of interleaved audio frames (one sample of every channel). Written
    from planar blocks, read in place by the rate converter. Not thread-safe:
    its owner locks around it.

    It takes in only samples that can be played: one that is not finite (NaN,
    infinity) becomes silence, and one beyond +-headroom is clamped to it. Both
    are counted.

    Its memory grows with the audio it is given, never with the format alone,
    up to the most frames it was told to hold, and stays when it is emptied or
    laid out for another format: a source that changes format costs no
    allocation once the queue has grown. Growth that fails leaves the queue at
    the size it had; the oldest frames then make room, as when it is full. */
class SampleQueue
{
public:
    /** +24 dBFS: far above any level a mix should carry, low enough that no
        sum or filter of a few such samples overflows. */
    static constexpr float headroom = 15.848932f;

    /** The least room it makes when it first grows, in frames. */
    static constexpr int minimumGrowth = 256;

    /** Empties the queue and lays it out for numChannels channels, holding at
        most maxFrames frames. Keeps the memory it has. */
    void reset (int numChannels, int maxFrames);

    int getNumChannels() const  { return channels; }
    int getCapacity() const     { return capacityFrames; }  // frames it holds before it has to grow
    int getMaxFrames() const    { return maxFramesHeld; }
    int size() const            { return count; }

    /** The memory that holds the frames. */
    size_t getAllocatedBytes() const  { return allocatedFloats * sizeof (float); }

    uint64_t getNumReplaced() const  { return replaced; }
    uint64_t getNumClamped() const   { return clamped; }

    /** Appends numSamples frames taken from the first getNumChannels() planar
        channels (channel c starts c * channelStride floats after planar). When
        they do not fit, the oldest frames are dropped to make room; returns how
        many were dropped. */
    int pushPlanar (const float* planar, int numSamples, int channelStride);

    /** The longest run of frames readable in place from the oldest one on. */
    int readableRun (const float*& data) const;

    /** Removes up to numFrames of the oldest frames. */
    void pop (int numFrames);

    /** Removes up to numFrames of the oldest frames without a step in what is
        read: the fadeFrames frames that follow them (fewer if the queue holds
        fewer) become a crossfade from the frames removed to themselves. */
    void popCrossfaded (int numFrames, int fadeFrames);

private:
    /** Makes room for at least numFrames frames if it can, up to the limit. */
    void grow (int numFrames);

    /** The sample as it may be played. */
    float playable (float sample);

    float* frame (int index)  { return storage.get() + (size_t) ((head + index) % capacityFrames) * (size_t) channels; }

    std::unique_ptr<float[]> storage;
    size_t allocatedFloats = 0;
    int channels = 1;
    int maxFramesHeld = 0;
    int capacityFrames = 0;
    int head = 0;       // index of the oldest frame
    int count = 0;

    uint64_t replaced = 0;
    uint64_t clamped = 0;
};

} // namespace ndirt
