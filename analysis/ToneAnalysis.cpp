/*
 * Fits a sine plus offset to stretches of one channel's samples and turns a stream of samples into
 * per-window fits, dropout records and summary figures. fitTone narrows the angular frequency with
 * a golden-section search on the residual of a linear least-squares fit (fitAt), then refines it
 * with up to four Gauss-Newton steps, keeping a step only when the residual does not grow.
 * ToneWindows::add screens each sample, tracks runs of exact silence into dropouts and hands every
 * full window to endWindow. endWindow fits the window, starting from the previous window's
 * frequency after a fit below the click threshold. figures then summarises windows and dropouts
 * from a settling time on.
 */
#include "ToneAnalysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace analysis
{

namespace
{
    // For 997 Hz this searches from about 992.0 Hz to 1002.0 Hz.
    constexpr double firstSearchFraction = 0.005;     // of the tone's frequency: 3000 ppm and more

    /** Solves the n x n system m (augmented by its last column) in place;
        false when it is singular. */
    template <size_t n>
    bool solve (std::array<std::array<double, n + 1>, n>& m, std::array<double, n>& x)
    {
        // Gaussian elimination with partial pivoting: the row with the largest magnitude in column
        // p is swapped up, so each division uses the largest available pivot.
        for (size_t p = 0; p < n; ++p)
        {
            size_t best = p;

            for (size_t r = p + 1; r < n; ++r)
                if (std::abs (m[r][p]) > std::abs (m[best][p]))
                    best = r;

            if (m[best][p] == 0.0)
                return false;

            std::swap (m[p], m[best]);

            for (size_t r = p + 1; r < n; ++r)
            {
                const double f = m[r][p] / m[p][p];

                for (size_t c = p; c <= n; ++c)
                    m[r][c] -= f * m[p][c];
            }
        }

        // Back substitution from the last row up; `r-- > 0` lets the unsigned index stop at zero
        // without wrapping.
        for (size_t r = n; r-- > 0;)
        {
            double s = m[r][n];

            for (size_t c = r + 1; c < n; ++c)
                s -= m[r][c] * x[c];

            x[r] = s / m[r][r];
        }

        return true;
    }

    /** Runs over the samples with sin and cos of w * (i - centre), by rotation. */
    template <typename Visit>
    void forEachPhase (int numSamples, double w, Visit&& visit)
    {
        // Centring t on the window's middle keeps t symmetric around zero, so the phase refers to
        // the middle and the Gauss-Newton frequency column stays balanced.
        const double centre = 0.5 * (numSamples - 1);
        const double stepCos = std::cos (w), stepSin = std::sin (w);
        // Each step rotates (c, s) by w with the angle-addition formulas, so the whole window
        // costs one cos/sin pair rather than one per sample.
        double c = std::cos (-w * centre), s = std::sin (-w * centre);

        for (int i = 0; i < numSamples; ++i)
        {
            visit (i, (double) i - centre, s, c);

            const double nextC = c * stepCos - s * stepSin;
            s = s * stepCos + c * stepSin;
            c = nextC;
        }
    }

    struct Linear
    {
        // residual is the sum of squared errors and sineEnergy the sum of the fitted sine's
        // squares; their ratio gives residualDb.
        double a = 0.0, b = 0.0, offset = 0.0, residual = 0.0, sineEnergy = 0.0;
    };

    /** The least-squares a sin + b cos + offset at one frequency. */
    Linear fitAt (const float* x, int numSamples, double w)
    {
        // Normal equations: the Gram matrix of the basis (sin, cos, 1), with basis times sample as
        // the augmented column.
        std::array<std::array<double, 4>, 3> m {};

        forEachPhase (numSamples, w, [&] (int i, double, double s, double c)
        {
            const double basis[3] = { s, c, 1.0 };

            for (size_t r = 0; r < 3; ++r)
            {
                for (size_t k = 0; k < 3; ++k)
                    m[r][k] += basis[r] * basis[k];

                m[r][3] += basis[r] * x[i];
            }
        });

        std::array<double, 3> k {};
        Linear fit;

        // A singular system returns the all-zero fit.
        if (! solve<3> (m, k))
            return fit;

        fit.a = k[0];
        fit.b = k[1];
        fit.offset = k[2];

        // A second pass is needed because the residual depends on the coefficients just solved.
        forEachPhase (numSamples, w, [&] (int i, double, double s, double c)
        {
            const double sine = fit.a * s + fit.b * c;
            const double e = x[i] - sine - fit.offset;
            fit.residual += e * e;
            fit.sineEnergy += sine * sine;
        });

        return fit;
    }

    double toDb (double ratio)
    {
        // The clamp turns a ratio of 0 into -300 dB rather than minus infinity.
        return 10.0 * std::log10 (std::max (ratio, 1.0e-30));
    }
}

ToneFit fitTone (const float* x, int numSamples, double sampleRate, double guessHz, double searchFraction)
{
    ToneFit result;

    if (numSamples < 8 || sampleRate <= 0.0 || guessHz <= 0.0)
        return result;

    // A golden-section search finds the lobe of the tone...
    double low = 2.0 * M_PI * guessHz * (1.0 - searchFraction) / sampleRate;
    double high = 2.0 * M_PI * guessHz * (1.0 + searchFraction) / sampleRate;
    // g is about 0.618, so 40 iterations shrink the bracket to about 4.4e-9 of its width: a 10 Hz
    // bracket ends near 4e-8 Hz wide.
    const double g = (std::sqrt (5.0) - 1.0) / 2.0;

    // With searchFraction 0 the loop is skipped and w is the guess itself.
    for (int i = 0; i < 40 && searchFraction > 0.0; ++i)
    {
        const double a = high - g * (high - low), b = low + g * (high - low);

        // Keeps the side whose inner point fits better, which relies on the residual having one
        // minimum within the bracket.
        if (fitAt (x, numSamples, a).residual < fitAt (x, numSamples, b).residual)
            high = b;
        else
            low = a;
    }

    double w = 0.5 * (low + high);
    auto linear = fitAt (x, numSamples, w);

    // ...and Gauss-Newton steps on (a, b, offset, w) place it exactly.
    for (int step = 0; step < 4; ++step)
    {
        std::array<std::array<double, 5>, 4> m {};

        forEachPhase (numSamples, w, [&] (int i, double t, double s, double c)
        {
            const double e = x[i] - (linear.a * s + linear.b * c + linear.offset);
            // The fourth column is the derivative of a sin(wt) + b cos(wt) with respect to w: t (a
            // cos - b sin).
            const double basis[4] = { s, c, 1.0, t * (linear.a * c - linear.b * s) };

            for (size_t r = 0; r < 4; ++r)
            {
                for (size_t k = 0; k < 4; ++k)
                    m[r][k] += basis[r] * basis[k];

                // The right side is the current error, so the solution is a correction, not new
                // values.
                m[r][4] += basis[r] * e;
            }
        });

        std::array<double, 4> delta {};

        if (! solve<4> (m, delta))
            break;

        // Only the frequency correction is taken; amplitude, phase and offset are refitted
        // linearly at the new w.
        const auto better = fitAt (x, numSamples, w + delta[3]);

        // Written as a negated <= so that a NaN residual also ends the refinement.
        if (! (better.residual <= linear.residual))
            break;

        w += delta[3];
        linear = better;
    }

    result.frequency = w * sampleRate / (2.0 * M_PI);
    result.amplitude = std::sqrt (linear.a * linear.a + linear.b * linear.b);
    // For example, a residual of 1e-6 of the sine's energy gives -60 dB, exactly the click
    // threshold.
    result.residualDb = linear.sineEnergy > 0.0 ? toDb (linear.residual / linear.sineEnergy) : 0.0;
    return result;
}

//==============================================================================
ToneWindows::ToneWindows (double rate, double toneHz, double windowSeconds)
    : sampleRate (rate),
      windowLength (std::max (8, (int) std::lround (windowSeconds * rate))),
      guess (toneHz)
{
    // Reserving the window keeps push_back in add from reallocating.
    pending.reserve ((size_t) windowLength);
}

void ToneWindows::add (const float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        float sample = samples[i];

        if (! std::isfinite (sample))
        {
            ++nonFinite;
            sample = 0.0f;
        }

        // The absolute index of this sample in the recording.
        const int64_t at = position + (int64_t) pending.size();

        if (sample != 0.0f)
        {
            if (audioBegan < 0)
                audioBegan = at;

            // The first audible sample after a dropout raises its edge if it is larger than the
            // one before it.
            if (silentRun >= minimumDropout)
                dropouts.back().edge = std::max (dropouts.back().edge, std::abs (sample));

            silentRun = 0;
            lastAudible = sample;
        }
        else if (audioBegan >= 0 && ++silentRun == minimumDropout)
        {
            // The run is recorded once, when it reaches minimumDropout. For example, silence from
            // sample 1000 reaches 16 at 1015, giving start 1015 - 16 + 1 = 1000.
            dropouts.push_back ({ at - minimumDropout + 1, std::abs (lastAudible) });
        }

        // A window counts a dropout that shows in it, even one begun before it.
        pendingDropout = pendingDropout || silentRun >= minimumDropout;
        pending.push_back (sample);

        if ((int) pending.size() == windowLength)
            endWindow();
    }
}

