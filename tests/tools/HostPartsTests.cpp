// The headless host's parts on their own: how its command line becomes the
// plug-in's saved routing, how it reads the runtime's figures, how its audio
// callbacks feed a plug-in's input and hand the output on, and how its clock
// calls back as a sound card would.

#include "AudioClock.h"
#include "BlockPlayer.h"
#include "ChannelAnalysis.h"
#include "HostOptions.h"
#include "RuntimeFigures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST (HostOptions, TurnsTheCommandLineIntoTheSavedRouting)
{
    struct Case
    {
        juce::StringArray arguments;
        int numReceivedChannels;
        // One ChannelMapping per received channel, written here as zero-based {received, output};
        // {-1, -1} leaves that received channel unplayed.
        std::vector<ChannelMapping> routing;
    };

    // Without --map each channel plays on its own output, 2 by default; with --map and no
    // --channels the count is the highest received channel named; spaces around the numbers are
    // allowed.
    const Case cases[] {
        { { "--source", "A" },                                      2, { { 0, 0 }, { 1, 1 } } },
        { { "--source", "A", "--map", "1:2,2:1" },                  2, { { 0, 1 }, { 1, 0 } } },
        { { "--source", "A", "--map", "2:1" },                      2, { { -1, -1 }, { 1, 0 } } },
        { { "--source", "A", "--map", "1:2,2:1,3:4,4:3" },          4, { { 0, 1 }, { 1, 0 }, { 2, 3 }, { 3, 2 } } },
        { { "--source", "A", "--map", " 3 : 1 " },                  3, { { -1, -1 }, { -1, -1 }, { 2, 0 } } },
        { { "--source", "A", "--map", "1:1", "--channels", "4" },   4, { { 0, 0 }, { -1, -1 }, { -1, -1 }, { -1, -1 } } },
        { { "--source", "A", "--channels", "1", "--map", "1:2" },   1, { { 0, 1 } } },
    };

    for (const auto& c : cases)
    {
        HostOptions options;
        auto arguments = c.arguments;
        // --plugin is added after the case's own options, so parsing does not depend on where it
        // comes.
        arguments.addArray ({ "--plugin", "NDIReceiver" });

        // parse returns an empty string on success and the error message otherwise.
        ASSERT_EQ (HostOptions::parse (arguments, options), "") << arguments.joinIntoString (" ");
        EXPECT_EQ (options.numReceivedChannels, c.numReceivedChannels) << arguments.joinIntoString (" ");
        EXPECT_EQ (options.routing, c.routing) << arguments.joinIntoString (" ");
    }
}

TEST (HostOptions, ReadsExpectationsAndInputTonesAndChecksOutputsOnceTheyAreKnown)
{
    HostOptions options;
    // "--map 1:3" passes parse, because output 3 can only be checked once the plug-in's outputs
    // are known.
    ASSERT_EQ (HostOptions::parse ({ "--plugin", "P", "--source", "S", "--map", "1:3",
                                     "--expect", "1:silence,3:440.5", "--input-tones", "100,200.5" }, options), "");

    ASSERT_EQ (options.expectations.size(), 2u);
    EXPECT_EQ (options.expectations[0].output, 0);
    // "silence" is stored as frequency 0.0, and outputs are stored zero-based: "3:440.5" becomes
    // output 2.
    EXPECT_EQ (options.expectations[0].frequency, 0.0);
    EXPECT_EQ (options.expectations[1].output, 2);
    EXPECT_EQ (options.expectations[1].frequency, 440.5);
    EXPECT_EQ (options.inputTones, (std::vector<double> { 100.0, 200.5 }));

    EXPECT_EQ (options.checkOutputs (3), "");
    // checkOutputs takes the plug-in's output count; with 2 outputs, output 3 is refused with the
    // same text the whole host prints.
    EXPECT_EQ (options.checkOutputs (2), "--map plays on output 3, but the plug-in has 2 outputs (see --outputs)");
}

