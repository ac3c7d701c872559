#pragma once

#include "StreamClock.h"

#include <array>
#include <cstdint>

namespace ndirt
{

/** The control loop of the frame synchroniser: it measures the source's clock
    and the caller's clock, trims the rate converter's ratio so that the audio
    leaves the jitter buffer as fast as it arrives, and keeps the latency at a
    target that adapts to the measured lateness of the arrivals.

    The clocks. A StreamClock measures the source against the local clock
    (each push: arrival time, samples pushed) and another the captures (each
    capture: its time, samples captured). The ratio trim follows from the two
    rates; scheduling noise barely touches it, as both are read from the
    earliest events.

    The level. With the two lines, the nominal level N of a capture is the
    audio that would be left after it if every block had arrived at the
    earliest: it moves only as the ratio makes it move, free of the noise of
    arrivals. The real level falls short of it by J, the lateness of the
    arrivals (a block's samples arrive together, some blocks late). A capture
    runs dry when J exceeds N, so N is held at the target
        N* = the highest J seen lately + a safety margin,
    by a small correction u of the ratio: u = -(N - N*) / tau, slewed.

    Phases. Acquiring (from the first audio, and again after a break of
    either clock): tau is 1 s and the trim may move fast; until the first
    estimate the start holds a few milliseconds extra for the clock not yet
    known. Four seconds after the start (or after the target changed or the
    level was far off) tau grows smoothly, 3 s a second, to 90 s, so the loop
    calms down without a jump in the pitch. It locks once 6 s have passed,
    the clocks rest on 4 s and are known to within 1.5 ppm, tau has reached
    5 s and the correction has stayed within 1.5 ppm for a second. Locked,
    the trim follows the clocks' estimate through a 20 s low-pass, moves at
    most 1 ppm/s, and the correction stays within 20 ppm; acquiring again
    after a lock moves the pitch gently (500 ppm at most).

    The margin. The lateness the target covers moves in steps (half the
    safety margin, plus a quarter of the lateness beyond a source block), so
    that a highest lateness that creeps up does not nudge the pitch at each
    new record; locked, a lateness half the safety margin absorbs leaves it
    alone. Until the first lock, a lateness seen while the clocks were first
    learnt (their first 4 s: a connection's first messages) is forgotten
    once it lies a millisecond beyond the last 8 s; any later one stays, as
    it tells how the machine and network behave. The target comes down only
    after a minute without underrun or new lateness, at the pace of half a
    ppm of pitch. A lateness far beyond it unlocks the loop, which settles
    fast on the new target and locks again, after holding the pitch for 2 s
    (below). Run dry, or waiting to start, the target takes in each new
    record at once with its step, so that playing starts again from a level
    that covers it and the pitch does not have to climb there (nor does the
    loop correct the ratio meanwhile). The safety margin starts small and
    grows by 0.5 ms with each underrun after the first lock. The target,
    look-ahead included, never exceeds 40 ms beyond the source's block.

    Gaps of the source. A sender that pauses goes on from a later place:
    its arrivals read as late against its clock's old place until the clock
    shows the gap, at once for a pause of a tenth of a second or more, a
    second or so later for a shorter one. When it does, while waiting or
    within 2 s of a raise of the target or an underrun, what was measured
    since is forgotten: the target, the safety margin and the lock (unless
    the pitch has moved meanwhile) go back to what they were. Until then,
    where its arrivals read later than the target covers at its cap, the
    nominal level is stale by the pause: a start, or a drop of excess, goes
    by the real level then, which keeps the whole target.

    Runaways. A level more than 10 ms above the target is dropped at once
    (audio piled up), and so is any excess after the captures went on from a
    later place (a caller that paused or skipped a stretch of time): the
    clocks and the lock stay, as neither clock's rate has changed. A clock
    difference beyond 2 % is no clock: both clocks start over. The trim is
    never held at a limit.

    Not thread-safe: its owner locks around it. Allocates nothing. */
class ClockFollower
{
public:
    static constexpr double windowSeconds = 0.25;               // of output
    static constexpr double smallestSafetySeconds = 0.25e-3;
    static constexpr double underrunSafetySeconds = 0.5e-3;
    static constexpr double startExtraSeconds = 0.003;
    static constexpr double largestTargetSeconds = 0.040;
    static constexpr double dropThresholdSeconds = 0.010;
    static constexpr double largestClockDifference = 0.02;
    static constexpr double lockSeconds = 6.0;
    static constexpr double lockSpanSeconds = 4.0;
    static constexpr double holdSeconds = 60.0;
    static constexpr double lowerPerSecond = 0.5e-6;            // of the level, per second: 0.5 ppm
    static constexpr double acquiringSlewPerSecond = 20000.0e-6;
    static constexpr double acquiringSeconds = 1.0;             // the level loop's time constant, at first
    static constexpr double slowestLevelSeconds = 90.0;         // and at last
    static constexpr double fastSeconds = 4.0;                  // before it slows down
    static constexpr double lockingLevelSeconds = 5.0;          // slow enough for a lock
    static constexpr double lockingUncertainty = 1.5e-6;        // of the clocks' ratio
    static constexpr double clockFollowingSeconds = 20.0;       // the low-pass of the clocks' estimate, locked
    static constexpr double levelSlowingPerSecond = 3.0;
    static constexpr double farOffSeconds = 0.5e-3;
    static constexpr double settledCorrection = 1.5e-6;
    static constexpr int windowsToLock = 4;
    static constexpr double acquiringGlideSeconds = 0.05;
    static constexpr double lockedGlideSeconds = 0.25;
    static constexpr double lockedSlewPerSecond = 1.0e-6;
    static constexpr double acquiringCorrection = 3000.0e-6;
    static constexpr double lockedCorrection = 20.0e-6;
    static constexpr double reacquiringCorrection = 500.0e-6;   // acquiring again after a lock
    static constexpr double reacquiringSlewPerSecond = 500.0e-6;
    static constexpr int recentWindows = 32;                    // 8 s
    static constexpr int captureStretchesToConfirmAStep = 2;    // a host's callbacks cannot stay late
    static constexpr double gapRecognitionSeconds = 2.0;        // a short pause of the source, by its clock

