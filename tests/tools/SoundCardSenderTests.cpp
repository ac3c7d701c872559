/*
    The sender tool's live input: a sound card's capture sent as an NDI source.

    Through JUCE's device classes with a device of the test's own, which plays
    a tone per input channel in real time and drives the same callback the
    tool uses; and the tool itself as a user runs it, with whatever devices
    the machine has.
*/

#include "ChannelAnalysis.h"
#include "DeviceCapture.h"
#include "support/NDITestSupport.h"

#include "ChildProcess.h"
#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <utility>

using test::onThisHost;
using test::uniqueName;

namespace
{

    /** Input channel c plays a sine of toneFor (c) at -12 dBFS. */
    double toneFor (int channel)
    {
        return 100.0 * (channel + 1);
    }

    /** A sound card with eight inputs and no outputs whose callbacks come in
        real time from a thread of its own, as a driver's do. */
    class ToneDevice : public juce::AudioIODevice,
                       private juce::Thread
    {
    public:
        ToneDevice (const juce::String& deviceName, const juce::String& deviceTypeName)
            : juce::AudioIODevice (deviceName, deviceTypeName), juce::Thread ("Tone device")
        {
        }

        ~ToneDevice() override     { close(); }

        juce::StringArray getOutputChannelNames() override      { return {}; }
        juce::StringArray getInputChannelNames() override       { return { "In 1", "In 2", "In 3", "In 4", "In 5", "In 6", "In 7", "In 8" }; }
        juce::Array<double> getAvailableSampleRates() override  { return { 44100.0, 48000.0, 96000.0 }; }
        juce::Array<int> getAvailableBufferSizes() override     { return { 128, 256, 512 }; }
        int getDefaultBufferSize() override                     { return 256; }

        juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger&, double sampleRate, int bufferSize) override
        {
            inputs = inputChannels;
            rate = sampleRate;
            blockSize = bufferSize;
            isOpenNow = true;
            return {};
        }

        void close() override                                   { stop(); isOpenNow = false; }
        bool isOpen() override                                  { return isOpenNow; }

        void start (juce::AudioIODeviceCallback* newCallback) override
        {
            stop();
            callback = newCallback;
            callback->audioDeviceAboutToStart (this);
            startThread (juce::Thread::Priority::high);
        }

        void stop() override
        {
            stopThread (-1);

            if (auto* stopped = std::exchange (callback, nullptr))
                stopped->audioDeviceStopped();
        }

        bool isPlaying() override                               { return isThreadRunning(); }
        juce::String getLastError() override                    { return {}; }
        int getCurrentBufferSizeSamples() override              { return blockSize; }
        double getCurrentSampleRate() override                  { return rate; }
        int getCurrentBitDepth() override                       { return 32; }
        juce::BigInteger getActiveOutputChannels() const override  { return {}; }
        juce::BigInteger getActiveInputChannels() const override   { return inputs; }
        int getOutputLatencyInSamples() override                { return 0; }
        int getInputLatencyInSamples() override                 { return 0; }

