#pragma once

#include <vector>

namespace ndirt
{

/** Keeps the frame synchroniser's output free of steps where its audio stops
    or starts: after an underrun, a restart, a change of format.

    - Where the audio stops (break), the last frames before the stop are
      played again backwards, fading out: the output goes on from the very
      value it had and reaches silence within the fade, never jumping.
    - Where it starts (fadeIn), it rises from silence over the fade.
    A fade lasts fadeSeconds (1 ms) and may run on over several blocks.

    Works on interleaved blocks. Allocates only in reset(). */
class OutputFades
{
public:
    static constexpr double fadeSeconds = 0.001;

    /** Forgets everything; the output has numChannels channels at sampleRate. */
    void reset (int numChannels, int sampleRate);

    int getNumChannels() const  { return channels; }

    /** The audio starts at the next frame given to apply(). */
    void fadeIn();

    /** In the block about to be given to apply(), the audio stops after
        `frame` frames; the frames after it must be silent. */
    void breakAt (int frame);

    /** Applies the fades to numFrames interleaved frames of out. */
    void apply (float* out, int numFrames);

    /** The frames of a fade at sampleRate. */
    static int fadeFrames (int sampleRate);

private:
    /** The frame `age` frames before the stop (0: the last one), from the
        block (its first `available` frames) or the history before it. */
    const float* frameBefore (const float* block, int available, int age) const;

    int channels = 0;
    int length = 0;

    std::vector<float> history;     // the last `length` frames played, oldest first
    int historyFrames = 0;          // how many of them are real

    std::vector<float> tail;        // a fade-out still to be played
    int tailPlayed = 0, tailFrames = 0;

    int fadeInDone = 0;             // frames of the running fade-in done (length: none)
    int pendingBreak = -1;
};

} // namespace ndirt
