// The frame synchroniser's clock following, on simulated links that run
// faster than real time: how fast it locks, how steady the pitch then stays
// (a sine fitted to every tenth of a second of the output), under clock
// differences, the scheduling noise of both ends, steps of the clock
// difference, stalls and pauses; and that every discontinuity it makes is a
// fade, never a step.

#include "RuntimeTestSupport.h"

#include "ToneAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace
{
    constexpr double toneHz = 997.0;
    constexpr float toneLevel = 0.5f;

    /** The largest difference between neighbouring samples a clean tone of
        toneHz at toneLevel has at rate, and a little more: a fade of 1 ms at
        most doubles it, a step to or from silence is many times more. */
    float largestStepOfTheTone (int rate)
    {
        return 2.0f * toneLevel * (float) (2.0 * M_PI * toneHz / rate);
    }

    /** Plays a link for a while, keeping what a listener would measure. */
    class Listener
    {
    public:
        explicit Listener (rt::SimulatedLink& l)
            : link (l), windows (l.link.outputRate, toneHz * (1.0 + l.link.senderPpm * 1e-6))
        {
        }

        void play (double seconds)
        {
            link.run (seconds, [this] (double time, const std::vector<std::vector<float>>& channels)
            {
                if (channels.empty())
                    return;

                const auto& x = channels.front();

                for (float s : x)
                {
                    largestStep = std::max (largestStep, std::abs (s - last));
                    last = s;
                }

                windows.add (x.data(), (int) x.size());

                if (lockedAt < 0.0 && link.stats().locked != 0)
                    lockedAt = time;
            });
        }

        /** The figures from `from` seconds of the run on. */
        analysis::ToneWindows::Figures figures (double from) const  { return windows.figures (from); }

        rt::SimulatedLink& link;
        analysis::ToneWindows windows;
        double lockedAt = -1.0;
        float largestStep = 0.0f;
        float last = 0.0f;
    };

    /** 44.1 kHz, 777 ppm fast, in blocks of 88, into captures of 128 at
        48 kHz, every event on time. */
    rt::LinkSettings cleanLink()
    {
        rt::LinkSettings settings;
        settings.sourceRate = 44100;
        settings.outputRate = 48000;
        settings.senderPpm = 777.0;
        settings.sendBlock = 88;
        settings.captureBlock = 128;
        return settings;
    }

    /** The same with sends and captures a little late: a link that locks
        well within 30 s. */
    rt::LinkSettings lightlyLateLink()
    {
        auto settings = cleanLink();
        settings.sendLateness = 0.0005;
        settings.captureLateness = 0.001;
        return settings;
    }

    std::string describe (const rt::LinkSettings& s)
    {
        return std::to_string (s.sourceRate) + " Hz -> " + std::to_string (s.outputRate) + " Hz, "
             + std::to_string (s.senderPpm) + " ppm, blocks " + std::to_string (s.sendBlock)
             + " -> " + std::to_string (s.captureBlock);
    }

    /** How much faster the source's clock runs than the captures'. */
    void expectClockFollowed (const NDIrt_framesync_stats_t& stats, double ppm, double tolerancePpm)
    {
        EXPECT_NEAR (stats.clock_ppm, ppm, tolerancePpm);
        EXPECT_NEAR ((stats.rate_adjustment - 1.0) * 1e6, (1.0 / (1.0 + ppm * 1e-6) - 1.0) * 1e6, tolerancePpm + 1.0);
    }
}

//==============================================================================
// Clean links: any rate pair, clock differences up to +-3000 ppm.
struct CleanCase
{
    int sourceRate, outputRate, sendBlock, captureBlock;
    double ppm;
};

std::string cleanCaseName (const ::testing::TestParamInfo<CleanCase>& test)
{
    const auto& c = test.param;
    return std::to_string (c.sourceRate) + "To" + std::to_string (c.outputRate) + "Blocks" + std::to_string (c.sendBlock)
         + "To" + std::to_string (c.captureBlock) + (c.ppm < 0 ? "Minus" : "Plus") + std::to_string ((int) std::abs (c.ppm)) + "ppm";
}

// CTest knows each case by the name and the printed parameter: neither may
// hold an address, which changes from run to run.
void PrintTo (const CleanCase& c, std::ostream* out)  { *out << cleanCaseName ({ c, 0 }); }

