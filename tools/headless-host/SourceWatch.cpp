/*
 * Keeps the newest list from its own finder's callback. It stamps the first list naming the wanted
 * source on the high-resolution millisecond counter; later lists replace the names but never move
 * that stamp.
 */
#include "SourceWatch.h"

SourceWatch::SourceWatch (const juce::String& wantedName)
    : wanted (wantedName), startMs (juce::Time::getMillisecondCounterHiRes())
{
    finder.addListener (this);
}

SourceWatch::~SourceWatch()
{
    finder.removeListener (this);
}

juce::StringArray SourceWatch::names() const
{
    juce::StringArray result;

    for (const auto& source : current)
        result.add (source.name);

    return result;
}

double SourceWatch::secondsSinceStart() const
{
    return (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
}

void SourceWatch::sourceListChanged (const juce::Array<NDISourceEntry>& sources)
{
    current = sources;

    if (! foundAt.has_value() && wanted.isNotEmpty() && names().contains (wanted))
        foundAt = juce::Time::getMillisecondCounterHiRes();
}
