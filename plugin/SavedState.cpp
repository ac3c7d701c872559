/*
 * Builds saved-state bytes from a source name and a routing, using writeStateTree, the same writer
 * SavedStateKeeper saves with.
 */
#include "SavedState.h"

#include "GlobalDefs.h"
#include "StateReader.h"

juce::MemoryBlock makeSavedState (const juce::String& source, const std::vector<ChannelMapping>& routing)
{
    juce::ValueTree tree ("Parameters");
    tree.setProperty (ConnectedSourceName, source, nullptr);
    tree.setProperty (ChannelMap, VectorToJuceVar (routing), nullptr);

    return writeStateTree (tree);
}
