/*
 * Serialises a state tree named Parameters that holds only SourceName, using writeStateTree.
 */
#include "sender/SenderState.h"
#include "plugin/StateReader.h"

juce::MemoryBlock makeSenderState (const juce::String& name)
{
    juce::ValueTree tree ("Parameters");
    tree.setProperty (SourceName, name, nullptr);

    return writeStateTree (tree);
}
