/*
    The headless host as a user runs it: a child process loading the built
    plug-in bundles, with the sender tool as the source in another process.
*/

#include "WavFile.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

namespace
{
    // The bundle holds the binary in Contents/x86_64-linux.
    const auto vst3 = juce::File (NDIR_VST3_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();
    // The LV2 bundle path is used as given, while the two VST3 paths climb from the binary's
    // folder to the bundle.
    const juce::String lv2 (NDIR_LV2_BUNDLE);
    // The sender plug-in's bundle, found the same way as the receiver's: two folders up from the
    // folder that holds its binary.
    const auto senderVst3 = juce::File (NDIR_SENDER_VST3_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();

    // exitCode stays -1 when the host could not be started or did not end within the wait, so no
    // expected status matches it by chance.
    struct Outcome
    {
        int exitCode = -1;
        juce::String output;    // standard output and error together
    };

    /** Runs the host with `arguments` to its end (at most a generous minute). */
    Outcome runHost (const juce::StringArray& arguments)
    {
        // Each call starts a fresh process, so runs never share state except through files or the
        // network.
        juce::ChildProcess host;
        juce::StringArray command { NDIR_HEADLESS_HOST };
        command.addArray (arguments);

        Outcome outcome;

        // On a failed start the outcome keeps -1 and empty output.
        if (! host.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return outcome;

        // The output is read before waiting, so the child's pipe is drained while it runs;
        // standard error comes back mixed into the same text.
        outcome.output = host.readAllProcessOutput();

        // The wait is 60000 ms; if it runs out, exitCode stays -1.
        if (host.waitForProcessToFinish (60000))
            outcome.exitCode = (int) host.getExitCode();

        return outcome;
    }

    /** The sender tool in a child process: a tone per channel. */
    class Sender
    {
    public:
        // ndiName is built the way the tool names its source on the network: the computer's name
        // with the given name in parentheses, e.g. "HOST (Listed 56789)".
        Sender (const juce::String& name, const juce::String& tones, int rate)
            : ndiName (juce::SystemStats::getComputerName() + " (" + name + ")")
        {
            // The tool sends for 120 seconds, longer than any run here, and with stream flags 0
            // the test keeps none of its output.
            process.start (juce::StringArray { NDIR_SENDER_TOOL, "--name", name, "--tones", tones,
                                               "--rate", juce::String (rate), "--duration", "120" },
                           0);
        }

        // Killing in the destructor ends the tool as soon as the test's scope ends, well before
        // its 120 s are up.
        ~Sender()   { process.kill(); }

        const juce::String ndiName;

    private:
        juce::ChildProcess process;
    };

    // The last five digits of the millisecond clock make the name differ between runs, e.g.
    // 123456789 % 100000 = 56789 gives "Listed 56789", so runs on one network are unlikely to see
    // each other's sources.
    juce::String uniqueName (const juce::String& what)
    {
        return what + " " + juce::String (juce::Time::currentTimeMillis() % 100000);
    }

    // True when /dev/snd holds at least one file named pcm*, looking only at that folder itself
    // and not below it.
    bool hasSoundCard()
    {
        return juce::File ("/dev/snd").findChildFiles (juce::File::findFiles, false, "pcm*").size() > 0;
    }
}

TEST (HeadlessHost, RefusesWhatItCannotDoWithAClearMessageAndExitStatus)
{
    // A temporary name ending in .lv2, made into an empty folder: something shaped like a bundle
    // but with no manifest.ttl in it.
    const auto fakeLv2 = juce::File::createTempFile (".lv2");
    fakeLv2.createDirectory();

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        juce::String message;
    };

    // By these cases, status 2 is a mistake on the command line, 3 a plug-in that cannot be loaded
    // or set up, and 4 a source that never appears.
    const Case cases[] {
        { {},                                                       2, "--plugin is required" },
        { { "--plugin" },                                           2, "--plugin needs a value" },
        { { "--plugin", vst3, "--bogus" },                          2, "unknown option \"--bogus\"" },
        { { "--plugin", vst3, "--rate", "fast" },                   2, "--rate needs a number, not \"fast\"" },
        { { "--plugin", vst3, "--rate", "1000" },                   2, "--rate must be from 8000 to 384000, not 1000" },
        { { "--plugin", vst3, "--block", "12.5" },                  2, "--block needs a whole number" },
        { { "--plugin", vst3, "--periods", "1" },                   2, "--periods must be from 2 to 1024, not 1" },
        { { "--plugin", vst3, "--format", "au" },                   2, "--format must be vst3 or lv2" },
        { { "--plugin", vst3, "--map", "1:2" },                     2, "--map needs --source" },
        { { "--plugin", vst3, "--source", "S", "--map", "1-2" },    2, "--map wants pairs like 1:2, not \"1-2\"" },
        { { "--plugin", vst3, "--source", "S", "--map", "1:2,1:1" },2, "--map routes received channel 1 twice" },
        { { "--plugin", vst3, "--source", "S", "--channels", "2", "--map", "3:1" },
                                                                    2, "--map names received channel 3, but the source sends 2" },
        { { "--plugin", vst3, "--source", "S", "--map", "1:3" },    2, "--map plays on output 3, but the plug-in has 2 outputs" },
        { { "--plugin", vst3, "--expect", "1:loud" },               2, "--expect: \"loud\" is neither a frequency nor \"silence\"" },
        { { "--plugin", vst3, "--state-in", "/no/such/state" },     2, "--state-in: no such file: /no/such/state" },
        { { "--plugin", vst3, "--state-in", vst3, "--source", "S" },2, "--state-in restores a whole saved state" },
        { { "--plugin", "/no/such/NDIReceiver.vst3" },              3, "no plug-in bundle at /no/such/NDIReceiver.vst3" },
        { { "--plugin", "NoSuchPlugin", "--format", "lv2" },        3, "no LV2 plug-in named \"NoSuchPlugin\" in " },
        { { "--plugin", lv2, "--format", "vst3" },                  3, "is an LV2 bundle, not VST3" },
        { { "--plugin", fakeLv2.getFullPathName() },                3, "has no manifest.ttl declaring an LV2 plug-in" },
        { { "--plugin", vst3, "--outputs", "24" },                  3, "the plug-in does not accept 24 channels" },
        { { "--plugin", vst3, "--source", "Nobody (Nothing)", "--wait", "1" },
                                                                    4, "the source \"Nobody (Nothing)\" did not appear within 1 s" },
    };

    // EXPECT rather than ASSERT keeps the loop going past a failing case, so every case is
    // reported and the fake bundle is always removed.
    for (const auto& c : cases)
    {
        const auto outcome = runHost (c.arguments);
        EXPECT_EQ (outcome.exitCode, c.exitCode) << c.arguments.joinIntoString (" ") << "\n" << outcome.output;
        // Both the program's prefix and the case's own text must appear, so a message printed from
        // somewhere else does not pass.
        EXPECT_TRUE (outcome.output.contains ("ndi-headless-host: ") && outcome.output.contains (c.message))
            << c.arguments.joinIntoString (" ") << "\n" << outcome.output;
    }

    fakeLv2.deleteRecursively();
}

// The sender plug-in fed with tones: it publishes the name given and passes
// its input through.
TEST (HeadlessHost, RunsTheSenderPluginUnderTheNameGiven)
{
    // With no --source or --map (which a sender refuses), the host feeds the plug-in the two input
    // tones and expects them back on outputs 1 and 2.
    const auto name = uniqueName ("Sender in the host");
    const auto run = runHost ({ "--plugin", senderVst3, "--sender-name", name, "--input-tones", "440,660",
                                "--seconds", "2", "--expect", "1:440,2:660" });

    EXPECT_EQ (run.exitCode, 0) << run.output;
    // The published name must be the computer's name with the given name in parentheses, the same
    // form Sender builds.
    EXPECT_TRUE (run.output.contains ("published     \"" + juce::SystemStats::getComputerName() + " (" + name + ")\" seen on the network after"))
        << run.output;
    // A sender run must print nothing about a synchroniser.
    EXPECT_FALSE (run.output.contains ("synchroniser")) << run.output;
}

TEST (HeadlessHost, SaysSoWhenThereIsNoSoundCardToPlayTo)
{
    // Where a card exists, --play would really play, so this case is only checked where there is
    // none.
    if (hasSoundCard())
        GTEST_SKIP() << "this machine has a sound card";

    const auto outcome = runHost ({ "--plugin", vst3, "--play", "--seconds", "1" });
    // Status 5 is the one for a sound card that cannot be played to.
    EXPECT_EQ (outcome.exitCode, 5) << outcome.output;
    EXPECT_TRUE (outcome.output.contains ("ndi-headless-host: cannot play to a sound card")) << outcome.output;
}

TEST (HeadlessHost, ListsTheSourcesItSees)
{
    Sender sender (uniqueName ("Listed"), "440", 48000);
    // The sender is started first so that its source can be seen within the one-second wait.
    const auto outcome = runHost ({ "--list", "--wait", "1" });

    EXPECT_EQ (outcome.exitCode, 0) << outcome.output;
    // The full name must stand as a line of its own, not merely as part of one.
    EXPECT_TRUE (juce::StringArray::fromLines (outcome.output).contains (sender.ndiName)) << outcome.output;
}

class HeadlessHostFormats : public ::testing::TestWithParam<const char*>
{
protected:
    // "VST3" selects the VST3 bundle; any other parameter, here only "LV2", selects the LV2
    // bundle.
    juce::String bundle() const     { return juce::String (GetParam()) == "VST3" ? vst3 : lv2; }
};

// A source at another rate, its channels swapped by the routing: each tone
// arrives on the output it was routed to, in the recording too; the state
// saved at the end, restored into a new run, plays the same.
TEST_P (HeadlessHostFormats, PlaysASourceThroughTheRoutingRecordsItAndRestoresItsState)
{
    // The source sends at 44100 Hz while the host runs at 48000 Hz, so the plug-in must convert
    // the rate.
    Sender sender (uniqueName ("Host " + juce::String (GetParam())), "440,660", 44100);
    // createTempFile gives an unused name, which is then made into a folder for the recording and
    // the state.
    const auto folder = juce::File::createTempFile ("");
    folder.createDirectory();
    const auto recording = folder.getChildFile ("received.wav");
    const auto state = folder.getChildFile ("state");

    // "1:2,2:1" swaps the channels: received channel 1 (440 Hz) plays on output 2 and channel 2
    // (660 Hz) on output 1, hence "1:660,2:440".
    const auto first = runHost ({ "--plugin", bundle(), "--source", sender.ndiName, "--map", "1:2,2:1",
                                  "--rate", "48000", "--block", "256", "--seconds", "3",
                                  "--record", recording.getFullPathName(), "--state-out", state.getFullPathName(),
                                  "--expect", "1:660,2:440" });

    EXPECT_EQ (first.exitCode, 0) << first.output;
    EXPECT_TRUE (first.output.contains ("Summary")) << first.output;
    EXPECT_TRUE (first.output.contains ("\"" + sender.ndiName + "\" found after")) << first.output;
    EXPECT_TRUE (first.output.contains ("output 1: 660.0 Hz expected")) << first.output;
    // A three-second run must print progress at 1.0 and 2.0 seconds.
    EXPECT_TRUE (first.output.contains ("] 1.0/3.0 s") && first.output.contains ("] 2.0/3.0 s"))
        << "a progress line per second when not on a terminal\n" << first.output;

    Recording recorded;
    juce::String error;
    ASSERT_TRUE (readRecording (recording, recorded, error)) << error;
    EXPECT_EQ (recorded.sampleRate, 48000.0);
    EXPECT_EQ (recorded.samples.getNumChannels(), 2);
    // Three seconds at 48000 Hz are 144000 samples; a tolerance of 0.2 s allows 9600 samples
    // either way.
    EXPECT_NEAR (recorded.samples.getNumSamples() / 48000.0, 3.0, 0.2);
    // 4800 samples (0.1 s) from the middle of channel 0 must be louder than 0.2, so the recording
    // holds the tone and not just silence.
    EXPECT_GT (recorded.samples.getMagnitude (0, recorded.samples.getNumSamples() / 2, 4800), 0.2f);

    // No --source or --map is given: the restored state alone must bring back the source and the
    // swapped routing.
    const auto restored = runHost ({ "--plugin", bundle(), "--state-in", state.getFullPathName(), "--seconds", "2",
                                     "--expect", "1:660,2:440" });
    EXPECT_EQ (restored.exitCode, 0) << restored.output;

    // A tone where there is none fails the run.
    const auto wrong = runHost ({ "--plugin", bundle(), "--state-in", state.getFullPathName(), "--seconds", "1",
                                  "--expect", "1:440,2:silence" });
    // Status 6 means the run went through but its expectations were not met.
    EXPECT_EQ (wrong.exitCode, 6) << wrong.output;
    EXPECT_TRUE (wrong.output.contains ("output 1: 440.0 Hz expected")) << wrong.output;
    EXPECT_TRUE (wrong.output.contains ("output 2: silence expected, peak")) << wrong.output;
    EXPECT_TRUE (wrong.output.contains ("NOT MET")) << wrong.output;

    folder.deleteRecursively();
}

// Every test in HeadlessHostFormats runs twice, once for each plug-in format.
INSTANTIATE_TEST_SUITE_P (Formats, HeadlessHostFormats, ::testing::Values ("VST3", "LV2"));
