/*
 * Wraps the runtime's sender, receiver and frame-synchroniser handles for tests, finds listed
 * sources, and measures captured audio. SimulatedLink builds its VirtualTime before its Sender and
 * Capture, so the runtime reads the virtual clock from their creation on. run() does whichever of
 * nextSendTime() and nextCaptureTime() falls earlier, then sets that cached time to -1 so the next
 * call draws it afresh. Both schedules draw delays from one seeded generator, so the same seed
 * replays the same order of events. The real-time helpers instead pace 10 ms captures against the
 * steady clock.
 */
#include "RuntimeTestSupport.h"

#include "ToneAnalysis.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <numeric>

#include <unistd.h>

namespace rt
{
    ListedSource findListed (const std::function<bool (const NDIlib_source_t&)>& matches, std::chrono::milliseconds timeout)
    {
        Library library;
        NDIlib_find_create_t settings { true, nullptr, nullptr };
        auto* finder = NDIlib_find_create_v3 (&settings, nullptr);
        ListedSource found;

        // Polls in 50 ms waits and stops after the first round in which some listed source
        // matched, or at the timeout with an empty result.
        for (auto end = std::chrono::steady_clock::now() + timeout; found.name.empty() && std::chrono::steady_clock::now() < end;)
        {
            library.table->find_wait_for_sources (finder, 50);
            uint32_t count = 0;
            const auto* sources = NDIlib_find_get_current_sources_v2 (finder, &count);

            for (uint32_t i = 0; i < count; ++i)
                if (matches (sources[i]))
                    found = { sources[i].p_ndi_name, sources[i].p_url_address };
        }

        library.table->find_destroy (finder);
        return found;
    }

    std::string listedUrlOf (const std::string& ndiName, std::chrono::milliseconds timeout)
    {
        return findListed ([&] (const NDIlib_source_t& s) { return ndiName == s.p_ndi_name; }, timeout).url;
    }

    // channels must not be empty, and front() sets the length for all of them. They are
    // concatenated into one planar buffer whose stride is that length in bytes: 480 samples give a
    // 1920-byte stride.
    bool Sender::send (const std::vector<std::vector<float>>& channels, int sampleRate)
    {
        const int numSamples = (int) channels.front().size();
        std::vector<float> planar;

        for (const auto& channel : channels)
            planar.insert (planar.end(), channel.begin(), channel.end());

        return NDIrt_send_audio (instance, planar.data(), sampleRate, (int) channels.size(), numSamples,
                                 numSamples * (int) sizeof (float));
    }

    //==============================================================================
    Capture::Capture (const std::string& sourceName, const std::string& url)
    {
        NDIlib_recv_create_v3_t settings {};
        settings.source_to_connect_to.p_ndi_name = sourceName.c_str();
        // With no URL, the receiver connects by name alone.
        settings.source_to_connect_to.p_url_address = url.empty() ? nullptr : url.c_str();
        settings.color_format = NDIlib_recv_color_format_UYVY_BGRA;
        settings.bandwidth = NDIlib_recv_bandwidth_audio_only;
        settings.p_ndi_recv_name = "test receiver";

        receiver = NDIlib_recv_create_v4 (&settings, nullptr);
        frameSync = library.table->framesync_create (receiver);
    }

    Capture::~Capture()
    {
        // The synchroniser wraps the receiver, so it goes first. The library member is destroyed
        // after this body, so it outlives both handles.
        NDIlib_framesync_destroy (frameSync);
        library.table->recv_destroy (receiver);
    }

    std::vector<std::vector<float>> Capture::capture (int sampleRate, int numSamples, NDIlib_audio_frame_v3_t* frameInfo)
    {
        NDIlib_audio_frame_v3_t frame {};
        NDIlib_framesync_capture_audio_v2 (frameSync, &frame, sampleRate, 0, numSamples);

        std::vector<std::vector<float>> channels;

        // A null p_data yields no channels at all.
        for (int c = 0; c < frame.no_channels && frame.p_data != nullptr; ++c)
        {
            const auto* data = reinterpret_cast<const float*> (frame.p_data + (size_t) c * (size_t) frame.channel_stride_in_bytes);
            // Each channel is copied out here because free_audio_v2 below releases the frame's
            // memory. For the same reason, only frameInfo's descriptive fields stay meaningful
            // after return.
            channels.emplace_back (data, data + frame.no_samples);
        }

        if (frameInfo != nullptr)
            *frameInfo = frame;

        library.table->framesync_free_audio_v2 (frameSync, &frame);
        return channels;
    }

    NDIrt_framesync_stats_t Capture::stats() const
    {
        NDIrt_framesync_stats_t result {};
        NDIrt_framesync_get_stats (frameSync, &result);
        return result;
    }

