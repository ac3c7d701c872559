#pragma once

#include <juce_core/juce_core.h>

/**
    Keeps the received audio free of steps where it stops and starts again on
    the audio thread: a block that finds the channel FIFOs short (the receiver
    thread answered late) plays what there is, fading out over its last
    samples, and the audio that follows the silence fades in. Each fade lasts
    a ramp (1 ms in the processor), or what there is of it.

    The first audio after reset() fades in too. A block that finds nothing at
    all cannot fade out what the block before it played; it only makes the
    next audio fade in. (The cushion has the block that empties the FIFOs
    while answers are late fade out, for that.)

    Audio thread only; allocates nothing.
*/
class GapFade
{
public:
    /** Sets the ramp's length in samples; the next audio fades in. */
    void reset (int rampSamples) noexcept
    {
        ramp = juce::jmax (1, rampSamples);
        level = 0;
    }

    /** Shapes the first `count` samples of each of channels[0..numChannels),
        the audio a block pulled. `endsInGap`: the rest of the block is
        silent, or the next block may be, so the audio fades out at its end. */
    template <typename Channels>
    void apply (Channels& channels, int numChannels, int count, bool endsInGap) noexcept
    {
        count = juce::jmax (0, count);
        const auto fadeOutLength = endsInGap ? juce::jmin (count, ramp) : 0;
        const auto fadeOutStart = count - fadeOutLength;
        const auto fadeInEnd = juce::jmin (count, ramp - level);

        if (fadeInEnd > 0 || fadeOutLength > 0)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                auto* samples = channels[(size_t) c].data();

                for (int i = 0; i < fadeInEnd; ++i)
                    samples[i] *= (float) (level + i + 1) / (float) ramp;

                // Each sample of the fade-out takes one more step down, the
                // last lying one step above the silence after it.
                for (int i = fadeOutStart; i < count; ++i)
                    samples[i] *= (float) (count - i) / (float) (fadeOutLength + 1);
            }
        }

        level = endsInGap ? 0 : juce::jmin (ramp, level + count);
    }

private:
    int ramp = 1;
    int level = 0;  // how far the fade-in has come, in samples; ramp when it is done
};
