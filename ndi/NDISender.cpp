#include "ndi/NDISender.h"

#include <cmath>

namespace
{
    // How often the receivers connected are counted, and how soon a source
    // the runtime could not publish is tried again.
    constexpr juce::uint32 connectionCountIntervalMs = 250;
    constexpr juce::uint32 publishRetryIntervalMs = 1000;
}

const juce::String NDISender::defaultName { "NDISender" };

NDISender::NDISender()
    : juce::Thread ("NDISender"),
      ndiLib (NDIlib_v5_load())
{
}

NDISender::~NDISender()
{
    // The thread never waits for longer than a millisecond: it is waited for
    // without a time-out and never killed.
    stopThread (-1);

    if (source != nullptr)
        NDIrt_send_destroy (source);

    if (ndiLib != nullptr)
        ndiLib->destroy();
}

void NDISender::setName (const juce::String& name)
{
    const std::lock_guard<std::mutex> lock (nameLock);
    wantedName = name;
    nextPublishAttemptMs = 0;
}

void NDISender::prepare (int channels, double rate, int maxBlockSize)
{
    const auto numChannelsToSend = juce::jmax (0, channels);
    const auto capacity = juce::jmax (2 * maxBlockSize, (int) std::ceil (rate * fifoSeconds));

    {
        const std::lock_guard<std::mutex> lock (drainLock);
        fifo.setSize (numChannelsToSend, capacity);

        scratchLength = capacity;
        scratch.assign ((size_t) numChannelsToSend * (size_t) capacity, 0.0f);
        scratchChannels.resize ((size_t) numChannelsToSend);

        for (size_t c = 0; c < scratchChannels.size(); ++c)
            scratchChannels[c] = scratch.data() + c * (size_t) capacity;

        numChannels = numChannelsToSend;
        sampleRate = juce::roundToInt (rate);
    }

    // A late wake-up of this thread is a late block at every receiver: it runs
    // in real time (SCHED_RR 79, as the runtime's threads on the audio path)
    // where the system allows, else at high priority. Each wake-up costs
    // little: it moves what is ready and sleeps again.
    if (! isThreadRunning() && ! startRealtimeThread (juce::Thread::RealtimeOptions { 8, 0 }))
        startThread (juce::Thread::Priority::high);
}

bool NDISender::push (const float* const* channels, int channelsGiven, int numSamples) noexcept
{
    if (fifo.getNumChannels() == 0)
        return false;

    if (fifo.push (channels, channelsGiven, numSamples))
        return true;

    droppedBlocks.fetch_add (1, std::memory_order_relaxed);
    return false;
}

NDISender::Status NDISender::getStatus() const
{
    Status status;

    {
        const std::lock_guard<std::mutex> lock (nameLock);
        status.ndiName = ndiName;
    }

    status.numChannels = numChannels;
    status.sampleRate = sampleRate;
    status.numConnections = numConnections;
    status.droppedBlocks = droppedBlocks;
    status.samplesSent = samplesSent;
    return status;
}

void NDISender::run()
{
    auto nextCountMs = juce::Time::getMillisecondCounter();

    while (! threadShouldExit())
    {
        publishIfRenamed();
        drain();

        if (const auto now = juce::Time::getMillisecondCounter(); now >= nextCountMs)
        {
            numConnections = NDIrt_send_get_no_connections (source);
            nextCountMs = now + connectionCountIntervalMs;
        }

        wait (1);
    }
}

void NDISender::publishIfRenamed()
{
    juce::String name;

    {
        const std::lock_guard<std::mutex> lock (nameLock);

        if (wantedName == publishedName || juce::Time::getMillisecondCounter() < nextPublishAttemptMs)
            return;

        name = wantedName;
    }

    // The new source first, then the old one withdrawn: the old name's
    // receivers keep their audio until the new name is on the network.
    auto* replacement = NDIrt_send_create (name.toRawUTF8());

    if (replacement == nullptr)
    {
        const std::lock_guard<std::mutex> lock (nameLock);
        nextPublishAttemptMs = juce::Time::getMillisecondCounter() + publishRetryIntervalMs;
        return;
    }

    std::swap (source, replacement);
    publishedName = name;

    {
        const std::lock_guard<std::mutex> lock (nameLock);
        ndiName = juce::String::fromUTF8 (NDIrt_send_get_ndi_name (source));
    }

    if (replacement != nullptr)
        NDIrt_send_destroy (replacement);

    numConnections = NDIrt_send_get_no_connections (source);
}

void NDISender::drain()
{
    const std::lock_guard<std::mutex> lock (drainLock);

    for (;;)
    {
        const auto numSamples = fifo.pull (scratchChannels.data(), (int) scratchChannels.size(), scratchLength);

        if (numSamples == 0)
            return;

        // The host's bus may carry anything; receivers elsewhere get silence
        // instead of a sample that is not a number.
        for (auto* channel : scratchChannels)
            for (int i = 0; i < numSamples; ++i)
                if (! std::isfinite (channel[i]))
                    channel[i] = 0.0f;

        if (source != nullptr
             && NDIrt_send_audio (source, scratch.data(), sampleRate, (int) scratchChannels.size(),
                                  numSamples, scratchLength * (int) sizeof (float)))
            samplesSent += numSamples;
    }
}
