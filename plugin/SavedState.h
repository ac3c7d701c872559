#pragma once

#include "common/ChannelMapping.h"

#include <juce_core/juce_core.h>

#include <vector>

/**
    The plug-in's saved state naming a source and a routing, byte for byte as
    getStateInformation writes it: the state tree "Parameters" with the
    properties ConnectedSource and ChannelMap, in JUCE's binary format. For
    hosts, tools and tests that make a project's state without the editor.
*/
juce::MemoryBlock makeSavedState (const juce::String& source, const std::vector<ChannelMapping>& routing);
