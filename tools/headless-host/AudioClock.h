#pragma once

#include "BlockPlayer.h"

#include <juce_core/juce_core.h>

#include <atomic>

/**
    The host's audio callbacks against a real clock: a thread of its own calls
    the player once per block, each block due block / sampleRate seconds after
    the one before, counted from the start so that no error accumulates.

    A late callback is made up at once, and the ones after it follow back to
    back until the schedule is met again, as long as the buffer allows: by
    default 200 ms, or, as a sound card with a buffer of `periods` blocks
    would, what the buffer holds beyond the block being played. Later than
    that is an xrun: what should have played meanwhile is lost, and the
    callbacks go on from the present without the ones missed, as a real
    host's do.

    The thread gets real-time scheduling where the system permits it, and
    normal scheduling otherwise, without complaint.
*/
class AudioClock : private juce::Thread
{
public:
    /** periods: 0 for the default buffer of 200 ms, else at least 2. */
    AudioClock (BlockPlayer& player, double sampleRate, int blockSize, int periods = 0);
    ~AudioClock() override;

    void start();
    void stop();

    bool runsInRealTime() const noexcept        { return realTime; }

    /** Callbacks that began more than a block later than due: the machine or
        the plug-in kept the clock's thread from running in time. */
    juce::int64 lateCallbacks() const noexcept  { return late.load(); }

    /** The xruns, and how much audio the callbacks skipped over in all. */
    juce::int64 xruns() const noexcept          { return numXruns.load(); }
    double skippedSeconds() const noexcept      { return (double) skippedMicroseconds.load() / 1.0e6; }

private:
    void run() override;

    BlockPlayer& player;
    const double sampleRate;
    const int blockSize, periods;
    bool realTime = false;
    std::atomic<juce::int64> late { 0 }, numXruns { 0 }, skippedMicroseconds { 0 };
};
