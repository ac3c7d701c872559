#pragma once

#include "ndi/NDISourceFinder.h"

#include <optional>

/**
    The NDI sources this host sees, through a finder of its own (the plug-in's
    finder is out of reach inside its module), and when a wanted source first
    appeared. Message thread only.
*/
class SourceWatch : private NDISourceFinder::Listener
{
public:
    explicit SourceWatch (const juce::String& wantedName = {});
    ~SourceWatch() override;

    /** The names of the sources seen in the newest list, in its order. */
    juce::StringArray names() const;

    /** When the wanted source was first listed, on juce::Time's millisecond counter. */
    std::optional<double> wantedFoundAt() const     { return foundAt; }

    double secondsSinceStart() const;

private:
    void sourceListChanged (const juce::Array<NDISourceEntry>& sources) override;

    const juce::String wanted;
    const double startMs;
    NDISourceFinder finder;
    juce::Array<NDISourceEntry> current;
    std::optional<double> foundAt;
};
