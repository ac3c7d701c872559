#pragma once

#include "AudioBlock.h"
#include "ClockFollower.h"
#include "OutputFades.h"
#include "RateConverter.h"
#include "SampleQueue.h"

#include "NDIRuntime.h"
#include "NDIRuntimeSend.h"

#include <deque>
#include <mutex>
#include <vector>

namespace ndirt
{

/** The frame synchroniser: audio pushed by a receiver in blocks of the sender's
    size, rate and timing; captured in blocks of the caller's size and rate.

    Pushed audio waits in a jitter buffer (at the source's rate) and leaves it
    through a rate converter whose ratio a ClockFollower trims from the
    measured clocks of the source and of the captures, so that the latency
    holds its target across clock differences. The target adapts to the
    lateness of the arrivals (see ClockFollower).

    What enters: the first maxChannels channels of a source (a source with more
    is received as its first 64), every sample finite and within +24 dBFS (see
    SampleQueue). The jitter buffer holds at most capacitySeconds and at most
    maxBufferBytes, and its memory grows with the audio that arrives, not with
    the format a block declares; a change of format reuses it.

    Capture:
    - before any audio of the source has arrived: zero channels, zero samples;
    - a sample rate <= 0, a sample count <= 0, or a request of more than
      1 << 24 samples over all channels (64 MiB): the source's channel count,
      zero samples; buffered audio is left as it is;
    - otherwise exactly the requested count of samples, planar float, at the
      requested rate and the source's channel count, at most maxChannels (or
      the requested count of channels, at most maxChannels, when one is given;
      missing channels are silent);
    - after the start, an underrun or a change of format, silence until the
      buffer holds the target; then the audio fades in;
    - for a conversion of more than 64 times up or down: silence;
    - when the buffer runs dry: the audio there was, fading out, then silence;
      counted as an underrun;
    - when the level lies far above the target (the caller paused), the excess
      is dropped with a crossfade; counted as a drop. When the buffer is full
      at a push, the oldest audio is dropped; counted as an overflow.
    No change the synchroniser makes to the stream is a step: each is a fade
    or a crossfade of 1 ms.

    A captured frame's timestamp is the time (100 ns units since the epoch, on
    the sender's clock) at which its first sample was produced: the send call
    of the block holding it, less the duration of the samples after it in that
    block (held at the ends of the 64-bit range for a sender's absurd times).
    0 when the frame starts with silence made up here. */
class FrameSync : public AudioSink
{
public:
    static constexpr double capacitySeconds = 0.5;
    static constexpr double latencyAveragingSeconds = 1.0;
    static constexpr size_t maxCaptureValues = 1 << 24;
    static constexpr size_t maxBufferBytes = 16u << 20;
    static constexpr int maxChannels = 64;
    static constexpr size_t maxBlocksTracked = 5000;

    FrameSync();

    void push (const AudioBlock& block) override;

    /** Fills frame as described above; the frame's data must be released with
        freeFrame(). */
    void capture (NDIlib_audio_frame_v3_t& frame, int sampleRate, int numChannels, int numSamples);

    static void freeFrame (NDIlib_audio_frame_v3_t& frame);

    /** The figures as of the last push or capture; never waits for either. */
    NDIrt_framesync_stats_t getStats() const;

private:
    enum class State
    {
        waiting,    // no audio has arrived yet
        filling,    // silence until the buffer reaches its target
        running
    };

    /** Converts numSamples frames at sampleRate into the interleaved scratch;
        returns the timestamp of the first. */
    int64_t render (double now, int sampleRate, int numSamples);

    /** Ends the playing (if it played), to start again once filled. */
    void stopPlaying (int atFrame);

    /** From filling: starts playing when the buffer holds enough. */
    bool startIfFilled (int numSamples);

    ClockFollower::Level levelAfterCapture() const;
    double bufferedFrames() const;

    /** The production time of the input sample that the next output sample
        starts from; 0 when unknown. */
    int64_t nextOutputTimestamp();

    void noteLatency (int64_t timestamp, int sampleRate, int numSamples);
    void publishStats();

    /** Where each pushed block ends in the stream, and its timestamp. */
    struct BlockEnd
    {
        int64_t end;        // stream position after its last sample
        int64_t timestamp;
    };

    mutable std::mutex lock;
    State state = State::waiting;
    int sourceRate = 0;
    int sourceChannels = 0;         // kept and converted: at most maxChannels
    int arrivingChannels = 0;       // as the source sends them
    int outputRate = 0;
    bool restarted = false;         // the source's format changed while playing

    SampleQueue queue;
    int64_t streamPushed = 0;       // frames pushed since the stream started
    int64_t outputCaptured = 0;     // frames captured since the output started
    std::deque<BlockEnd> blockEnds; // of the blocks not yet wholly converted
    RateConverter converter;
    ClockFollower follower;
    OutputFades fades;
    std::vector<float> interleaved;

    uint64_t underruns = 0;
    uint64_t overflows = 0;
    uint64_t drops = 0;
    double latencyMs = 0.0;
    bool latencyKnown = false;

    // A copy of the figures, taken without waiting by the threads that push and
    // capture, and read by others without ever holding up those threads.
    mutable std::mutex statsLock;
    NDIrt_framesync_stats_t stats {};
};

} // namespace ndirt
