/*
 * Measures streamed output samples channel by channel. add cleans each block, notes when audio
 * began, accumulates level and silent runs, and passes only the audible part to the Spectrum.
 * figures() reads a snapshot without changing state. OutputAnalysis sends each channel of a buffer
 * to its own analysis.
 */
#include "ChannelAnalysis.h"

#include <cmath>

ChannelAnalysis::ChannelAnalysis (double rate)
    : sampleRate (rate), analyser (rate)
{
}

void ChannelAnalysis::add (const float* samples, int numSamples)
{
    finite.resize ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        auto x = samples[i];

        if (! std::isfinite (x))
        {
            ++totals.nonFiniteSamples;
            x = 0.0f;
        }

        finite[(size_t) i] = x;
        recentPeak = std::max (recentPeak, std::abs (x));

        // Before audio begins, zeros only advance the clock, so leading silence counts neither as
        // a dropout nor towards RMS; 4800 leading zeros at 48 kHz set audioBeganSeconds to 0.1.
        if (! totals.hasAudio)
        {
            if (x == 0.0f)
            {
                ++numSamplesSeen;
                continue;
            }

            totals.hasAudio = true;
            totals.audioBeganSeconds = (double) numSamplesSeen / sampleRate;
        }

        ++numSamplesSeen;
        ++numSamplesSinceAudio;
        sumOfSquares += (double) x * (double) x;
        totals.peak = std::max (totals.peak, std::abs (x));

        if (x == 0.0f)
        {
            ++silentRun;
        }
        else
        {
            // A nonzero sample closes the silent run; endSilentRun ignores runs shorter than
            // minimumDropoutSamples.
            endSilentRun (silentRun, totals);
            silentRun = 0;
        }
    }

    if (totals.hasAudio)
    {
        // When audio began inside this block, its leading silence is skipped: with 100 samples and
        // audio from index 40, numSamplesSinceAudio is 60, so the spectrum gets samples 40 to 99.
        const auto firstAudible = numSamplesSinceAudio < numSamples ? numSamples - (int) numSamplesSinceAudio : 0;
        analyser.add (finite.data() + firstAudible, numSamples - firstAudible);
    }
}

void ChannelAnalysis::endSilentRun (juce::int64 length, Figures& into) const
{
    if (length < minimumDropoutSamples)
        return;

    const auto seconds = (double) length / sampleRate;
    ++into.dropouts;
    into.dropoutSeconds += seconds;
    into.longestDropoutSeconds = std::max (into.longestDropoutSeconds, seconds);
}

ChannelAnalysis::Figures ChannelAnalysis::figures() const
{
    // Works on a copy, so a run still in progress counts here without being counted twice once it
    // ends.
    auto result = totals;
    endSilentRun (silentRun, result);

    // Without audio, seconds, RMS and frequency stay 0 and the division is never reached.
    if (numSamplesSinceAudio > 0)
    {
        result.seconds = (double) numSamplesSinceAudio / sampleRate;
        result.rms = (float) std::sqrt (sumOfSquares / (double) numSamplesSinceAudio);
        result.dominantFrequency = analyser.dominantFrequency();
    }

    return result;
}

float ChannelAnalysis::takeRecentPeak()
{
    // Returns the peak and resets it for the next reading.
    return std::exchange (recentPeak, 0.0f);
}

OutputAnalysis::OutputAnalysis (double sampleRate, int numChannels)
{
    channels.reserve ((size_t) numChannels);

    for (int c = 0; c < numChannels; ++c)
        channels.emplace_back (sampleRate);
}

void OutputAnalysis::add (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    // Channels beyond either count are skipped.
    for (int c = 0; c < size() && c < buffer.getNumChannels(); ++c)
        channels[(size_t) c].add (buffer.getReadPointer (c), numSamples);
}

int OutputAnalysis::totalDropouts() const
{
    int total = 0;

    for (const auto& channel : channels)
        total += channel.figures().dropouts;

    return total;
}

juce::int64 OutputAnalysis::totalNonFiniteSamples() const
{
    juce::int64 total = 0;

    for (const auto& channel : channels)
        total += channel.figures().nonFiniteSamples;

    return total;
}
