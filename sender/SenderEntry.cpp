// The sender plug-in's entry: JUCE's format wrappers create the processor
// through this function. It is compiled into the sender's plug-in target only.

#include "sender/SenderProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new NDISenderAudioProcessor();
}
