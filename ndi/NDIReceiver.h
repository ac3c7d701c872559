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

    The audio thread posts a sample count into requestFifo once per callback
    and wakes the receiver thread (postRequest), without a lock. The receiver
    thread, a real-time thread where the system allows one, answers each
    request in order with exactly that many samples per channel, captured from
    the NDI frame synchroniser at the host's sample rate, and pushes them into
    one lock-free FIFO per received channel, from which later callbacks pull
    them. It counts the requests it has dealt with, so that the audio thread
    can tell whether an answer is still on its way.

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

    /** Audio thread, holding fifoLock: the number of samples ready in every
        one of the first numChannels FIFOs of the bank.

        The receiver thread pushes a block channel after channel, so a pull can
        find the first channels holding a block whose last ones are still on
        their way. Pulling no more than all of them hold keeps the channels at
        the same place in the stream. */
    static int readyInAll (const ChannelFifoBank& bank, int numChannels) noexcept
    {
        if (numChannels <= 0)
            return 0;

        int ready = bank.front()->getNumReady();

        for (int c = 1; c < numChannels; ++c)
            ready = juce::jmin (ready, bank[(size_t) c]->getNumReady());

        return ready;
    }

    /** Audio thread, holding fifoLock: drops the oldest `skip` samples of each
        of the first numChannels FIFOs and pulls the next numSamples into
        destinations[0..numChannels). readyInAll() must be at least
        skip + numSamples. */
    template <typename Destinations>
    static void pullBlock (ChannelFifoBank& bank, int numChannels, Destinations& destinations, int numSamples, int skip) noexcept
    {
        jassert (readyInAll (bank, numChannels) >= skip + numSamples);

        for (int c = 0; c < numChannels; ++c)
        {
            bank[(size_t) c]->skip (skip);
            bank[(size_t) c]->pull (destinations[(size_t) c], numSamples);
        }
    }

    /** Connects to `source`, message thread only. Asked for the source that is
        already connected, it only reports the current state again. */
    void changeSource (const NDISourceEntry& source);

    /** Reports the last reported broadcasting state to every listener. */
    void sendBroadcastingState();

    /** Audio thread: asks for numSamples more samples and wakes the receiver
        thread. Takes no lock and allocates nothing. False when requestFifo is
        full and the request was dropped. */
    bool postRequest (int numSamples) noexcept
    {
        if (! requestFifo.push (numSamples))
            return false;

        requestsPosted.store (requestsPosted.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        requestPosted.raise();
        return true;
    }

    /** True when the receiver thread has dealt with every request posted: the
        samples of all its answers are in the FIFOs, and no more will come until
        the next request. Audio thread, or any thread while it is idle. */
    bool allRequestsAnswered() const noexcept
    {
        return requestsAnswered.load (std::memory_order_acquire) == requestsPosted.load (std::memory_order_relaxed);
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

    /** Requests posted, and requests the receiver thread has answered,
        discarded or failed to answer; each count wraps around. */
    std::atomic<uint32_t> requestsPosted { 0 }, requestsAnswered { 0 };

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
    void markAnswered() noexcept;
    void pushChannels (const NDIlib_audio_frame_v3_t& frame, int channels, std::vector<float>& scratch);
    void rebuildChannelFifos (int channels);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NDIReceiver)
};
