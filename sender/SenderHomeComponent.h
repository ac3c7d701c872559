#pragma once

#include "sender/SenderProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The sender's Home page: the NAME of the source "HOST (NAME)", which the
    user edits, the name the network sees, and what is being sent: channels
    and rate, the receivers connected and the blocks dropped.

    A name is applied when the user presses return or leaves the box, not at
    every key, so that receivers are not dropped for names half typed; escape
    gives the box the name in force back. Emptying the box gives the source
    its default name: the track's, or NDISender.

    The figures are read from the sender four times a second. A name changed
    elsewhere (a restored state, the host renaming the track) shows up then,
    unless the user is editing the box.
*/
class SenderHomeComponent : public juce::Component,
                            private juce::Timer
{
public:
    explicit SenderHomeComponent (NDISenderAudioProcessor& processor);
    ~SenderHomeComponent() override;

    /** Fits the page to its content; the shell calls this when Home becomes current. */
    void enablementChanged() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Reads the name and the sender's figures into the page now. */
    void refresh();

    juce::Label titleLabel;
    juce::Label nameCaption;
    juce::TextEditor nameEditor;

    /** Caption and value: what the network sees, the format, the receivers,
        the dropped blocks. */
    juce::Label publishedCaption, publishedValue;
    juce::Label formatCaption, formatValue;
    juce::Label receiversCaption, receiversValue;
    juce::Label droppedCaption, droppedValue;

private:
    void timerCallback() override;
    void commitName();
    void revertName();

    NDISenderAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SenderHomeComponent)
};
