/*
 * Drives a BlockPlayer from its own thread on a fixed schedule counted from a start time. Late
 * callbacks and xruns are counted in atomics that other threads read.
 */
#include "AudioClock.h"

#include <chrono>
#include <thread>

AudioClock::AudioClock (BlockPlayer& p, double rate, int size, int numPeriods)
    : juce::Thread ("audio"), player (p), sampleRate (rate), blockSize (size), periods (numPeriods)
{
}

AudioClock::~AudioClock()
{
    stop();
}

void AudioClock::start()
{
    juce::Thread::RealtimeOptions options;
    options.priority = 8;
    // Real-time priority 8 where granted, else the highest normal priority.
    realTime = startRealtimeThread (options);

    if (! realTime)
        startThread (juce::Thread::Priority::highest);
}

void AudioClock::stop()
{
    // Long enough for the longest block: 16384 samples at 8 kHz.
    stopThread (4000);
}

void AudioClock::run()
{
    using Clock = std::chrono::steady_clock;
    // For example, 256 samples at 48 kHz last 5.33 ms; with periods 3 the slack is 10.67 ms.
    const auto blockDuration = std::chrono::duration<double> ((double) blockSize / sampleRate);

    // How late a callback may come and still be made up: what a card's
    // buffer holds beyond the block it plays.
    const auto slack = periods > 0 ? blockDuration * (double) (periods - 1) : std::chrono::duration<double> (0.2);

    auto start = Clock::now();
    juce::int64 played = 0;

    while (! threadShouldExit())
    {
        const auto due = start + std::chrono::duration_cast<Clock::duration> (blockDuration * (double) played);
        const auto now = Clock::now();

        if (now > due + blockDuration)
            ++late;

        // An xrun restarts the schedule from now, so the missed blocks are never played.
        if (now > due + slack)
        {
            ++numXruns;
            skippedMicroseconds += std::chrono::duration_cast<std::chrono::microseconds> (now - due).count();
            start = now;
            played = 0;
        }

        player.process (blockSize);
        ++played;

        // If the next due time has passed, this returns at once and callbacks run back to back.
        std::this_thread::sleep_until (start + std::chrono::duration_cast<Clock::duration> (blockDuration * (double) played));
    }
}
