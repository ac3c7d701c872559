#include "StreamClock.h"

#include <algorithm>
#include <cmath>

namespace ndirt
{

void StreamClock::reset (double nominalRate, int stretchesToConfirmAStep)
{
    *this = StreamClock();
    rate = nominalRate > 0.0 ? nominalRate : 1.0;
    stretchesInUse = 2 + std::clamp (stretchesToConfirmAStep, 2, maxStretchesToConfirmAStep);
}

void StreamClock::observe (double time, int64_t samples)
{
    if (! started)
    {
        started = true;
        originTime = time;
        originSamples = samples;
    }

    const Point point { time - originTime, (time - originTime) - (double) (samples - originSamples) / rate };

    // Far off the line at once: a gap in the stream, not a delay. Move the
    // line and its points to the stream's new place; a wrong guess (a late
    // burst rather than a gap) shows as a run of early points and a break.
    if (fitted && std::abs (residual (point)) > gapSeconds)
    {
        shiftBy (residual (point));
        ++gaps;
        windowUsed = false;
        movedByGap = true;
        numStretches = 0;
        lookedForStep = false;
        current.events = 0;
    }

    observeStretch (point);

    if (windowUsed && point.x - windowStart >= windowSeconds)
    {
        // The event that showed the gap was late by its own delay too: the
        // earliest event of the first window after it says where the stream
        // really is.
        if (movedByGap)
            shiftBy (residual (windowLowest));

        movedByGap = false;
        addPoint (windowLowest);
        windowUsed = false;
    }

    if (! windowUsed)
    {
        windowStart = point.x;
        windowLowest = point;
        windowUsed = true;
    }
    else if (residual (point) < residual (windowLowest))
    {
        windowLowest = point;
    }
}

double StreamClock::getSpanSeconds() const
{
    return count > 1 ? pointFromNewest (0).x - pointFromNewest (count - 1).x : 0.0;
}

double StreamClock::getSlopeUncertainty() const
{
    // var (slope) = spread^2 / the sum of (x - mean x)^2 within the segments.
    if (! fitted || timesSpread <= 0.0)
        return 1.0;

    return spread / std::sqrt (timesSpread);
}

double StreamClock::samplesAt (double time) const
{
    const double x = time - originTime;
    return (double) originSamples + rate * (x - (intercept + slope * x));
}

double StreamClock::timeOf (double samples) const
{
    const double streamSeconds = (samples - (double) originSamples) / rate;
    return originTime + (streamSeconds + intercept) / (1.0 - slope);
}

void StreamClock::observeStretch (Point point)
{
    if (current.events >= eventsPerStretch && point.x - current.start >= stretchSeconds)
    {
        // Until the first look for a step since the start or a gap, enough
        // stretches are held for the moves between them to show the scatter;
        // then as many as a step needs to be confirmed.
        const int held = lookedForStep ? stretchesInUse : std::max (stretchesInUse, movesForScatter + 1);

        if (numStretches >= held)
        {
            const int dropped = numStretches - held + 1;
            std::rotate (stretches.begin(), stretches.begin() + dropped, stretches.begin() + numStretches);
            numStretches -= dropped;
        }

        ++numStretches;
        stretches[(size_t) (numStretches - 1)] = current;

        if (numStretches > 1)
        {
            const auto& from = stretches[(size_t) (numStretches - 2)].lowest;
            newestMove = (newestMove + 1) % movesKept;
            moves[(size_t) newestMove] = { current.lowest.x - from.x, current.lowest.y - from.y };
            numMoves = std::min (numMoves + 1, movesKept);
        }

        current.events = 0;
        checkForStep();
    }

    if (current.events++ == 0)
    {
        current.start = point.x;
        current.lowest = point;
    }
    else if (point.y < current.lowest.y)
    {
        current.lowest = point;
    }
}

void StreamClock::checkForStep()
{
    if (numStretches < stretchesInUse || numMoves < movesForScatter)
        return;

    // From one stretch to the next the lowest events move by the stream's
    // rate against nominal (the median slope of the moves, known before the
    // line is) and by their scatter (the median distance from that slope).
    std::array<double, movesKept> sorted;
    const auto median = [&sorted] (int n)
    {
        std::nth_element (sorted.begin(), sorted.begin() + n / 2, sorted.begin() + n);
        return sorted[(size_t) (n / 2)];
    };

    for (int i = 0; i < numMoves; ++i)
        sorted[(size_t) i] = moves[(size_t) i].y / moves[(size_t) i].x;

    const double drift = median (numMoves);

    for (int i = 0; i < numMoves; ++i)
        sorted[(size_t) i] = std::abs (moves[(size_t) i].y - drift * moves[(size_t) i].x);

    const double scatter = median (numMoves);

    // A step is looked for after the second stretch held, with two before it
    // to place the level it left, and the stretches after it to confirm it.
    // Every later stretch passes that place, but the first few since the
    // start or a gap do not: the first look also looks after each of those.
    const int lastBefore = lookedForStep ? 2 : numStretches - stretchesInUse + 2;

    for (int before = lookedForStep ? 2 : 1; before <= lastBefore; ++before)
        if (takeStep (before, drift, scatter))
            break;

    lookedForStep = true;
}

bool StreamClock::takeStep (int stretchesBefore, double drift, double scatter)
{
    const auto level = [this, drift] (int i)
    {
        const auto& lowest = stretches[(size_t) i].lowest;
        return lowest.y - drift * (lowest.x - stretches[0].lowest.x);
    };

    // Without the drift, the stretches after the step all lie above those
    // before it by the step. The first stretch after the step may have held
    // a few events from before it, their lowest later than usual: then it
    // lies between the two levels, and the step is taken once it has become
    // one of those before.
    double before = -HUGE_VAL, later = HUGE_VAL;

    for (int i = 0; i < stretchesBefore; ++i)
        before = std::max (before, level (i));

    for (int i = stretchesBefore + 1; i < numStretches; ++i)
        later = std::min (later, level (i));

    const double first = level (stretchesBefore);
    const double step = std::min (first, later) - before;

    if (step < std::max (smallestShiftSeconds, stepInScatters * scatter) || later - first > step / 2.0)
        return false;

    // The step came after the lowest event of the last stretch before it and
    // before the next began. The window points since that one began lie after
    // it and start the line's next segment; each of those between, on either
    // side of it, goes alone in a segment of its own, which places it but
    // says nothing of the slope. The points before it, and the stretches
    // before it, move with the stream.
    const double stepAfter = stretches[(size_t) (stretchesBefore - 1)].lowest.x;
    const double stepBefore = stretches[(size_t) stretchesBefore].start;
    int pointsAfter = 0, pointsBetween = 0;

    for (int age = 0; age < count && pointFromNewest (age).x > stepAfter; ++age)
    {
        if (pointFromNewest (age).x >= stepBefore)
            ++pointsAfter;
        else
            ++pointsBetween;
    }

    for (int age = pointsAfter + pointsBetween - 1; age >= pointsAfter; --age)
        pointFromNewest (age).segment = ++segment;

    ++segment;

    for (int age = 0; age < pointsAfter; ++age)
        pointFromNewest (age).segment = segment;

    shiftBy (step, pointsAfter);

    for (int i = 0; i < stretchesBefore; ++i)
        stretches[(size_t) i].lowest.y += step;

    ++gaps;

    if (windowUsed && windowStart < stepBefore)
        windowUsed = false;

    return true;
}

const StreamClock::Point& StreamClock::pointFromNewest (int age) const
{
    return points[(size_t) ((newest - age + maxPoints) % maxPoints)];
}

StreamClock::Point& StreamClock::pointFromNewest (int age)
{
    return points[(size_t) ((newest - age + maxPoints) % maxPoints)];
}

void StreamClock::addPoint (Point point)
{
    point.segment = segment;
    newest = (newest + 1) % maxPoints;
    points[(size_t) newest] = point;
    count = std::min (count + 1, maxPoints);

    if (fitted && count > pointsForBreaks)
        checkForBreak (point);

    fit();
}

void StreamClock::keepNewest (int numPoints)
{
    count = std::min (count, numPoints);
    earlyRun = 0;
    lateRun = 0;
    ++breaks;
}

void StreamClock::shiftBy (double seconds, int keptNewest)
{
    for (int age = keptNewest; age < count; ++age)
        pointFromNewest (age).y += seconds;

    intercept += seconds;
    earlyRun = 0;
    lateRun = 0;
}

void StreamClock::checkForBreak (Point point)
{
    const double r = residual (point);
    const double threshold = std::max (smallestBreakSeconds, 4.0 * spread);

    earlyRun = r < -threshold ? earlyRun + 1 : 0;

    if (r > threshold)
    {
        if (lateRun++ == 0)
            lateRunStart = r;
    }
    else
    {
        lateRun = 0;
    }

    // Late points alone may be a spell of delays; drifting further away, or
    // for long, they are a slower clock. At one distance, and more than a
    // change of rate slow enough not to show as drifting could have made
    // before the long run ends, the stream has moved: the points before the
    // run go with it, the slope stays.
    const bool drifting = lateRun >= latePointsForBreak && r - lateRunStart > threshold / 2.0;
    const bool moved = lateRun >= latePointsForShift && std::abs (r - lateRunStart) <= threshold / 2.0
                    && std::min (r, lateRunStart) >= smallestShiftSeconds;

    if (moved)
    {
        shiftBy (std::min (r, lateRunStart), lateRun);
        ++gaps;
    }
    else if (earlyRun >= earlyPointsForBreak)
        keepNewest (earlyRun);
    else if (drifting || lateRun >= 3 * latePointsForBreak)
        keepNewest (lateRun);
}

void StreamClock::fitLine (double ceiling)
{
    // Within each segment the points show the slope; between segments the
    // stream stepped by an amount only estimated. So the slope comes from the
    // points' moves within their segments, the line's place from the newest
    // segment, and the older segments are moved onto the line: that is where
    // the slope says they lie, better than the steps' estimates could.
    struct Sums
    {
        int segment = 0;
        double x0 = 0.0, n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;

        double meanX() const  { return x0 + sx / n; }
        double meanY() const  { return sy / n; }
        double movesXX() const  { return sxx - sx * sx / n; }
        double movesXY() const  { return sxy - sx * sy / n; }
    };

    std::array<Sums, maxPoints> segments;
    int numSegments = 0;
    Sums all;
    all.x0 = pointFromNewest (0).x;

    for (int age = 0; age < count; ++age)
    {
        const auto& p = pointFromNewest (age);

        if (numSegments == 0 || segments[(size_t) (numSegments - 1)].segment != p.segment)
            segments[(size_t) numSegments++] = { p.segment, p.x };

        if (residual (p) > ceiling)
            continue;

        for (auto* sums : { &segments[(size_t) (numSegments - 1)], &all })
        {
            const double dx = p.x - sums->x0;
            sums->n += 1.0;
            sums->sx += dx;
            sums->sy += p.y;
            sums->sxx += dx * dx;
            sums->sxy += dx * p.y;
        }
    }

    if (all.n < pointsForEstimate)
        return;

    const bool allPoints = ceiling == HUGE_VAL;

    double movesXX = 0.0, movesXY = 0.0;

    for (int i = 0; i < numSegments; ++i)
        if (const auto& seg = segments[(size_t) i]; seg.n > 0.0)
        {
            movesXX += seg.movesXX();
            movesXY += seg.movesXY();
        }

    if (allPoints)
        timesSpread = movesXX;

    // Points alone in their segments show no slope: then all of them do,
    // as the steps' estimates placed them.
    if (movesXX <= 0.0)
    {
        slope = all.movesXX() > 0.0 ? all.movesXY() / all.movesXX() : 0.0;
        intercept = all.meanY() - slope * all.meanX();
        return;
    }

    slope = movesXY / movesXX;
    const auto* newestUsed = std::find_if (segments.begin(), segments.begin() + numSegments,
                                           [] (const Sums& seg) { return seg.n > 0.0; });
    intercept = newestUsed->meanY() - slope * newestUsed->meanX();

    for (int age = 0, i = -1; age < count; ++age)
    {
        auto& p = pointFromNewest (age);

        if (i < 0 || segments[(size_t) i].segment != p.segment)
            ++i;

        if (const auto& seg = segments[(size_t) i]; seg.n > 0.0 && &seg != newestUsed)
            p.y += intercept + slope * seg.meanX() - seg.meanY();
    }
}

void StreamClock::fit()
{
    if (count < pointsForEstimate)
    {
        fitted = false;
        return;
    }

    // A least-squares line, then again without the windows that lie far
    // above it: windows late as a whole say nothing about the clock.
    fitLine (HUGE_VAL);

    std::array<double, maxPoints> residuals;

    for (int age = 0; age < count; ++age)
        residuals[(size_t) age] = residual (pointFromNewest (age));

    const auto median = [&residuals] (int n)
    {
        std::nth_element (residuals.begin(), residuals.begin() + n / 2, residuals.begin() + n);
        return residuals[(size_t) (n / 2)];
    };

    const double middle = median (count);

    for (int i = 0; i < count; ++i)
        residuals[(size_t) i] = std::abs (residuals[(size_t) i] - middle);

    spread = std::max (smallestSpreadSeconds, 1.4826 * median (count));

    fitLine (middle + 3.0 * spread);
    fitted = true;
}

} // namespace ndirt
