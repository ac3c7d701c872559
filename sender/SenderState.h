#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Property of the sender's saved state tree: the NAME of the source
    "HOST (NAME)" the user gave it. Without it, the source takes the host's
    track name, or NDISender. */
inline const juce::Identifier SourceName { "SourceName" };

/**
    The sender plug-in's saved state naming its source, byte for byte as its
    getStateInformation writes it: the state tree "Parameters" with the
    property SourceName, in JUCE's binary format. For hosts, tools and tests
    that make a project's state without the editor.
*/
juce::MemoryBlock makeSenderState (const juce::String& name);
