/*
 * Builds the sender's window: the shell, with SenderHomeComponent handed to it as its home page.
 */
#include "sender/SenderEditor.h"

NDISenderAudioProcessorEditor::NDISenderAudioProcessorEditor (NDISenderAudioProcessor& p)
    : ShellEditor (p, juce::translate ("NDI Sender")),
      senderHomeComponent (p)
{
    setHomePage (senderHomeComponent);
}

NDISenderAudioProcessorEditor::~NDISenderAudioProcessorEditor() = default;
