// The pieces of the synchroniser on their own: the clock measured from the
// earliest events, and the fades that keep its output free of steps.

#include "OutputFades.h"
#include "SampleQueue.h"
#include "StreamClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace
{
    /** A stream of blocks of `block` samples whose clock runs `ppm` fast, each
        seen late by a random delay (exponential, mean `meanDelay`), and never
        before the block before it; a naive fit through all events sees the
        delays, the envelope does not. */
    struct LateStream
    {
        double rate = 48000.0, ppm = 0.0, meanDelay = 0.002, clockChangedAt = 0.0;
        int block = 96;
        int64_t samples = 0, samplesAtChange = 0;
        double lastSeen = 0.0;
        std::mt19937 random { 7 };

        double dueTime() const  { return clockChangedAt + (double) (samples - samplesAtChange) / (rate * (1.0 + ppm * 1e-6)); }

        /** Feeds the clock for some seconds of the stream; returns the time reached. */
        double feed (ndirt::StreamClock& clock, double seconds, double extraDelay = 0.0)
        {
            std::exponential_distribution<double> delay (1.0 / meanDelay);
            const double end = dueTime() + seconds;
            double time = 0.0;

            while ((time = dueTime()) < end)
            {
                samples += block;
                lastSeen = std::max (lastSeen, dueTime() + delay (random) + extraDelay);
                clock.observe (lastSeen, samples);
            }

            return time;
        }

        void changePpm (double newPpm)
        {
            clockChangedAt = dueTime();
            samplesAtChange = samples;
            ppm = newPpm;
        }
    };

    double rateErrorPpm (const ndirt::StreamClock& clock, double ppm)
    {
        return (clock.getRateFactor() - (1.0 + ppm * 1e-6)) * 1e6;
    }
}

TEST (StreamClock, ReadsTheRateFromTheEarliestEventsDespiteMillisecondsOfDelay)
{
    ndirt::StreamClock clock;
    clock.reset (48000.0);
    LateStream stream;
    stream.ppm = 777.0;

    // A rough estimate within the first second and a half, a fine one by ten
    // seconds, and a tenth of a ppm by two minutes: milliseconds of delay
    // averaged over the same time would leave hundreds of ppm.
    stream.feed (clock, 1.5);
    ASSERT_TRUE (clock.hasEstimate());
    EXPECT_LT (std::abs (rateErrorPpm (clock, 777.0)), 300.0);

    stream.feed (clock, 8.5);
    EXPECT_LT (std::abs (rateErrorPpm (clock, 777.0)), 5.0);

    stream.feed (clock, 110.0);
    EXPECT_LT (std::abs (rateErrorPpm (clock, 777.0)), 0.2);
    EXPECT_EQ (clock.getNumBreaks(), 0);
    EXPECT_GT (clock.getSpanSeconds(), 110.0);

    // The line runs along the earliest events, a small fraction of the mean
    // delay (2 ms) above them.
    const double now = stream.dueTime();
    EXPECT_NEAR (clock.timeOf ((double) stream.samples), now, 100e-6);
    EXPECT_NEAR (clock.samplesAt (now), (double) stream.samples, 100e-6 * 48000.0);
}

TEST (StreamClock, ASpellOfLateEventsIsNoBreak)
{
    ndirt::StreamClock clock;
    clock.reset (48000.0);
    LateStream stream;
    stream.feed (clock, 30.0);

    stream.feed (clock, 1.0, 0.005);     // everything 5 ms late for a second
    stream.feed (clock, 30.0);

    EXPECT_EQ (clock.getNumBreaks(), 0);
    EXPECT_EQ (clock.getNumGaps(), 0) << "the stream came back to its place";
    EXPECT_LT (std::abs (rateErrorPpm (clock, 0.0)), 0.5);
}

