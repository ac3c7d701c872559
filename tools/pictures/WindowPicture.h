#pragma once

#include "common/ChannelMapping.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/**
    A picture of the receiver plug-in's window as a user sees it once a source
    plays: the processor and its editor are made in memory from the core
    library, handed a saved state naming the source and the routing as a host
    restoring a project does, and played by a clock until the window shows one
    routing row per received channel. Needs the source on the network and no
    display.
*/
class WindowPicture
{
public:
    WindowPicture (juce::String source, std::vector<ChannelMapping> routing, int numOutputs);

    /** The window, drawn at `scale`; an invalid image, with `error` saying
        why, when the rows did not appear within waitSeconds. */
    juce::Image render (double waitSeconds, float scale, juce::String& error) const;

private:
    const juce::String source;
    const std::vector<ChannelMapping> routing;
    const int numOutputs;
};
