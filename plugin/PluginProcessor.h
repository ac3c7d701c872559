#pragma once

#include "common/ChannelMapping.h"
#include "common/Fifo.h"
#include "ndi/GapFade.h"
#include "ndi/NDIReceiver.h"
#include "ndi/NDISourceFinder.h"
#include "ndi/ReceiveCushion.h"
#include "plugin/PluginProcessorBase.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

/**
    The plug-in: receives one NDI source's audio and plays each received channel
    on the output channel the channel map names, 5 ms plus one block behind the
    capture. The 5 ms are a cushion of received audio that a late answer from
    the receiver thread plays from (ReceiveCushion); an answer later still
    leaves a gap that fades out and in (GapFade). The audio on the input bus
    is discarded.
*/
class NDIReceiverAudioProcessor : public PluginProcessorBase,
                                  public NDIReceiver::Listener,
                                  public NDISourceFinder::Listener
{
public:
    /** The receiver takes no more channels; each has a buffer. */
    static constexpr int maxReceivedChannels = NDIReceiver::maxChannels;

    NDIReceiverAudioProcessor();
    ~NDIReceiverAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void audioBroadcastingHasBegun (int numChannels) override;
    void audioBroadcastingHasEnded() override;
    void sourceListChanged (const juce::Array<NDISourceEntry>& sources) override;

    /** Connects to the source named in the saved state, if the finder has seen it. */
    void tryToConnectToStoredSource();

    /** Hands a whole channel map to the audio thread; message thread only.
        Every map for the audio thread goes through here, so that the message
        thread knows which map the audio thread applies. False when the FIFO is
        full and the map was dropped. */
    bool handOverChannelMapping (const std::vector<ChannelMapping>& map);

    /** Blocks (or pieces of a long block) that found the channel FIFOs short
        of samples while receiving: the receiver thread had not answered in
        time, and the block left a gap. Any thread. */
    uint32_t getNumShortBlocks() const noexcept    { return numShortBlocks.load (std::memory_order_relaxed); }

    NDIReceiver receiver;
    NDISourceFinder sourceFinder;
    Fifo<std::vector<ChannelMapping>, 100, true> channelMappingFifo;

private:
    void routeReceivedChannels (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, bool allAnswered);
    void applyFade (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);
    const ChannelMapping* findUsableMapping (int ndiChannel, int numOutputs) const noexcept;
    void stateRestored() override;

    std::array<std::vector<float>, maxReceivedChannels> channelBuffers;
    ReceiveCushion cushion;
    GapFade gapFade;
    std::atomic<uint32_t> numShortBlocks { 0 };             // written by the audio thread only
    std::vector<ChannelMapping> channelMapping;
    juce::dsp::Gain<float> outputGain;
    bool isFadedIn = false;
    std::atomic<bool> fadeRequested { false };

    juce::Array<NDISourceEntry> knownSources;               // message thread only

    int preparedBlockSize = 0;                              // audio thread and prepareToPlay
    std::vector<ChannelMapping> channelMappingHandedOver;   // message thread only

    MessageThreadCaller messageThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NDIReceiverAudioProcessor)
};
