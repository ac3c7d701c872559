#include "ndi/NDIReceiver.h"

#include <cmath>

NDIReceiver::NDIReceiver()
    : juce::Thread ("NDIReceiver")
{
    juce::Thread::addListener (&stopWaker);
    ndiLib = NDIlib_v5_load();
    startTimer (16);
}

NDIReceiver::~NDIReceiver()
{
    stopTimer();
    stopThread (-1);
    juce::Thread::removeListener (&stopWaker);
    closeConnection();
    isBroadcasting = false;

    if (ndiLib != nullptr)
        ndiLib->destroy();
}

void NDIReceiver::changeSource (const NDISourceEntry& source)
{
    if (source == currentSource)
    {
        sendBroadcastingState();
        return;
    }

    // The thread never waits for longer than a millisecond (a capture returns
    // at once): it is waited for without a time-out and never killed.
    stopThread (-1);
    closeConnection();
    isBroadcasting = false;

    // The old connection has ended. Say so now: a new one can begin within a
    // single timer tick, and the tick would then see no change to report,
    // leaving listeners with the old source's channel count.
    if (broadcastingState)
    {
        broadcastingState = false;
        sendBroadcastingState();
    }

    currentSource = source;
    receiverName = source.name + " Receiver";

    if (ndiLib == nullptr)
        return;

    const auto sourceName = source.name.toStdString();
    const auto ownName = receiverName.toStdString();

    NDIlib_recv_create_v3_t settings {};
    settings.source_to_connect_to = { sourceName.c_str(), nullptr, nullptr };
    settings.color_format = NDIlib_recv_color_format_UYVY_BGRA;
    settings.bandwidth = NDIlib_recv_bandwidth_audio_only;
    settings.allow_video_fields = false;
    settings.p_ndi_recv_name = ownName.c_str();

    ndiReceiver = NDIlib_recv_create_v4 (&settings, nullptr);

    if (ndiReceiver != nullptr)
        frameSync = ndiLib->framesync_create (ndiReceiver);

    // Without a receiver and a synchroniser there is nothing to capture from:
    // the thread stays stopped and the output stays silent.
    if (frameSync == nullptr)
    {
        closeConnection();
        return;
    }

    // Each audio callback waits for this thread's answer to the one before:
    // it runs in real time (SCHED_RR 79, as the runtime's threads on the
    // audio path) where the system allows, else at normal priority.
    if (! startRealtimeThread (juce::Thread::RealtimeOptions { 8, 0 }))
        startThread (juce::Thread::Priority::normal);
}

void NDIReceiver::closeConnection()
{
    if (frameSync != nullptr)
        NDIlib_framesync_destroy (frameSync);

    if (ndiReceiver != nullptr)
        ndiLib->recv_destroy (ndiReceiver);

    frameSync = nullptr;
    ndiReceiver = nullptr;
}

void NDIReceiver::sendBroadcastingState()
{
    if (broadcastingState)
    {
        const auto channels = numChannels.load();
        listeners.call ([channels] (Listener& l) { l.audioBroadcastingHasBegun (channels); });
    }
    else
    {
        listeners.call ([] (Listener& l) { l.audioBroadcastingHasEnded(); });
    }
}

void NDIReceiver::timerCallback()
{
    const bool broadcasting = isBroadcasting;

    if (broadcasting != broadcastingState)
    {
        broadcastingState = broadcasting;
        sendBroadcastingState();
    }
}

void NDIReceiver::run()
{
    // Requests posted while no connection was running belong to no audio of
    // this connection. Answering them would put every later block that many
    // callbacks behind, so the connection starts with the next request.
    for (int stale = 0; requestFifo.pull (stale);)
        markAnswered();

    std::vector<float> scratch;

    // Woken by each request (and by a stop): no polling delay between the
    // audio thread's request and its answer.
    while (! threadShouldExit())
    {
        for (int numSamples = 0; ! threadShouldExit() && requestFifo.pull (numSamples);)
        {
            // Without the memory to answer it, a request goes unanswered: that
            // block is silent, and the next request is tried afresh.
            try
            {
                answerRequest (numSamples, scratch);
            }
            catch (const std::bad_alloc&)
            {
            }

            markAnswered();
        }

        requestPosted.wait (100);
    }
}

