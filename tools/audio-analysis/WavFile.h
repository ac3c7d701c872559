#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/**
    Records audio to a WAV file of 32-bit float samples, every channel, as it
    comes. The header is brought up to date on flush() and when the recorder is
    destroyed, so a file flushed now and then stays readable even if the
    process dies. Not real-time safe: it writes to the disk.
*/
class WavRecorder
{
public:
    /** Opens `file` for writing, replacing it; null, saying why in `error`, when it cannot. */
    static std::unique_ptr<WavRecorder> create (const juce::File& file, double sampleRate, int numChannels,
                                                juce::String& error);

    /** Appends the first numSamples of every channel; false when the disk refused them. */
    bool write (const juce::AudioBuffer<float>& buffer, int numSamples);

    void flush();

private:
    explicit WavRecorder (std::unique_ptr<juce::AudioFormatWriter>);

    std::unique_ptr<juce::AudioFormatWriter> writer;
};

/** A whole audio file in memory. */
struct Recording
{
    double sampleRate = 0.0;
    juce::AudioBuffer<float> samples;
};

/** Reads a WAV file of any format JUCE reads; false, saying why in `error`, when it cannot. */
bool readRecording (const juce::File& file, Recording& recording, juce::String& error);
