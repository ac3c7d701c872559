/*
    What the sender's processBlock does on the audio thread, watched from
    inside the process: it must allocate nothing, lock nothing and make no
    system call, whether its FIFO has room or is full, at every channel count.

    This executable replaces the process's allocator and pthread_mutex_lock, so
    it is built only without sanitizers, which replace them too.
*/

#include "sender/SenderProcessor.h"
#include "support/NDITestSupport.h"
#include "support/RealtimeWatch.h"

#include <gtest/gtest.h>

namespace realtime = test::realtime;

namespace
{
    using Set = juce::AudioChannelSet;

    struct Case { Set layout; int blockSize; };

    const Case cases[] { { Set::mono(), 64 }, { Set::stereo(), 512 },
                         { Set::create7point1(), 480 }, { Set::discreteChannels (64), 256 } };

    /** A prepared sender on `layout`, published under its own name. */
    std::unique_ptr<NDISenderAudioProcessor> preparedSender (const Set& layout, int blockSize)
    {
        auto processor = std::make_unique<NDISenderAudioProcessor>();
        EXPECT_TRUE (processor->setBusesLayout (test::busesLayout (layout, layout)));

        processor->setSourceName ("Realtime " + juce::String (layout.size()));
        processor->prepareToPlay (48000.0, blockSize);
        EXPECT_TRUE (test::waitUntil ([&] { return processor->sender.getStatus().ndiName.isNotEmpty(); }));
        return processor;
    }
}

TEST (SenderRealtime, ProcessBlockAllocatesNothingAndLocksNothingWithRoomOrWithout)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.layout.size() << " channels, blocks of " << c.blockSize);

        auto processor = preparedSender (c.layout, c.blockSize);
        juce::AudioBuffer<float> buffer (c.layout.size(), c.blockSize);
        juce::MidiBuffer midi;

        const auto play = [&] (int numBlocks)
        {
            for (int block = 0; block < numBlocks; ++block)
            {
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.001f * (float) block, c.blockSize);

                realtime::WatchedScope watched;
                processor->processBlock (buffer, midi);
            }
        };

        // In real time, the sender thread draining as it goes.
        realtime::resetCounts();

        {
            test::PacedBlocks host (48000.0, c.blockSize, [&] (int64_t) { play (1); });
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
        }

        EXPECT_EQ (realtime::allocations(), 0);
        EXPECT_EQ (realtime::numLocks(), 0u);
        EXPECT_GT (processor->sender.getStatus().samplesSent, 0);

        // Faster than the sender drains: the FIFO fills and blocks are dropped.
        play (4000);

        EXPECT_GT (processor->sender.getStatus().droppedBlocks, 0);
        EXPECT_EQ (realtime::allocations(), 0);
        EXPECT_EQ (realtime::numLocks(), 0u);
    }
}

TEST (SenderRealtime, ProcessBlockMakesNoSystemCallWithRoomOrWithout)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.layout.size() << " channels, blocks of " << c.blockSize);

        auto processor = preparedSender (c.layout, c.blockSize);
        juce::AudioBuffer<float> buffer (c.layout.size(), c.blockSize);
        buffer.clear();
        juce::MidiBuffer midi;

        // Nothing drains in the child: its FIFO fills, then every block is dropped.
        const auto outcome = realtime::runWithoutSystemCalls ([&]
        {
            for (int block = 0; block < 1000; ++block)
                processor->processBlock (buffer, midi);
        });

        if (! outcome.available)
            GTEST_SKIP() << outcome.description;

        EXPECT_TRUE (outcome.finished) << "processBlock made a system call: " << outcome.description;
    }
}
