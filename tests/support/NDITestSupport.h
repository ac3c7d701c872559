#pragma once

#include "common/ChannelMapping.h"
#include "ndi/NDIReceiver.h"

#include <NDIRuntimeSend.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test
{
    /** The plug-in's saved state naming a source and a routing, as
        getStateInformation writes it. */
    juce::MemoryBlock savedState (const juce::String& source, const std::vector<ChannelMapping>& map);

    /** The NDI name a sender of this machine publishes for `name`: "HOST (name)". */
    juce::String onThisHost (const juce::String& name);

    /** `what` followed by a number of this moment, so that sources of test runs
        side by side, or one after the other, have names of their own. */
    juce::String uniqueName (const juce::String& what);

    /** A bus layout of one input and one output bus. */
    juce::AudioProcessor::BusesLayout busesLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output);

    /** How many channel FIFOs the receiver's bank holds now, read under the
        lock that guards the bank against the receiver thread. */
    size_t bankSize (NDIReceiver& receiver);

    /** Runs the message loop until `condition` holds or `timeoutMs` passes;
        returns whether it held. */
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

    /** Waits, without running the message loop, until `condition` holds or
        `timeoutMs` passes; returns whether it held. */
    bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

    /** A named NDI source in this process that sends audio in real time from
        its own thread, in blocks of 1 ms. Channel c's sample i is signal (c, i).
        Given several channel counts, it sends its blocks with each in turn. */
    class RealTimeSource
    {
    public:
        using Signal = std::function<float (int channel, int64_t index)>;

        RealTimeSource (const std::string& name, int sampleRate, int numChannels, Signal signal);
        RealTimeSource (const std::string& name, int sampleRate, std::vector<int> channelCounts, Signal signal);
        ~RealTimeSource();

        std::string ndiName() const;

        static Signal constantLevels (std::vector<float> levels);
        static Signal sines();

    private:
        void run();

        NDIrt_send_instance_t sender = nullptr;
        const int sampleRate;
        const std::vector<int> channelCounts;
        const Signal signal;
        std::atomic<bool> shouldStop { false };
        std::thread thread;
    };

    /** A host's audio thread against a real clock: calls block (firstSample)
        from a thread of its own once per blockSize samples at sampleRate, each
        call due when the samples before it have played, until destroyed. */
    class PacedBlocks
    {
    public:
        PacedBlocks (double sampleRate, int blockSize, std::function<void (int64_t firstSample)> block);
        ~PacedBlocks();

    private:
        std::atomic<bool> shouldStop { false };
        std::thread thread;
    };

    /** While it exists, overwrites every sample the runtime's captures return
        with, in turn, NaN, +infinity, -infinity, 1e30 and -1e30: a stand-in for
        a runtime that lets anything through. */
    class FramePoisoner
    {
    public:
        FramePoisoner();
        ~FramePoisoner();

        static const std::vector<float> values;

    private:
        static void poison (void*, NDIlib_framesync_instance_t, const NDIlib_audio_frame_v3_t* frame);
    };

    /** Records every frame the runtime's frame synchronisers return from a
        capture, while it exists. */
    class CaptureRecorder
    {
    public:
        struct Frame
        {
            int numChannels = 0;
            int numSamples = 0;
            std::vector<std::vector<float>> channels;
        };

        CaptureRecorder();
        ~CaptureRecorder();

        size_t size() const;
        std::vector<Frame> frames() const;
        int lastNumSamples() const;     // of the newest frame, -1 before any

    private:
        static void observe (void* context, NDIlib_framesync_instance_t, const NDIlib_audio_frame_v3_t* frame);

        mutable std::mutex lock;
        std::vector<Frame> recorded;
    };
}
