#pragma once

#include <juce_core/juce_core.h>

/**
    Decides, on the audio thread, how many samples to ask the receiver for and
    how many to skip, so that the channel FIFOs hold a fixed cushion of audio
    ahead of each pull.

    The receiver answers each request on its own thread, a little later. Asked
    for one block per block, an answer that comes after the next callback would
    leave that callback without samples. Instead each request asks for what
    brings the FIFOs, once it is answered, to the cushion plus one block. The
    next callback then finds its block even when the answer is late, playing
    the oldest part of the cushion, and the late answer refills it. The cushion
    is the output's fixed delay: each sample still plays one block plus the
    cushion after it was captured.

    What the FIFOs will hold once every request is answered is counted here:
    what was asked for, less what was pulled or skipped. Whenever no request is
    outstanding, the FIFOs' own level replaces the count. That mends what the
    count cannot see: an answer that never came, a new bank of FIFOs.

    A block that finds too few samples plays what there is (to fade out, see
    GapFade) and is silent after it; one that takes the last samples while
    answers are outstanding fades out too. The stream time a block missed is
    skipped once the late answers arrive, so a dropout adds no latency.

    Audio thread only; allocates nothing and never waits.
*/
class ReceiveCushion
{
public:
    /** Forgets every request and sets the cushion, in samples, and how many
        samples a FIFO holds at most. Blocks so long that the cushion does not
        fit beside them get what fits. */
    void reset (int cushionSamples, int fifoCapacity) noexcept
    {
        cushion = juce::jmax (0, cushionSamples);
        capacity = juce::jmax (0, fifoCapacity);
        expected = 0;
        late = 0;
    }

    /** What to do with the FIFOs for one block. */
    struct Pull
    {
        int skip = 0;           // samples to drop first
        int count = 0;          // samples to pull then: the whole block, or fewer when the FIFOs fall short
        bool fadeOut = false;   // the FIFOs are left empty while answers are still to come:
                                // the next block is likely to find nothing
    };

    /** Before pulling numSamples: `ready` samples wait in every FIFO, and
        `allAnswered` says that no request is outstanding (read before
        `ready`). */
    Pull beginPull (int ready, bool allAnswered, int numSamples) noexcept
    {
        if (allAnswered)
        {
            // Nothing more will come: only what is there can still be skipped.
            expected = ready;
            late = juce::jlimit (0, juce::jmax (0, ready - numSamples), late);
        }

        if (ready < numSamples)
        {
            // What there is plays; the answers to come carry the rest of this
            // block's samples too, and those are skipped when they arrive. No
            // more can be skipped than will come.
            const auto count = juce::jmax (0, ready);
            expected -= count;
            late = juce::jmin (late + numSamples - count, expected);
            return { 0, count, true };
        }

        // A block that takes the last samples while an answer is late (the
        // cushion a whole number of blocks long) fades out too: otherwise the
        // block after it, finding nothing, would start with a step.
        const auto skip = juce::jmin (late, ready - numSamples);
        late -= skip;
        expected -= skip + numSamples;
        return { skip, numSamples, ! allAnswered && ready - skip == numSamples };
    }

    /** A callback with no FIFO to pull from: there is no stream to keep in step. */
    void noChannels (bool allAnswered) noexcept
    {
        late = 0;

        if (allAnswered)
            expected = 0;
    }

    /** How many samples to ask for, expecting the next block to be numSamples long. */
    int nextRequest (int numSamples) const noexcept
    {
        const auto wanted = juce::jmin (cushion + numSamples, capacity);
        return juce::jlimit (0, wanted, wanted - (expected - late));
    }

    /** Counts a request that was posted. */
    void requested (int numSamples) noexcept    { expected += numSamples; }

private:
    int cushion = 0;
    int capacity = 0;
    int expected = 0;   // samples in the FIFOs once every request is answered
    int late = 0;       // samples of missed blocks still to skip; never more than expected
};
