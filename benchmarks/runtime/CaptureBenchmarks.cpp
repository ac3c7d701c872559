// The frame synchroniser's capture: time per call of 512 samples, with and
// without rate conversion, for several channel counts; what it costs to let in
// only playable samples; a capture while a peer flips its format every block.

#include "FrameSync.h"
#include "RuntimeTestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
    /** Args: source rate, output rate, channels. Each iteration sends the
        source's share of 512 output samples (untimed) and captures 512. */
    void captureOf512 (benchmark::State& state)
    {
        const int sourceRate = (int) state.range (0);
        const int outputRate = (int) state.range (1);
        const int channels = (int) state.range (2);
        const int block = 512;

        rt::Sender sender (rt::uniqueName ("Benchmark"));
        rt::Capture capture (sender.ndiName());
        rt::Tone tone (1000.0, std::vector<float> ((size_t) channels, 0.5f));

        long long sent = 0, captured = 0;

        for (auto _ : state)
        {
            state.PauseTiming();

            while (sent * outputRate < (captured + block) * (long long) sourceRate + sourceRate / 100LL * outputRate)
            {
                sender.send (tone.next (sourceRate / 1000, sourceRate), sourceRate);
                sent += sourceRate / 1000;
            }

            state.ResumeTiming();

            NDIlib_audio_frame_v3_t frame {};
            NDIlib_framesync_capture_audio_v2 (capture.frameSync, &frame, outputRate, 0, block);
            benchmark::DoNotOptimize (frame.p_data);
            capture.library.table->framesync_free_audio_v2 (capture.frameSync, &frame);
            captured += block;
        }

        state.counters["underruns"] = (double) capture.stats().underruns;
        state.SetLabel (std::to_string (sourceRate) + " Hz -> " + std::to_string (outputRate) + " Hz, "
                        + std::to_string (channels) + " channels");
    }
}

BENCHMARK (captureOf512)
    ->ArgNames ({ "in", "out", "channels" })
    ->Args ({ 48000, 48000, 2 })
    ->Args ({ 44100, 48000, 2 })
    ->Args ({ 96000, 44100, 2 })
    ->Args ({ 48000, 48000, 8 })
    ->Args ({ 44100, 48000, 8 })
    ->Args ({ 48000, 48000, 64 })
    ->Args ({ 44100, 48000, 64 })
    ->Unit (benchmark::kMicrosecond);

//==============================================================================
namespace
{
    /** Arg: channels. 512 planar samples per channel into the jitter buffer,
        each checked (finite, within +24 dBFS) on the way, against a plain
        interleaving copy of the same samples: the difference is the cost of
        the check per capture of 512. */
    void pushOf512 (benchmark::State& state)
    {
        const int channels = (int) state.range (0);
        const int block = 512;
        std::vector<float> planar = rt::Tone (1000.0, std::vector<float> ((size_t) channels, 0.5f)).next (block, 48000).front();
        planar.resize ((size_t) channels * block, 0.25f);

        ndirt::SampleQueue queue;
        queue.reset (channels, 4 * block);

        for (auto _ : state)
        {
            queue.pushPlanar (planar.data(), block, block);
            queue.pop (block);
        }

        state.SetLabel (std::to_string (channels) + " channels, checked");
    }

    void copyOf512 (benchmark::State& state)
    {
        const int channels = (int) state.range (0);
        const int block = 512;
        const std::vector<float> planar ((size_t) channels * block, 0.25f);
        std::vector<float> interleaved ((size_t) channels * block);

        for (auto _ : state)
        {
            for (int i = 0; i < block; ++i)
                for (int c = 0; c < channels; ++c)
                    interleaved[(size_t) i * (size_t) channels + (size_t) c] = planar[(size_t) c * block + (size_t) i];

            benchmark::DoNotOptimize (interleaved.data());
            benchmark::ClobberMemory();
        }

        state.SetLabel (std::to_string (channels) + " channels, plain copy");
    }

    /** A capture of 256 at 48 kHz while the source's blocks flip between 1
        channel at 8 kHz, 1024 channels at 768 kHz and stereo at 44.1 kHz (one
        block between captures). Prints the mean and the slowest capture, and
        the memory the jitter buffer ends with. */
    void captureWhileTheFormatFlips (benchmark::State& state)
    {
        const auto makeBlock = [] (int rate, int channels, int samples)
        {
            return ndirt::AudioBlock { rate, channels, samples, 0, std::vector<float> ((size_t) channels * (size_t) samples, 0.5f) };
        };

        const ndirt::AudioBlock blocks[] = { makeBlock (8000, 1, 80), makeBlock (768000, 1024, 1024), makeBlock (44100, 2, 441) };
        ndirt::FrameSync sync;
        double slowest = 0.0;
        size_t i = 0;

        for (auto _ : state)
        {
            state.PauseTiming();
            sync.push (blocks[i++ % 3]);
            state.ResumeTiming();

            const auto start = std::chrono::steady_clock::now();
            NDIlib_audio_frame_v3_t frame {};
            sync.capture (frame, 48000, 0, 256);
            ndirt::FrameSync::freeFrame (frame);
            slowest = std::max (slowest, std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
        }

        state.counters["slowest_us"] = slowest;
        state.counters["buffer_KiB"] = (double) sync.getStats().buffer_bytes / 1024.0;
    }
}

BENCHMARK (pushOf512)->ArgName ("channels")->Arg (2)->Arg (8)->Arg (64)->Unit (benchmark::kMicrosecond);
BENCHMARK (copyOf512)->ArgName ("channels")->Arg (2)->Arg (8)->Arg (64)->Unit (benchmark::kMicrosecond);
BENCHMARK (captureWhileTheFormatFlips)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
