// What a frame synchroniser lets in from a source that may be broken or
// hostile: only playable samples, at most 64 channels, memory that grows with
// the audio received and stays within its bound, timestamps of any value.

#include "FrameSync.h"
#include "RuntimeTestSupport.h"
#include "WireFormat.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include <sys/resource.h>
#include <unistd.h>

using ndirt::AudioBlock;
using ndirt::FrameSync;
using ndirt::SampleQueue;

namespace
{
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float headroom = SampleQueue::headroom;

    /** A block whose channel c, sample i, is value (c, i). */
    AudioBlock makeBlock (int rate, int channels, int samples, const std::function<float (int, int)>& value,
                          int64_t timestamp = 0)
    {
        AudioBlock block { rate, channels, samples, timestamp, {} };
        block.samples.resize ((size_t) channels * (size_t) samples);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                block.samples[(size_t) c * (size_t) samples + (size_t) i] = value (c, i);

        return block;
    }

    AudioBlock constantBlock (int rate, int channels, int samples, float level = 0.5f)
    {
        return makeBlock (rate, channels, samples, [level] (int, int) { return level; });
    }

    /** Captures a frame and hands back its channels. */
    std::vector<std::vector<float>> capture (FrameSync& sync, int rate, int samples, int channels = 0,
                                             NDIlib_audio_frame_v3_t* info = nullptr)
    {
        NDIlib_audio_frame_v3_t frame {};
        sync.capture (frame, rate, channels, samples);
        std::vector<std::vector<float>> result;

        for (int c = 0; c < frame.no_channels && frame.p_data != nullptr; ++c)
        {
            const auto* data = reinterpret_cast<const float*> (frame.p_data + (size_t) c * (size_t) frame.channel_stride_in_bytes);
            result.emplace_back (data, data + frame.no_samples);
        }

        if (info != nullptr)
            *info = frame;

        FrameSync::freeFrame (frame);
        return result;
    }

    /** The frames the queue holds, in order, as interleaved samples. */
    std::vector<float> contents (SampleQueue& queue)
    {
        std::vector<float> all;

        while (queue.size() > 0)
        {
            const float* data = nullptr;
            const int run = queue.readableRun (data);
            all.insert (all.end(), data, data + (size_t) run * (size_t) queue.getNumChannels());
            queue.pop (run);
        }

        return all;
    }

    bool allFiniteWithin (const std::vector<std::vector<float>>& channels, float limit)
    {
        for (const auto& channel : channels)
            for (auto sample : channel)
                if (! std::isfinite (sample) || std::abs (sample) > limit)
                    return false;

        return true;
    }
}

//==============================================================================
TEST (SampleQueue, KeepsOnlyPlayableSamplesAndCountsWhatItChanged)
{
    const struct { float in, out; int replaced, clamped; } cases[] = {
        { 0.5f,                     0.5f,       0, 0 },
        { -1.0f,                    -1.0f,      0, 0 },
        { headroom,                 headroom,   0, 0 },
        { -headroom,                -headroom,  0, 0 },
        { FLT_TRUE_MIN,             FLT_TRUE_MIN, 0, 0 },
        { notANumber,                    0.0f,       1, 0 },
        { -notANumber,                    0.0f,       1, 0 },
        { inf,                      0.0f,       1, 0 },
        { -inf,                     0.0f,       1, 0 },
        { 1.0e30f,                  headroom,   0, 1 },
        { -1.0e30f,                 -headroom,  0, 1 },
        { FLT_MAX,                  headroom,   0, 1 },
        { std::nextafter (headroom, inf), headroom, 0, 1 },
        { -16.0f,                   -headroom,  0, 1 },
    };

    for (const auto& c : cases)
    {
        SampleQueue queue;
        queue.reset (1, 100);
        queue.pushPlanar (&c.in, 1, 1);

        const auto out = contents (queue);
        ASSERT_EQ (out.size(), 1u);
        EXPECT_EQ (out[0], c.out) << c.in;
        EXPECT_EQ (queue.getNumReplaced(), (uint64_t) c.replaced) << c.in;
        EXPECT_EQ (queue.getNumClamped(), (uint64_t) c.clamped) << c.in;
    }
}