class CleanLink : public ::testing::TestWithParam<CleanCase> {};

TEST_P (CleanLink, LocksWithinTenSecondsThenHoldsThePitchWithoutALoss)
{
    rt::LinkSettings settings;
    settings.sourceRate = GetParam().sourceRate;
    settings.outputRate = GetParam().outputRate;
    settings.sendBlock = GetParam().sendBlock;
    settings.captureBlock = GetParam().captureBlock;
    settings.senderPpm = GetParam().ppm;
    SCOPED_TRACE (describe (settings));

    rt::SimulatedLink link (rt::uniqueName ("Clean"), settings, rt::Tone (toneHz, { toneLevel }));
    Listener listener (link);
    listener.play (70.0);

    const auto stats = link.stats();
    const auto tone = listener.figures (listener.lockedAt);

    ASSERT_GE (listener.lockedAt, 0.0);
    EXPECT_LE (listener.lockedAt, 10.0);
    EXPECT_EQ (stats.underruns, 0u);
    EXPECT_EQ (stats.drops, 0u);
    EXPECT_EQ (stats.overflows, 0u);
    EXPECT_EQ (tone.dropouts, 0);
    EXPECT_EQ (tone.clicks, 0);
    EXPECT_LT (tone.wobbleStdPpm, 0.25);
    EXPECT_LT (tone.worstResidualDb, -100.0);
    EXPECT_NEAR (tone.meanFrequency, toneHz * (1.0 + settings.senderPpm * 1e-6), toneHz * 0.2e-6);
    expectClockFollowed (stats, settings.senderPpm, 0.5);
}

INSTANTIATE_TEST_SUITE_P (Clocks, CleanLink,
                          ::testing::Values (CleanCase { 44100, 48000, 88, 128, 777.0 },
                                             CleanCase { 44100, 48000, 88, 64, -3000.0 },
                                             CleanCase { 48000, 48000, 96, 512, 3000.0 },
                                             CleanCase { 48000, 48000, 96, 256, 0.0 },
                                             CleanCase { 96000, 44100, 192, 480, -1000.0 },
                                             CleanCase { 8000, 192000, 16, 4096, 1500.0 },
                                             CleanCase { 192000, 8000, 384, 80, -1500.0 },
                                             CleanCase { 48000, 48000, 4096, 64, 500.0 },     // blocks of 85 ms
                                             CleanCase { 48000, 48000, 32, 4096, -500.0 }),
                          cleanCaseName);

//==============================================================================
// Scheduling noise: sends and captures late by up to several milliseconds,
// in bursts, as on a loaded machine. Each case plays several links whose
// noise differs: one draw of the noise can make the lock come early with the
// clocks a little less well known, or late, so how fast it locks and how
// steady the pitch then stays are judged over all of them, and no link may
// run dry, click or lose the clocks.
struct NoisyCase
{
    const char* name;           // a test name
    double sendLateness, captureLateness;
    int sendBurst, captureBurst;
    double locksWithin = 20.0, wobbleBelowPpm = 1.0;     // on average over the links
};

void PrintTo (const NoisyCase& c, std::ostream* out)  { *out << c.name; }

class NoisyLink : public ::testing::TestWithParam<NoisyCase> {};

