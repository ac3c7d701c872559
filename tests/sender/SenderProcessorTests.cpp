/*
 * Tests the sender processor on its own: which bus layouts it accepts, its plugin properties, its
 * exact passing of audio, its sending over NDI to a capture, the order in which it chooses a name,
 * and saving and restoring its state. Small helpers save and restore state through the
 * AudioProcessor interface. publishedName polls until the sender reports a non-empty NDI name, and
 * publishes runs the message loop until that name matches. Several tests call the processor from a
 * second thread and then check that the result is applied on the message thread.
 */
#include "sender/SenderProcessor.h"
#include "sender/SenderState.h"
#include "support/NDITestSupport.h"

#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>

using test::pumpUntil;
using test::onThisHost;
using test::uniqueName;

namespace
{
    using Set = juce::AudioChannelSet;

    juce::MemoryBlock saveState (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock block;
        // Writes the processor's state into a fresh block, which the tests compare byte for byte.
        processor.getStateInformation (block);
        return block;
    }

    void restoreState (juce::AudioProcessor& processor, const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    /** The name the sender publishes, once it has published one. */
    juce::String publishedName (NDISenderAudioProcessor& processor)
    {
        juce::String name;
        // Keeps reading the status until its NDI name is non-empty and returns the last name read.
        test::waitUntil ([&] { name = processor.sender.getStatus().ndiName; return name.isNotEmpty(); });
        return name;
    }

    /** Waits, running the message loop, until the sender publishes `ndiName`. */
    bool publishes (NDISenderAudioProcessor& processor, const juce::String& ndiName)
    {
        // The message loop is run while polling, so work posted to the message thread, such as a
        // name change, can take effect.
        return pumpUntil ([&] { return processor.sender.getStatus().ndiName == ndiName; });
    }
}

TEST (SenderProcessor, AcceptsAnyLayoutUpToSixtyFourChannelsWithTheSameInputAndOutput)
{
    struct Case { const char* what; Set input, output; bool supported; };

    // Input and output must be the same set. Every layout up to 64 channels passes, while 65
    // channels, mismatched sets of the same size (5.1 against 6 discrete) and a disabled bus do
    // not.
    const Case cases[] {
        { "mono",                   Set::mono(),                    Set::mono(),                    true },
        { "stereo",                 Set::stereo(),                  Set::stereo(),                  true },
        { "5.1",                    Set::create5point1(),           Set::create5point1(),           true },
        { "7.1",                    Set::create7point1(),           Set::create7point1(),           true },
        { "16 discrete",            Set::discreteChannels (16),     Set::discreteChannels (16),     true },
        { "64 discrete",            Set::discreteChannels (64),     Set::discreteChannels (64),     true },
        { "65 discrete",            Set::discreteChannels (65),     Set::discreteChannels (65),     false },
        { "mono to stereo",         Set::mono(),                    Set::stereo(),                  false },
        { "5.1 to 6 discrete",      Set::create5point1(),           Set::discreteChannels (6),      false },
        { "disabled",               Set::disabled(),                Set::disabled(),                false },
    };

    NDISenderAudioProcessor processor;

    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (test::busesLayout (c.input, c.output)), c.supported) << c.what;
}

TEST (SenderProcessor, IsAnEffectWithoutMidiProgramsOrTail)
{
    NDISenderAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "NDISender");
    // With no layout set, the processor has stereo in and out.
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_TRUE (processor.getParameters().isEmpty());
    EXPECT_TRUE (processor.hasEditor());
}

TEST (SenderProcessor, PassesItsInputThroughBitForBit)
{
    NDISenderAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    // A fixed seed makes every run see the same samples; values up to ±4 go past ±1, so any
    // clipping would show.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> values (-4.0f, 4.0f);
    juce::AudioBuffer<float> buffer (2, 512), original (2, 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < 50; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, values (random));

        // Whatever the host's bus carries passes, even what is not a number.
        buffer.setSample (0, block, std::numeric_limits<float>::quiet_NaN());
        // The copy is taken after the NaN is written; block b puts it at sample b of channel 0, so
        // it moves from block to block.
        original.makeCopyOf (buffer);

        processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (std::memcmp (buffer.getReadPointer (c), original.getReadPointer (c), 512 * sizeof (float)), 0)
                << "block " << block << ", channel " << c;
    }
}