void NDIReceiver::markAnswered() noexcept
{
    requestsAnswered.store (requestsAnswered.load (std::memory_order_relaxed) + 1, std::memory_order_release);
}

void NDIReceiver::answerRequest (int numSamples, std::vector<float>& scratch)
{
    // A request for nothing leaves the synchroniser's stream where it is.
    if (numSamples <= 0)
        return;

    NDIlib_audio_frame_v3_t frame {};
    frame.sample_rate = 48000;
    frame.no_channels = 2;
    frame.no_samples = 0;
    frame.timecode = NDIlib_send_timecode_synthesize;
    frame.FourCC = NDIlib_FourCC_audio_type_FLTP;
    frame.p_data = nullptr;
    frame.channel_stride_in_bytes = 0;
    frame.p_metadata = nullptr;
    frame.timestamp = 0;

    NDIlib_framesync_capture_audio_v2 (frameSync, &frame, sampleRate.load(), 0, numSamples);

    // The frame goes back to the runtime however this ends.
    const juce::ScopeGuard release { [this, &frame] { ndiLib->framesync_free_audio_v2 (frameSync, &frame); } };

    const auto channels = juce::jlimit (0, maxChannels, frame.no_channels);
    const auto samples = frame.no_samples;
    numChannels = channels;

    if (channels == 0 || samples <= 0 || samples != numSamples)
        return;

    // The bank is built before broadcasting is reported, so that whoever hears
    // of N channels finds N FIFOs.
    if ((int) channelFifos.size() != channels)
        rebuildChannelFifos (channels);

    isBroadcasting = true;

    // Planar float: channel c starts c strides into the data. A frame laid out
    // any other way is not read.
    if (frame.p_data != nullptr && frame.channel_stride_in_bytes == samples * (int) sizeof (float)
        && (int) channelFifos.size() == channels)
        pushChannels (frame, channels, scratch);
}

void NDIReceiver::pushChannels (const NDIlib_audio_frame_v3_t& frame, int channels, std::vector<float>& scratch)
{
    scratch.resize ((size_t) frame.no_samples);

    for (int c = 0; c < channels; ++c)
    {
        const auto* channelData = reinterpret_cast<const float*> (frame.p_data + (size_t) c * (size_t) frame.channel_stride_in_bytes);
        const auto* channelEnd = channelData + frame.no_samples;

        // One quick pass (vectorised) finds the channels that need the careful one.
        bool allPlayable = true;

        for (auto* sample = channelData; sample != channelEnd; ++sample)
            allPlayable &= std::abs (*sample) <= maxSampleLevel;   // NaN fails this too

        if (allPlayable)
            std::copy (channelData, channelEnd, scratch.begin());
        else
            std::transform (channelData, channelEnd, scratch.begin(), [] (float sample)
            {
                return std::isfinite (sample) ? juce::jlimit (-maxSampleLevel, maxSampleLevel, sample) : 0.0f;
            });

        channelFifos[(size_t) c]->push (scratch);
    }
}

void NDIReceiver::rebuildChannelFifos (int channels)
{
    // The audio thread waits for fifoLock: it is held for the swap alone. The
    // new bank is made before, the old one freed after. Without the memory for
    // a new bank the old one stays, and the channels it lacks are silent.
    ChannelFifoBank bank;

    try
    {
        bank.reserve ((size_t) channels);

        for (int c = 0; c < channels; ++c)
            bank.push_back (std::make_unique<ChannelFifo>());
    }
    catch (const std::bad_alloc&)
    {
        return;
    }

    {
        const juce::ScopedLock lock (fifoLock);
        channelFifos.swap (bank);
    }
}
