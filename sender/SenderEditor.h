#pragma once

#include "sender/SenderHomeComponent.h"
#include "ui/ShellEditor.h"

/**
    The sender's window: the shell with its Home page, where the user names
    the source and sees what is sent, and the About page.
*/
class NDISenderAudioProcessorEditor : public ShellEditor
{
public:
    explicit NDISenderAudioProcessorEditor (NDISenderAudioProcessor&);
    ~NDISenderAudioProcessorEditor() override;

    /** Declared after the shell: built after it and destroyed before it. */
    SenderHomeComponent senderHomeComponent;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NDISenderAudioProcessorEditor)
};
