// The tone measures on made-up recordings whose faults are known.

#include "ToneAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;

    /** seconds of a sine of amplitude 0.5 whose frequency at time t is hz (t). */
    std::vector<float> tone (double seconds, const std::function<double (double)>& hz)
    {
        std::vector<float> x ((size_t) (seconds * rate));
        double phase = 0.0;

        for (size_t i = 0; i < x.size(); ++i)
        {
            x[i] = (float) (0.5 * std::sin (phase));
            phase += 2.0 * M_PI * hz ((double) i / rate) / rate;
        }

        return x;
    }

    analysis::ToneWindows analyse (const std::vector<float>& x, double toneHz = 997.0)
    {
        analysis::ToneWindows windows (rate, toneHz);

        // In uneven pieces, as a recording comes.
        for (size_t at = 0; at < x.size(); at += 777)
            windows.add (x.data() + at, (int) std::min<size_t> (777, x.size() - at));

        return windows;
    }
}

TEST (ToneAnalysis, FindsTheFrequencyOfACleanToneToAFewPartsPerBillion)
{
    for (double hz : { 997.0, 997.0 * (1.0 + 777e-6), 440.25, 4000.0 * (1.0 - 2500e-6) })
    {
        const auto x = tone (1.0, [hz] (double) { return hz; });
        const auto fit = analysis::fitTone (x.data(), 4800, rate, hz * 1.003, 0.005);

        EXPECT_NEAR (fit.frequency, hz, hz * 5e-9) << hz;
        EXPECT_NEAR (fit.amplitude, 0.5, 1e-6);
        EXPECT_LT (fit.residualDb, -120.0);
    }
}

TEST (ToneAnalysis, CleanToneHasNoDropoutClickOrWobble)
{
    const double hz = 997.0 * (1.0 - 777e-6);
    const auto f = analyse (tone (5.0, [=] (double) { return hz; })).figures (0.0);

    EXPECT_EQ (f.windows, 50);
    EXPECT_EQ (f.dropouts, 0);
    EXPECT_EQ (f.clicks, 0);
    EXPECT_NEAR (f.meanFrequency, hz, 1e-5);
    EXPECT_LT (f.wobbleStdPpm, 0.001);
    EXPECT_LT (f.worstResidualDb, -120.0);
}

TEST (ToneAnalysis, MeasuresAWobbleOfThePitch)
{
    // +-2 ppm, sinusoidal over 4 s: a standard deviation of 2 / sqrt (2) ppm.
    const auto x = tone (20.0, [] (double t) { return 997.0 * (1.0 + 2e-6 * std::sin (2.0 * M_PI * t / 4.0)); });
    const auto f = analyse (x).figures (0.0);

    EXPECT_NEAR (f.wobbleStdPpm, 2.0 / std::sqrt (2.0), 0.05);
    EXPECT_NEAR (f.wobbleSpanPpm, 4.0, 0.1);
    EXPECT_EQ (f.clicks, 0);
}

TEST (ToneAnalysis, CountsDropoutsAndClicksApart)
{
    auto x = tone (3.0, [] (double) { return 997.0; });

    // 2 ms of silence, a step of -46 dB that stays, and a single zero sample
    // (too short for a dropout, but a click).
    std::fill (x.begin() + 50500, x.begin() + 50596, 0.0f);

    for (size_t i = 74500; i < x.size(); ++i)
        x[i] += 0.005f;

    x[120300] = 0.0f;

    const auto windows = analyse (x);
    const auto f = windows.figures (0.0);

    EXPECT_EQ (f.dropouts, 1);
    EXPECT_EQ (f.clicks, 2);
    EXPECT_TRUE (windows.windows()[10].hasDropout);
    EXPECT_GT (windows.windows()[15].fit.residualDb, analysis::ToneWindows::clickThresholdDb);
    EXPECT_LT (windows.windows()[16].fit.residualDb, -100.0) << "the step's offset stays, it is no click";
    EXPECT_GT (windows.windows()[25].fit.residualDb, analysis::ToneWindows::clickThresholdDb);

    // Before the settling time nothing counts.
    EXPECT_EQ (windows.figures (1.1).dropouts, 0);
    EXPECT_EQ (windows.figures (1.1).clicks, 2);
    EXPECT_EQ (windows.figures (1.6).clicks, 1);
}

// Two gaps of 2 ms: one cut out of the tone near its peaks, one faded out and
// in over 1 ms either side. Both are dropouts; only the cut one is stepped.
TEST (ToneAnalysis, TellsADropoutCutOutOfTheToneFromAFadedOne)
{
    auto x = tone (3.0, [] (double) { return 997.0; });

    const auto nearAPeak = [&x] (size_t from)
    {
        while (std::abs (x[from - 1]) < 0.45f)
            ++from;

        return from;
    };

    const auto cut = nearAPeak (30000);
    std::fill (x.begin() + (long) cut, x.begin() + (long) cut + 96, 0.0f);

    const auto faded = nearAPeak (90000);

    for (size_t i = 0; i < 48; ++i)
    {
        x[faded - 48 + i] *= (float) (48 - i) / 49.0f;
        x[faded + 96 + i] *= (float) (i + 1) / 49.0f;
    }

    std::fill (x.begin() + (long) faded, x.begin() + (long) faded + 96, 0.0f);

    const auto f = analyse (x).figures (0.0);

    EXPECT_EQ (f.dropouts, 2);
    EXPECT_EQ (f.steppedDropouts, 1);
}

TEST (ToneAnalysis, SilenceBeforeTheAudioIsNoDropoutAndNonFiniteSamplesAreCounted)
{
    auto x = tone (2.0, [] (double) { return 997.0; });
    std::fill (x.begin(), x.begin() + 10000, 0.0f);
    x[30000] = std::nanf ("");
    x[30001] = INFINITY;

    const auto f = analyse (x).figures (0.0);

    EXPECT_NEAR (f.audioBeganSeconds, 10000 / rate, 1e-3);
    EXPECT_EQ (f.dropouts, 0);
    EXPECT_EQ (f.nonFinite, 2);
    EXPECT_EQ (f.clicks, 2) << "the window holding the audio's start, and the one holding the bad samples";
}