    private:
        void run() override
        {
            juce::AudioBuffer<float> buffer (juce::jmax (1, inputs.countNumberOfSetBits()), blockSize);
            const auto start = juce::Time::getMillisecondCounterHiRes();
            juce::int64 played = 0;

            while (! threadShouldExit())
            {
                // The active inputs in ascending order, as drivers hand them over.
                for (int channel = 0, active = 0; channel < 8; ++channel)
                {
                    if (! inputs[channel])
                        continue;

                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (active, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * toneFor (channel)
                                                                                 * (double) (played + i) / rate));
                    ++active;
                }

                callback->audioDeviceIOCallbackWithContext (buffer.getArrayOfReadPointers(), inputs.countNumberOfSetBits(),
                                                            nullptr, 0, blockSize, {});
                played += blockSize;

                const auto due = start + 1000.0 * (double) played / rate;
                wait (juce::jmax (0, (int) (due - juce::Time::getMillisecondCounterHiRes())));
            }
        }

        juce::BigInteger inputs;
        double rate = 48000.0;
        int blockSize = 256;
        bool isOpenNow = false;
        juce::AudioIODeviceCallback* callback = nullptr;
    };

    class ToneDeviceType : public juce::AudioIODeviceType
    {
    public:
        ToneDeviceType() : juce::AudioIODeviceType ("Test tones") {}

        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool wantInputNames) const override   { return wantInputNames ? juce::StringArray { "Tone generator" } : juce::StringArray {}; }
        int getDefaultDeviceIndex (bool) const override                         { return 0; }
        int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override { return asInput && device != nullptr ? 0 : -1; }
        bool hasSeparateInputsAndOutputs() const override                       { return true; }

        juce::AudioIODevice* createDevice (const juce::String&, const juce::String& inputName) override
        {
            return inputName == "Tone generator" ? new ToneDevice (inputName, getTypeName()) : nullptr;
        }
    };

    /** A device manager that knows the tone device only. */
    struct ToneDeviceManager : public juce::AudioDeviceManager
    {
        ToneDeviceManager()     { addAudioDeviceType (std::make_unique<ToneDeviceType>()); }
    };

    /** The sender tool run to its end, its output and exit status. */
    struct ToolRun
    {
        int exitCode = -1;
        juce::String output;
    };

    ToolRun runTool (const juce::StringArray& arguments, int timeoutMs = 30000)
    {
        juce::ChildProcess tool;
        juce::StringArray command { NDIR_SENDER_TOOL };
        command.addArray (arguments);
        ToolRun run;

        if (tool.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            run.output = tool.readAllProcessOutput();

            if (tool.waitForProcessToFinish (timeoutMs))
                run.exitCode = (int) tool.getExitCode();
        }

        return run;
    }
}

TEST (DeviceCapture, ListsTheInputDevicesOfItsTypesAndFindsThemByName)
{
    ToneDeviceManager manager;
    const auto devices = DeviceCapture::listInputDevices (manager);

    ASSERT_EQ (devices.size(), 1u);
    EXPECT_EQ (devices[0].fullName(), "Test tones: Tone generator");
    EXPECT_EQ (devices[0].numInputs, 8);
    EXPECT_EQ (devices[0].sampleRates, (juce::Array<double> { 44100.0, 48000.0, 96000.0 }));

    for (auto wanted : { "Test tones: Tone generator", "Tone generator", "default" })
        EXPECT_EQ (DeviceCapture::findDevice (devices, wanted), &devices[0]) << wanted;

    EXPECT_EQ (DeviceCapture::findDevice (devices, "Tone"), nullptr);
    EXPECT_EQ (DeviceCapture::findDevice ({}, "default"), nullptr);
}

