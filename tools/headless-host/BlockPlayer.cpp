/*
 * Feeds a plug-in block by block. TestTones writes a sine to each input channel, and BlockPlayer
 * runs processBlock on a buffer sized once for the largest block, timing each call. OutputTap
 * passes the result to a FIFO for another thread, counting samples the FIFO could not take.
 */
#include "BlockPlayer.h"

TestTones::TestTones (std::vector<double> frequencies, double sampleRate, float g)
    : phases (frequencies.size()), gain (g)
{
    // Radians per sample: 1000 Hz at 48 kHz gives 0.1309.
    for (auto frequency : frequencies)
        increments.push_back (juce::MathConstants<double>::twoPi * frequency / sampleRate);
}

void TestTones::fill (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        auto* samples = buffer.getWritePointer (c);

        // Input channels without a frequency stay silent.
        if ((size_t) c >= increments.size())
        {
            juce::FloatVectorOperations::clear (samples, numSamples);
            continue;
        }

        auto& phase = phases[(size_t) c];

        for (int i = 0; i < numSamples; ++i)
        {
            samples[i] = gain * (float) std::sin (phase);
            phase += increments[(size_t) c];
        }

        // Wrapped once per block to keep the phase small, where sin stays precise.
        phase = std::fmod (phase, juce::MathConstants<double>::twoPi);
    }
}

OutputTap::OutputTap (int numChannels, int capacity)
    : fifo (numChannels, capacity)
{
}

void OutputTap::push (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    // When the FIFO refuses the block, its numSamples are added to lost.
    if (! fifo.push (buffer, numSamples))
        lost += numSamples;
}

int OutputTap::pull (juce::AudioBuffer<float>& destination) noexcept
{
    return fifo.pull (destination);
}

BlockPlayer::BlockPlayer (juce::AudioProcessor& p, int maxBlock, TestTones signal, OutputTap& t)
    : plugin (p),
      numInputs (p.getTotalNumInputChannels()),
      numOutputs (p.getTotalNumOutputChannels()),
      maxBlockSize (maxBlock),
      inputSignal (std::move (signal)),
      tap (t),
      buffer (juce::jmax (1, numInputs, numOutputs), maxBlock)
{
    // Reserves 256 bytes for MIDI data up front.
    midi.ensureSize (256);
}

void BlockPlayer::process (int numSamples) noexcept
{
    // Within the room made at construction: no allocation.
    buffer.setSize (buffer.getNumChannels(), numSamples, false, false, true);

    // As a host does: the input bus's channels hold the input, every other
    // channel of the buffer starts silent.
    buffer.clear();
    inputSignal.fill (buffer, numInputs, numSamples);
    midi.clear();

    const auto start = juce::Time::getHighResolutionTicks();
    plugin.processBlock (buffer, midi);
    const auto ticks = juce::Time::getHighResolutionTicks() - start;

    ++numBlocks;
    totalTicks += ticks;

    if (ticks > longestTicks.load())
        longestTicks = ticks;

    // The tap receives the buffer after the plug-in has processed it in place.
    tap.push (buffer, numSamples);
}

BlockPlayer::Load BlockPlayer::load() const noexcept
{
    Load result;
    result.numBlocks = numBlocks.load();
    // Converts ticks to microseconds; the mean stays 0 before the first block.
    const auto toMicroseconds = 1.0e6 / (double) juce::Time::getHighResolutionTicksPerSecond();

    if (result.numBlocks > 0)
        result.meanMicroseconds = (double) totalTicks.load() * toMicroseconds / (double) result.numBlocks;

    result.longestMicroseconds = (double) longestTicks.load() * toMicroseconds;
    return result;
}