// A host's callbacks on a loaded machine, each late by up to 5 ms: the
// lowest of a tenth of a second's callbacks lies now a little, now a lot
// later than the line, at random. Taking that for a step (a host that skipped
// a stretch of time) would move the line by the supposed step, and with it
// every level the synchroniser reads: it would drop audio and retune. Twelve
// and a half hours of such callbacks, in blocks of 128 at 48 kHz, hold none.
TEST (StreamClock, CallbacksLateByUpToFiveMillisecondsAreNeverTakenForASkip)
{
    for (unsigned int seed = 1; seed <= 75; ++seed)
    {
        SCOPED_TRACE (testing::Message() << "ten minutes of callbacks, draw " << seed);
        ndirt::StreamClock clock;
        clock.reset (48000.0, 2);
        std::mt19937 random { seed };
        std::uniform_real_distribution<double> delay (0.0, 0.005);
        double lastSeen = 0.0;

        for (int64_t samples = 0; samples < 48000LL * 600; samples += 128)
        {
            lastSeen = std::max (lastSeen, (double) samples / 48000.0 + delay (random));
            clock.observe (lastSeen, samples);
        }

        EXPECT_EQ (clock.getNumGaps(), 0);
        EXPECT_EQ (clock.getNumBreaks(), 0);
    }
}

TEST (StreamClock, AChangedRateBreaksTheLineAndIsFollowed)
{
    for (double step : { 150.0, -150.0, 3000.0, -3000.0 })
    {
        SCOPED_TRACE (step);
        ndirt::StreamClock clock;
        clock.reset (48000.0);
        LateStream stream;
        stream.meanDelay = 0.0005;
        stream.feed (clock, 30.0);

        stream.changePpm (step);
        stream.feed (clock, 4.0);
        EXPECT_EQ (clock.getNumBreaks(), 1) << "faster shows at once, slower soon";
        EXPECT_EQ (clock.getNumGaps(), 0) << "late points drifting away are a slower rate, not a later place";

        stream.feed (clock, 10.0);
        EXPECT_LT (std::abs (rateErrorPpm (clock, step)), 5.0);
    }
}

// The stream goes on from a later place: it paused (far off the line at
// once), or it skipped a stretch of time (a host after an overload), which
// shows as late points at one distance. Either way the line moves with the
// stream and keeps its slope: the rate has not changed.
TEST (StreamClock, AStreamThatGoesOnFromALaterPlaceMovesTheLineAndKeepsItsSlope)
{
    for (double skipped : { 0.3, 0.02, 0.003, 0.0006 })
    {
        SCOPED_TRACE (skipped);
        ndirt::StreamClock clock;
        clock.reset (48000.0);
        LateStream stream;
        stream.ppm = -300.0;
        stream.meanDelay = 0.0005;
        stream.feed (clock, 30.0);
        const double slopeBefore = clock.getRateFactor();

        stream.clockChangedAt += skipped;
        stream.feed (clock, 3.0);

        EXPECT_EQ (clock.getNumGaps(), 1);
        EXPECT_EQ (clock.getNumBreaks(), 0);
        EXPECT_NEAR (clock.getRateFactor(), slopeBefore, 0.5e-6);
        EXPECT_NEAR (clock.samplesAt (stream.dueTime()), (double) stream.samples, 0.2e-3 * 48000.0);
    }
}

