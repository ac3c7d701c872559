#include "Spectrum.h"

#include <algorithm>
#include <cmath>

namespace
{
    // A partial window shorter than this gives no useful frequency.
    constexpr int leastSamplesForAnalysis = 1024;
}

Spectrum::Spectrum (double rate, int fftOrder)
    : sampleRate (rate), size (1 << fftOrder), fft (fftOrder),
      powerSum ((size_t) size / 2 + 1), work ((size_t) size * 2)
{
    pending.reserve ((size_t) size);
}

void Spectrum::add (const float* samples, int numSamples)
{
    while (numSamples > 0)
    {
        const auto take = std::min (numSamples, size - (int) pending.size());
        pending.insert (pending.end(), samples, samples + take);
        samples += take;
        numSamples -= take;

        if ((int) pending.size() == size)
        {
            addWindow (pending.data(), size, powerSum);
            ++numWindows;

            // Windows overlap by half: the second half starts the next one.
            pending.erase (pending.begin(), pending.begin() + size / 2);
        }
    }
}

void Spectrum::addWindow (const float* samples, int length, std::vector<double>& destination) const
{
    std::fill (work.begin(), work.end(), 0.0f);

    for (int i = 0; i < length; ++i)
    {
        const auto hann = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (double) length);
        work[(size_t) i] = (float) (samples[i] * hann);
    }

    fft.performFrequencyOnlyForwardTransform (work.data(), true);

    // A full-scale sine gives a peak of length / 4 under a Hann window.
    const auto scale = 4.0 / (double) length;

    for (size_t bin = 0; bin < destination.size(); ++bin)
    {
        const auto magnitude = (double) work[bin] * scale;
        destination[bin] += magnitude * magnitude;
    }
}

std::vector<double> Spectrum::averagePower() const
{
    if (numWindows > 0)
    {
        auto power = powerSum;

        for (auto& p : power)
            p /= numWindows;

        return power;
    }

    if ((int) pending.size() < leastSamplesForAnalysis)
        return {};

    std::vector<double> power (powerSum.size());
    addWindow (pending.data(), (int) pending.size(), power);
    return power;
}

std::vector<float> Spectrum::averagePowerDb() const
{
    std::vector<float> db;

    for (auto p : averagePower())
        db.push_back ((float) (10.0 * std::log10 (std::max (p, 1.0e-30))));

    return db;
}

double Spectrum::dominantFrequency() const
{
    const auto power = averagePower();

    if (power.size() < 4)
        return 0.0;

    const auto peak = std::max_element (power.begin() + 1, power.end() - 1);

    if (*peak <= 1.0e-20)
        return 0.0;

    const auto bin = (size_t) std::distance (power.begin(), peak);

    if (numWindows == 0)
    {
        // A shorter window, zero-padded: its main lobe spans more bins, and a
        // parabola through the logarithms of the three strongest fits it well.
        const auto a = std::log (std::max (power[bin - 1], 1.0e-30));
        const auto b = std::log (*peak);
        const auto c = std::log (std::max (power[bin + 1], 1.0e-30));
        const auto denominator = a - 2.0 * b + c;
        const auto offset = denominator < 0.0 ? 0.5 * (a - c) / denominator : 0.0;
        return ((double) bin + juce::jlimit (-0.5, 0.5, offset)) * binWidth();
    }

    // Grandke's interpolation for a Hann window: a pure tone delta bins above
    // the strongest bin makes the next bin's magnitude alpha = (1 + delta) /
    // (2 - delta) times the strongest's.
    const auto upper = power[bin + 1] >= power[bin - 1];
    const auto alpha = std::sqrt ((upper ? power[bin + 1] : power[bin - 1]) / *peak);
    const auto delta = (2.0 * alpha - 1.0) / (alpha + 1.0);

    return ((double) bin + (upper ? delta : -delta)) * binWidth();
}