    //==============================================================================
    std::vector<std::vector<float>> Tone::next (int numSamples, int sampleRate)
    {
        std::vector<std::vector<float>> channels (levels.size(), std::vector<float> ((size_t) numSamples));
        // Phase step per sample in radians: 1000 Hz at 48000 Hz gives about 0.1309.
        const double step = 2.0 * M_PI * hz / sampleRate;

        for (int i = 0; i < numSamples; ++i)
        {
            for (size_t c = 0; c < levels.size(); ++c)
                channels[c][(size_t) i] = levels[c] * (float) std::sin (phase);

            // Wrapping the phase keeps it small, so sin stays precise over hours of audio and
            // successive blocks join without a jump.
            phase = std::fmod (phase + step, 2.0 * M_PI);
        }

        return channels;
    }

    //==============================================================================
    VirtualTime::VirtualTime()
    {
        // The runtime's clock counts 100 ns units, so the default 1000.0 seconds reads as
        // 10,000,000,000. The callback holds this object's address, which is why copying is
        // deleted.
        NDIrt_set_virtual_clock ([] (void* context) { return (int64_t) std::llround (static_cast<VirtualTime*> (context)->seconds * 1.0e7); },
                                 this);
    }

    VirtualTime::~VirtualTime()
    {
        NDIrt_set_virtual_clock (nullptr, nullptr);
    }

    //==============================================================================
    SimulatedLink::SimulatedLink (const std::string& name, LinkSettings settings, Tone toneToSend)
        : link (settings),
          tone (std::move (toneToSend)),
          sender (name),
          capture (sender.ndiName()),
          random (settings.seed)
    {
        // The lambda reads link when it is called, so it uses the block size and rate in force at
        // each send.
        nextBlock = [this] { return tone.next (link.sendBlock, link.sourceRate); };
    }

    void SimulatedLink::setNow (double seconds)
    {
        now = seconds;
        // now counts from 0 within the link, while the runtime's clock is offset by start.
        time.seconds = start + seconds;
    }

    double SimulatedLink::dueTime (long long samples) const
    {
        // A fast sender clock makes each sample come sooner: at 100 ppm and 48000 Hz, 96 samples
        // after the origin fall 96/48004.8 ≈ 0.0019998 s later.
        return clockChangedAt + (double) (samples - clockChangedAtSample) / (link.sourceRate * (1.0 + link.senderPpm * 1e-6));
    }

    void SimulatedLink::setSenderPpm (double ppm)
    {
        // The origin moves to the current sample, so blocks already sent keep their times and only
        // later ones follow the new rate.
        clockChangedAt = dueTime (samplesSent);
        clockChangedAtSample = samplesSent;
        link.senderPpm = ppm;
    }

    void SimulatedLink::pauseSender (double seconds)
    {
        // Moving the origin later shifts every later due time by the pause. The cached send time
        // is dropped so it is recomputed.
        clockChangedAt += seconds;
        sendTime = -1.0;
    }

    void SimulatedLink::delaySends (double seconds)
    {
        // Blocks that fall due during the delay all get the raised lastSend as their time, so they
        // go together once it passes.
        lastSend = std::max (lastSend, now + seconds);
        sendTime = -1.0;
    }

    void SimulatedLink::pauseCaptures (double seconds)
    {
        capturesPaused += seconds;
        captureTime = -1.0;
    }

    double SimulatedLink::nextSendTime()
    {
        if (sendTime < 0.0)
        {
            // A block goes when the last block of its burst is due, the whole
            // burst late by the same delay.
            const long long block = samplesSent / link.sendBlock;
            // With sendBlock 96 and sendBurst 4, samplesSent 480 is block 5 of burst 1. That burst
            // is due at dueTime(768), when its last block ends.
            const long long burst = block / link.sendBurst;

            if (burst != lastSendBurst)
            {
                lastSendBurst = burst;
                // One delay is drawn per burst, so all blocks of a burst are late by the same
                // amount.
                sendDelay = std::uniform_real_distribution<double> (0.0, link.sendLateness) (random);
            }

            const double due = dueTime ((burst + 1) * link.sendBurst * link.sendBlock);
            // Taking the maximum with lastSend keeps send times from ever going backwards.
            sendTime = lastSend = std::max (lastSend, due + sendDelay);
        }

        return sendTime;
    }

    double SimulatedLink::nextCaptureTime()
    {
        if (captureTime < 0.0)
        {
            // A capture block is taken when the first block of its burst is
            // due, the whole burst late by the same delay.
            const long long block = samplesCaptured / link.captureBlock;
            const long long burst = block / link.captureBurst;

            if (burst != lastCaptureBurst)
            {
                lastCaptureBurst = burst;
                captureDelay = std::uniform_real_distribution<double> (0.0, link.captureLateness) (random);
            }

            // With captureBlock 256, captureBurst 2 and outputRate 48000, samplesCaptured 768
            // falls in burst 1. That burst is due at 512/48000 ≈ 0.0107 s plus all pauses.
            // Captures run on the nominal output rate, not on the sender's clock.
            const double due = capturesPaused + (double) (burst * link.captureBurst * link.captureBlock) / link.outputRate;
            captureTime = lastCapture = std::max (lastCapture, due + captureDelay);
        }

        return captureTime;
    }