// A stream that goes on from a later place within its first tenths of a
// second: a host whose first callbacks overrun as its device starts. Such a
// step comes before two stretches have been seen to place the level it left;
// taken for a rate, a skip of 5 ms there would put the slope thousands of ppm
// off at first, and the line would hold some of it for up to two minutes.
TEST (StreamClock, AStepInTheStreamsFirstStretchesMovesTheLineAndIsNotReadAsRate)
{
    for (int confirmingStretches : { 2, ndirt::StreamClock::maxStretchesToConfirmAStep })
    {
        for (double at : { 0.02, 0.1, 0.15, 0.25 })
        {
            SCOPED_TRACE (testing::Message() << "a skip of 5 ms " << at << " s in, " << confirmingStretches << " stretches confirm it");
            ndirt::StreamClock clock;
            clock.reset (48000.0, confirmingStretches);
            LateStream stream;
            stream.ppm = 777.0;
            stream.meanDelay = 0.0005;
            stream.feed (clock, at);

            stream.clockChangedAt += 0.005;
            stream.feed (clock, 5.0 - at);

            EXPECT_EQ (clock.getNumGaps(), 1);
            EXPECT_EQ (clock.getNumBreaks(), 0);
            EXPECT_LT (std::abs (rateErrorPpm (clock, 777.0)), 20.0);
            EXPECT_NEAR (clock.samplesAt (stream.dueTime()), (double) stream.samples, 0.2e-3 * 48000.0);
        }
    }
}

// A stream that goes on from a later place again and again, from its first
// events on, before the line is known (a host that overruns often): every
// step is recognised once, the line starts a new segment at each, and the
// slope, read within the segments, is the stream's rate, whether a step is
// confirmed soon (captures) or after more than a second (arrivals). Over ten
// streams whose delays and steps differ: a step confirmed late leaves the
// points between it and its confirmation alone in their segments, so less
// of them tells the slope.
TEST (StreamClock, AStreamThatStepsOftenFromItsFirstEventsKeepsItsSlope)
{
    struct Case
    {
        int confirmingStretches;
        double rmsErrorPpm;
    };

    for (const auto [confirmingStretches, rmsErrorPpm] : { Case { 2, 0.5 }, Case { ndirt::StreamClock::maxStretchesToConfirmAStep, 1.5 } })
    {
        SCOPED_TRACE (testing::Message() << confirmingStretches << " stretches confirm a step");
        constexpr int streams = 10;
        double squares = 0.0;

        for (unsigned int seed = 1; seed <= streams; ++seed)
        {
            ndirt::StreamClock clock;
            clock.reset (48000.0, confirmingStretches);
            LateStream stream;
            stream.random.seed (seed * 7);
            stream.ppm = -300.0;
            stream.meanDelay = 0.0005;

            std::mt19937 random { seed };
            std::uniform_real_distribution<double> interval (1.0, 3.0), skip (0.002, 0.008);
            int steps = 0;

            for (stream.feed (clock, 0.3); stream.dueTime() < 60.0; ++steps)
            {
                stream.clockChangedAt += skip (random);
                stream.feed (clock, interval (random));
            }

            stream.feed (clock, 3.0);

            EXPECT_EQ (clock.getNumGaps(), steps);
            EXPECT_EQ (clock.getNumBreaks(), 0);
            EXPECT_NEAR (clock.samplesAt (stream.dueTime()), (double) stream.samples, 0.2e-3 * 48000.0);
            squares += std::pow (rateErrorPpm (clock, -300.0), 2.0);
        }

        EXPECT_LT (std::sqrt (squares / streams), rmsErrorPpm);
    }
}

// A stream far off its nominal rate drifts across each window by more than
// its events scatter; the earliest event is taken against the line, so that
// all of a window's events compete and the rate is read as well as that of
// a stream on time. Over twenty streams whose delays differ, ten seconds in.
TEST (StreamClock, ReadsAFastOrSlowStreamFromAllItsEvents)
{
    for (double ppm : { 3000.0, -3000.0 })
    {
        SCOPED_TRACE (ppm);
        constexpr int streams = 20;
        double squares = 0.0;

        for (unsigned int seed = 1; seed <= streams; ++seed)
        {
            ndirt::StreamClock clock;
            clock.reset (48000.0);
            LateStream stream;
            stream.random.seed (seed);
            stream.ppm = ppm;
            stream.meanDelay = 0.0005;
            stream.feed (clock, 10.0);
            squares += std::pow (rateErrorPpm (clock, ppm), 2.0);
        }

        EXPECT_LT (std::sqrt (squares / streams), 1.75);
    }
}