TEST_P (NoisyLink, KeepsThePitchWithinAPartPerMillionAndNeverRunsDry)
{
    constexpr int links = 6;
    double lockedAt = 0.0, wobble = 0.0;

    for (unsigned int seed = 1; seed <= links; ++seed)
    {
        SCOPED_TRACE (testing::Message() << "link " << seed);
        auto settings = lightlyLateLink();
        settings.sendLateness = GetParam().sendLateness;
        settings.captureLateness = GetParam().captureLateness;
        settings.sendBurst = GetParam().sendBurst;
        settings.captureBurst = GetParam().captureBurst;
        settings.seed = seed;
        rt::SimulatedLink link (rt::uniqueName ("Noisy"), settings, rt::Tone (toneHz, { toneLevel }));
        Listener listener (link);
        listener.play (10.0);
        const auto settling = link.stats();
        listener.play (110.0);

        const auto stats = link.stats();
        const auto tone = listener.figures (std::max (10.0, listener.lockedAt));

        ASSERT_GE (listener.lockedAt, 0.0);
        EXPECT_LE (listener.lockedAt, 1.5 * GetParam().locksWithin);
        EXPECT_EQ (stats.locked, 1);
        EXPECT_EQ (stats.underruns, settling.underruns);
        EXPECT_EQ (stats.drops, settling.drops);
        EXPECT_EQ (tone.dropouts, 0);
        EXPECT_EQ (tone.clicks, 0);
        EXPECT_LT (tone.wobbleStdPpm, 2.0 * GetParam().wobbleBelowPpm);
        EXPECT_LT (tone.wobbleSpanPpm, 10.0 * GetParam().wobbleBelowPpm);
        expectClockFollowed (stats, settings.senderPpm, 1.0);
        EXPECT_LT (stats.target_latency_ms, 40.0);

        lockedAt += listener.lockedAt / links;
        wobble += tone.wobbleStdPpm / links;
    }

    EXPECT_LE (lockedAt, GetParam().locksWithin) << "on average";
    EXPECT_LT (wobble, GetParam().wobbleBelowPpm) << "on average";
}

INSTANTIATE_TEST_SUITE_P (Scheduling, NoisyLink,
                          ::testing::Values (NoisyCase { "CapturesUpTo5msLate", 0.0, 0.005, 1, 1 },
                                             NoisyCase { "SendsUpTo3msLate", 0.003, 0.0, 1, 1 },
                                             NoisyCase { "FourCapturesAtOnce", 0.0, 0.0, 1, 4 },
                                             NoisyCase { "EightSendsAtOnce", 0.0, 0.0, 8, 1 },
                                             // All at once, beyond what a loaded machine with real-time
                                             // threads sees: the clocks take longer to learn.
                                             NoisyCase { "AllOfIt", 0.003, 0.005, 4, 4, 45.0, 1.25 }),
                          [] (const auto& test) { return std::string (test.param.name); });

//==============================================================================
TEST (ClockFollowing, CatchesAStepOfTheClockDifferenceWithoutAnUnderrun)
{
    for (double step : { 150.0, -150.0 })
    {
        SCOPED_TRACE (step);

        const auto settings = lightlyLateLink();
        rt::SimulatedLink link (rt::uniqueName ("Step"), settings, rt::Tone (toneHz, { toneLevel }));
        Listener listener (link);
        listener.play (30.0);
        ASSERT_EQ (link.stats().locked, 1);
        const auto before = link.stats();

        link.setSenderPpm (settings.senderPpm + step);
        listener.play (60.0);

        const auto stats = link.stats();
        EXPECT_EQ (stats.underruns, before.underruns);
        EXPECT_EQ (stats.drops, before.drops);
        EXPECT_EQ (stats.locked, 1);
        expectClockFollowed (stats, settings.senderPpm + step, 1.0);
        EXPECT_LT (listener.largestStep, largestStepOfTheTone (settings.outputRate));
    }
}