TEST (SampleQueue, GrowsWithTheAudioItIsGivenAndKeepsItsOrder)
{
    constexpr int channels = 2;
    constexpr size_t frameBytes = channels * sizeof (float);
    SampleQueue queue;
    queue.reset (channels, 10000);
    EXPECT_EQ (queue.getAllocatedBytes(), 0u) << "a format alone costs nothing";

    // Frame n carries n / 1000 on channel 0 and -n / 1000 on channel 1.
    int next = 0;
    const auto push = [&] (int numFrames)
    {
        std::vector<float> planar ((size_t) numFrames * channels);

        for (int i = 0; i < numFrames; ++i, ++next)
        {
            planar[(size_t) i] = 0.001f * (float) next;
            planar[(size_t) (numFrames + i)] = -0.001f * (float) next;
        }

        return queue.pushPlanar (planar.data(), numFrames, numFrames);
    };

    EXPECT_EQ (push (10), 0);
    EXPECT_EQ (queue.getAllocatedBytes(), SampleQueue::minimumGrowth * frameBytes);

    // Wrap around the end of the first allocation, then grow: the frames
    // still come out oldest first.
    push (200);
    queue.pop (150);
    push (150);
    EXPECT_EQ (queue.getAllocatedBytes(), SampleQueue::minimumGrowth * frameBytes) << "210 frames fit";
    push (300);
    EXPECT_EQ (queue.getAllocatedBytes(), 512 * frameBytes) << "510 frames: doubled";
    push (600);
    EXPECT_EQ (queue.getAllocatedBytes(), 1110 * frameBytes) << "1110 frames: grown to what it holds";

    const auto out = contents (queue);
    ASSERT_EQ (out.size(), 1110u * channels);

    for (size_t i = 0; i < 1110; ++i)
    {
        ASSERT_EQ (out[2 * i], 0.001f * (float) (150 + i)) << "frame " << i;
        ASSERT_EQ (out[2 * i + 1], -0.001f * (float) (150 + i)) << "frame " << i;
    }
}

TEST (SampleQueue, NeverHoldsMoreThanItsLimitAndKeepsTheNewest)
{
    SampleQueue queue;
    queue.reset (1, 1000);

    std::vector<float> ramp (3000);

    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i * 0.001f;

    EXPECT_EQ (queue.pushPlanar (ramp.data(), 600, 600), 0);
    EXPECT_EQ (queue.pushPlanar (ramp.data() + 600, 2400, 2400), 2000) << "600 older and 1400 of the block's own";
    EXPECT_EQ (queue.getAllocatedBytes(), 1000 * sizeof (float));
    EXPECT_EQ (queue.size(), 1000);
    EXPECT_EQ (contents (queue).front(), ramp[2000]);
}

TEST (SampleQueue, KeepsItsMemoryWhenLaidOutForAnotherFormat)
{
    SampleQueue queue;
    queue.reset (64, 1000);
    const std::vector<float> planar (64 * 500, 0.25f);
    queue.pushPlanar (planar.data(), 500, 500);
    const auto grown = queue.getAllocatedBytes();

    const float* before = nullptr;
    queue.readableRun (before);

    // Flipping between formats reuses the memory: fewer channels get more frames.
    for (const auto& [channels, frames] : { std::pair { 1, 48000 }, { 64, 1000 }, { 8, 4000 }, { 64, 1000 } })
    {
        queue.reset (channels, frames);
        EXPECT_EQ (queue.size(), 0);
        EXPECT_EQ (queue.getAllocatedBytes(), grown);
        EXPECT_EQ (queue.getCapacity(), std::min (frames, (int) (grown / sizeof (float)) / channels));

        queue.pushPlanar (planar.data(), 500, 500);
        const float* after = nullptr;
        queue.readableRun (after);
        EXPECT_EQ (after, before) << channels << " channels: no new allocation";
    }
}

#if ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__)
namespace
{
    /** Fills a queue, then leaves the process 1 MiB of address space and
        pushes more: exit code 0 when the queue kept its memory, its newest
        frames and counted what it dropped. */
    [[noreturn]] void pushWithoutMemoryToGrow()
    {
        SampleQueue queue;
        queue.reset (64, 1 << 20);
        const std::vector<float> planar (64 * 16384, 0.5f);
        queue.pushPlanar (planar.data(), 16384, 16384);
        const auto held = queue.getAllocatedBytes();

        long pages = 0;
        FILE* statm = std::fopen ("/proc/self/statm", "r");

        if (statm == nullptr || std::fscanf (statm, "%ld", &pages) != 1)
            std::_Exit (10);

        std::fclose (statm);
        rlimit limit {};
        getrlimit (RLIMIT_AS, &limit);
        limit.rlim_cur = (rlim_t) pages * (rlim_t) sysconf (_SC_PAGESIZE) + (1u << 20);
        setrlimit (RLIMIT_AS, &limit);

        int dropped = 0;

        for (int i = 0; i < 4; ++i)
            dropped += queue.pushPlanar (planar.data(), 16384, 16384);

        std::_Exit (queue.getAllocatedBytes() != held ? 1 : queue.size() != 16384 ? 2 : dropped != 4 * 16384 ? 3 : 0);
    }
}

