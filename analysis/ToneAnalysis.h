#pragma once

// What a recording of a steady tone tells about the path it came through:
// the tone's exact frequency and what is left besides it, window by window,
// and the dropouts and clicks among the windows. Plain C++, for the tests,
// the benchmarks and the soak tool alike.

#include <cstdint>
#include <vector>

namespace analysis
{

/** A sine fitted to a stretch of samples: x[i] = a sin (w i + p) + c + rest. */
struct ToneFit
{
    double frequency = 0.0;     // Hz
    double amplitude = 0.0;
    double residualDb = 0.0;    // the energy of the rest, in dB relative to the sine's
};

/** Fits a sine whose frequency lies within guessHz * (1 +- searchFraction):
    a search over that range first (none when it is 0: the guess is then
    taken to be close), then Gauss-Newton steps on frequency, amplitude, phase
    and offset, which place the frequency of a clean tone in a tenth of a
    second to well within a part per billion. The range must lie within the
    main lobe of the tone, sampleRate / numSamples wide. */
ToneFit fitTone (const float* samples, int numSamples, double sampleRate, double guessHz, double searchFraction);

/** Splits a recording of one channel into windows (a tenth of a second by
    default) and fits the tone in each, as the samples come.

    - A dropout is a run of at least minimumDropout samples of exact silence
      (0.0) after the audio began: what a receiver plays when it has nothing.
      It is stepped when the sample before it or the one after it lies
      further from the silence than the tone ever moves between two samples
      (2 sin (pi f / rate) times its median amplitude): it was cut, not faded.
    - A click is a window without a dropout whose residual after the fit is
      above clickThresholdDb: a step, a crackle or a jump of the pitch.
    - The wobble of the pitch is the spread of the windows' frequencies.
    Non-finite samples are counted, and count as silence for the rest. */
class ToneWindows
{
public:
    static constexpr int minimumDropout = 16;
    static constexpr double clickThresholdDb = -60.0;

    ToneWindows (double sampleRate, double toneHz, double windowSeconds = 0.1);

    void add (const float* samples, int numSamples);

    struct Window
    {
        double startSeconds = 0.0;
        ToneFit fit;
        bool hasDropout = false;
        bool hasAudio = false;
    };

    const std::vector<Window>& windows() const  { return done; }

    struct Figures
    {
        int windows = 0;                // analysed, from the settling time on
        int dropouts = 0;               // starting from the settling time on
        int steppedDropouts = 0;        // of those, the ones cut rather than faded
        int clicks = 0;
        int64_t nonFinite = 0;          // over the whole recording
        double meanFrequency = 0.0;     // Hz
        double wobbleStdPpm = 0.0;      // standard deviation of the windows' frequencies
        double wobbleSpanPpm = 0.0;     // from their 1st to their 99th percentile
        double medianResidualDb = 0.0;
        double worstResidualDb = 0.0;
        double audioBeganSeconds = -1.0;
    };

    /** The figures of everything after settleSeconds (from the start of the
        recording). */
    Figures figures (double settleSeconds) const;

private:
    void endWindow();

    const double sampleRate;
    const int windowLength;
    double guess;
    bool tracking = false;              // the guess comes from the window before

    std::vector<float> pending;
    bool pendingDropout = false;
    int64_t position = 0;               // samples added before pending
    int64_t silentRun = 0;
    int64_t audioBegan = -1;
    float lastAudible = 0.0f;           // the last sample that was not silent

    struct Dropout
    {
        int64_t start = 0;
        float edge = 0.0f;              // the larger size of the samples either side of it
    };

    std::vector<Dropout> dropouts;
    int64_t nonFinite = 0;
    std::vector<Window> done;
};

} // namespace analysis
