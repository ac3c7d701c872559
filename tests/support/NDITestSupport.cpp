/*
 * Helpers that the NDI tests share: small builders of names, bus layouts and saved state, polling
 * waits with timeouts, and four classes that hook into the NDI runtime. RealTimeSource and
 * PacedBlocks each start a std::thread in their constructor. Each one paces its work against an
 * absolute steady clock. Their destructors stop it by setting an atomic flag and then joining.
 * FramePoisoner and CaptureRecorder register a static function as the runtime's capture observer
 * when constructed and clear it when destroyed. CaptureRecorder passes itself as context and
 * copies each frame into a list guarded by its mutex.
 */
#include "support/NDITestSupport.h"
#include "plugin/GlobalDefs.h"
#include "plugin/SavedState.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace test
{
    juce::MemoryBlock savedState (const juce::String& source, const std::vector<ChannelMapping>& map)
    {
        // Forwards to makeSavedState, so the tests build state with the plug-in's own code rather
        // than with a copy of its format.
        return makeSavedState (source, map);
    }

    juce::String onThisHost (const juce::String& name)
    {
        return juce::SystemStats::getComputerName() + " (" + name + ")";
    }

    juce::String uniqueName (const juce::String& what)
    {
        // Milliseconds modulo 1,000,000 keep the suffix to at most six digits: a clock reading of
        // 5,000,123,456 ms gives "what 123456".
        return what + " " + juce::String (juce::Time::currentTimeMillis() % 1000000);
    }

    juce::AudioProcessor::BusesLayout busesLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (output);
        return layout;
    }

    size_t bankSize (NDIReceiver& receiver)
    {
        // The receiver thread changes channelFifos under fifoLock, so the size is read while
        // holding it, and the lock is released on return.
        const juce::ScopedLock lock (receiver.fifoLock);
        return receiver.channelFifos.size();
    }

    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        // The deadline is taken once. The condition is checked before the clock, so a condition
        // that already holds returns true even with a timeout of 0.
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            // Each pass dispatches queued messages for up to 5 ms, so callbacks posted to the
            // message thread can run before the condition is checked again.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            // Polls every 200 µs, for conditions that other threads make true without the message
            // loop running.
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        return true;
    }

    //==============================================================================
    RealTimeSource::RealTimeSource (const std::string& name, int rate, int channels, Signal sig)
        : RealTimeSource (name, rate, std::vector<int> { channels }, std::move (sig))
    {
    }

    // The class declares thread last, so sender, sampleRate, channelCounts and signal are all
    // initialised before run starts on the new thread.
    RealTimeSource::RealTimeSource (const std::string& name, int rate, std::vector<int> counts, Signal sig)
        : sender (NDIrt_send_create (name.c_str())),
          sampleRate (rate),
          channelCounts (std::move (counts)),
          signal (std::move (sig)),
          thread ([this] { run(); })
    {
    }

    RealTimeSource::~RealTimeSource()
    {
        // run checks the flag once per block, so join waits for at most about one 1 ms block and
        // its send. The sender is destroyed only after the thread has ended.
        shouldStop = true;
        thread.join();
        NDIrt_send_destroy (sender);
    }

    std::string RealTimeSource::ndiName() const
    {
        return NDIrt_send_get_ndi_name (sender);
    }

    RealTimeSource::Signal RealTimeSource::constantLevels (std::vector<float> levels)
    {
        // levels is captured by value, so the Signal outlives the argument. Each channel index
        // passed to it must be below levels.size().
        return [levels] (int channel, int64_t) { return levels[(size_t) channel]; };
    }

    RealTimeSource::Signal RealTimeSource::sines()
    {
        return [] (int channel, int64_t index)
        {
            // Channel c advances (c + 1) times as fast as channel 0 and starts c radians in, so no
            // two channels carry the same wave. The amplitude is 0.5.
            return 0.5f * (float) std::sin (0.0131 * (double) index * (channel + 1) + channel);
        };
    }

    void RealTimeSource::run()
    {
        using namespace std::chrono;

        // One millisecond of samples: at 48000 Hz, blocks are 48 samples long.
        const int blockSize = sampleRate / 1000;
        // Sized for the largest channel count, so every block in the cycle fits. Blocks with fewer
        // channels use only the front part.
        std::vector<float> block ((size_t) (blockSize * *std::max_element (channelCounts.begin(), channelCounts.end())));
        const auto start = steady_clock::now();
        int64_t sent = 0;

        for (size_t blocks = 0; ! shouldStop; ++blocks)
        {
            // The counts take turns: with {2, 6}, the blocks carry 2, 6, 2, 6 and so on channels.
            const auto numChannels = channelCounts[blocks % channelCounts.size()];

            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < blockSize; ++i)
                    block[(size_t) (c * blockSize + i)] = signal (c, sent + i);

            NDIrt_send_audio (sender, block.data(), sampleRate, numChannels, blockSize, blockSize * (int) sizeof (float));
            sent += blockSize;

            // Sleeping until an absolute time measured from start, rather than sleeping for 1 ms,
            // keeps timing errors from adding up. At 48000 Hz, after 10 blocks sent is 480, so the
            // next send is due 10000 µs after start.
            std::this_thread::sleep_until (start + microseconds (sent * 1000000 / sampleRate));
        }
    }

    //==============================================================================
    PacedBlocks::PacedBlocks (double sampleRate, int blockSize, std::function<void (int64_t)> block)
        : thread ([this, sampleRate, blockSize, play = std::move (block)]
          {
              // shouldStop is declared before thread, so it is initialised before this lambda can
              // read it.
              const auto start = std::chrono::steady_clock::now();

              for (int64_t played = 0; ! shouldStop; played += blockSize)
              {
                  play (played);
                  // The wake time is the moment the samples up to the end of this block have
                  // played. At 48000 Hz with 480-sample blocks, the call with played = 0 runs at
                  // once and the next one is due 10 ms after start.
                  const auto due = (double) (played + blockSize) * 1.0e6 / sampleRate;
                  std::this_thread::sleep_until (start + std::chrono::microseconds ((int64_t) due));
              }
          })
    {
    }

    PacedBlocks::~PacedBlocks()
    {
        // The loop sees the flag only after its current call and sleep, so destruction can wait up
        // to one block's duration.
        shouldStop = true;
        thread.join();
    }

    //==============================================================================
    const std::vector<float> FramePoisoner::values { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                                     -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f };

    // No context is passed, since poison uses only the static values.
    FramePoisoner::FramePoisoner()    { NDIrt_set_capture_observer (&FramePoisoner::poison, nullptr); }
    FramePoisoner::~FramePoisoner()   { NDIrt_set_capture_observer (nullptr, nullptr); }

    void FramePoisoner::poison (void*, NDIlib_framesync_instance_t, const NDIlib_audio_frame_v3_t* frame)
    {
        // Frames without data are left alone.
        if (frame->p_data == nullptr)
            return;

        // The frame's memory is the runtime's own heap block, writable: the
        // test breaks the promise that an observer leaves it alone.
        for (int c = 0; c < frame->no_channels; ++c)
        {
            // Each channel begins channel_stride_in_bytes after the one before it, and its samples
            // are written as floats.
            auto* samples = reinterpret_cast<float*> (frame->p_data + (size_t) c * (size_t) frame->channel_stride_in_bytes);

            for (int i = 0; i < frame->no_samples; ++i)
                samples[i] = values[(size_t) (c + i) % values.size()];
        }
    }

    //==============================================================================
    CaptureRecorder::CaptureRecorder()    { NDIrt_set_capture_observer (&CaptureRecorder::observe, this); }
    CaptureRecorder::~CaptureRecorder()   { NDIrt_set_capture_observer (nullptr, nullptr); }

    size_t CaptureRecorder::size() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return recorded.size();
    }

    std::vector<CaptureRecorder::Frame> CaptureRecorder::frames() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Returns a copy taken under the lock, so callers can inspect it while capture continues.
        return recorded;
    }

    int CaptureRecorder::lastNumSamples() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return recorded.empty() ? -1 : recorded.back().numSamples;
    }

    void CaptureRecorder::observe (void* context, NDIlib_framesync_instance_t, const NDIlib_audio_frame_v3_t* frame)
    {
        // context is the this pointer passed at registration, so this cast relies on the
        // destructor clearing the observer.
        auto& self = *static_cast<CaptureRecorder*> (context);
        Frame copy;
        copy.numChannels = frame->no_channels;
        copy.numSamples = frame->no_samples;

        // A frame with null data is still recorded, with its channel and sample counts but no
        // channels.
        for (int c = 0; c < frame->no_channels && frame->p_data != nullptr; ++c)
        {
            const auto* data = reinterpret_cast<const float*> (frame->p_data + (size_t) c * (size_t) frame->channel_stride_in_bytes);
            copy.channels.emplace_back (data, data + frame->no_samples);
        }

        // The copy is built outside the lock, and only the push is guarded against readers on
        // other threads.
        const std::lock_guard<std::mutex> guard (self.lock);
        self.recorded.push_back (std::move (copy));
    }
}