TEST (HostOptions, NamesASenderPluginsSourceButNotWithAReceiversOptions)
{
    HostOptions options;
    ASSERT_EQ (HostOptions::parse ({ "--plugin", "NDISender", "--sender-name", "Mix bus", "--input-tones", "440" }, options), "");
    EXPECT_EQ (options.senderName, "Mix bus");
    // A sender plug-in's run has no source to receive from, so source stays empty.
    EXPECT_TRUE (options.source.isEmpty());

    for (const auto& arguments : { juce::StringArray { "--plugin", "P", "--sender-name", "N", "--source", "S" },
                                   juce::StringArray { "--plugin", "P", "--sender-name", "N", "--map", "1:1" } })
    {
        HostOptions refused;
        // Either receiver option combined with --sender-name is refused with the same message.
        EXPECT_EQ (HostOptions::parse (arguments, refused),
                   "--sender-name is for a sender plug-in, --source and --map for a receiver: not both");
    }
}

TEST (SynchroniserFigures, ReadsKnownUnknownAndMissingKeys)
{
    const auto figures = SynchroniserFigures::parse (
        "rate_in=44100 rate_out=48000 channels=2 latency_ms=3.21 target_ms=1.70 ppm=777.1 locked=1 underruns=0 overflows=0 drops=0 replaced=0 clamped=0\n"
        "\n"
        "garbage without pairs\n"
        "channels=6 ppm=-12.5 locked=0 new_counter=7 latency_ms=oops\n");

    // Four lines of text give two figures: the empty line and the line without key=value pairs
    // give none.
    ASSERT_EQ (figures.size(), 2u);
    EXPECT_EQ (figures[0].number ("rate_in"), 44100.0);
    EXPECT_EQ (figures[0].number ("latency_ms"), 3.21);
    // describe joins rate_in and rate_out into one item, prints ppm with its sign, and turns
    // locked=1 into "locked".
    EXPECT_EQ (figures[0].describe(), "44100 -> 48000 Hz, 2 ch, latency 3.21 ms (target 1.70), +777.1 ppm, locked, "
                                      "underruns 0, overflows 0, drops 0, replaced 0, clamped 0");

    // number gives an empty optional both for a missing key and for a value that is not a number.
    EXPECT_FALSE (figures[1].number ("rate_in").has_value());
    EXPECT_FALSE (figures[1].number ("latency_ms").has_value()) << "not a number";
    // A missing key is left out of the description, an unknown key such as new_counter is shown as
    // "name value", and latency_ms=oops is dropped.
    EXPECT_EQ (figures[1].describe(), "6 ch, -12.5 ppm, not locked, new_counter 7");
}

TEST (RuntimeFiguresFile, UsesAFileNamedByTheEnvironmentOrMakesOne)
{
    // The variable's value is kept and then cleared, so the test starts with no file named and can
    // put things back at the end.
    const auto previous = juce::SystemStats::getEnvironmentVariable ("NDIRT_STATS_FILE", {});
    ::unsetenv ("NDIRT_STATS_FILE");

    {
        // With no variable set, the constructor makes a file and sets NDIRT_STATS_FILE to its
        // path.
        RuntimeFiguresFile made;
        EXPECT_EQ (juce::SystemStats::getEnvironmentVariable ("NDIRT_STATS_FILE", {}), made.getFile().getFullPathName());
        // A file not yet written yields no figures.
        EXPECT_TRUE (made.read().empty()) << "nothing written yet";

        made.getFile().replaceWithText ("channels=3 locked=1\n");
        ASSERT_EQ (made.read().size(), 1u);
        EXPECT_EQ (made.read()[0].number ("channels"), 3.0);

        // A second instance made while the variable is set takes the file it names instead of
        // making one.
        RuntimeFiguresFile reused;
        EXPECT_EQ (reused.getFile(), made.getFile()) << "a file already named is used";
    }

    // Once both instances are gone, the file the variable still names no longer exists.
    EXPECT_FALSE (juce::File (juce::SystemStats::getEnvironmentVariable ("NDIRT_STATS_FILE", {})).exists())
        << "the temporary folder goes with its maker";

    // The previous value is restored, or the variable is cleared if there was none.
    if (previous.isNotEmpty())
        ::setenv ("NDIRT_STATS_FILE", previous.toRawUTF8(), 1);
    else
        ::unsetenv ("NDIRT_STATS_FILE");
}

