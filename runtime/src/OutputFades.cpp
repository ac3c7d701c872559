/*
 * Keeps fades free of steps across blocks; reset() must come before apply(). fadeIn() and
 * breakAt() only set state, which the next apply() uses in a fixed order. First the rest of an
 * earlier fade-out is added into the block. Then a running fade-in scales it, and a pending break
 * writes a mirrored fade-out from the frames before the stop. Last, the block's newest frames go
 * into the history. Frames of a fade-out that do not fit in the block wait in tail for later
 * blocks.
 */
#include "OutputFades.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ndirt
{

namespace
{
    /** A raised cosine from 1 down to 0 over length steps, at step i. */
    float fallingGain (int i, int length)
    {
        // Sampled at half steps, so the gain never reaches exactly 1 or 0: with length 48, step 0
        // gives about 0.9995 and step 47 about 0.0005.
        return 0.5f * (1.0f + (float) std::cos (M_PI * (i + 0.5) / length));
    }
}

int OutputFades::fadeFrames (int sampleRate)
{
    // At 48000 Hz this is 48 frames; never below 1, since fallingGain divides by the length.
    return std::max (1, (int) std::lround (fadeSeconds * sampleRate));
}

void OutputFades::reset (int numChannels, int sampleRate)
{
    channels = std::max (0, numChannels);
    length = fadeFrames (sampleRate);
    history.assign ((size_t) length * (size_t) channels, 0.0f);
    tail.assign ((size_t) length * (size_t) channels, 0.0f);
    historyFrames = 0;
    tailPlayed = tailFrames = 0;
    // A fade-in counter equal to length means no fade-in is running.
    fadeInDone = length;
    pendingBreak = -1;
}

void OutputFades::fadeIn()
{
    fadeInDone = 0;
}

void OutputFades::breakAt (int frame)
{
    pendingBreak = std::max (0, frame);
}

const float* OutputFades::frameBefore (const float* block, int available, int age) const
{
    // Ages count back from the stop: age 0 is frame available - 1 of the block.
    if (age < available)
        return block + (size_t) (available - 1 - age) * (size_t) channels;

    const int fromHistory = age - available;

    // Older than any frame played since reset: the fade-out uses silence there.
    if (fromHistory >= historyFrames)
        return nullptr;

    // The history is oldest first, so age 0 of the history is its last frame.
    return history.data() + (size_t) (length - 1 - fromHistory) * (size_t) channels;
}

void OutputFades::apply (float* out, int numFrames)
{
    if (channels == 0 || numFrames <= 0)
        return;

    // A fade-out begun in an earlier block goes on into this one's silence.
    for (int i = 0; i < numFrames && tailPlayed < tailFrames; ++i, ++tailPlayed)
        for (int c = 0; c < channels; ++c)
            out[(size_t) i * (size_t) channels + (size_t) c] += tail[(size_t) tailPlayed * (size_t) channels + (size_t) c];

    for (int i = 0; i < numFrames && fadeInDone < length; ++i, ++fadeInDone)
    {
        // The complement of the falling curve rises from near 0 to near 1.
        const float gain = 1.0f - fallingGain (fadeInDone, length);

        for (int c = 0; c < channels; ++c)
            out[(size_t) i * (size_t) channels + (size_t) c] *= gain;
    }

    if (pendingBreak >= 0)
    {
        // A break past the block's end falls at its end.
        const int stop = std::min (pendingBreak, numFrames);
        pendingBreak = -1;

        // The frames before the stop, backwards and fading, make the fade-out.
        for (int k = 0; k < length; ++k)
        {
            const float* source = frameBefore (out, stop, k);
            const float gain = fallingGain (k, length);
            // Fade-out frames past the block go to tail; a later apply() adds them onto that
            // block's output, which must be silent.
            float* dest = stop + k < numFrames ? out + (size_t) (stop + k) * (size_t) channels
                                               : tail.data() + (size_t) (stop + k - numFrames) * (size_t) channels;

            for (int c = 0; c < channels; ++c)
                dest[c] = source != nullptr ? gain * source[c] : 0.0f;
        }

        tailPlayed = 0;
        // For example, stop 40, length 48 and a 64-frame block leave 24 frames in tail.
        tailFrames = std::max (0, stop + length - numFrames);
        // A break ends any fade-in still running.
        fadeInDone = length;
    }

    // Remember the newest frames played, for a later fade-out.
    const int kept = std::min (numFrames, length);
    const int moved = length - kept;

    // Taken after the fades, so a later fade-out mirrors what was actually played.
    std::memmove (history.data(), history.data() + (size_t) kept * (size_t) channels, (size_t) moved * (size_t) channels * sizeof (float));
    std::memcpy (history.data() + (size_t) moved * (size_t) channels, out + (size_t) (numFrames - kept) * (size_t) channels,
                 (size_t) kept * (size_t) channels * sizeof (float));
    historyFrames = std::min (length, historyFrames + numFrames);
}

} // namespace ndirt