void ToneWindows::endWindow()
{
    Window window;
    window.startSeconds = (double) position / sampleRate;
    window.hasDropout = pendingDropout;
    // True when audio began anywhere before this window's end, including earlier windows.
    window.hasAudio = audioBegan >= 0 && audioBegan < position + windowLength;

    if (window.hasAudio && ! window.hasDropout)
    {
        // Follow the tone as it is played: a window starts from what the one
        // before found, and searches only when that found nothing clean.
        window.fit = fitTone (pending.data(), windowLength, sampleRate, guess, tracking ? 0.0 : firstSearchFraction);
        // A window with a dropout or without audio is not fitted and leaves tracking as it was.
        tracking = window.fit.residualDb < clickThresholdDb;

        if (tracking)
            guess = window.fit.frequency;
    }

    done.push_back (window);
    position += windowLength;
    pending.clear();
    pendingDropout = false;
}

ToneWindows::Figures ToneWindows::figures (double settleSeconds) const
{
    Figures f;
    f.nonFinite = nonFinite;
    f.audioBeganSeconds = audioBegan >= 0 ? (double) audioBegan / sampleRate : -1.0;

    // The settling time in samples, for comparison with dropout starts.
    const auto settleAt = (int64_t) std::ceil (settleSeconds * sampleRate);
    std::vector<double> frequencies, residuals, amplitudes;

    for (const auto& w : done)
    {
        // Windows before settling or before the audio are not counted; windows with a dropout are
        // counted but kept out of the residuals and frequencies.
        if (w.startSeconds < settleSeconds || ! w.hasAudio)
            continue;

        ++f.windows;

        if (w.hasDropout)
            continue;

        residuals.push_back (w.fit.residualDb);

        if (w.fit.residualDb > clickThresholdDb)
        {
            ++f.clicks;
        }
        else
        {
            frequencies.push_back (w.fit.frequency);
            amplitudes.push_back (w.fit.amplitude);
        }
    }

    // Without a clean window to tell the tone's size, any edge is a step.
    double largestToneStep = 0.0;

    if (! amplitudes.empty())
    {
        // The upper median when the count is even.
        std::nth_element (amplitudes.begin(), amplitudes.begin() + (long) amplitudes.size() / 2, amplitudes.end());
        const auto meanHz = std::accumulate (frequencies.begin(), frequencies.end(), 0.0) / (double) frequencies.size();
        // The largest difference between successive samples of a sine: at 997 Hz, 48 kHz and
        // amplitude 0.5, 2 * 0.5 * sin(0.0653) gives about 0.0652.
        largestToneStep = 2.0 * std::sin (M_PI * meanHz / sampleRate) * amplitudes[amplitudes.size() / 2];
    }

    for (const auto& d : dropouts)
    {
        if (d.start < settleAt)
            continue;

        ++f.dropouts;
        f.steppedDropouts += d.edge > largestToneStep ? 1 : 0;
    }

    if (! residuals.empty())
    {
        std::sort (residuals.begin(), residuals.end());
        // Takes the upper median, as for the amplitudes.
        f.medianResidualDb = residuals[residuals.size() / 2];
        f.worstResidualDb = residuals.back();
    }

    if (! frequencies.empty())
    {
        const double mean = std::accumulate (frequencies.begin(), frequencies.end(), 0.0) / (double) frequencies.size();
        double squares = 0.0;

        for (double x : frequencies)
            squares += (x - mean) * (x - mean);

        std::sort (frequencies.begin(), frequencies.end());
        // Nearest rank on the sorted frequencies: with 100 of them, at(0.99) is index 98 and
        // at(0.01) is index 1.
        const auto at = [&] (double p) { return frequencies[(size_t) std::lround (p * (double) (frequencies.size() - 1))]; };

        f.meanFrequency = mean;
        // Population standard deviation relative to the mean, in parts per million.
        f.wobbleStdPpm = 1.0e6 * std::sqrt (squares / (double) frequencies.size()) / mean;
        f.wobbleSpanPpm = 1.0e6 * (at (0.99) - at (0.01)) / mean;
    }

    return f;
}

} // namespace analysis