namespace
{
    /** A plug-in that does nothing: what arrives on its input bus leaves on its
        output, as with a sender plug-in that passes its input through. */
    class PassThrough : public juce::AudioProcessor
    {
    public:
        // Input and output buses share one channel set, and processBlock does nothing; since the
        // same buffer carries the input in and the output out, each input sample leaves unchanged.
        explicit PassThrough (int numChannels)
            : juce::AudioProcessor (BusesProperties()
                                        .withInput ("Input", juce::AudioChannelSet::canonicalChannelSet (numChannels))
                                        .withOutput ("Output", juce::AudioChannelSet::canonicalChannelSet (numChannels)))
        {
        }

        const juce::String getName() const override                     { return "PassThrough"; }
        void prepareToPlay (double, int) override                       {}
        void releaseResources() override                                {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override                    { return 0.0; }
        bool acceptsMidi() const override                               { return false; }
        bool producesMidi() const override                              { return false; }
        juce::AudioProcessorEditor* createEditor() override             { return nullptr; }
        bool hasEditor() const override                                 { return false; }
        int getNumPrograms() override                                   { return 1; }
        int getCurrentProgram() override                                { return 0; }
        void setCurrentProgram (int) override                           {}
        const juce::String getProgramName (int) override                { return {}; }
        void changeProgramName (int, const juce::String&) override      {}
        void getStateInformation (juce::MemoryBlock&) override          {}
        void setStateInformation (const void*, int) override            {}
    };
}

TEST (BlockPlayer, FeedsATonePerInputChannelAndHandsEveryOutputBlockOn)
{
    constexpr double rate = 48000.0;
    PassThrough plugin (3);
    // A ring of 96000 samples holds the whole run: 67 blocks of 512 plus 133 blocks of 100 + block
    // come to 34304 + 26567 = 60871 samples, so nothing is dropped.
    OutputTap tap (3, 96000);
    // Two tones for three channels at 0.5 amplitude; 512 is the largest block the plug-in is
    // prepared for.
    BlockPlayer player (plugin, 512, TestTones ({ 440.0, 1000.0 }, rate, 0.5f), tap);
    int numPlayed = 0;

    // Blocks of changing sizes up to the largest prepared, as hosts call.
    for (int block = 0; block < 200; ++block)
    {
        // For example, block 0 has 512 samples, block 1 has 101 and block 199 has 299, so no block
        // exceeds the prepared 512.
        const auto numSamples = block % 3 == 0 ? 512 : 100 + block;
        player.process (numSamples);
        numPlayed += numSamples;
    }

    juce::AudioBuffer<float> received (3, 96000);
    const auto numReceived = tap.pull (received);
    // Every sample played reaches the tap, because the run fits in its ring.
    EXPECT_EQ (numReceived, numPlayed);

    OutputAnalysis analysis (rate, 3);
    analysis.add (received, numReceived);

    EXPECT_NEAR (analysis[0].figures().dominantFrequency, 440.0, 0.05);
    EXPECT_NEAR (analysis[0].figures().peak, 0.5f, 0.001f);
    EXPECT_NEAR (analysis[1].figures().dominantFrequency, 1000.0, 0.05);
    EXPECT_EQ (analysis.totalDropouts(), 0) << "the tones run on across blocks";
    EXPECT_FALSE (analysis[2].figures().hasAudio) << "a channel without a tone gets silence";
    // numBlocks counts process calls, one for each of the 200 blocks.
    EXPECT_EQ (player.load().numBlocks, 200);
}

namespace
{
    /** A plug-in whose processBlock stalls once, as a machine busy elsewhere
        can stall a host's audio thread. */
    class StallingOnce : public PassThrough
    {
    public:
        // The stall happens in the callToStall-th call, counted from 1 because calls is
        // incremented before the comparison.
        StallingOnce (int callToStall, std::chrono::milliseconds stall)
            : PassThrough (2), stallAt (callToStall), stallFor (stall)
        {
        }

        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override
        {
            if (++calls == stallAt)
                std::this_thread::sleep_for (stallFor);
        }