//==============================================================================
// A new record of lateness raises the target, and before the lock the loop
// goes fast again to reach it. Should the lock come in the very window the
// record came in, the raise would be left to the locked loop, whose pitch
// moves at most a ppm a second: it would climb by ten ppm and come back
// over a minute. The lock waits until the level has reached the new target.
TEST (ClockFollowing, ALatenessRecordAsTheLoopLocksIsReachedBeforeTheLock)
{
    const auto settings = cleanLink();

    // When an undisturbed link locks: the same link, in virtual time, locks at
    // the same capture.
    double locksAt = 0.0;
    double quietTarget = 0.0;
    {
        rt::SimulatedLink link (rt::uniqueName ("Undisturbed"), settings, rt::Tone (toneHz, { toneLevel }));
        Listener listener (link);
        listener.play (15.0);
        ASSERT_GE (listener.lockedAt, 0.0);
        locksAt = listener.lockedAt;
        quietTarget = link.stats().target_latency_ms;
    }

    for (const double late : { 0.0002, 0.0003 })
    {
        SCOPED_TRACE (testing::Message() << "sends up to " << late * 1e3 << " ms late");

        rt::SimulatedLink link (rt::uniqueName ("RecordAtLock"), settings, rt::Tone (toneHz, { toneLevel }));
        Listener listener (link);
        listener.play (locksAt - 0.24);
        ASSERT_LT (listener.lockedAt, 0.0);

        // Sends a little late through the quarter second the lock was judged
        // on: a lateness beyond what the target covers, too little to run dry.
        link.link.sendLateness = late;
        listener.play (0.23);
        link.link.sendLateness = 0.0;
        listener.play (70.0 - locksAt);

        const auto stats = link.stats();
        const auto tone = listener.figures (listener.lockedAt);
        ASSERT_GE (listener.lockedAt, 0.0);
        EXPECT_GT (listener.lockedAt, locksAt);
        EXPECT_LE (listener.lockedAt, locksAt + 10.0);
        EXPECT_GT (stats.target_latency_ms, quietTarget) << "the record was taken in";
        EXPECT_EQ (stats.underruns, 0u);
        EXPECT_LT (tone.wobbleStdPpm, 0.25);
        EXPECT_LT (tone.wobbleSpanPpm, 1.0);
        EXPECT_NEAR (tone.meanFrequency, toneHz * (1.0 + settings.senderPpm * 1e-6), toneHz * 0.2e-6);
    }
}

//==============================================================================
// A stall of the sends on a busy machine, whose noisy captures hold the lock
// back for a while. One in the first seconds, while the clocks are first
// learnt, is taken for a connection's first messages and forgotten before
// the lock. One later on tells how the machine behaves: it stays covered
// until the lock and beyond, and the pitch stays put. Were it forgotten too,
// the pitch would work the excess off at the acquiring loop's pace (3000
// ppm) and the next such stall would run dry again. Several draws of the
// noise; in some the stall runs the buffer dry, in some not.
TEST (ClockFollowing, AStallWhileTheLoopAcquiresIsForgottenOnlyIfItCameWhileTheClocksWereFirstLearnt)
{
    struct Stall
    {
        double at;
        bool forgotten;
    };

    for (const Stall stall : { Stall { 2.0, true }, Stall { 6.0, false } })
    {
        for (unsigned int seed = 1; seed <= 6; ++seed)
        {
            SCOPED_TRACE (testing::Message() << "a stall at " << stall.at << " s, link " << seed);
            auto settings = cleanLink();
            settings.captureLateness = 0.005;
            settings.seed = seed;

            rt::SimulatedLink link (rt::uniqueName ("StallAcquiring"), settings, rt::Tone (toneHz, { toneLevel }));
            Listener listener (link);
            listener.play (stall.at);
            link.delaySends (0.008);
            listener.play (2.0);
            const auto stalled = link.stats();
            ASSERT_EQ (stalled.locked, 0);

            listener.play (14.0 - stall.at);
            const auto later = link.stats();
            const auto tone = listener.figures (stall.at + 1.0);
            EXPECT_EQ (tone.dropouts, 0);

            if (stall.forgotten)
            {
                EXPECT_LT (later.target_latency_ms, 4.0);
            }
            else
            {
                EXPECT_GE (later.target_latency_ms, stalled.target_latency_ms) << "the stall was forgotten";
                EXPECT_LT (tone.wobbleSpanPpm, 200.0);
            }
        }
    }
}

//==============================================================================
// Every discontinuity is a fade: an underrun as it begins and ends, audio
// dropped after a pause of the caller, a new format of the source.
TEST (ClockFollowing, UnderrunsDropsAndRestartsFadeInsteadOfStepping)
{
    rt::LinkSettings settings;
    settings.sourceRate = 48000;
    settings.sendBlock = 96;
    settings.captureBlock = 128;

    rt::SimulatedLink link (rt::uniqueName ("Fades"), settings, rt::Tone (toneHz, { toneLevel }));
    Listener listener (link);
    listener.play (15.0);
    ASSERT_EQ (link.stats().underruns, 0u);

    // The sender stalls for 20 ms: the buffer runs dry, then fills again.
    link.delaySends (0.02);
    listener.play (2.0);
    EXPECT_EQ (link.stats().underruns, 1u);

    // The caller pauses for a quarter second: what piled up is dropped.
    link.pauseCaptures (0.25);
    listener.play (2.0);
    EXPECT_EQ (link.stats().drops, 1u);

    // The sender pauses and comes back at another rate.
    link.pauseSender (0.1);
    link.link.sourceRate = 44100;
    link.link.sendBlock = 88;
    listener.play (5.0);
    EXPECT_EQ (link.stats().source_sample_rate, 44100);

    EXPECT_LT (listener.largestStep, largestStepOfTheTone (settings.outputRate));
    EXPECT_GE (listener.figures (0.0).dropouts, 2);
}

