/*
 * Keeps multichannel float audio in a juce::AudioBuffer used as a ring, with a juce::AbstractFifo
 * tracking the read and write positions. push() copies a whole block into the one or two
 * contiguous regions the AbstractFifo hands out, or refuses it. pull() copies out whatever is
 * ready, up to the amount asked. setSize() resets both positions.
 */
#include "common/AudioBlockFifo.h"

AudioBlockFifo::AudioBlockFifo (int numChannels, int capacity)
{
    setSize (numChannels, capacity);
}

void AudioBlockFifo::setSize (int numChannels, int capacity)
{
    // A negative capacity clamps to zero, leaving a single slot that can never hold a sample.
    const auto slots = juce::jmax (0, capacity) + 1;
    storage.setSize (juce::jmax (0, numChannels), slots, false, true, false);
    fifo.setTotalSize (slots);
    fifo.reset();
}

bool AudioBlockFifo::push (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numSamples <= 0)
        return numSamples == 0;

    // Checked before writing, so a block that does not fit leaves the FIFO untouched.
    if (fifo.getFreeSpace() < numSamples)
        return false;

    const auto scope = fifo.write (numSamples);

    for (int c = 0; c < storage.getNumChannels(); ++c)
    {
        auto* slots = storage.getWritePointer (c);
        const auto* source = c < numChannels ? channels[c] : nullptr;

        if (source == nullptr)
        {
            // Silent channels are cleared so that samples left from an earlier lap are not played.
            juce::FloatVectorOperations::clear (slots + scope.startIndex1, scope.blockSize1);
            juce::FloatVectorOperations::clear (slots + scope.startIndex2, scope.blockSize2);
            continue;
        }

        juce::FloatVectorOperations::copy (slots + scope.startIndex1, source, scope.blockSize1);
        // The second region goes on where the first ended. With 481 slots and the write position
        // at 470, 20 samples go 11 at 470 and 9 at 0.
        juce::FloatVectorOperations::copy (slots + scope.startIndex2, source + scope.blockSize1, scope.blockSize2);
    }

    return true;
}

bool AudioBlockFifo::push (const juce::AudioBuffer<float>& source, int numSamples) noexcept
{
    jassert (numSamples <= source.getNumSamples());
    return push (source.getArrayOfReadPointers(), source.getNumChannels(), numSamples);
}

int AudioBlockFifo::pull (float* const* destinations, int numDestinations, int maxSamples) noexcept
{
    // The amount is clamped to 0..ready, so a larger or negative request reads only what is there.
    // The scoped read commits when it ends, after the copies below.
    const auto scope = fifo.read (juce::jlimit (0, fifo.getNumReady(), maxSamples));

    for (int c = 0; c < juce::jmin (storage.getNumChannels(), numDestinations); ++c)
    {
        const auto* slots = storage.getReadPointer (c);
        juce::FloatVectorOperations::copy (destinations[c], slots + scope.startIndex1, scope.blockSize1);
        juce::FloatVectorOperations::copy (destinations[c] + scope.blockSize1, slots + scope.startIndex2, scope.blockSize2);
    }

    return scope.blockSize1 + scope.blockSize2;
}

int AudioBlockFifo::pull (juce::AudioBuffer<float>& destination) noexcept
{
    return pull (destination.getArrayOfWritePointers(), destination.getNumChannels(), destination.getNumSamples());
}