TEST (DeviceCapture, SendsTheChosenInputChannelsInTheOrderAskedAtTheDevicesRate)
{
    ToneDeviceManager manager;
    const auto devices = DeviceCapture::listInputDevices (manager);
    ASSERT_FALSE (devices.empty());

    const auto name = uniqueName ("Sound card");
    NDISender sender;
    sender.setName (name);
    DeviceCapture capture (manager, sender);

    // The device's inputs 7 and 3, in that order.
    ASSERT_EQ (capture.start (devices[0], { 6, 2 }, 44100.0, 128), "");
    EXPECT_EQ (capture.getSampleRate(), 44100.0);
    EXPECT_EQ (capture.getBlockSize(), 128);
    EXPECT_EQ (capture.getChannelNames(), juce::StringArray ({ "In 7", "In 3" }));

    // Captured as a host would: as many samples as the clock says are due.
    rt::Capture receiver (onThisHost (name).toStdString());
    std::vector<std::vector<float>> received (2);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::int64 captured = 0;

    while (captured < 4 * 44100)
    {
        juce::Thread::sleep (5);
        const auto due = (juce::int64) ((juce::Time::getMillisecondCounterHiRes() - start) * 44.1) - captured;

        if (due <= 0)
            continue;

        const auto frame = receiver.capture (44100, (int) due);

        for (size_t c = 0; c < 2; ++c)
        {
            if (c < frame.size())
                received[c].insert (received[c].end(), frame[c].begin(), frame[c].end());
            else
                received[c].insert (received[c].end(), (size_t) due, 0.0f);
        }

        captured += due;
    }

    EXPECT_EQ (receiver.stats().source_sample_rate, 44100);
    EXPECT_EQ (receiver.stats().source_channels, 2);
    EXPECT_EQ (sender.getStatus().droppedBlocks, 0);

    // Each channel carries the tone of the input it was asked for, at its
    // level. (A test thread that captures is no audio thread: on a busy
    // machine it may come late, and the synchroniser then fades out and in
    // again; what is measured does not mind such gaps.)
    for (auto [channel, input] : { std::pair { 0, 6 }, { 1, 2 } })
    {
        const auto& samples = received[(size_t) channel];
        ChannelAnalysis analysis (44100.0);
        analysis.add (samples.data() + samples.size() / 2, (int) (samples.size() / 2));

        EXPECT_NEAR (analysis.figures().dominantFrequency, toneFor (input), toneFor (input) * 0.01) << "channel " << channel + 1;
        EXPECT_NEAR (analysis.figures().peak, 0.25f, 0.01f) << "channel " << channel + 1;
    }

    capture.stop();
}

TEST (DeviceCapture, SaysWhyItCannotStart)
{
    ToneDeviceManager manager;
    const auto devices = DeviceCapture::listInputDevices (manager);
    ASSERT_FALSE (devices.empty());

    NDISender sender;
    DeviceCapture capture (manager, sender);

    EXPECT_EQ (capture.start (devices[0], { 8 }, 0.0, 0), "\"Test tones: Tone generator\" has no input channel 9 (it has 8)");
    EXPECT_EQ (capture.start (devices[0], { 1, 1 }, 0.0, 0), "input channel 2 is chosen twice");

    DeviceCapture::Device missing { "Test tones", "Unplugged", 2, {} };
    EXPECT_TRUE (capture.start (missing, {}, 0.0, 0).isNotEmpty());
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
}

TEST (SoundCardSender, ListsTheMachinesInputDevicesOrSaysThereAreNone)
{
    const auto run = runTool ({ "--list-devices" });

    ASSERT_EQ (run.exitCode, 0) << run.output;

    // One device a line, "TYPE: NAME  (N inputs, rates)", or the one line
    // "no devices" and not a word more: no warnings from ALSA or JACK.
    const auto lines = juce::StringArray::fromLines (run.output.trimEnd());

    if (lines[0] == "no devices")
    {
        EXPECT_EQ (run.output, "no devices\n");
    }
    else
    {
        for (const auto& line : lines)
            EXPECT_TRUE (line.containsChar (':') && line.contains (" input")) << line;
    }
}

