#pragma once

#include <array>
#include <cstdint>

namespace ndirt
{

/** The sample clock of a stream, measured against the local monotonic clock:
    a source's audio as it arrives, or a caller's captures.

    Each event gives a local time and the count of samples the stream has
    reached then. Scheduling and network delays only ever make an event late,
    never early, so the clock is read from the lower envelope of
    y = time - samples / nominal rate: the earliest point of each window of half a
    second (earliest against the line as last fitted: a stream 3000 ppm off
    drifts by 1.5 ms across a window, and the plain lowest y would nearly
    always be one of its last or first events, leaving the others unused),
    then a least-squares line through those points over a span
    that grows from the first second to two minutes. Windows that were late as a
    whole (a stall that covered them) are left out of the fit. The line's
    slope says how much faster or slower than nominal the stream runs, against
    the local clock; averages of noisy readings would need hours for what the
    earliest points give in seconds.

    When the newest points leave the line, the line no longer holds and the fit
    starts again from them (a break):
    - a few in a row earlier than the line: the stream has become faster (no
      delay can make events early);
    - several in a row later than the line and drifting further away: it has
      become slower;

    Three kinds of late events move the line and keep its slope instead, as
    the stream's rate has not changed, only its place (a gap):
    - one far later than the line: a sender or a caller that paused;
    - a step: the earliest events of a tenth of a second (a stretch) lie
      later, for a few stretches in a row, than those of the two stretches
      before, by far more than these earliest events scatter and at least
      half a millisecond. A change of rate raises them gradually, a step
      at once: the stream lost a stretch of time and goes on from a later
      place (a host that skipped its callbacks after an overload, a sender
      that did the same). Recognised without the line, as a host that
      overruns often does so from its first callback on, before the line is
      known. A step starts a new segment of the line: the slope is fitted
      from the points' moves within their segments, and each segment's
      place from its own points, so that a step's estimate, rough as it is,
      is mended by the points that follow;
    - a few window points in a row later than the line by the same distance,
      beyond what a change of rate could have made in the time: the same,
      in scheduling noise that hides the step.

    Not thread-safe: its owner locks around it. Allocates nothing. */
class StreamClock
{
public:
    static constexpr double windowSeconds = 0.5;
    static constexpr int maxPoints = 240;               // two minutes of windows
    static constexpr int pointsForEstimate = 2;
    static constexpr int pointsForBreaks = 8;
    static constexpr int earlyPointsForBreak = 3;
    static constexpr int latePointsForBreak = 4;
    static constexpr int latePointsForShift = 3;
    static constexpr double smallestSpreadSeconds = 10.0e-6;
    static constexpr double smallestBreakSeconds = 60.0e-6;
    static constexpr double gapSeconds = 0.1;
    static constexpr double smallestShiftSeconds = 0.5e-3;
    static constexpr double stretchSeconds = 0.1;
    static constexpr int eventsPerStretch = 8;
    static constexpr int movesForScatter = 5;           // a step that straddles two stretches spoils two moves
    // A step, in medians of the stretches' moves. The lowest of a stretch's
    // events lies beyond k such medians about once in 2^k stretches when the
    // delays are even; at 10, callbacks up to 5 ms late made a false step
    // about every two hours.
    static constexpr double stepInScatters = 15.0;
    static constexpr int maxStretchesToConfirmAStep = 12;

    /** Forgets everything; the stream's nominal rate is given in Hz. A step
        is taken for one once this many stretches after it (a tenth of a
        second each, at least) all lie later: a stream whose lateness may
        change for a while (arrivals over a network) needs many, one whose
        lateness cannot last (a host's callbacks, which fall behind for good
        if they stay late) few. */
    void reset (double nominalRate, int stretchesToConfirmAStep = maxStretchesToConfirmAStep);

    /** At local time `time` (seconds), the stream has reached `samples`. */
    void observe (double time, int64_t samples);

    /** True once the line rests on enough points to be used. */
    bool hasEstimate() const  { return fitted; }

    /** How fast the stream runs against the local clock, relative to its
        nominal rate: above 1 when it runs fast. 1 before an estimate. */
    double getRateFactor() const  { return fitted ? 1.0 - slope : 1.0; }

    /** The time the points of the line span. */
    double getSpanSeconds() const;

    /** The robust spread of the points about the line (seconds). */
    double getSpreadSeconds() const  { return spread; }

    /** The standard error of the line's slope: how far the rate factor may
        still be off. Large before an estimate. */
    double getSlopeUncertainty() const;

    /** Counts the breaks since the reset: the line started again because
        the stream's rate changed. */
    int getNumBreaks() const  { return breaks; }

    /** Counts the gaps since the reset: the stream went on from a later place
        (a pause, or a stretch of time skipped), the line was moved with it. */
    int getNumGaps() const  { return gaps; }

    /** By the line: the samples the stream has reached by `time` at the
        earliest, and the earliest time at which it reaches `samples`. */
    double samplesAt (double time) const;
    double timeOf (double samples) const;

private:
    struct Point
    {
        double x = 0.0, y = 0.0;
        int segment = 0;            // of the line: a step starts the next
    };

    const Point& pointFromNewest (int age) const;
    Point& pointFromNewest (int age);
    void observeStretch (Point point);
    void checkForStep();
    bool takeStep (int stretchesBefore, double drift, double scatter);
    void addPoint (Point point);
    void keepNewest (int numPoints);
    void shiftBy (double seconds, int keptNewest = 0);
    void fit();
    void fitLine (double ceiling);
    double residual (Point point) const  { return point.y - (intercept + slope * point.x); }
    void checkForBreak (Point newest);

    double rate = 1.0;
    bool started = false;
    double originTime = 0.0;
    int64_t originSamples = 0;

    double windowStart = 0.0;
    Point windowLowest;
    bool windowUsed = false;

    std::array<Point, maxPoints> points;
    int newest = -1;
    int count = 0;

    bool fitted = false;
    double intercept = 0.0, slope = 0.0, spread = 0.0;
    double timesSpread = 0.0;               // the sum of (x - mean x)^2 within the segments
    bool movedByGap = false;
    int earlyRun = 0, lateRun = 0;
    double lateRunStart = 0.0;

    // The lowest event of each of the last few stretches, and how far the
    // lowest events moved from one stretch to the next, lately.
    struct Stretch
    {
        Point lowest;
        double start = 0.0;
        int events = 0;
    };

    static constexpr int stretchesKept = 2 + maxStretchesToConfirmAStep;    // two before a step, the rest after it
    int stretchesInUse = stretchesKept;
    static constexpr int movesKept = 16;
    Stretch current;
    std::array<Stretch, stretchesKept> stretches;     // oldest first
    int numStretches = 0;
    bool lookedForStep = false;         // since the start or the last gap
    std::array<Point, movesKept> moves {};
    int newestMove = -1, numMoves = 0;
    int breaks = 0, gaps = 0;
    int segment = 0;
};

} // namespace ndirt
