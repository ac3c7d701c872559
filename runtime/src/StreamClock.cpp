#include "StreamClock.h"

#include <algorithm>
#include <cmath>

namespace ndirt
{

void StreamClock::reset (double nominalRate)
{
    *this = StreamClock();
    rate = nominalRate > 0.0 ? nominalRate : 1.0;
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
    }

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
    else if (point.y < windowLowest.y)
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
    // Points about evenly spread over the span: var (slope) = spread^2 * 12 / (n span^2).
    const double span = getSpanSeconds();

    if (! fitted || span <= 0.0)
        return 1.0;

    return spread * std::sqrt (12.0 / count) / span;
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

const StreamClock::Point& StreamClock::pointFromNewest (int age) const
{
    return points[(size_t) ((newest - age + maxPoints) % maxPoints)];
}

void StreamClock::addPoint (Point point)
{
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
        points[(size_t) ((newest - age + maxPoints) % maxPoints)].y += seconds;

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

void StreamClock::fit()
{
    if (count < pointsForEstimate)
    {
        fitted = false;
        return;
    }

    // A least-squares line, then again without the windows that lie far
    // above it: windows late as a whole say nothing about the clock.
    const auto fitLine = [this] (double ceiling)
    {
        double n = 0.0, sx = 0.0, sy = 0.0;

        for (int age = 0; age < count; ++age)
            if (const auto& p = pointFromNewest (age); residual (p) <= ceiling)
            {
                n += 1.0;
                sx += p.x;
                sy += p.y;
            }

        if (n < pointsForEstimate)
            return;

        const double mx = sx / n, my = sy / n;
        double sxx = 0.0, sxy = 0.0;

        for (int age = 0; age < count; ++age)
            if (const auto& p = pointFromNewest (age); residual (p) <= ceiling)
            {
                sxx += (p.x - mx) * (p.x - mx);
                sxy += (p.x - mx) * (p.y - my);
            }

        const double newSlope = sxx > 0.0 ? sxy / sxx : 0.0;
        intercept = my - newSlope * mx;
        slope = newSlope;
    };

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
