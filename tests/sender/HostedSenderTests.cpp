/*
    The built sender plug-in, loaded from its bundle as a host loads it, and
    DAW to DAW: a sender plug-in in one process, the receiver plug-in in
    another, each in a host (the headless host, or JUCE's hosting classes in
    this test process).
*/

#include "AudioClock.h"
#include "ChannelAnalysis.h"
#include "HostState.h"
#include "PluginLoader.h"
#include "SourceWatch.h"
#include "WavFile.h"
#include "sender/SenderState.h"
#include "support/NDITestSupport.h"

#include <gtest/gtest.h>

using test::pumpUntil;
using test::onThisHost;
using test::uniqueName;

namespace
{
    juce::File senderBundle (const juce::String& format)
    {
        return format == "VST3" ? juce::File (NDIR_SENDER_VST3_BINARY_DIR).getParentDirectory().getParentDirectory()
                                : juce::File (NDIR_SENDER_LV2_BUNDLE);
    }

    juce::File receiverBundle (const juce::String& format)
    {
        return format == "VST3" ? juce::File (NDIR_RECEIVER_VST3_BINARY_DIR).getParentDirectory().getParentDirectory()
                                : juce::File (NDIR_RECEIVER_LV2_BUNDLE);
    }

    /** Runs the message loop until a finder of this process lists `ndiName`, or no longer does. */
    bool becomesListed (const juce::String& ndiName, bool listed = true)
    {
        SourceWatch watch;
        return pumpUntil ([&] { return watch.names().contains (ndiName) == listed; }, 10000);
    }

    /**
        A host playing a plug-in against a real clock in this process, its
        input fed with a tone per channel, as the headless host does; the
        outputs are analysed as they come.
    */
    class Playing
    {
    public:
        Playing (juce::AudioPluginInstance& plugin, std::vector<double> inputTones, double rate = 48000.0, int blockSize = 512)
            : tap (plugin.getTotalNumOutputChannels(), (int) rate),
              player (plugin, blockSize, TestTones (std::move (inputTones), rate, juce::Decibels::decibelsToGain (-12.0f)), tap),
              clock (player, rate, blockSize),
              chunk (plugin.getTotalNumOutputChannels(), (int) rate / 4),
              sampleRate (rate)
        {
            plugin.prepareToPlay (rate, blockSize);
            clock.start();
        }

        ~Playing()  { clock.stop(); }

        /** Plays for `seconds`, running the message loop; returns what the
            outputs played in that time alone. */
        OutputAnalysis playFor (double seconds)
        {
            OutputAnalysis analysis (sampleRate, tap.getNumChannels());
            const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;

            while (juce::Time::getMillisecondCounterHiRes() < end)
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

                for (int n; (n = tap.pull (chunk)) > 0;)
                    analysis.add (chunk, n);
            }

            return analysis;
        }

    private:
        OutputTap tap;
        BlockPlayer player;
        AudioClock clock;
        juce::AudioBuffer<float> chunk;
        const double sampleRate;
    };

    /** The headless host in a child process, killed when this goes. */
    class HostProcess
    {
    public:
        explicit HostProcess (const juce::StringArray& arguments)
        {
            juce::StringArray command { NDIR_HEADLESS_HOST };
            command.addArray (arguments);
            started = process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
        }

        ~HostProcess()  { process.kill(); }

        /** Waits for the end of the run; its output. */
        juce::String finish()
        {
            auto output = process.readAllProcessOutput();
            process.waitForProcessToFinish (60000);
            return output;
        }

        bool started = false;
        juce::ChildProcess process;
    };

    class HostedSender : public ::testing::TestWithParam<const char*>
    {
    protected:
        std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle)
        {
            juce::String error;
            auto instance = loader.load (bundle, 48000.0, 512, error);
            EXPECT_TRUE (error.isEmpty()) << error;
            return instance;
        }

        std::unique_ptr<juce::AudioPluginInstance> loadSender()    { return load (senderBundle (GetParam())); }

        void restore (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& pluginState)
        {
            const auto state = wrapStateForHost (plugin, pluginState);
            plugin.setStateInformation (state.getData(), (int) state.getSize());
        }

        PluginLoader loader;
    };
}

TEST_P (HostedSender, DescribesItselfAndPassesItsInputThrough)
{
    auto plugin = loadSender();
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getName(), "NDISender");
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());

    if (juce::String (GetParam()) == "VST3")
    {
        EXPECT_EQ (plugin->getPluginDescription().version, NDIR_VERSION_STRING);
    }

    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < 20; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, (float) std::sin (0.01 * (block * 512 + i) + c));

        auto input = buffer;
        plugin->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i));
    }

    plugin->releaseResources();
}