//==============================================================================
// A host that falls behind after an overload skips the callbacks it missed
// and goes on from the present: the captures go on from a later place while
// the audio of the skipped stretch goes on arriving. That is no change of
// either clock: the lock and the pitch stay, and the excess goes at once,
// crossfaded, so the latency is what it was.
TEST (ClockFollowing, ACallerThatSkipsAStretchOfTimeKeepsTheLockThePitchAndTheLatency)
{
    for (double skipped : { 0.003, 0.02, 0.05 })
    {
        SCOPED_TRACE (testing::Message() << "a skip of " << skipped << " s");

        const auto settings = lightlyLateLink();
        rt::SimulatedLink link (rt::uniqueName ("Skip"), settings, rt::Tone (toneHz, { toneLevel }));
        Listener listener (link);
        listener.play (30.0);
        const auto before = link.stats();
        ASSERT_EQ (before.locked, 1);

        for (int i = 0; i < 3; ++i)
        {
            link.pauseCaptures (skipped);
            listener.play (10.0);
        }

        const auto after = link.stats();
        const auto tone = listener.figures (30.0);
        EXPECT_EQ (after.locked, 1);
        EXPECT_EQ (after.underruns, before.underruns);
        EXPECT_EQ (after.drops, before.drops + 3) << "each skip's excess goes, once";
        EXPECT_NEAR (after.latency_ms, before.latency_ms, 0.5);
        EXPECT_EQ (tone.dropouts, 0);
        EXPECT_LT (tone.wobbleStdPpm, 1.0);
        EXPECT_LT (tone.wobbleSpanPpm, 5.0);
        EXPECT_LT (listener.largestStep, largestStepOfTheTone (settings.outputRate));
    }
}

// A host whose first callbacks overrun as its device starts: a skip in the
// captures' first tenths of a second, before two stretches of them have been
// seen to place the level it left. It is still a skip, not a slower clock of
// the captures: the lock comes as soon as without it, and the clock
// difference is read as well.
TEST (ClockFollowing, ACallerThatSkipsInItsFirstCallbacksStillLocksAndReadsTheClocks)
{
    for (double at : { 0.05, 0.1, 0.2, 0.3 })
    {
        SCOPED_TRACE (testing::Message() << "a skip of 5 ms " << at << " s in");

        const auto settings = lightlyLateLink();
        rt::SimulatedLink link (rt::uniqueName ("EarlySkip"), settings, rt::Tone (toneHz, { toneLevel }));
        Listener listener (link);
        listener.play (at);
        link.pauseCaptures (0.005);
        listener.play (20.0 - at);

        const auto stats = link.stats();
        ASSERT_GE (listener.lockedAt, 0.0);
        EXPECT_LE (listener.lockedAt, 15.0);
        EXPECT_EQ (stats.locked, 1);
        expectClockFollowed (stats, settings.senderPpm, 1.0);
        EXPECT_EQ (listener.figures (listener.lockedAt).dropouts, 0);
    }
}

