/*
 * Builds the receiver editor: the shell first, then its Home page from the same processor, handed
 * to the shell.
 */
#include "PluginEditor.h"

NDIReceiverAudioProcessorEditor::NDIReceiverAudioProcessorEditor (NDIReceiverAudioProcessor& p)
    : ShellEditor (p, juce::translate ("NDI Receiver")),
      homeReceiverComponent (p)
{
    setHomePage (homeReceiverComponent);
}

NDIReceiverAudioProcessorEditor::~NDIReceiverAudioProcessorEditor() = default;