// The name saved through the host's own wrapping of the state comes back
// into a new instance, which publishes it.
TEST_P (HostedSender, TheNameSavedInTheHostsProjectIsRestoredAndPublished)
{
    const auto name = uniqueName ("Saved " + juce::String (GetParam()));
    juce::MemoryBlock saved;

    for (int instance = 0; instance < 2; ++instance)
    {
        SCOPED_TRACE (instance == 0 ? "first instance" : "restored instance");

        auto plugin = loadSender();
        ASSERT_NE (plugin, nullptr);

        if (instance == 0)
            restore (*plugin, makeSenderState (name));
        else
            plugin->setStateInformation (saved.getData(), (int) saved.getSize());

        plugin->prepareToPlay (48000.0, 512);
        EXPECT_TRUE (becomesListed (onThisHost (name)));

        juce::MemoryBlock savedNow;
        plugin->getStateInformation (savedNow);

        if (instance == 1)
        {
            EXPECT_EQ (savedNow, saved) << "the restored instance saves the same state";
        }

        saved = savedNow;
        plugin.reset();
        EXPECT_TRUE (becomesListed (onThisHost (name), false)) << "destroying the instance withdraws its source";
    }
}

TEST (HostedSenderVST3, TakesTheTracksNameFromTheHost)
{
    PluginLoader loader;
    juce::String error;
    auto plugin = loader.load (senderBundle ("VST3"), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    juce::AudioProcessor::TrackProperties track;
    track.name = uniqueName ("Track");
    plugin->updateTrackProperties (track);
    plugin->prepareToPlay (48000.0, 512);

    EXPECT_TRUE (becomesListed (onThisHost (track.name)));
}

// More channels than 7.1, in the named layouts a VST3 host offers (JUCE's
// discrete layouts do not survive VST3's speaker arrangements): sixteen tones
// from a 9.1.6 track, each on its own output of a receiver on a 9.1.6 track.
TEST (HostedSenderVST3, SendsEveryChannelOfASixteenChannelTrack)
{
    PluginLoader loader;
    juce::String error;
    auto sender = loader.load (senderBundle ("VST3"), 48000.0, 512, error);
    auto receiver = loader.load (receiverBundle ("VST3"), 48000.0, 512, error);
    ASSERT_TRUE (sender != nullptr && receiver != nullptr) << error;

    const auto layout = juce::AudioChannelSet::create9point1point6();
    ASSERT_TRUE (sender->setBusesLayout (test::busesLayout (layout, layout)));
    ASSERT_TRUE (receiver->setBusesLayout (test::busesLayout (layout, layout)));

    const auto name = uniqueName ("Sixteen channels");
    std::vector<double> tones;
    std::vector<ChannelMapping> routing;

    for (int c = 0; c < 16; ++c)
    {
        tones.push_back (300.0 + 100.0 * c);
        routing.push_back ({ c, c });
    }

    const auto senderState = wrapStateForHost (*sender, makeSenderState (name));
    sender->setStateInformation (senderState.getData(), (int) senderState.getSize());
    const auto receiverState = wrapStateForHost (*receiver, makeSavedState (onThisHost (name), routing));
    receiver->setStateInformation (receiverState.getData(), (int) receiverState.getSize());

    Playing sending (*sender, tones);
    Playing receiving (*receiver, {});
    receiving.playFor (4.0);
    const auto played = receiving.playFor (2.0);

    for (int c = 0; c < 16; ++c)
        EXPECT_NEAR (played[c].figures().dominantFrequency, tones[(size_t) c], tones[(size_t) c] * 0.01) << "channel " << c + 1;
}

// DAW to DAW: the sender plug-in in the headless host, fed a tone per channel,
// is found by the receiver plug-in in this process, which plays each tone on
// the output it is routed to. When the sender's process and so its instance
// goes and a new one comes, the receiver follows.
TEST_P (HostedSender, EachToneArrivesOnTheOutputItIsRoutedToAndTheReceiverFollowsANewInstance)
{
    const auto format = juce::String (GetParam());

    // JUCE's LV2 plug-ins have the ports of their default layout: stereo.
    const std::vector<double> tones = format == "VST3" ? std::vector<double> { 300.0, 500.0, 700.0, 900.0 }
                                                       : std::vector<double> { 440.0, 660.0 };
    const auto numChannels = (int) tones.size();
    const auto name = uniqueName ("DAW to DAW " + format);

    juce::StringArray toneList;

    for (auto tone : tones)
        toneList.add (juce::String (tone));

    const juce::StringArray senderArguments { "--plugin", senderBundle (format).getFullPathName(),
                                              "--outputs", juce::String (numChannels),
                                              "--input-tones", toneList.joinIntoString (","),
                                              "--input-level", "-12",
                                              "--sender-name", name, "--seconds", "0" };

    auto sender = std::make_unique<HostProcess> (senderArguments);
    ASSERT_TRUE (sender->started);

    // Received channel c plays on output numChannels - c: reversed.
    std::vector<ChannelMapping> routing;

    for (int c = 0; c < numChannels; ++c)
        routing.push_back ({ c, numChannels - 1 - c });

    auto receiver = load (receiverBundle (format));
    ASSERT_NE (receiver, nullptr);
    ASSERT_TRUE (PluginLoader::setChannels (*receiver, numChannels).isEmpty());
    restore (*receiver, makeSavedState (onThisHost (name), routing));

    Playing playing (*receiver, {});

    const auto expectTones = [&] (const OutputAnalysis& analysis)
    {
        for (int output = 0; output < numChannels; ++output)
        {
            const auto figures = analysis[output].figures();
            const auto tone = tones[(size_t) (numChannels - 1 - output)];

            EXPECT_NEAR (figures.dominantFrequency, tone, tone * 0.01) << "output " << output + 1;
            // The level of a sine whose peak is -12 dBFS; a peak would also
            // count the ringing of a block the sender dropped under load.
            EXPECT_NEAR (juce::Decibels::gainToDecibels (figures.rms), -12.0f - 3.01f, 0.5f) << "output " << output + 1;
            EXPECT_EQ (figures.nonFiniteSamples, 0);
        }
    };

    ASSERT_TRUE (becomesListed (onThisHost (name)));
    playing.playFor (4.0);          // found, connected, settled
    expectTones (playing.playFor (2.0));

    sender.reset();
    ASSERT_TRUE (becomesListed (onThisHost (name), false));
    playing.playFor (0.5);          // what was played before, and the fade out
    const auto silence = playing.playFor (1.0);

    for (int output = 0; output < numChannels; ++output)
        EXPECT_LT (silence[output].figures().peak, 0.01f) << "the receiver fell silent with its source gone";

    sender = std::make_unique<HostProcess> (senderArguments);
    ASSERT_TRUE (becomesListed (onThisHost (name)));
    playing.playFor (4.0);
    expectTones (playing.playFor (2.0));
}

// The other way round: the receiver plug-in in the headless host, the sender
// plug-in in this process, its instance destroyed and made again.
TEST_P (HostedSender, TheReceiverInAnotherProcessFollowsTheSenderInstanceMadeAgain)
{
    const auto format = juce::String (GetParam());
    const auto name = uniqueName ("Made again " + format);
    const auto recording = juce::File::createTempFile (".wav");

    HostProcess receiver ({ "--plugin", receiverBundle (format).getFullPathName(),
                            "--source", onThisHost (name), "--map", "1:1,2:2", "--wait", "20",
                            "--seconds", "16", "--record", recording.getFullPathName() });
    ASSERT_TRUE (receiver.started);

    // The first instance plays for a while; the second, after a pause, until
    // the receiver's run ends.
    for (int instance = 0; instance < 2; ++instance)
    {
        auto sender = loadSender();
        ASSERT_NE (sender, nullptr);
        restore (*sender, makeSenderState (name));

        {
            Playing playing (*sender, { 440.0, 660.0 });

            if (instance == 0)
                playing.playFor (6.0);
            else
                while (receiver.process.isRunning())
                    playing.playFor (0.25);
        }

        sender.reset();
        juce::Thread::sleep (1000);
    }

    const auto output = receiver.finish();
    Recording recorded;
    juce::String error;
    ASSERT_TRUE (readRecording (recording, recorded, error)) << error << "\n" << output;
    recording.deleteFile();

    // The tone of the first instance, silence while there was none, the tone
    // of the second: audio, silence, audio again, in quarter seconds.
    const auto quarter = (int) recorded.sampleRate / 4;
    juce::String pattern;

    for (int start = 0; start + quarter <= recorded.samples.getNumSamples(); start += quarter)
    {
        const auto hasTone = recorded.samples.getMagnitude (0, start, quarter) > 0.2f;

        if (pattern.isEmpty() || pattern.getLastCharacter() != (hasTone ? 'A' : '-'))
            pattern << (hasTone ? "A" : "-");
    }

    EXPECT_TRUE (pattern.contains ("A-A")) << pattern << "\n" << output;

    ChannelAnalysis last (recorded.sampleRate);
    const auto lastSecond = recorded.samples.getNumSamples() - (int) recorded.sampleRate;
    last.add (recorded.samples.getReadPointer (1, juce::jmax (0, lastSecond)), (int) recorded.sampleRate);
    EXPECT_NEAR (last.figures().dominantFrequency, 660.0, 6.6) << output;
}

// Both plug-ins in one host, each module with its own copy of the runtime:
// a track's audio sent on one track and received on another.
TEST_P (HostedSender, OneHostCarriesATrackFromTheSenderToTheReceiver)
{
    const auto name = uniqueName ("One host " + juce::String (GetParam()));

    auto sender = loadSender();
    auto receiver = load (receiverBundle (GetParam()));
    ASSERT_TRUE (sender != nullptr && receiver != nullptr);

    restore (*sender, makeSenderState (name));
    restore (*receiver, makeSavedState (onThisHost (name), { { 0, 1 }, { 1, 0 } }));

    Playing sending (*sender, { 440.0, 660.0 });
    Playing receiving (*receiver, {});

    receiving.playFor (4.0);
    const auto played = receiving.playFor (2.0);

    EXPECT_NEAR (played[0].figures().dominantFrequency, 660.0, 6.6);
    EXPECT_NEAR (played[1].figures().dominantFrequency, 440.0, 4.4);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (played[0].figures().peak), -12.0f, 0.5f);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedSender, ::testing::Values ("VST3", "LV2"));
