#pragma once

#include "BlockPlayer.h"

#include <juce_core/juce_core.h>

#include <atomic>

/**
    The host's audio callbacks against a real clock: a thread of its own calls
    the player once per block, each block due block / sampleRate seconds after
    the one before, counted from the start so that no error accumulates.

    The thread gets real-time scheduling where the system permits it, and
    normal scheduling otherwise, without complaint.
*/
class AudioClock : private juce::Thread
{
public:
    AudioClock (BlockPlayer& player, double sampleRate, int blockSize);
    ~AudioClock() override;

    void start();
    void stop();

    bool runsInRealTime() const noexcept        { return realTime; }

    /** Callbacks that began more than a block later than due: the machine or
        the plug-in kept the clock's thread from running in time. */
    juce::int64 lateCallbacks() const noexcept  { return late.load(); }

private:
    void run() override;

    BlockPlayer& player;
    const double sampleRate;
    const int blockSize;
    bool realTime = false;
    std::atomic<juce::int64> late { 0 };
};