TEST (SenderProcessor, SendsTheBusLayoutsChannelsAtTheHostsRate)
{
    struct Case { Set set; double rate; };

    for (const auto& c : { Case { Set::mono(), 44100.0 }, Case { Set::create7point1(), 96000.0 },
                           Case { Set::discreteChannels (64), 48000.0 } })
    {
        SCOPED_TRACE (c.set.getDescription().toStdString());

        NDISenderAudioProcessor processor;
        ASSERT_TRUE (processor.setBusesLayout (test::busesLayout (c.set, c.set)));
        processor.setSourceName (uniqueName ("Layout " + juce::String (c.set.size())));
        processor.prepareToPlay (c.rate, 256);

        juce::AudioBuffer<float> buffer (c.set.size(), 256);
        juce::MidiBuffer midi;

        test::PacedBlocks host (c.rate, 256, [&] (int64_t)
        {
            for (int ch = 0; ch < c.set.size(); ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.01f * (float) (ch + 1), 256);

            processor.processBlock (buffer, midi);
        });

        rt::Capture capture (publishedName (processor).toStdString());
        std::vector<std::vector<float>> frame;

        // Until the synchroniser plays the source steadily.
        ASSERT_TRUE (test::waitUntil ([&]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
            // Captures at the source rate in chunks of rate / 100 samples, which is 441 at 44100
            // Hz or 960 at 96000 Hz.
            frame = capture.capture ((int) c.rate, (int) c.rate / 100);
            // The last channel should carry 0.01 × the channel count; for 7.1 (8 channels), its
            // last sample should be 0.08.
            return ! frame.empty() && std::abs (frame.back().back() - 0.01f * (float) frame.size()) < 1.0e-5f;
        }, 10000));

        EXPECT_EQ ((int) frame.size(), c.set.size());
        EXPECT_EQ (capture.stats().source_sample_rate, (int) c.rate);
        EXPECT_EQ (processor.sender.getStatus().numChannels, c.set.size());
        EXPECT_EQ (processor.sender.getStatus().sampleRate, (int) c.rate);

        for (size_t ch = 0; ch < frame.size(); ++ch)
            EXPECT_NEAR (frame[ch].back(), 0.01f * (float) (ch + 1), 1.0e-5f) << "channel " << ch + 1;
    }
}

TEST (SenderProcessor, TheNameIsTheUsersElseTheTracksElseNDISender)
{
    NDISenderAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    EXPECT_EQ (processor.getSourceName(), "NDISender");
    EXPECT_TRUE (publishes (processor, onThisHost ("NDISender")));

    const auto track = uniqueName ("Drums");
    juce::AudioProcessor::TrackProperties properties;
    properties.name = track;

    // Hosts may tell from another thread: it is taken on the message thread.
    std::thread host ([&] { processor.updateTrackProperties (properties); });
    host.join();
    EXPECT_TRUE (publishes (processor, onThisHost (track)));
    EXPECT_EQ (processor.getDefaultSourceName(), track);
    EXPECT_FALSE (processor.apvts.state.hasProperty (SourceName)) << "the track's name is not saved as the user's";

    const auto own = uniqueName ("Lead vocal");
    // Spaces around the name are trimmed before it is stored.
    processor.setSourceName ("  " + own + " ");
    EXPECT_EQ (processor.apvts.state.getProperty (SourceName).toString(), own);
    EXPECT_TRUE (publishes (processor, onThisHost (own)));

    properties.name = uniqueName ("Renamed track");
    processor.updateTrackProperties (properties);
    EXPECT_EQ (processor.getSourceName(), own) << "the user's name wins over the track's";

    // A name of spaces only removes the saved property, so the name falls back to the latest track
    // name.
    processor.setSourceName ("   ");
    EXPECT_FALSE (processor.apvts.state.hasProperty (SourceName));
    EXPECT_TRUE (publishes (processor, onThisHost (properties.name)));
}