TEST (SoundCardSender, RefusesWhatItCannotDoWithAClearMessage)
{
    struct Case { juce::StringArray arguments; int exitCode; juce::String message; };

    const Case cases[] {
        { { "--name", "x", "--input", "No such device", "--duration", "1" }, 1, "no input device \"No such device\"" },
        { { "--name", "x", "--input-channels", "1,2" },                      2, "--input-channels chooses channels of an --input device" },
        { { "--name", "x", "--input", "default", "--tones", "440,550" },     2, "it cannot be combined with --file, --sweep or --tones" },
        { { "--name", "x", "--input", "default", "--input-channels", "1,1" }, 2, "--input-channels names channel 1 twice" },
        { { "--name", "x", "--input", "default", "--input-channels", "0" },  2, "--input-channels wants positive channel numbers, not 0" },
    };

    for (const auto& c : cases)
    {
        const auto run = runTool (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.arguments.joinIntoString (" ") << "\n" << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << c.arguments.joinIntoString (" ") << "\n" << run.output;
    }
}

// A JACK server of the test's own, on JACK's dummy driver: the tool captures
// through JUCE's JACK device, and a metronome connected to its second input
// is what arrives. Where JACK is not installed, there is nothing to test.
TEST (SoundCardSender, SendsWhatAJackServerCaptures)
{
    if (! juce::File ("/usr/bin/jackd").existsAsFile())
        GTEST_SKIP() << "JACK (jackd2) is not installed";

    const auto server = "ndir-test-" + uniqueName ("jack").replaceCharacter (' ', '-');
    const std::vector<std::string> environment { "JACK_DEFAULT_SERVER=" + server.toStdString() };
    const auto waitForLine = [] (rt::ChildProcess& process, const std::string& start, std::string& line)
    {
        while (process.readLine (line, std::chrono::seconds (15)))
            if (line.rfind (start, 0) == 0)
                return true;

        return false;
    };

    rt::ChildProcess jack ({ "jackd", "--no-realtime", "-d", "dummy", "-r", "44100", "-p", "256", "-C", "2", "-P", "2" }, environment);
    rt::ChildProcess waitForServer ({ "jack_wait", "--wait", "--timeout", "10" }, environment);
    std::string line;
    ASSERT_TRUE (waitForLine (waitForServer, "server is available", line));

    const auto name = uniqueName ("JACK input");
    rt::ChildProcess tool ({ rt::senderTool(), "--name", name.toStdString(), "--input", "JACK: system",
                             "--input-channels", "2", "--duration", "60" }, environment);
    ASSERT_TRUE (waitForLine (tool, "Sending", line));
    EXPECT_NE (line.find ("channels capture_2, 44100 Hz"), std::string::npos) << line;

    rt::ChildProcess metronome ({ "jack_metro", "--name", "metro", "--bpm", "120", "--frequency", "880",
                                  "--amplitude", "0.5", "--duration", "100" }, environment);
    rt::Capture receiver (onThisHost (name).toStdString());
    float loudest = 0.0f;

    // Until the metronome's port exists and is connected to the tool's, and
    // a beep has come through.
    ASSERT_TRUE (test::waitUntil ([&]
    {
        rt::ChildProcess connect ({ "jack_connect", "metro:120_bpm", "JUCEJack:in_2" }, environment);

        for (int i = 0; i < 25; ++i)
        {
            juce::Thread::sleep (20);

            for (const auto& channel : receiver.capture (44100, 882))
                for (auto sample : channel)
                    loudest = std::max (loudest, std::abs (sample));
        }

        return loudest > 0.2f;
    }, 20000)) << "no beep of the metronome arrived";

    EXPECT_EQ (receiver.stats().source_sample_rate, 44100);
    EXPECT_EQ (receiver.stats().source_channels, 1);

    metronome.stop (SIGTERM);
    tool.stop (SIGTERM);
    jack.stop (SIGTERM);
}

// The machine's own sound card, where it has one.
TEST (SoundCardSender, SendsWhatTheDefaultInputCapturesAtItsRate)
{
    const auto list = runTool ({ "--list-devices" });

    if (list.output.startsWith ("no devices"))
        GTEST_SKIP() << "this machine has no input device; the capture is tested with the test's own device above";

    const auto name = uniqueName ("Sound card default");
    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray { NDIR_SENDER_TOOL, "--name", name, "--input", "default", "--duration", "20" }));

    rt::Capture receiver (onThisHost (name).toStdString());
    const auto found = test::waitUntil ([&]
    {
        juce::Thread::sleep (10);
        receiver.capture (48000, 480);
        return receiver.stats().source_sample_rate > 0;
    }, 15000);

    tool.kill();
    EXPECT_TRUE (found) << "no audio from the default input arrived";
}