//==============================================================================
namespace
{
    constexpr int rate = 48000;
    const int fade = ndirt::OutputFades::fadeFrames (rate);

    std::vector<float> sine (int numFrames, double hz, int offset = 0)
    {
        std::vector<float> x ((size_t) numFrames);

        for (int i = 0; i < numFrames; ++i)
            x[(size_t) i] = 0.5f * (float) std::sin (2.0 * M_PI * hz * (i + offset) / rate);

        return x;
    }

    float largestStep (const std::vector<float>& x, float before = 0.0f)
    {
        float largest = 0.0f;

        for (float s : x)
        {
            largest = std::max (largest, std::abs (s - before));
            before = s;
        }

        return largest;
    }
}

TEST (OutputFades, AStopFadesOutFromTheLastValueWithinAMillisecond)
{
    // The stop falls in the second block, and in the third; the fade runs on
    // into the block after when the stop is near a block's end.
    for (int stopAt : { 100, 250 })
    {
        ndirt::OutputFades fades;
        fades.reset (1, rate);

        auto first = sine (256, 1000.0);
        fades.apply (first.data(), 256);

        auto second = sine (256, 1000.0, 256);
        std::fill (second.begin() + stopAt, second.end(), 0.0f);
        fades.breakAt (stopAt);
        fades.apply (second.data(), 256);

        std::vector<float> third (256, 0.0f);
        fades.apply (third.data(), 256);

        std::vector<float> all (first);
        all.insert (all.end(), second.begin(), second.end());
        all.insert (all.end(), third.begin(), third.end());

        const size_t stop = 256 + (size_t) stopAt;
        EXPECT_NEAR (all[stop], all[stop - 1], 0.02f) << "it goes on from the value it had";
        EXPECT_LT (largestStep (all), 1.2f * largestStep (sine (1024, 1000.0)));
        EXPECT_EQ (all[stop + (size_t) fade], 0.0f);
        EXPECT_TRUE (std::all_of (all.begin() + (long) stop + fade, all.end(), [] (float s) { return s == 0.0f; }));
        EXPECT_GT (std::abs (all[stop + (size_t) fade / 2]), 0.0f) << "the fade is made of the audio before the stop";
    }
}

TEST (OutputFades, AStartFadesIn)
{
    ndirt::OutputFades fades;
    fades.reset (2, rate);

    std::vector<float> block (2 * 128, 0.5f);
    fades.fadeIn();
    fades.apply (block.data(), 128);

    EXPECT_LT (block[0], 0.01f);
    EXPECT_LT (block[1], 0.01f);
    EXPECT_NEAR (block[2 * (size_t) fade - 2], 0.5f, 0.01f);
    EXPECT_EQ (block[2 * 127], 0.5f);
    EXPECT_LT (largestStep (block), 0.5f * 2.0f / (float) fade * 2.0f);
}

TEST (SampleQueue, ADropCrossfadesIntoWhatFollows)
{
    // A sine whose phase the drop moves: what is read after it starts where
    // the stream was and ends on the stream after the frames dropped.
    const auto x = sine (4800, 1000.0);
    ndirt::SampleQueue queue;
    queue.reset (1, 48000);
    queue.pushPlanar (x.data(), 4800, 4800);
    queue.pop (1000);

    queue.popCrossfaded (333, fade);

    std::vector<float> read;
    const float* data = nullptr;

    while (const int n = queue.readableRun (data))
    {
        read.insert (read.end(), data, data + n);
        queue.pop (n);
    }

    ASSERT_EQ (read.size(), (size_t) (4800 - 1000 - 333));
    EXPECT_LT (largestStep (read, x[999]), 1.5f * largestStep (x));
    EXPECT_EQ (read[(size_t) fade], x[1000 + 333 + (size_t) fade]);
}
