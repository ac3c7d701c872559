#pragma once

#include "common/MessageThreadCaller.h"
#include "plugin/SavedStateKeeper.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/**
    What each of our plug-ins is besides its own work: an audio effect with an
    editor, no MIDI, no tail, one program and no parameters, whose saved state
    is the state tree of `apvts` (type "Parameters"), saved and restored as
    SavedStateKeeper describes.

    A derived processor takes `destructionLock` first thing in its destructor
    (lockIfOffMessageThread), so that a host destroying it on another thread
    holds the message thread until everything is gone.
*/
class PluginProcessorBase : public juce::AudioProcessor
{
public:
    ~PluginProcessorBase() override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    bool hasEditor() const override;
    void releaseResources() override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

protected:
    explicit PluginProcessorBase (const BusesProperties& buses);

    /** Called on the message thread once a restored state has replaced the tree. */
    virtual void stateRestored() {}

    /** Declared first, so that it is released last. */
    std::unique_ptr<juce::MessageManagerLock> destructionLock;

public:
    juce::AudioProcessorValueTreeState apvts;

private:
    SavedStateKeeper savedState { apvts, [this] { stateRestored(); } };

    JUCE_DECLARE_NON_COPYABLE (PluginProcessorBase)
};
