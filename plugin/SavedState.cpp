#include "SavedState.h"

#include "GlobalDefs.h"

juce::MemoryBlock makeSavedState (const juce::String& source, const std::vector<ChannelMapping>& routing)
{
    juce::ValueTree tree ("Parameters");
    tree.setProperty (ConnectedSourceName, source, nullptr);
    tree.setProperty (ChannelMap, VectorToJuceVar (routing), nullptr);

    juce::MemoryBlock state;

    {
        juce::MemoryOutputStream stream (state, false);
        tree.writeToStream (stream);
    }   // the stream trims the block to what it wrote

    return state;
}