// A host on a busy machine that overruns again and again, from its first
// callback on: every skip moves the captures to a later place, many before
// the clocks are known. Each must be recognised as a skip, not read as a
// slower clock of the captures; the lock waits only for the clocks to be
// known as well as always, which skips every second or two delay.
TEST (ClockFollowing, ACallerThatSkipsOftenFromTheFirstAudioOnStillLocksAndReadsTheClocks)
{
    struct Case
    {
        double meanInterval, locksWithin;
    };

    for (const auto [meanInterval, locksWithin] : { Case { 5.0, 25.0 }, Case { 1.5, 35.0 } })
    {
        SCOPED_TRACE (testing::Message() << "a skip every " << meanInterval << " s on average");

        auto settings = lightlyLateLink();
        settings.captureBlock = 64;
        rt::SimulatedLink link (rt::uniqueName ("OftenSkip"), settings, rt::Tone (toneHz, { toneLevel }));
        Listener listener (link);

        std::mt19937 random { 11 };
        std::exponential_distribution<double> interval (1.0 / meanInterval);
        std::uniform_real_distribution<double> skip (0.002, 0.008);
        int skips = 0;

        for (double played = 0.0; played < 60.0; ++skips)
        {
            const double stretch = std::min (interval (random), 60.0 - played);
            listener.play (stretch);
            played += stretch;
            link.pauseCaptures (skip (random));
        }

        const auto stats = link.stats();
        const auto tone = listener.figures (std::max (20.0, listener.lockedAt));

        ASSERT_GE (listener.lockedAt, 0.0);
        EXPECT_LE (listener.lockedAt, locksWithin);
        EXPECT_EQ (stats.locked, 1);
        expectClockFollowed (stats, settings.senderPpm, 1.0);
        EXPECT_LE (stats.drops, (uint64_t) skips) << "at most one drop for each skip";
        EXPECT_EQ (tone.dropouts, 0);
        EXPECT_LT (tone.wobbleStdPpm, 1.0);
        EXPECT_LT (listener.largestStep, largestStepOfTheTone (settings.outputRate));
    }
}

//==============================================================================
TEST (ClockFollowing, TheMarginGrowsWithTheJitterAndAfterAnUnderrunOnlySlowlyShrinks)
{
    rt::LinkSettings settings;
    settings.sourceRate = 48000;
    settings.sendBlock = 96;
    settings.captureBlock = 128;

    rt::SimulatedLink link (rt::uniqueName ("Margin"), settings, rt::Tone (toneHz, { toneLevel }));
    Listener listener (link);
    listener.play (20.0);
    const auto quiet = link.stats();
    EXPECT_LT (quiet.target_latency_ms, 3.5) << "a small target on a quiet link";

    // Sends come up to 6 ms late from now on: the first of the latest run the
    // buffer dry until the target has taken the lateness in.
    link.link.sendLateness = 0.006;
    listener.play (10.0);
    const auto taken = link.stats();
    EXPECT_LE (taken.underruns, 3u);
    listener.play (20.0);
    const auto jittery = link.stats();
    EXPECT_GT (jittery.target_latency_ms, quiet.target_latency_ms + 5.0);
    EXPECT_EQ (jittery.underruns, taken.underruns);

    // A stall longer than anything seen runs dry once; the same stall again
    // finds the margin grown.
    link.link.sendLateness = 0.0;
    link.delaySends (0.015);
    listener.play (10.0);
    const auto afterStall = link.stats();
    EXPECT_EQ (afterStall.underruns, jittery.underruns + 1);
    EXPECT_GT (afterStall.target_latency_ms, 15.0);

    link.delaySends (0.015);
    listener.play (10.0);
    EXPECT_EQ (link.stats().underruns, afterStall.underruns);

    // Long clean stretches bring it down, at a pace the pitch does not notice.
    listener.play (300.0);
    const auto later = link.stats();
    EXPECT_LT (later.target_latency_ms, afterStall.target_latency_ms - 0.05);
    EXPECT_GT (later.target_latency_ms, afterStall.target_latency_ms - 1.0);
    EXPECT_EQ (later.underruns, afterStall.underruns);
    EXPECT_LT (listener.figures (90.0).wobbleStdPpm, 1.0);
}

// A stall that runs the buffer dry: playing starts again once the level
// covers the stall, so the pitch need not move to raise the level afterwards.
TEST (ClockFollowing, AfterAnUnderrunPlayingStartsAgainFromALevelThatCoversItWithoutMovingThePitch)
{
    const auto settings = cleanLink();

    rt::SimulatedLink link (rt::uniqueName ("Restart"), settings, rt::Tone (toneHz, { toneLevel }));
    Listener listener (link);
    listener.play (20.0);
    ASSERT_NE (link.stats().locked, 0);
    const auto before = link.stats();

    link.delaySends (0.015);
    listener.play (20.0);
    const auto after = link.stats();
    EXPECT_EQ (after.underruns, before.underruns + 1);
    EXPECT_GT (after.target_latency_ms, before.target_latency_ms + 12.0);

    const auto f = listener.figures (20.5);
    const double pitch = toneHz * (1.0 + settings.senderPpm * 1e-6);
    EXPECT_EQ (f.dropouts, 0);
    EXPECT_NEAR ((f.meanFrequency / pitch - 1.0) * 1e6, 0.0, 5.0) << "the pitch moved to raise the level";
    EXPECT_LT (f.wobbleSpanPpm, 20.0);
}