    //==============================================================================
    void captureInRealTime (Capture& capture, std::chrono::duration<double> length,
                            const std::function<void (const std::vector<std::vector<float>>&)>& onBlock)
    {
        captureInRealTimeWhile (capture, length, [&] (const auto& channels) { onBlock (channels); return true; });
    }

    void captureInRealTimeWhile (Capture& capture, std::chrono::duration<double> maxLength,
                                 const std::function<bool (const std::vector<std::vector<float>>&)>& onBlock)
    {
        using namespace std::chrono;
        const auto start = steady_clock::now();

        // 480 samples at 48 kHz make 10 ms.
        for (int block = 0; steady_clock::now() - start < maxLength; ++block)
        {
            if (! onBlock (capture.capture (48000, 480)))
                return;

            // Waking relative to start, not to the last wake, keeps the 10 ms rhythm from drifting
            // with the time each capture takes.
            std::this_thread::sleep_until (start + (block + 1) * milliseconds (10));
        }
    }

    void ToneMeter::add (const std::vector<std::vector<float>>& channels, int sampleRate)
    {
        if (channels.empty())
            return;

        const double peak = *std::max_element (channels[0].begin(), channels[0].end());

        // Blocks with a peak of 0.01 or less count as silence and are left out of both medians.
        if (peak > 0.01)
        {
            peaks.push_back (peak);
            frequencies.push_back (measureFrequency (channels[0], sampleRate));
        }
    }

    double ToneMeter::median (std::vector<double> values)
    {
        if (values.empty())
            return 0.0;

        // With an even count this takes the upper middle value: {1, 2, 3, 4} gives 3.
        std::nth_element (values.begin(), values.begin() + (long) values.size() / 2, values.end());
        return values[values.size() / 2];
    }

    std::pair<double, double> receivedTone (Capture& capture, std::chrono::duration<double> length)
    {
        ToneMeter meter;
        captureInRealTime (capture, length, [&] (const auto& channels) { meter.add (channels); });
        return { meter.peak(), meter.frequency() };
    }

    //==============================================================================
    double rms (const std::vector<float>& signal)
    {
        if (signal.empty())
            return 0.0;

        const double sum = std::accumulate (signal.begin(), signal.end(), 0.0, [] (double a, float s) { return a + (double) s * s; });
        return std::sqrt (sum / (double) signal.size());
    }

    double measureFrequency (const std::vector<float>& signal, int sampleRate)
    {
        double first = -1.0, last = -1.0;
        int crossings = 0;

        for (size_t i = 1; i < signal.size(); ++i)
        {
            if (signal[i - 1] < 0.0f && signal[i] >= 0.0f)
            {
                // Linear interpolation finds the crossing between samples. For -0.2 then 0.6, it
                // lies 0.25 of a sample after i - 1.
                const double at = (double) (i - 1) + signal[i - 1] / (double) (signal[i - 1] - signal[i]);

                if (first < 0.0)
                    first = at;
                else
                    ++crossings;

                last = at;
            }
        }

        // The first crossing only starts the span, so crossings counts whole periods. For example,
        // 5 periods from sample 10 to sample 490 at 48000 Hz give 500 Hz. Fewer than two rising
        // crossings give 0.
        return crossings == 0 ? 0.0 : crossings * (double) sampleRate / (last - first);
    }

    double residualDb (const std::vector<float>& signal, double frequency, int sampleRate)
    {
        // The tone may come out a few ppm off while the control loop trims the
        // ratio: the fit finds its frequency within a per mille.
        return analysis::fitTone (signal.data(), (int) signal.size(), sampleRate, frequency, 0.001).residualDb;
    }

    std::string hostName()
    {
        char name[256] = {};
        // The buffer starts zeroed and one byte is held back, so the name is always terminated.
        gethostname (name, sizeof (name) - 1);
        return name;
    }

    std::string ndiNameFor (const std::string& name)
    {
        return hostName() + " (" + name + ")";
    }

    std::string uniqueName (const std::string& stem)
    {
        // Test processes run side by side and see each other's sources.
        static std::atomic<int> counter { 0 };
        // The process id separates test processes and the atomic counter separates calls within
        // one, as in "Realtime 4242-1".
        return stem + " " + std::to_string (getpid()) + "-" + std::to_string (++counter);
    }
}
