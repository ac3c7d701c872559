#pragma once

#include "common/AudioBlockFifo.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

/** A sine per channel, each at its own frequency, for a plug-in's input bus. */
class TestTones
{
public:
    TestTones (std::vector<double> frequencies, double sampleRate, float gain);

    /** Writes the next numSamples of each tone into the first channels of
        `buffer`, up to numChannels of them; other channels get silence. */
    void fill (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

private:
    std::vector<double> increments, phases;
    const float gain;
};

/**
    Carries blocks of output from the audio thread to a thread that records or
    analyses them: the audio thread copies into a FIFO made beforehand,
    without a lock or an allocation. A block that does not fit is dropped
    whole and counted, so a slow reader never delays the audio thread.
*/
class OutputTap
{
public:
    OutputTap (int numChannels, int capacity);

    /** Audio thread: appends the first numSamples of the first channels, or nothing when full. */
    void push (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    /** Reading thread: moves as many samples as are ready, at most the
        destination's length, into it; returns how many. */
    int pull (juce::AudioBuffer<float>& destination) noexcept;

    int getNumChannels() const noexcept         { return fifo.getNumChannels(); }
    juce::int64 lostSamples() const noexcept    { return lost.load(); }

private:
    AudioBlockFifo fifo;
    std::atomic<juce::int64> lost { 0 };
};

/**
    One audio callback of a host, for any plug-in: fills the input bus (test
    tones or silence), calls processBlock, hands the output to a tap and keeps
    it for the caller. The clock or the sound card calls process().
*/
class BlockPlayer
{
public:
    BlockPlayer (juce::AudioProcessor& plugin, int maxBlockSize, TestTones inputSignal, OutputTap& tap);

    /** Audio thread: plays one block of numSamples, at most maxBlockSize. */
    void process (int numSamples) noexcept;

    /** The output of the last block, in its first channels; as long as that block. */
    const juce::AudioBuffer<float>& output() const noexcept    { return buffer; }

    int getNumOutputs() const noexcept     { return numOutputs; }
    int getMaxBlockSize() const noexcept   { return maxBlockSize; }

    /** How long processBlock took: the mean and the longest call, in microseconds. */
    struct Load
    {
        juce::int64 numBlocks = 0;
        double meanMicroseconds = 0.0, longestMicroseconds = 0.0;
    };

    Load load() const noexcept;

private:
    juce::AudioProcessor& plugin;
    const int numInputs, numOutputs, maxBlockSize;
    TestTones inputSignal;
    OutputTap& tap;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    std::atomic<juce::int64> numBlocks { 0 }, totalTicks { 0 }, longestTicks { 0 };
};
