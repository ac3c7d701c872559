#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

/**
    The power spectrum of a stream of samples, averaged over Hann windows that
    overlap by half, and the frequency of its strongest component.

    With windows of 16384 samples at 48 kHz the bins are 2.9 Hz apart; the peak
    is placed between bins from the ratio of the strongest bin to its stronger
    neighbour, exactly so for a steady tone under a Hann window, which finds a
    tone's frequency to a hundredth of a hertz.
*/
class Spectrum
{
public:
    static constexpr int defaultOrder = 14;

    explicit Spectrum (double sampleRate, int fftOrder = defaultOrder);

    /** Adds samples; every completed window joins the average. Not real-time safe. */
    void add (const float* samples, int numSamples);

    /** The average power per bin, from 0 Hz to half the sample rate, in dB
        relative to a full-scale sine. When not even one window has been
        filled, the samples so far are analysed as one shorter window. Empty
        when there are too few samples for any analysis. */
    std::vector<float> averagePowerDb() const;

    /** The frequency of the strongest bin above 0 Hz, interpolated; 0 when
        there is nothing to analyse or only silence. */
    double dominantFrequency() const;

    double binWidth() const     { return sampleRate / (double) size; }
    double getSampleRate() const { return sampleRate; }

private:
    std::vector<double> averagePower() const;
    void addWindow (const float* samples, int length, std::vector<double>& destination) const;

    const double sampleRate;
    const int size;
    juce::dsp::FFT fft;
    std::vector<float> pending;         // samples of the window being filled
    std::vector<double> powerSum;       // per bin, over the completed windows
    int numWindows = 0;
    mutable std::vector<float> work;
};
