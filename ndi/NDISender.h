#pragma once

#include "common/AudioBlockFifo.h"

#include <NDIRuntimeSend.h>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <vector>

/**
    Publishes the audio an audio thread hands it as the NDI source "HOST (NAME)".

    The audio thread (a plug-in's processBlock, a sound card's callback) calls
    push(), which copies the block into a FIFO made by prepare() and returns:
    no allocation, no lock, no system call. The thread "NDISender" drains the
    FIFO into the runtime about once a millisecond. When the FIFO is full,
    because that thread or the network cannot keep up, the block is dropped
    whole and counted: the audio thread never waits for either.

    The source is published once the sender is first prepared, so that a
    plug-in a host only scans, or restores before it plays, announces nothing
    under a name it is about to change. A new name publishes the new source
    before the old one is withdrawn, and only when it differs; preparing again
    for another format keeps the source, and its receivers, as they are.
*/
class NDISender : private juce::Thread
{
public:
    /** The FIFO holds this much audio: the longest the sender thread may fall
        behind before blocks are dropped. */
    static constexpr double fifoSeconds = 0.25;

    /** The name the source is published under before one is set. */
    static const juce::String defaultName;

    NDISender();
    ~NDISender() override;

    /** The NAME part of "HOST (NAME)". Any thread but the audio thread. */
    void setName (const juce::String& name);

    /** Sizes the FIFO for blocks of up to maxBlockSize samples of numChannels
        channels at sampleRate, drops what it held, and publishes the source
        if it is not yet published. Never while push() may run. */
    void prepare (int numChannels, double sampleRate, int maxBlockSize);

    /** Audio thread: queues numSamples of the prepared channels (silence for
        any `channels` lacks). False, counting a dropped block, when they do
        not fit; false too before the first prepare(). */
    bool push (const float* const* channels, int numChannels, int numSamples) noexcept;

    /** What the sender is doing, for a window or a status line. Any thread. */
    struct Status
    {
        juce::String ndiName;           // as published, "HOST (NAME)"; empty while unpublished
        int numChannels = 0;            // of the audio sent, 0 before prepare()
        int sampleRate = 0;             // Hz, 0 before prepare()
        int numConnections = 0;         // receivers getting the audio now
        juce::int64 droppedBlocks = 0;  // blocks the FIFO had no room for
        juce::int64 samplesSent = 0;    // per channel, since the sender was made
    };

    Status getStatus() const;

private:
    void run() override;
    void publishIfRenamed();
    void drain();

    // Held from construction to destruction, so that the runtime's services
    // (its threads among them) are made on the thread that makes the sender,
    // never on the real-time sender thread, whose scheduling they would take.
    const NDIlib_v5* const ndiLib;

    // The published source: made, replaced and read by the sender thread;
    // destroyed with the sender.
    NDIrt_send_instance_t source = nullptr;
    juce::String publishedName;

    juce::String wantedName { defaultName };
    juce::uint32 nextPublishAttemptMs = 0;
    mutable std::mutex nameLock;        // wantedName and the published NDI name

    // The FIFO and the sender thread's scratch: resized by prepare() under
    // drainLock, which the sender thread holds while it drains.
    AudioBlockFifo fifo;
    std::vector<float> scratch;
    std::vector<float*> scratchChannels;
    int scratchLength = 0;
    std::mutex drainLock;

    juce::String ndiName;               // guarded by nameLock
    std::atomic<int> numChannels { 0 }, sampleRate { 0 }, numConnections { 0 };
    std::atomic<juce::int64> droppedBlocks { 0 }, samplesSent { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NDISender)
};