TEST (SampleQueue, GrowthThatFailsLeavesTheQueueWorkingAtTheSizeItHad)
{
    // In a fresh process (whose heap has no large free block to reuse), with
    // its address space nearly used up: the queue cannot grow to the 8 MiB it
    // would like, keeps its 4 MiB, and the oldest frames make room.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (pushWithoutMemoryToGrow(), testing::ExitedWithCode (0), "");
}
#endif

//==============================================================================
TEST (FrameSyncInput, NonFiniteAndHugeSamplesNeverComeOutAndAreCounted)
{
    // Every 7th sample of each channel is hostile, in turn NaN, +inf, -inf,
    // 1e30, -1e30: at the output rate and through conversion.
    const float hostile[] = { notANumber, inf, -inf, 1.0e30f, -1.0e30f };

    for (int sourceRate : { 48000, 44100 })
    {
        SCOPED_TRACE (sourceRate);
        FrameSync sync;
        uint64_t replaced = 0, clamped = 0;

        for (int block = 0; block < 100; ++block)
        {
            sync.push (makeBlock (sourceRate, 2, 480, [&] (int c, int i)
            {
                if (i % 7 != 0)
                    return 0.5f * (float) std::sin (0.05 * (block * 480 + i) + c);

                const auto value = hostile[(size_t) (block + i + c) % 5];
                (std::isfinite (value) ? clamped : replaced) += 1;
                return value;
            }));

            // Conversion may ring above the clamped level, not far.
            const auto channels = capture (sync, 48000, 480);
            ASSERT_EQ (channels.size(), 2u);
            ASSERT_TRUE (allFiniteWithin (channels, 2.0f * headroom)) << "block " << block;
        }

        EXPECT_EQ (sync.getStats().replaced, replaced);
        EXPECT_EQ (sync.getStats().clamped, clamped);
        EXPECT_EQ (sync.getStats().underruns, 0u);
    }
}

TEST (FrameSyncInput, ASourceOfMoreThanSixtyFourChannelsGivesItsFirstSixtyFour)
{
    FrameSync sync;
    const auto block = makeBlock (48000, 1024, 48, [] (int c, int) { return 0.001f * (float) c; });

    for (int i = 0; i < 10; ++i)
        sync.push (block);

    for (int requested : { 0, 100, 64 })
    {
        for (int i = 0; i < 10; ++i)
            sync.push (block);

        const auto channels = capture (sync, 48000, 480, requested);
        ASSERT_EQ (channels.size(), 64u) << requested << " channels asked for";

        for (size_t c = 0; c < channels.size(); ++c)
            EXPECT_NEAR (channels[c].back(), 0.001f * (float) c, 2.0e-4f) << "channel " << c;
    }

    EXPECT_EQ (sync.getStats().source_channels, 1024) << "the source's own count stays readable";
    EXPECT_LE (sync.getStats().buffer_bytes, 64u * 2048 * sizeof (float)) << "960 frames of 64 channels, doubled";
}

TEST (FrameSyncInput, MemoryGrowsWithTheAudioReceivedNotTheFormatDeclared)
{
    // The largest legal format, one sample of it: formerly half a second of
    // 1024 channels at 768 kHz (1.5 GB) for the life of the connection.
    FrameSync sync;
    sync.push (constantBlock (768000, 1024, 1));
    EXPECT_EQ (sync.getStats().buffer_bytes, SampleQueue::minimumGrowth * 64 * sizeof (float));

    // A stereo stream at 48 kHz, captured as it comes: a few milliseconds.
    FrameSync stereo;

    for (int i = 0; i < 1000; ++i)
    {
        stereo.push (constantBlock (48000, 2, 480));
        capture (stereo, 48000, 480);
    }

    EXPECT_LE (stereo.getStats().buffer_bytes, 2048u * 2 * sizeof (float));
    EXPECT_EQ (stereo.getStats().underruns, 0u);
}

