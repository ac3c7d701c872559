#pragma once

#include "common/Fifo.h"
#include "common/WakeUpSignal.h"
#include "ndi/NDISourceEntry.h"

#include <NDIRuntime.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

/**
    Receives the audio of one NDI source at a time for the audio thread.

    The audio thread posts the sample count of each callback into requestFifo
    and wakes the receiver thread (postRequest), without a lock. The receiver
    thread, a real-time thread where the system allows one, answers each
    request in order with exactly that many samples per channel, captured from
    the NDI frame synchroniser at the host's sample rate, and pushes them into
    one lock-free FIFO per received channel, from which a later callback pulls
    them.

    The timer tells listeners, on the message thread, when audio starts arriving
    from a new connection ("broadcasting") and when the connection goes away.

    Whatever the runtime hands over, at most maxChannels channels are received
    (the first ones of a source with more) and every sample pushed is finite
    and within +-maxSampleLevel: one that is not finite becomes silence, a
    larger one is clamped.
*/
class NDIReceiver : public juce::Thread,
                    public juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void audioBroadcastingHasBegun (int numChannels) = 0;
        virtual void audioBroadcastingHasEnded() = 0;
    };

    using ChannelFifo = Fifo<float, 10240, true>;
    using ChannelFifoBank = std::vector<std::unique_ptr<ChannelFifo>>;

    /** The most channels received: the processor plays no more. */
    static constexpr int maxChannels = 64;

    /** +24 dBFS. */
    static constexpr float maxSampleLevel = 15.848932f;

    NDIReceiver();
    ~NDIReceiver() override;

    /** Audio thread, holding fifoLock: pulls the next numSamples of each of the
        first numChannels FIFOs of the bank into destinations[0..numChannels),
        all of them or none.

        The receiver thread pushes a block channel after channel, so a pull can
        find the first channels holding a block whose last ones are still on
        their way. Then nothing is pulled, and only what all of the channels
        hold goes (a short block is dropped whole, as a single FIFO's pull
        does): the channels stay at the same place in the stream, and a block
        the first ones already hold plays later, with its last ones. */
    template <typename Destinations>
    static bool pullBlock (ChannelFifoBank& bank, int numChannels, Destinations& destinations, int numSamples) noexcept
    {
        if (numChannels <= 0)
            return false;

        int ready = bank.front()->getNumReady();

        for (int c = 1; c < numChannels; ++c)
            ready = juce::jmin (ready, bank[(size_t) c]->getNumReady());

        if (ready < numSamples)
        {
            for (int c = 0; c < numChannels; ++c)
                bank[(size_t) c]->skip (ready);

            return false;
        }

        for (int c = 0; c < numChannels; ++c)
            bank[(size_t) c]->pull (destinations[(size_t) c], numSamples);

        return true;
    }

    /** Connects to `source`, message thread only. Asked for the source that is
        already connected, it only reports the current state again. */
    void changeSource (const NDISourceEntry& source);

    /** Reports the last reported broadcasting state to every listener. */
    void sendBroadcastingState();

    /** Audio thread: asks for the samples of the next block and wakes the
        receiver thread. Takes no lock and allocates nothing. */
    void postRequest (int numSamples) noexcept
    {
        requestFifo.push (numSamples);
        requestPosted.raise();
    }

    void addListener (Listener* listener)       { listeners.add (listener); }
    void removeListener (Listener* listener)    { listeners.remove (listener); }

    /** True once a complete frame has been captured since the connection was made. */
    std::atomic<bool> isBroadcasting { false };

    /** One FIFO of samples per received channel. Its structure is changed only by
        the receiver thread under fifoLock, and only by a swap with a bank built
        beforehand; the audio thread uses a FIFO only while holding fifoLock. */
    ChannelFifoBank channelFifos;

    /** The host's sample rate in Hz, stored by the processor's prepareToPlay. */
    std::atomic<int> sampleRate { 0 };

    /** The channel count of the last captured frame, at most maxChannels. */
    std::atomic<int> numChannels { 0 };

    /** The state last reported to listeners; message thread only. */
    bool broadcastingState = true;

    /** Sample counts posted by the audio thread, one per callback. */
    Fifo<int, 50, true> requestFifo;

    /** Raised with every request, and to stop the thread. */
    WakeUpSignal requestPosted;

    /** The source of the current connection. */
    NDISourceEntry currentSource;

    const NDIlib_v5* ndiLib = nullptr;
    NDIlib_recv_instance_t ndiReceiver = nullptr;
    NDIlib_framesync_instance_t frameSync = nullptr;

    /** This receiver's own NDI name: the source's name followed by " Receiver". */
    juce::String receiverName;

    /** Guards the structure of channelFifos between the receiver and audio threads. */
    juce::CriticalSection fifoLock;

    juce::ListenerList<Listener> listeners;

private:
    /** Raises requestPosted when the thread is asked to stop, so that it does
        not sleep through a stop. */
    struct StopWaker : juce::Thread::Listener
    {
        explicit StopWaker (WakeUpSignal& s) : signal (s) {}
        void exitSignalSent() override  { signal.raise(); }
        WakeUpSignal& signal;
    };

    StopWaker stopWaker { requestPosted };

    void run() override;
    void timerCallback() override;

    void closeConnection();
    void answerRequest (int numSamples, std::vector<float>& scratch);
    void pushChannels (const NDIlib_audio_frame_v3_t& frame, int channels, std::vector<float>& scratch);
    void rebuildChannelFifos (int channels);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NDIReceiver)
};
