#pragma once

#include "ndi/NDISender.h"
#include "plugin/PluginProcessorBase.h"

/**
    The sender plug-in: passes its input through unchanged and publishes it on
    the network as the NDI source "HOST (NAME)", at the host's sample rate,
    with the channels of its bus layout (input and output alike: mono to 7.1,
    or up to 64 discrete channels where the host offers them).

    NAME is the name saved in the state (SourceName) when the user gave one;
    otherwise the host's name for the track, when the host tells it; otherwise
    "NDISender".

    processBlock only copies the block into the sender's FIFO; the sender's
    own thread sends it (NDISender).
*/
class NDISenderAudioProcessor : public PluginProcessorBase
{
public:
    static constexpr int maxChannels = 64;

    NDISenderAudioProcessor();
    ~NDISenderAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void updateTrackProperties (const TrackProperties& properties) override;

    juce::AudioProcessorEditor* createEditor() override;

    /** The NAME the source is published under now. Message thread. */
    juce::String getSourceName() const;

    /** The NAME the user gave the source, saved in the state; empty if none. */
    juce::String getSavedSourceName() const;

    /** The NAME the source takes when the user gives none: the track's name
        or "NDISender". Message thread. */
    juce::String getDefaultSourceName() const;

    /** Saves `name` as the user's NAME for the source and publishes it; an
        empty (or blank) name gives the source its default name back.
        Message thread. */
    void setSourceName (const juce::String& name);

    NDISender sender;

private:
    void stateRestored() override;
    void applySourceName();

    juce::String trackName;         // message thread
    MessageThreadCaller messageThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NDISenderAudioProcessor)
};
