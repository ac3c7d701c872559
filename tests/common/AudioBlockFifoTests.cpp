/*
 * Exercises AudioBlockFifo through whole-block pushes and pulls: its fixed capacity, blocks that
 * are refused whole, order across the ring's end, channel-count mismatches, an unsized FIFO, and a
 * producer and consumer on two threads. Every sample comes from ramp, so its value alone tells
 * which channel and position it came from, and each check recovers the sample's origin from the
 * value it reads.
 */
#include "common/AudioBlockFifo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    /** A block whose channel c holds start + 1000 c, start + 1000 c + 1, ... */
    juce::AudioBuffer<float> ramp (int numChannels, int numSamples, int start)
    {
        // For example, ramp (2, 3, 60) gives channel 0 the values 60, 61, 62 and channel 1 the
        // values 1060, 1061, 1062.
        juce::AudioBuffer<float> block (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                block.setSample (c, i, (float) (start + 1000 * c + i));

        return block;
    }
}

TEST (AudioBlockFifo, HoldsExactlyItsCapacityAndTakesABlockWholeOrNotAtAll)
{
    AudioBlockFifo fifo (2, 100);
    EXPECT_EQ (fifo.getCapacity(), 100);

    EXPECT_TRUE (fifo.push (ramp (2, 60, 0), 60));
    // After the 60-sample push, 100 - 60 = 40 samples are free, so a 41-sample block is turned
    // away whole.
    EXPECT_FALSE (fifo.push (ramp (2, 41, 60), 41)) << "41 samples do not fit in the 40 left";
    EXPECT_EQ (fifo.getNumReady(), 60) << "a refused block leaves nothing behind";
    EXPECT_TRUE (fifo.push (ramp (2, 40, 60), 40));
    EXPECT_EQ (fifo.getFreeSpace(), 0);

    juce::AudioBuffer<float> out (2, 100);
    // The two pushes started their ramps at 0 and 60, so channel 1 reads as one unbroken run from
    // 1000 to 1099.
    ASSERT_EQ (fifo.pull (out), 100);

    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (out.getSample (1, i), (float) (1000 + i));
}

TEST (AudioBlockFifo, BlocksAroundTheEndOfTheRingComeOutInOrder)
{
    AudioBlockFifo fifo (1, 10);
    juce::AudioBuffer<float> out (1, 10);
    int next = 0;

    // Pushes of 7 pulled in pieces of 4: every position of the ring is crossed.
    for (int round = 0; round < 20; ++round)
    {
        ASSERT_TRUE (fifo.push (ramp (1, 7, round * 7), 7));

        // Each pull takes at most 4 samples of one channel and returns how many it moved, so each
        // push of 7 comes out as 4 then 3 and the loop ends on a pull of 0.
        for (int got; (got = fifo.pull (out.getArrayOfWritePointers(), 1, 4)) > 0;)
            for (int i = 0; i < got; ++i)
                ASSERT_EQ (out.getSample (0, i), (float) next++);
    }

    // 20 rounds of 7 samples give 140.
    EXPECT_EQ (next, 140);
}

TEST (AudioBlockFifo, MissingChannelsAreSilentAndExtraOnesIgnored)
{
    AudioBlockFifo fifo (3, 16);
    juce::AudioBuffer<float> out (4, 16);
    out.clear();
    out.setSample (3, 0, 7.0f);

    // The FIFO has 3 channels: this block has fewer, and the next block has more.
    ASSERT_TRUE (fifo.push (ramp (1, 8, 1), 8));
    ASSERT_TRUE (fifo.push (ramp (5, 8, 1), 8));
    ASSERT_EQ (fifo.pull (out), 16);

    EXPECT_EQ (out.getSample (0, 0), 1.0f);
    EXPECT_EQ (out.getSample (1, 0), 0.0f) << "the one-channel block filled channel 2 with silence";
    // The second block starts at index 8, where channel 1 reads 1 + 1000 * 1 + 0 = 1001.
    EXPECT_EQ (out.getSample (1, 8), 1001.0f);
    // Index 15 is the second block's sample 7, so channel 2 reads 1 + 2000 + 7 = 2008.
    EXPECT_EQ (out.getSample (2, 15), 2008.0f);
    EXPECT_EQ (out.getSample (3, 0), 7.0f) << "a destination channel the FIFO lacks is left alone";
}

TEST (AudioBlockFifo, AnEmptyOrUnsizedFifoMovesNothing)
{
    AudioBlockFifo unsized;
    juce::AudioBuffer<float> block (2, 8);
    block.clear();

    EXPECT_FALSE (unsized.push (block, 8));
    // A zero-sample push is accepted even with no storage.
    EXPECT_TRUE (unsized.push (block, 0));
    EXPECT_EQ (unsized.pull (block), 0);

    unsized.setSize (2, 8);
    EXPECT_TRUE (unsized.push (block, 8));

    // Setting the same size again still discards the 8 samples that were pushed.
    unsized.setSize (2, 8);
    EXPECT_EQ (unsized.getNumReady(), 0) << "setSize empties the FIFO";
}

TEST (AudioBlockFifo, ABlockCrossesBetweenThreadsIntactWhileTheReaderLagsBehind)
{
    constexpr int blockSize = 64, numBlocks = 20000;
    // A capacity of four blocks, 256 samples, so a lagging reader makes the producer's pushes
    // fail.
    AudioBlockFifo fifo (2, 4 * blockSize);
    std::atomic<bool> producerDone { false };
    std::vector<int> refused;

    std::thread producer ([&]
    {
        for (int b = 0; b < numBlocks; ++b)
        {
            auto block = ramp (2, blockSize, b * blockSize);

            if (! fifo.push (block, blockSize))
                refused.push_back (b);
        }

        producerDone = true;
    });

    // Whatever arrives is whole blocks, in order: each run of samples goes on
    // from the one before, or starts a later block at its first sample.
    juce::AudioBuffer<float> out (2, 100);
    float expected = 0.0f;
    int received = 0, broken = 0;

    // producerDone is set only after the last push, so once it reads true this loop keeps pulling
    // until everything pushed has been read.
    while (! producerDone || fifo.getNumReady() > 0)
    {
        const auto got = fifo.pull (out);

        for (int i = 0; i < got; ++i)
        {
            const auto value = out.getSample (0, i);

            // A jump is allowed only onto the first sample of a later block. With expected 128,
            // the value 320 (block 5) passes, while 330 or 64 counts as broken.
            if (value != expected && ((int) value % blockSize != 0 || value < expected))
                ++broken;

            // Channel 1 of the same frame must sit exactly 1000 above channel 0.
            if (out.getSample (1, i) != value + 1000.0f)
                ++broken;

            expected = value + 1.0f;
            ++received;
        }
    }

    producer.join();

    EXPECT_EQ (broken, 0);
    // Every sample was either received or belonged to a refused block: 20000 * 64 = 1,280,000 in
    // all.
    EXPECT_EQ (received + (int) refused.size() * blockSize, numBlocks * blockSize);
}
