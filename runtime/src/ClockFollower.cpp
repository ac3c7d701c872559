#include "ClockFollower.h"

#include <algorithm>
#include <cmath>

namespace ndirt
{

void ClockFollower::resetSource (int newSourceRate)
{
    const auto keptOutputRate = outputRate;
    const auto keptLookahead = lookahead;
    *this = ClockFollower();
    sourceRate = newSourceRate;
    source.reset (sourceRate);
    resetOutput (keptOutputRate, keptLookahead);
}

void ClockFollower::resetOutput (int newOutputRate, double lookaheadFrames)
{
    // Everything but the source's clock starts over.
    ClockFollower fresh;
    fresh.sourceRate = sourceRate;
    fresh.source = source;
    fresh.lastPushed = lastPushed;
    fresh.largestBlock = largestBlock;
    fresh.seenBreaks = source.getNumBreaks();
    fresh.seenSourceGaps = source.getNumGaps();
    *this = fresh;

    outputRate = newOutputRate;
    lookahead = lookaheadFrames;
    output.reset (outputRate, captureStretchesToConfirmAStep);
    safety = smallestSafetySeconds * sourceRate;
}

void ClockFollower::arrived (double time, int64_t pushed)
{
    largestBlock = std::max (largestBlock, (double) (pushed - lastPushed));
    lastPushed = pushed;
    source.observe (time, pushed);
    checkBreaks();
}

void ClockFollower::capturing (double time, int64_t captured)
{
    output.observe (time, captured);
    lastCaptured = captured;
    checkBreaks();
}

void ClockFollower::checkBreaks()
{
    if (source.getNumGaps() != seenSourceGaps)
    {
        seenSourceGaps = source.getNumGaps();
        forgetGap();
    }

    // The caller went on from a later place: it skipped a stretch of time
    // (a host after an overload does), while the audio of that stretch went
    // on arriving. The clocks are as they were; the excess goes at the end
    // of the window, crossfaded, however small, as a change of the pitch
    // would take minutes to work it off.
    if (output.getNumGaps() != seenOutputGaps)
    {
        seenOutputGaps = output.getNumGaps();
        callerSkipped = true;
    }

    const int breaks = source.getNumBreaks() + output.getNumBreaks();

    if (breaks != seenBreaks)
    {
        seenBreaks = breaks;
        restartAcquisition();
    }
}

double ClockFollower::outputSeconds() const
{
    return outputRate > 0 ? (double) lastCaptured / outputRate : 0.0;
}

bool ClockFollower::disturbanceOpen() const
{
    return disturbedAt >= 0.0 && (waiting || outputSeconds() - disturbedAt <= gapRecognitionSeconds);
}

bool ClockFollower::holdingForGap() const
{
    return ! locked && beforeDisturbance.locked && disturbanceOpen();
}

void ClockFollower::disturbing()
{
    // The first raise of the target, or run dry, after a quiet stretch: what
    // the loop was before, in case the source's clock turns out to have
    // moved (a gap) rather than its arrivals to have come late.
    if (disturbanceOpen())
        return;

    beforeDisturbance = { coveredLateness, safety, locked, fastSince };
    disturbedAt = outputSeconds();
}

void ClockFollower::forgetGap()
{
    // The source went on from a later place (a pause of the sender, long or
    // short): what the captures measured against its old place since then
    // was the gap, not the lateness of its arrivals. The target, the safety
    // margin and the lock go back to what they were, and the lateness is
    // measured afresh. A short pause is recognised only a second or so
    // after it, once the arrivals have stayed later for that long; a level
    // that the wrong target had raised meanwhile goes as any excess does.
    if (! disturbanceOpen())
        return;

    coveredLateness = beforeDisturbance.covered;
    safety = beforeDisturbance.safety;
    disturbedAt = -1.0;

    // The lock too, unless the loop has moved the pitch meanwhile: a locked
    // loop would take minutes to bring it back.
    if (beforeDisturbance.locked && std::abs (trim / followedClockTrim - 1.0) <= lockedCorrection)
    {
        locked = true;
        fastSince = beforeDisturbance.fastSince;
    }

    windowMeasured = false;
    recentCount = 0;
}

void ClockFollower::beginWaiting()
{
    if (waiting)
        return;

    disturbing();
    waiting = true;
}

void ClockFollower::restartAcquisition()
{
    // The lateness seen stays: the lines keep the stream where it was.
    locked = false;
    settledWindows = 0;
    acquiringFrom = lastCaptured;
    errorKnown = false;
    levelSeconds = acquiringSeconds;
    fastSince = 0.0;
}

double ClockFollower::acquiringAge() const
{
    return outputRate > 0 ? (double) (lastCaptured - acquiringFrom) / outputRate : 0.0;
}

double ClockFollower::lateness (const Level& level) const
{
    return source.samplesAt (output.timeOf ((double) level.captured)) - (double) level.pushed;
}

double ClockFollower::nominalLevel (const Level& level) const
{
    return level.spare + lateness (level);
}

double ClockFollower::highestLateness() const
{
    double highest = windowMeasured ? windowHighestLateness : 0.0;

    for (int i = 0; i < recentCount; ++i)
        highest = std::max (highest, recentLateness[(size_t) ((recentNewest - i + recentWindows) % recentWindows)]);

    return highest;
}

void ClockFollower::coverLateness (bool whileWaiting)
{
    // The lateness the target covers moves in steps: half the safety margin,
    // and a quarter of the lateness beyond the source's block (the jitter
    // proper, whose highest value keeps creeping up for a while), so that
    // neither that creeping nor the phase of large blocks against the
    // captures, explored slowly, nudges the pitch each time. It comes down
    // only after long clean stretches, slowly (lowerMargins), but for what
    // the first seconds showed, which is forgotten before the lock.
    const double highest = highestLateness();
    const double step = safety / 2.0 + 0.25 * std::max (0.0, highest - largestBlock);

    // Locked, a lateness the safety margin absorbs well is left to it: a
    // raise would cost a slow change of the pitch. Waiting to play, every new
    // record is taken in with its step, as nothing plays whose pitch a raise
    // could move.
    const bool raise = whileWaiting ? highest + step > coveredLateness
                                    : highest > coveredLateness + (locked ? safety / 2.0 : 0.0);
    const bool lower = firstAcquisition && coveredFromStart && highest + step < coveredLateness - 4.0 * safety;

    if (raise || lower)
    {
        if (raise)
        {
            disturbing();
            cleanFor = 0.0;
        }

        // Lateness far beyond the margin: the level must rise soon, not at
        // the pace of a locked loop; the loop acquires again (the clocks
        // stay as they are known) and locks anew once it has settled.
        if (locked && highest > coveredLateness + safety)
        {
            locked = false;
            settledWindows = 0;
        }

        if (! locked)
            fastSince = acquiringAge();

        coveredLateness = highest + step;

        // Only what the lateness showed while the clocks were first learnt
        // (a connection's first messages) is forgotten before the lock. A
        // stall later on says how this machine and network behave: were it
        // forgotten, the pitch would work the excess off at its acquiring
        // pace, thousands of ppm, and the next such stall would run dry.
        coveredFromStart = raise && firstAcquisition && learningClocks();
    }
}

bool ClockFollower::learningClocks() const
{
    return source.getSpanSeconds() < lockSpanSeconds || output.getSpanSeconds() < lockSpanSeconds;
}

double ClockFollower::startExtra() const
{
    // Only until the clocks are first known: until then the level may drift
    // by as much as the clock difference, unknown yet.
    return firstAcquisition && ! hasNominalLevel() ? startExtraSeconds * sourceRate : 0.0;
}

double ClockFollower::leastSpare() const
{
    return safety + startExtra();
}

double ClockFollower::targetSpare() const
{
    // Until the lateness is measured, a block of the source may always be on
    // its way.
    const double wanted = (hasNominalLevel() ? coveredLateness : largestBlock) + leastSpare();
    return std::clamp (wanted, 0.0, largestTarget());
}

double ClockFollower::largestTarget() const
{
    // The margin is bounded; the source's own blocks come on top, as a capture
    // cannot have a sample before the block holding it has arrived.
    return largestBlock + largestTargetSeconds * sourceRate - lookahead;
}

double ClockFollower::getTargetFrames() const
{
    return lookahead + targetSpare();
}

double ClockFollower::getClockPpm() const
{
    return (1.0 / clockTrim - 1.0) * 1.0e6;
}

double ClockFollower::startExcess (const Level& level) const
{
    const double target = targetSpare();

    // With the clocks known, start when the nominal level reaches the target
    // (and the buffer really holds the safety margin), with nothing more;
    // unless the arrivals read later than the target covers (below).
    if (hasNominalLevel() && covers (lateness (level)))
    {
        const double nominal = nominalLevel (level);

        if (nominal < target || level.spare < safety)
            return -1.0;

        return std::min (nominal - target, level.spare - safety);
    }

    // Before that, everything plays; the first window then shows how much of
    // it the pattern of sends and captures needs.
    if (! hasNominalLevel())
        return level.spare < target ? -1.0 : 0.0;

    // Arrivals later than the target covers: the real level starts at the
    // whole target.
    return level.spare < target ? -1.0 : level.spare - target;
}

bool ClockFollower::covers (double late) const
{
    // Where the target does not cover the arrivals' lateness (at its cap,
    // mostly), they are most likely those of a short pause of the source
    // whose clock does not show the gap yet: the nominal level is stale by
    // the pause. Then the real level is what there is, and it is held at the
    // whole target until the gap shows; started or cut down to the bare
    // safety margin by the stale level, the buffer would run dry again at
    // the next block on its way.
    return late + leastSpare() <= targetSpare();
}

void ClockFollower::started()
{
    firstWindow = true;
}

ClockFollower::Drop ClockFollower::captured (const Level& level, int numSamples, bool playing)
{
    if (hasNominalLevel())
    {
        const double late = lateness (level);
        windowHighestLateness = windowMeasured ? std::max (windowHighestLateness, late) : late;
        windowMeasured = true;

        if (playing)
        {
            lastNominal = level.spare + late;
            windowNominal = true;
            waiting = false;
        }
        else
        {
            // Run dry, or waiting to start: the target takes in the lateness
            // at once, so that playing starts again from a level that covers
            // it. The gap is there anyway; a level reached through it needs no
            // change of the pitch to climb to it afterwards.
            beginWaiting();
            coverLateness (true);
        }
    }

    if (playing)
    {
        windowLowestSpare = windowPlayed ? std::min (windowLowestSpare, level.spare) : level.spare;
        windowPlayed = true;
    }

    const double seconds = (double) numSamples / outputRate;
    windowElapsed += seconds;
    cleanFor += seconds;

    if (windowElapsed < windowSeconds)
        return {};

    return endWindow();
}

void ClockFollower::underran()
{
    beginWaiting();

    // While the clocks are first learnt, an underrun says more of a clock
    // not yet known than of the jitter, which the lateness measures anyway.
    if (! firstAcquisition)
        safety = std::min (safety + underrunSafetySeconds * sourceRate, largestTargetSeconds * sourceRate - lookahead);

    cleanFor = 0.0;
}

ClockFollower::Drop ClockFollower::endWindow()
{
    if (windowMeasured)
    {
        recentNewest = (recentNewest + 1) % recentWindows;
        recentLateness[(size_t) recentNewest] = windowHighestLateness;
        recentCount = std::min (recentCount + 1, recentWindows);
        coverLateness (false);
    }

    // How far the level lies above its target: by the nominal level when the
    // clocks are known, else by the least level of the window. What is
    // dropped is no longer there for the loop to steer away.
    Drop drop;

    if (windowPlayed)
    {
        const bool settling = firstWindow && ! windowNominal;
        const double excess = ! windowNominal ? windowLowestSpare - leastSpare()
                            : covers (windowHighestLateness) ? lastNominal - targetSpare()
                            : windowLowestSpare - targetSpare();
        const bool dropAll = settling || (callerSkipped && windowNominal);

        if (excess > (dropAll ? 0.0 : dropThresholdSeconds * sourceRate))
        {
            drop.frames = excess;
            drop.counted = ! settling;
            lastNominal -= excess;
            errorKnown = false;
        }

        firstWindow = false;
        callerSkipped = callerSkipped && ! windowNominal;
    }

    checkLock();
    steer();
    lowerMargins();

    windowMeasured = false;
    windowNominal = false;
    windowPlayed = false;
    windowElapsed = 0.0;
    return drop;
}

void ClockFollower::checkLock()
{
    // Settled: the clocks rest on a few seconds, and for a second the level
    // has needed hardly any correction of the ratio.
    settledWindows = windowNominal
                       && std::abs (correction) <= settledCorrection
                       && std::abs (trim - followedClockTrim * (1.0 + correction)) <= settledCorrection
                   ? settledWindows + 1 : 0;

    // And the clocks are known well enough that what is still to be learnt
    // of them moves the pitch by no more than about a ppm.
    const double uncertainty = std::hypot (source.getSlopeUncertainty(), output.getSlopeUncertainty());

    // The loop's pace as this window leaves it: a new record of lateness in
    // it has raised the target and made the loop fast again, and a lock now
    // would leave that raise to the locked loop, at its slow limit of
    // correction.
    if (locked || acquiringAge() < lockSeconds || settledWindows < windowsToLock || slowedLevelSeconds() < lockingLevelSeconds
        || uncertainty > lockingUncertainty
        || learningClocks())
        return;

    locked = true;
    firstAcquisition = false;
}

double ClockFollower::slowedLevelSeconds() const
{
    // Fast at first, then, a few seconds on, ever slower: the correction
    // shrinks without a jump in the pitch.
    const double slowingFor = std::max (0.0, acquiringAge() - fastSince - fastSeconds);
    return std::min (slowestLevelSeconds, acquiringSeconds + levelSlowingPerSecond * slowingFor);
}

void ClockFollower::adaptLevelSeconds (double errorSeconds)
{
    // Until the lock, a change of the target or a level far off starts the
    // loop fast again; once locked, it only ever slows down.
    if (! locked && std::abs (errorSeconds) > farOffSeconds)
        fastSince = acquiringAge();

    levelSeconds = slowedLevelSeconds();
}

void ClockFollower::steer()
{
    if (hasNominalLevel())
    {
        const double measured = output.getRateFactor() / source.getRateFactor();

        // Beyond any real clock: the estimate has run away. Both clocks start
        // over; the ratio stays where it was meanwhile.
        if (std::abs (measured - 1.0) > largestClockDifference)
        {
            source.reset (sourceRate);
            output.reset (outputRate, captureStretchesToConfirmAStep);
            seenBreaks = 0;
            seenSourceGaps = 0;
            seenOutputGaps = 0;
            restartAcquisition();
            return;
        }

        clockTrim = measured;

        // Locked, the trim follows the clocks' estimate through a low-pass:
        // what the estimate still learns comes in slowly, a real drift of a
        // clock (a fraction of a ppm a minute) is followed, and the level loop
        // takes up any difference.
        if (locked)
            followedClockTrim += (clockTrim - followedClockTrim) * (1.0 - std::exp (-windowElapsed / clockFollowingSeconds));
        else
            followedClockTrim = clockTrim;

        // Waiting to play again, the level is what the start will set: the
        // last level played says nothing of it, and a correction taken from
        // it would move the pitch once the sound is back. Nor, for a moment,
        // after a lateness far beyond the margin has unlocked the loop: a
        // short pause of the source looks just so until its clock shows the
        // gap, a second or so later, and the pitch must not move for it.
        if (windowNominal && ! waiting && ! holdingForGap())
        {
            const double error = (lastNominal - targetSpare()) / sourceRate;
            const double limit = locked ? lockedCorrection : firstAcquisition ? acquiringCorrection : reacquiringCorrection;

            adaptLevelSeconds (error);

            if (! errorKnown)
                smoothedError = error;
            else
                smoothedError += (error - smoothedError) * (1.0 - std::exp (-windowElapsed * 4.0 / levelSeconds));

            errorKnown = true;
            correction = std::clamp (-smoothedError / levelSeconds, -limit, limit);
        }
    }

    const double wanted = followedClockTrim * (1.0 + correction);
    // Acquiring again, with the sound long under way, the pitch moves gently.
    const double slew = locked ? lockedSlewPerSecond : firstAcquisition ? acquiringSlewPerSecond : reacquiringSlewPerSecond;
    const double step = slew * windowElapsed;
    trim += std::clamp (wanted - trim, -step, step);
}

void ClockFollower::lowerMargins()
{
    if (! locked || cleanFor < holdSeconds)
        return;

    const double step = lowerPerSecond * sourceRate * windowElapsed;
    coveredLateness = std::max (highestLateness(), coveredLateness - step);
    safety = std::max (smallestSafetySeconds * sourceRate, safety - step);
}

} // namespace ndirt
