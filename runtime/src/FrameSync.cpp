#include "FrameSync.h"

#include "Clock.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace ndirt
{

FrameSync::FrameSync()
{
    stats.rate_adjustment = 1.0;
}

void FrameSync::push (const AudioBlock& block)
{
    if (block.numSamples <= 0 || block.sampleRate <= 0 || block.numChannels <= 0
        || block.samples.size() < (size_t) block.numChannels * (size_t) block.numSamples)
        return;

    const double now = monotonicSeconds();
    const int channels = std::min (block.numChannels, maxChannels);
    const std::lock_guard<std::mutex> guard (lock);
    arrivingChannels = block.numChannels;

    // A new format starts a new stream: what was buffered cannot be converted
    // together with it.
    if (block.sampleRate != sourceRate || channels != sourceChannels)
    {
        restarted = state == State::running;
        sourceRate = block.sampleRate;
        sourceChannels = channels;
        const auto byTime = (int) std::ceil (sourceRate * capacitySeconds);
        const auto byBytes = (int) (maxBufferBytes / (sizeof (float) * (size_t) sourceChannels));
        queue.reset (sourceChannels, std::min (byTime, byBytes));
        streamPushed = 0;
        blockEnds.clear();
        follower.resetSource (sourceRate);
        state = State::filling;
    }

    if (queue.pushPlanar (block.samples.data(), block.numSamples, block.numSamples) > 0)
        ++overflows;

    streamPushed += block.numSamples;

    // Only blocks still in the queue matter; the queue holds at most half a
    // second, so this bound is never reached by blocks of 0.1 ms or more.
    if (blockEnds.size() >= maxBlocksTracked)
        blockEnds.pop_front();

    // Without memory for its entry a block's time is lost, never its audio:
    // the times of its samples are then reckoned from the block after it.
    try
    {
        blockEnds.push_back ({ streamPushed, block.timestamp });
    }
    catch (const std::bad_alloc&)
    {
    }

    follower.arrived (now, streamPushed);

    publishStats();
}

void FrameSync::capture (NDIlib_audio_frame_v3_t& frame, int sampleRate, int numChannels, int numSamples)
{
    const double now = monotonicSeconds();

    frame.sample_rate = sampleRate;
    frame.no_channels = 0;
    frame.no_samples = 0;
    frame.timecode = 0;
    frame.FourCC = NDIlib_FourCC_audio_type_FLTP;
    frame.p_data = nullptr;
    frame.channel_stride_in_bytes = 0;
    frame.p_metadata = nullptr;
    frame.timestamp = 0;

    const std::lock_guard<std::mutex> guard (lock);

    if (state == State::waiting)
        return;

    frame.no_channels = numChannels > 0 ? std::min (numChannels, maxChannels) : sourceChannels;

    if (sampleRate <= 0 || numSamples <= 0
        || (size_t) numSamples * (size_t) std::max (frame.no_channels, sourceChannels) > maxCaptureValues)
        return;

    // Memory first: a capture that cannot have it takes no audio away.
    std::unique_ptr<float[]> data (new float[(size_t) frame.no_channels * (size_t) numSamples]);
    frame.timestamp = render (now, sampleRate, numSamples);
    noteLatency (frame.timestamp, sampleRate, numSamples);

    for (int c = 0; c < frame.no_channels; ++c)
    {
        float* dest = data.get() + (size_t) c * (size_t) numSamples;

        if (c < sourceChannels)
            for (int i = 0; i < numSamples; ++i)
                dest[i] = interleaved[(size_t) i * (size_t) sourceChannels + (size_t) c];
        else
            std::fill (dest, dest + numSamples, 0.0f);
    }

    frame.no_samples = numSamples;
    frame.p_data = reinterpret_cast<uint8_t*> (data.release());
    frame.channel_stride_in_bytes = numSamples * (int) sizeof (float);

    publishStats();
}

int64_t FrameSync::render (double now, int sampleRate, int numSamples)
{
    interleaved.assign ((size_t) numSamples * (size_t) sourceChannels, 0.0f);

    if (! converter.isSetUpFor (sourceRate, sampleRate, sourceChannels))
    {
        // A new output rate or a new source format: the conversion, both
        // clocks and the level start over. The output fades out from what it
        // played last, unless its channels or rate have changed.
        if (fades.getNumChannels() != sourceChannels || sampleRate != outputRate)
            fades.reset (sourceChannels, sampleRate);

        if (restarted || state == State::running)
            fades.breakAt (0);

        restarted = false;
        outputRate = sampleRate;
        outputCaptured = 0;
        state = State::filling;

        // A setup can take milliseconds (a large reduction computes long
        // filters), all under the lock: none before there is audio for this
        // capture at least, so a source that changes its format all the time
        // costs little.
        if (queue.size() >= (double) numSamples * sourceRate / sampleRate)
        {
            converter.setup (sourceRate, sampleRate, sourceChannels);
            follower.resetOutput (sampleRate, converter.lookaheadInputFrames());
        }
    }

    int64_t timestamp = 0;

    if (converter.isSetUpFor (sourceRate, sampleRate, sourceChannels) && converter.isReady())
    {
        follower.capturing (now, outputCaptured);

        const bool playing = state == State::running || startIfFilled (numSamples);

        if (playing)
        {
            timestamp = nextOutputTimestamp();
            const int missing = converter.process (queue, interleaved.data(), numSamples);

            if (missing > 0)
            {
                ++underruns;
                follower.underran();
                stopPlaying (numSamples - missing);
            }
        }

        const auto drop = follower.captured (levelAfterCapture(), numSamples, state == State::running);

        if (drop.frames >= 1.0)
        {
            queue.popCrossfaded ((int) drop.frames, OutputFades::fadeFrames (sourceRate));
            drops += drop.counted ? 1 : 0;
        }

        converter.setRatioAdjustment (follower.getTrim(), follower.getGlideSeconds());
    }

    fades.apply (interleaved.data(), numSamples);
    outputCaptured += numSamples;
    return timestamp;
}

bool FrameSync::startIfFilled (int numSamples)
{
    ClockFollower::Level level;
    level.captured = outputCaptured;
    level.pushed = streamPushed;
    level.spare = bufferedFrames() - converter.lookaheadInputFrames() - converter.inputFramesFor (numSamples);

    const double excess = follower.startExcess (level);

    if (excess < 0.0)
        return false;

    // What is too much goes, crossfaded into what stays: the converter may
    // still hold the audio from before an underrun, which must go on
    // seamlessly into what follows it.
    queue.popCrossfaded ((int) excess, OutputFades::fadeFrames (sourceRate));
    follower.started();
    fades.fadeIn();
    state = State::running;
    return true;
}

void FrameSync::stopPlaying (int atFrame)
{
    fades.breakAt (atFrame);
    state = State::filling;
}

ClockFollower::Level FrameSync::levelAfterCapture() const
{
    ClockFollower::Level level;
    level.captured = outputCaptured;
    level.pushed = streamPushed;
    level.spare = bufferedFrames() - converter.lookaheadInputFrames();
    return level;
}

int64_t FrameSync::nextOutputTimestamp()
{
    // The stream position the converter's next output sample is centred on.
    const double position = (double) (streamPushed - queue.size()) - converter.heldInputFrames();

    while (! blockEnds.empty() && (double) blockEnds.front().end <= position)
        blockEnds.pop_front();

    if (blockEnds.empty())
        return 0;

    const auto& block = blockEnds.front();
    return timestampMinus (block.timestamp, (int64_t) std::llround (((double) block.end - 1.0 - position) * 1.0e7 / sourceRate));
}

void FrameSync::noteLatency (int64_t timestamp, int sampleRate, int numSamples)
{
    if (timestamp == 0)
        return;

    const double latency = (double) timestampMinus (currentTimestamp(), timestamp) / 1.0e4;

    if (! latencyKnown)
    {
        latencyMs = latency;
        latencyKnown = true;
        return;
    }

    latencyMs += (latency - latencyMs) * (1.0 - std::exp (-numSamples / (latencyAveragingSeconds * sampleRate)));
}

double FrameSync::bufferedFrames() const
{
    return queue.size() + converter.heldInputFrames();
}

void FrameSync::freeFrame (NDIlib_audio_frame_v3_t& frame)
{
    delete[] reinterpret_cast<float*> (frame.p_data);
    frame.p_data = nullptr;
}

void FrameSync::publishStats()
{
    // Called with lock held. A reader holding the copy only delays the copy.
    const std::unique_lock<std::mutex> guard (statsLock, std::try_to_lock);

    if (! guard.owns_lock())
        return;

    stats.underruns = underruns;
    stats.overflows = overflows;
    stats.replaced = queue.getNumReplaced();
    stats.clamped = queue.getNumClamped();
    stats.buffer_bytes = queue.getAllocatedBytes();
    stats.drops = drops;
    stats.rate_adjustment = follower.getTrim();
    stats.clock_ppm = follower.getClockPpm();
    stats.locked = follower.isLocked() ? 1 : 0;
    stats.source_sample_rate = sourceRate;
    stats.source_channels = arrivingChannels;
    stats.output_sample_rate = outputRate;
    stats.latency_ms = latencyKnown ? latencyMs : 0.0;

    if (sourceRate > 0)
    {
        stats.buffered_ms = 1000.0 * bufferedFrames() / sourceRate;
        stats.target_latency_ms = 1000.0 * follower.getTargetFrames() / sourceRate;
    }
}

NDIrt_framesync_stats_t FrameSync::getStats() const
{
    const std::lock_guard<std::mutex> guard (statsLock);
    return stats;
}

} // namespace ndirt
