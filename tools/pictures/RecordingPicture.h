#pragma once

#include "ChannelAnalysis.h"

#include <juce_graphics/juce_graphics.h>

/**
    A picture of what a recording's channels hold, one row per channel: the
    whole recording's envelope (gaps show dropouts), 20 ms of the waveform from
    its middle, and the average spectrum on a logarithmic frequency scale, each
    labelled with the channel's level and dominant frequency.
*/
class RecordingPicture
{
public:
    RecordingPicture (const juce::AudioBuffer<float>& samples, double sampleRate, const juce::String& title);

    juce::Image render() const;

private:
    static constexpr int rowHeight = 190, headerHeight = 64, labelWidth = 150;
    static constexpr int envelopeWidth = 430, waveformWidth = 300, spectrumWidth = 470, gap = 16;
    static constexpr int width = labelWidth + envelopeWidth + waveformWidth + spectrumWidth + 5 * gap;

    void drawHeader (juce::Graphics&, juce::Rectangle<int>) const;
    void drawLabel (juce::Graphics&, juce::Rectangle<int>, int channel) const;
    void drawEnvelope (juce::Graphics&, juce::Rectangle<int>, int channel) const;
    void drawWaveform (juce::Graphics&, juce::Rectangle<int>, int channel) const;
    void drawSpectrum (juce::Graphics&, juce::Rectangle<int>, int channel) const;

    juce::Rectangle<float> panel (juce::Graphics&, juce::Rectangle<int>, const juce::String& caption) const;
    juce::Colour colourFor (int channel) const;

    const juce::AudioBuffer<float>& samples;
    const double sampleRate;
    const juce::String title;
    OutputAnalysis analysis;
};
