#pragma once

#include "HomeReceiverComponent.h"
#include "ShellEditor.h"

/**
    The receiver's window: the shell with its Home page, where the user picks
    the source and routes its channels, and the About page.
*/
class NDIReceiverAudioProcessorEditor : public ShellEditor
{
public:
    explicit NDIReceiverAudioProcessorEditor (NDIReceiverAudioProcessor&);
    ~NDIReceiverAudioProcessorEditor() override;

    /** Declared after the shell: built after it and destroyed before it. */
    HomeReceiverComponent homeReceiverComponent;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NDIReceiverAudioProcessorEditor)
};