TEST (SenderProcessor, TheSavedNameComesBackInAnotherInstanceAndIsPublishedThere)
{
    // uniqueName appends to a non-ASCII base, so the round trip has to keep UTF-8 intact.
    const auto name = uniqueName (juce::String (juce::CharPointer_UTF8 ("Sc\xc3\xa8ne 1")));

    NDISenderAudioProcessor first;
    first.setSourceName (name);
    const auto saved = saveState (first);
    // The saved bytes are exactly what makeSenderState builds for the same name.
    EXPECT_EQ (saved, makeSenderState (name));

    NDISenderAudioProcessor second;
    restoreState (second, saved);
    second.prepareToPlay (48000.0, 128);

    EXPECT_EQ (second.getSourceName(), name);
    EXPECT_TRUE (publishes (second, onThisHost (name)));
    // Saving the restored instance gives back the same bytes.
    EXPECT_EQ (saveState (second), saved);
}

TEST (SenderProcessor, ANewInstanceSavesAnEmptyTreeAndRestoringItGivesTheDefaultNameBack)
{
    NDISenderAudioProcessor fresh, named;
    // The state is saved twice, once for the data pointer and once for the size; both calls give
    // the same bytes.
    const auto tree = juce::ValueTree::readFromData (saveState (fresh).getData(), saveState (fresh).getSize());
    EXPECT_EQ (tree.getType().toString(), "Parameters");
    EXPECT_EQ (tree.getNumProperties(), 0);

    named.setSourceName ("Something");
    // Restoring a tree with no name removes the name set before, so the default name comes back.
    restoreState (named, saveState (fresh));
    EXPECT_EQ (named.getSourceName(), "NDISender");
}

TEST (SenderProcessor, BadStateBytesChangeNothing)
{
    NDISenderAudioProcessor processor;
    processor.setSourceName ("Kept name");
    const auto before = saveState (processor);

    auto truncated = makeSenderState ("Other name");
    truncated.setSize (truncated.getSize() - 3);

    const char invalidUtf8[] { 'P', 'a', 'r', 'a', 'm', 's', 0, 1, 1, 'S', 'o', 'u', 'r', 'c', 'e', 'N', 'a', 'm', 'e', 0,
                               4, 5, (char) 0xc3, 0x28, 0, 0 };

    // Four bad inputs: no bytes, plain text, a valid state cut short by 3 bytes, and a hand-built
    // byte table.
    const juce::MemoryBlock cases[] { {}, juce::MemoryBlock ("garbage", 7), truncated,
                                      juce::MemoryBlock (invalidUtf8, sizeof (invalidUtf8)) };

    for (const auto& bytes : cases)
    {
        restoreState (processor, bytes);
        // The Base64 form of the bytes identifies which input failed.
        EXPECT_EQ (processor.getSourceName(), "Kept name") << bytes.toBase64Encoding();
        EXPECT_EQ (saveState (processor), before);
    }
}

TEST (SenderProcessor, AStateRestoredFromAnotherThreadIsAppliedOnTheMessageThread)
{
    NDISenderAudioProcessor processor;
    const auto state = makeSenderState ("From the host's thread");

    std::thread host ([&] { restoreState (processor, state); });
    host.join();

    // The saved state already holds the restored bytes before the message thread has applied the
    // name.
    EXPECT_EQ (saveState (processor), state) << "a save right after the restore already has it";
    EXPECT_TRUE (pumpUntil ([&] { return processor.getSourceName() == "From the host's thread"; }));
}

TEST (SenderProcessor, CanBeDestroyedOnAnotherThreadWhileMessagesRun)
{
    auto processor = std::make_unique<NDISenderAudioProcessor>();
    processor->prepareToPlay (48000.0, 256);
    ASSERT_TRUE (publishes (*processor, onThisHost ("NDISender")));

    std::atomic<bool> done { false };
    std::thread host ([&] { processor.reset(); done = true; });
    // The main thread keeps running the message loop while the other thread destroys the
    // processor, so the destruction can finish even if it needs the message thread; done records
    // that it has ended.
    EXPECT_TRUE (pumpUntil ([&] { return done.load(); }));
    host.join();
}
