#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/**
    A lock-free single-producer, single-consumer FIFO of multichannel audio,
    for handing blocks from an audio thread to a thread that sends, records or
    analyses them.

    Its room is made by setSize(), never by push() or pull(): neither side ever
    allocates, locks or waits. A block goes in whole or not at all, so that a
    reader that falls behind costs whole blocks, which the producer can count,
    and never a block cut short. The reader takes whatever is ready, in any
    amount.

    push() may only be called on the producer thread and pull() only on the
    consumer thread; setSize() while neither runs.
*/
class AudioBlockFifo
{
public:
    AudioBlockFifo() = default;

    /** Room for `capacity` samples of each of `numChannels` channels. */
    AudioBlockFifo (int numChannels, int capacity);

    /** Makes room for `capacity` samples of `numChannels` channels and empties
        the FIFO. Neither push() nor pull() may run meanwhile. */
    void setSize (int numChannels, int capacity);

    /** Appends numSamples of each of the FIFO's channels from `channels`, or
        nothing, returning false, when they do not all fit. A source with fewer
        channels than the FIFO leaves the others silent; one with more has its
        extra channels ignored. */
    bool push (const float* const* channels, int numChannels, int numSamples) noexcept;

    /** The same for the first numSamples of the buffer's channels. */
    bool push (const juce::AudioBuffer<float>& source, int numSamples) noexcept;

    /** Moves up to maxSamples of what is ready into the first channels of
        `destinations` (as many as both have; the destination's other channels
        are left alone); returns how many samples it moved. */
    int pull (float* const* destinations, int numDestinations, int maxSamples) noexcept;

    /** The same into the buffer, at most its length. */
    int pull (juce::AudioBuffer<float>& destination) noexcept;

    int getNumChannels() const noexcept     { return storage.getNumChannels(); }
    int getCapacity() const noexcept        { return fifo.getTotalSize() - 1; }
    int getNumReady() const noexcept        { return fifo.getNumReady(); }
    int getFreeSpace() const noexcept       { return fifo.getFreeSpace(); }

private:
    // One slot more than the capacity: an AbstractFifo keeps one empty.
    juce::AbstractFifo fifo { 1 };
    juce::AudioBuffer<float> storage;

    JUCE_DECLARE_NON_COPYABLE (AudioBlockFifo)
};