// A pause of the sender is no lateness of its arrivals: the buffer runs dry
// while it lasts, and then the target is where it was, and the pitch too.
TEST (ClockFollowing, APauseOfTheSenderLeavesTheTargetAndThePitchWhereTheyWere)
{
    rt::LinkSettings settings;
    settings.sourceRate = 48000;
    settings.sendBlock = 96;
    settings.captureBlock = 128;

    rt::SimulatedLink link (rt::uniqueName ("Pause"), settings, rt::Tone (toneHz, { toneLevel }));
    Listener listener (link);
    listener.play (20.0);
    const auto before = link.stats();
    double played = 20.0;

    for (const double pause : { 0.15, 0.5, 2.0 })
    {
        SCOPED_TRACE (testing::Message() << "a pause of " << pause << " s");
        link.pauseSender (pause);
        listener.play (10.0);

        const auto after = listener.figures (played + pause + 0.2);
        played += 10.0;
        EXPECT_LT (link.stats().target_latency_ms, before.target_latency_ms + 1.5);
        EXPECT_LT (after.wobbleSpanPpm, 25.0) << "the pitch moved after the pause";
    }

    EXPECT_GE (link.stats().underruns, before.underruns + 3) << "every pause ran the buffer dry";
}

// A short pause of the sender (tens of milliseconds), alone or with the
// caller's captures held up as long (a machine that stalls every thread): the
// source's clock shows it as a gap only a second or so later, and until then
// its arrivals read as late far beyond the margin. Once the gap is seen, the
// target, the lock and the pitch are as they were. Were that lateness kept,
// the target would stay at its 40 ms cap and, with the captures held up too,
// the pitch would swing by hundreds of ppm. A pause longer than the cap
// covers runs the buffer dry once: were each start made by the stale level,
// at the bare safety margin, it would run dry again and again until then.
TEST (ClockFollowing, AShortPauseOfTheSenderLeavesTheTargetTheLockAndThePitchWhereTheyWere)
{
    struct Case
    {
        double pause;
        bool capturesToo;
    };

    for (const auto [pause, capturesToo] : { Case { 0.03, false }, Case { 0.03, true }, Case { 0.06, false } })
    {
        SCOPED_TRACE (testing::Message() << "a pause of " << pause << " s, " << (capturesToo ? "the captures held up too" : "the sender alone"));
        auto settings = lightlyLateLink();
        settings.captureBlock = 64;

        rt::SimulatedLink link (rt::uniqueName ("ShortPause"), settings, rt::Tone (toneHz, { toneLevel }));
        Listener listener (link);
        listener.play (30.0);
        const auto before = link.stats();
        ASSERT_EQ (before.locked, 1);

        link.pauseSender (pause);

        if (capturesToo)
            link.pauseCaptures (pause);

        listener.play (10.0);
        const auto after = link.stats();
        const auto tone = listener.figures (30.2);

        EXPECT_NEAR (after.target_latency_ms, before.target_latency_ms, 0.5);
        EXPECT_EQ (after.locked, 1);
        EXPECT_LE (after.underruns, before.underruns + 1);
        EXPECT_LT (tone.wobbleSpanPpm, 25.0);
    }
}

TEST (ClockFollowing, TheMarginStopsAtItsCap)
{
    rt::LinkSettings settings;
    settings.sourceRate = 48000;
    settings.sendBlock = 96;
    settings.captureBlock = 128;
    settings.sendLateness = 0.2;        // absurdly late sends

    rt::SimulatedLink link (rt::uniqueName ("Cap"), settings, rt::Tone (toneHz, { toneLevel }));
    link.run (60.0);

    EXPECT_LE (link.stats().target_latency_ms, 40.0 + 2.0 + 0.01) << "40 ms beyond the source's block";
}