    private:
        const int stallAt;
        const std::chrono::milliseconds stallFor;
        int calls = 0;
    };
}

// A callback late by less than the card's buffer covers is made up back to
// back; later than that the card runs dry, and the callbacks go on from the
// present without the ones missed, as a host's do after an xrun.
TEST (AudioClock, MakesUpALateCallbackWithinTheCardsBufferAndSkipsWhatAnXrunMissed)
{
    constexpr double rate = 48000.0;
    constexpr int block = 128;                          // 2.7 ms
    constexpr auto stall = std::chrono::milliseconds (100);
    // blockDuration is in seconds, so dividing an elapsed time by it gives a number of blocks.
    const auto blockDuration = std::chrono::duration<double> (block / rate);

    struct Case { int periods; bool xrun; };

    // The card's buffer is periods × block / rate: 2 × 128 / 48000 = 5.3 ms, shorter than the 100
    // ms stall, so an xrun occurs; 128 × 128 / 48000 = 341 ms, which covers the stall.
    for (const auto c : { Case { 2, true }, Case { 128, false } })      // a buffer of 5.3 ms, of 341 ms
    {
        SCOPED_TRACE (c.periods);
        // The 20th call comes about 53 ms into the run (20 × 2.67 ms).
        StallingOnce plugin (20, stall);
        OutputTap tap (2, 4096);
        BlockPlayer player (plugin, block, TestTones ({}, rate, 0.5f), tap);
        AudioClock clock (player, rate, block, c.periods);

        const auto started = std::chrono::steady_clock::now();
        clock.start();
        std::this_thread::sleep_for (std::chrono::seconds (1));
        // due is how many blocks a card would have asked for in the time elapsed, about 375 in one
        // second.
        const auto due = (std::chrono::steady_clock::now() - started) / blockDuration;
        clock.stop();
        // This is read after stop, so no callback can add to the count.
        const auto played = (double) player.load().numBlocks;

        if (c.xrun)
        {
            EXPECT_GE (clock.xruns(), 1);
            EXPECT_GE (clock.skippedSeconds(), 0.09);
            // A 100 ms stall spans about 37 blocks, so skipping them leaves played well below due
            // - 10, while making them up brings it back within 10.
            EXPECT_LT (played, due - 10.0) << "the callbacks missed were not made up";
        }
        else
        {
            EXPECT_EQ (clock.xruns(), 0);
            EXPECT_EQ (clock.skippedSeconds(), 0.0);
            EXPECT_GT (played, due - 10.0) << "the callbacks missed were made up";
        }

        // In both cases the stall makes at least one callback late.
        EXPECT_GE (clock.lateCallbacks(), 1);
    }
}

TEST (OutputTap, DropsWholeBlocksThatDoNotFitAndCountsThem)
{
    // The ring holds 1000 samples; after two blocks of 400 a third would need 1200, so it is
    // dropped whole rather than in part.
    OutputTap tap (2, 1000);
    juce::AudioBuffer<float> block (2, 400), out (2, 1000);

    for (int round = 0; round < 3; ++round)
    {
        // Channel c of round r is filled with r × 10 + c, so a sample's value tells which block it
        // came from: channel 1 is 1 in round 0 and 11 in round 1.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), (float) (round * 10 + c), 400);

        tap.push (block, 400);
    }

    EXPECT_EQ (tap.lostSamples(), 400) << "the third block did not fit and was dropped whole";
    ASSERT_EQ (tap.pull (out), 800);
    EXPECT_EQ (out.getSample (1, 0), 1.0f);
    // Sample 799 is the last one of the second block, round 1, channel 1.
    EXPECT_EQ (out.getSample (1, 799), 11.0f);

    // Around the end of the ring.
    tap.push (block, 400);
    // Both blocks still hold round 2's values, so channel 0 reads 20; the pull above emptied the
    // ring, so both of these fit.
    tap.push (block, 400);
    EXPECT_EQ (tap.pull (out), 800);
    EXPECT_EQ (out.getSample (0, 799), 20.0f);
    // lostSamples is a running total: still the 400 from the first rounds, since nothing was
    // dropped here.
    EXPECT_EQ (tap.lostSamples(), 400);
}
