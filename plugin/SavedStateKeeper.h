#pragma once

#include "common/MessageThreadCaller.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/**
    A plug-in's saved state as hosts save and restore it: the state tree of
    the processor's juce::AudioProcessorValueTreeState, in JUCE's binary
    value-tree format.

    The state tree belongs to the message thread, but hosts save and restore
    from other threads too. A save returns the bytes of the state as it stands
    (a restore still on its way included) from any thread; a restore is
    checked at once (plugin/StateReader: hostile bytes change nothing) and
    applied, followed by `onRestored`, on the message thread. Neither ever
    waits for the message thread, which may itself be waiting for the caller.
*/
class SavedStateKeeper : private juce::ValueTree::Listener
{
public:
    /** `onRestored` runs on the message thread after each restore is applied. */
    SavedStateKeeper (juce::AudioProcessorValueTreeState& state, std::function<void()> onRestored);
    ~SavedStateKeeper() override;

    /** For getStateInformation: appends the saved bytes to destData. Any thread. */
    void save (juce::MemoryBlock& destData) const;

    /** For setStateInformation: bytes that do not form a tree are ignored. Any thread. */
    void restore (const void* data, int sizeInBytes);

private:
    void update();
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override   { update(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override                { update(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override         { update(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override                 { update(); }
    void valueTreeRedirected (juce::ValueTree&) override                                  { update(); }

    juce::AudioProcessorValueTreeState& apvts;
    const std::function<void()> onRestored;
    juce::MemoryBlock bytes;
    juce::CriticalSection lock;
    MessageThreadCaller messageThread;

    JUCE_DECLARE_NON_COPYABLE (SavedStateKeeper)
};