TEST (FrameSyncInput, NobodyCapturingFillsAtMostTheBound)
{
    const struct { int rate, channels; double expectedMs; } cases[] = {
        { 48000, 2, 500.0 },                                                // the time bound
        { 192000, 64, 1000.0 * (FrameSync::maxBufferBytes / 256.0) / 192000.0 }, // the byte bound: 341 ms
        { 768000, 1024, 1000.0 * (FrameSync::maxBufferBytes / 256.0) / 768000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        FrameSync sync;
        const auto block = constantBlock (c.rate, c.channels, c.rate / 100);

        for (int i = 0; i < 200; ++i)
            sync.push (block);

        EXPECT_LE (sync.getStats().buffer_bytes, FrameSync::maxBufferBytes);
        EXPECT_NEAR (sync.getStats().buffered_ms, c.expectedMs, 1.0);
        EXPECT_GE (sync.getStats().overflows, 1u);

        // Captures start, and play.
        sync.push (block);
        capture (sync, 48000, 480);
        EXPECT_NEAR (capture (sync, 48000, 480).front().back(), 0.5f, 1.0e-3f);
    }
}

TEST (FrameSyncInput, AFormatFlippingEveryBlockCostsNoNewMemory)
{
    // 1 channel at 8 kHz, 1024 channels at 768 kHz, stereo at 44.1 kHz, in turn,
    // with a capture between blocks, as a hostile peer might send them.
    const AudioBlock blocks[] = { constantBlock (8000, 1, 80), constantBlock (768000, 1024, 1024),
                                  constantBlock (44100, 2, 441) };

    FrameSync sync;
    uint64_t grownTo = 0;

    for (int i = 0; i < 300; ++i)
    {
        if (i == 3)
            grownTo = sync.getStats().buffer_bytes;

        sync.push (blocks[i % 3]);
        const auto channels = capture (sync, 48000, 256);
        ASSERT_EQ (channels.size(), std::min (blocks[i % 3].numChannels, 64));
        ASSERT_TRUE (allFiniteWithin (channels, headroom));
    }

    EXPECT_EQ (sync.getStats().buffer_bytes, grownTo);
    EXPECT_LE (grownTo, 2048u * 64 * sizeof (float));
}

TEST (FrameSyncInput, TimestampsAtTheEndsOfTheRangeDoNotOverflow)
{
    // The synchroniser reckons each sample's time back from its block's time;
    // the wire format reckons the pieces of a long block back from its end.
    // Either is held at the end of the range (the sanitised build checks that
    // no arithmetic overflows on the way).
    constexpr auto lowest = std::numeric_limits<int64_t>::min();
    constexpr auto highest = std::numeric_limits<int64_t>::max();

    for (auto stamp : { lowest, lowest + 1, highest, highest - 1, int64_t { 0 } })
    {
        FrameSync sync;

        for (int i = 0; i < 20; ++i)
            sync.push (makeBlock (44100, 1, 441, [] (int, int) { return 0.5f; }, stamp));

        for (int i = 0; i < 10; ++i)
        {
            NDIlib_audio_frame_v3_t frame {};
            capture (sync, 48000, 480, 0, &frame);

            if (stamp == lowest)
            {
                EXPECT_LT (frame.timestamp, lowest + 10000000);
            }
            else if (stamp == highest)
            {
                EXPECT_GT (frame.timestamp, highest - 10000000);
            }
        }

        const auto longBlock = makeBlock (48000, 64, 48000, [] (int, int) { return 0.0f; }, stamp);
        std::vector<uint8_t> bytes;
        ndirt::wire::appendAudio (longBlock, bytes);

        // The first piece ends this long before the block's last sample.
        const int64_t before = (int64_t) (48000 - ndirt::wire::maxSamplesPerMessage (64)) * 10000000 / 48000;
        int64_t firstPiece = 0;
        std::memcpy (&firstPiece, bytes.data() + 24, sizeof (firstPiece));
        EXPECT_EQ (firstPiece, stamp < lowest + before ? lowest : stamp - before) << stamp;
    }
}

//==============================================================================
namespace
{
    void throwingObserver (void*, NDIlib_framesync_instance_t, const NDIlib_audio_frame_v3_t*)
    {
        throw std::bad_alloc();
    }
}

TEST (FrameSyncCapture, AFailureInsideACaptureGivesAnEmptyFrameNotAnException)
{
    rt::Sender sender (rt::uniqueName ("Failing capture"));
    rt::Capture capture (sender.ndiName());
    rt::Tone tone (1000.0, { 0.5f, 0.5f });

    for (int i = 0; i < 20; ++i)
        sender.send (tone.next (480, 48000), 48000);

    NDIrt_set_capture_observer (throwingObserver, nullptr);
    NDIlib_audio_frame_v3_t frame {};
    NDIlib_framesync_capture_audio_v2 (capture.frameSync, &frame, 48000, 0, 480);
    NDIrt_set_capture_observer (nullptr, nullptr);

    EXPECT_EQ (frame.no_channels, 0);
    EXPECT_EQ (frame.no_samples, 0);
    EXPECT_EQ (frame.p_data, nullptr);
    EXPECT_EQ (frame.sample_rate, 48000);

    // The synchroniser goes on.
    EXPECT_EQ (capture.capture (48000, 480).size(), 2u);
}
