#pragma once

#include "Spectrum.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/**
    What a stream of output samples of one channel holds, measured as the
    samples pass: when audio began (the first sample that is not exactly 0),
    its level, its dominant frequency, the dropouts after it began and any
    non-finite samples.

    A dropout is a run of at least `minimumDropoutSamples` samples of exact
    silence after audio began: what a receiver plays when it has nothing to
    play. Signals that are meant to fall silent (music with pauses) show
    their pauses as dropouts too; the measure is for continuous test signals.

    Not real-time safe: feed it from a thread that may allocate.
*/
class ChannelAnalysis
{
public:
    static constexpr int minimumDropoutSamples = 16;

    explicit ChannelAnalysis (double sampleRate);

    void add (const float* samples, int numSamples);

    struct Figures
    {
        bool hasAudio = false;
        double audioBeganSeconds = 0.0;     // from the first sample analysed
        double seconds = 0.0;               // of audio analysed since it began
        float peak = 0.0f;
        float rms = 0.0f;
        double dominantFrequency = 0.0;     // Hz, 0 for none
        int dropouts = 0;
        double dropoutSeconds = 0.0;        // all dropouts together
        double longestDropoutSeconds = 0.0;
        juce::int64 nonFiniteSamples = 0;
    };

    /** The figures so far; a run of silence still going on counts as a
        dropout when it is long enough. */
    Figures figures() const;

    /** The highest absolute sample since the last call, for a level meter. */
    float takeRecentPeak();

    const Spectrum& spectrum() const    { return analyser; }

private:
    void endSilentRun (juce::int64 length, Figures& into) const;

    const double sampleRate;
    Spectrum analyser;
    Figures totals;
    juce::int64 numSamplesSeen = 0, numSamplesSinceAudio = 0;
    juce::int64 silentRun = 0;
    double sumOfSquares = 0.0;
    float recentPeak = 0.0f;
    std::vector<float> finite;
};

/** One ChannelAnalysis per channel of a multichannel stream. */
class OutputAnalysis
{
public:
    OutputAnalysis (double sampleRate, int numChannels);

    void add (const juce::AudioBuffer<float>& buffer, int numSamples);

    int size() const                                { return (int) channels.size(); }
    ChannelAnalysis& operator[] (int channel)       { return channels[(size_t) channel]; }
    const ChannelAnalysis& operator[] (int channel) const { return channels[(size_t) channel]; }

    /** Dropouts and non-finite samples over all channels. */
    int totalDropouts() const;
    juce::int64 totalNonFiniteSamples() const;

private:
    std::vector<ChannelAnalysis> channels;
};