    /** Starts over for a new stream of the source: everything is forgotten. */
    void resetSource (int sourceRate);

    /** Starts over for new captures (their rate, or the conversion, changed):
        everything but what was learnt of the source's clock is forgotten.
        lookaheadFrames is the converter's look-ahead in source frames (part of
        the reported target). */
    void resetOutput (int outputRate, double lookaheadFrames);

    /** A push: at `time`, `pushed` source samples have arrived in all. */
    void arrived (double time, int64_t pushed);

    /** A capture starts at `time`, `captured` output samples having been taken
        before it. */
    void capturing (double time, int64_t captured);

    /** The state of the buffer at a capture. spare: the source frames that
        will be left after it, beyond the converter's look-ahead (negative: it
        runs dry). */
    struct Level
    {
        int64_t captured = 0;
        int64_t pushed = 0;
        double spare = 0.0;
    };

    /** While waiting to start (or start again): negative while the buffer
        holds too little; otherwise the frames to drop before playing. */
    double startExcess (const Level& level) const;

    /** The synchroniser starts playing (again). */
    void started();

    /** Audio to drop at once, with a crossfade; counted unless it is the
        settling of a start. */
    struct Drop
    {
        double frames = 0.0;
        bool counted = false;
    };

    /** After every capture (of numSamples), whether it played or not. */
    Drop captured (const Level& level, int numSamples, bool playing);

    /** A capture ran dry. */
    void underran();

    double getTrim() const              { return trim; }

    /** How smoothly the converter should glide to a new trim: briefly while
        acquiring (a slow glide would make the fast loop ring), over a
        quarter second once locked. */
    double getGlideSeconds() const      { return locked ? lockedGlideSeconds : acquiringGlideSeconds; }
    bool isLocked() const               { return locked; }

    /** The source's clock against the caller's: positive when the source runs fast. */
    double getClockPpm() const;

    /** The audio the loop aims to hold beyond what a capture takes, in source
        frames, look-ahead included. */
    double getTargetFrames() const;

private:
    bool hasNominalLevel() const  { return source.hasEstimate() && output.hasEstimate(); }
    double nominalLevel (const Level& level) const;
    double lateness (const Level& level) const;
    double targetSpare() const;
    double leastSpare() const;
    double largestTarget() const;
    double startExtra() const;
    double highestLateness() const;
    bool covers (double late) const;
    void coverLateness (bool whileWaiting);
    bool learningClocks() const;
    double outputSeconds() const;
    bool disturbanceOpen() const;
    bool holdingForGap() const;
    void disturbing();
    void beginWaiting();
    void forgetGap();
    double acquiringAge() const;
    double slowedLevelSeconds() const;
    void adaptLevelSeconds (double errorSeconds);

    Drop endWindow();
    void restartAcquisition();
    void checkBreaks();
    void checkLock();
    void steer();
    void lowerMargins();

    StreamClock source, output;
    int sourceRate = 0, outputRate = 0;
    double lookahead = 0.0;

    int64_t lastCaptured = 0;
    int64_t acquiringFrom = 0;              // output samples at the start of acquisition
    int seenBreaks = 0, seenSourceGaps = 0, seenOutputGaps = 0;
    bool callerSkipped = false;             // the captures went on from a later place

    bool locked = false;
    bool firstAcquisition = true;
    bool firstWindow = false;
    double trim = 1.0, clockTrim = 1.0, correction = 0.0;
    double followedClockTrim = 1.0;             // clockTrim, low-passed once locked
    double smoothedError = 0.0;
    double levelSeconds = acquiringSeconds;     // the level loop's time constant
    double fastSince = 0.0;                     // the acquiring age the loop was last made fast at
    int settledWindows = 0;

    double windowElapsed = 0.0;
    double windowLowestSpare = 0.0;
    double windowHighestLateness = 0.0;
    bool windowPlayed = false;
    bool windowMeasured = false;
    bool windowNominal = false;
    double lastNominal = 0.0;
    bool errorKnown = false;
    int64_t lastPushed = 0;
    double largestBlock = 0.0;

    std::array<double, recentWindows> recentLateness {};
    int recentNewest = -1, recentCount = 0;
    double coveredLateness = 0.0;           // the lateness the target covers
    bool coveredFromStart = false;          // raised last while the clocks were first learnt
    bool waiting = false;                   // run dry, or not started yet, with the clocks known

    // The loop before the latest raise of the target or run dry, and when
    // that began (output seconds; negative: none).
    struct Before
    {
        double covered = 0.0, safety = 0.0;
        bool locked = false;
        double fastSince = 0.0;
    };

    Before beforeDisturbance;
    double disturbedAt = -1.0;
    double safety = 0.0;
    double cleanFor = 0.0;                  // output seconds without underrun or new lateness
};

} // namespace ndirt
