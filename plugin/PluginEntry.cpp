// The receiver plug-in's entry: JUCE's format wrappers create the processor
// through this function. It is compiled into the receiver's plug-in target
// only, as every plug-in of the project has its own.

#include "plugin/PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new NDIReceiverAudioProcessor();
}
