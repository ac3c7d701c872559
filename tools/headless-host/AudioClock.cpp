#include "AudioClock.h"

#include <chrono>
#include <thread>

AudioClock::AudioClock (BlockPlayer& p, double rate, int size)
    : juce::Thread ("audio"), player (p), sampleRate (rate), blockSize (size)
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
    const auto blockDuration = std::chrono::duration<double> ((double) blockSize / sampleRate);

    // After a stall this long the schedule starts again from now instead of
    // rushing through the missed callbacks.
    const auto giveUpAfter = std::chrono::milliseconds (200);

    auto start = Clock::now();
    juce::int64 played = 0;

    while (! threadShouldExit())
    {
        const auto due = start + std::chrono::duration_cast<Clock::duration> (blockDuration * (double) played);
        const auto now = Clock::now();

        if (now > due + blockDuration)
        {
            ++late;

            if (now > due + giveUpAfter)
            {
                start = now;
                played = 0;
            }
        }

        player.process (blockSize);
        ++played;

        std::this_thread::sleep_until (start + std::chrono::duration_cast<Clock::duration> (blockDuration * (double) played));
    }
}
