#include "plugin/PluginProcessor.h"
#include "plugin/GlobalDefs.h"
#include "ui/PluginEditor.h"

namespace
{
    bool isNonDiscrete (const juce::AudioChannelSet& set)
    {
        for (auto type : set.getChannelTypes())
            if (type < juce::AudioChannelSet::discreteChannel0)
                return true;

        return false;
    }
}

NDIReceiverAudioProcessor::NDIReceiverAudioProcessor()
    : PluginProcessorBase (BusesProperties()
                               .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    sourceFinder.addListener (this);
    receiver.addListener (this);
}

NDIReceiverAudioProcessor::~NDIReceiverAudioProcessor()
{
    destructionLock = MessageThreadCaller::lockIfOffMessageThread();

    sourceFinder.removeListener (this);
    receiver.removeListener (this);
}

const juce::String NDIReceiverAudioProcessor::getName() const
{
    return "NDIReceiver";
}

bool NDIReceiverAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    return isNonDiscrete (input)
        && isNonDiscrete (output)
        && input == output
        && ! input.isDisabled();
}

//==============================================================================
void NDIReceiverAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto maxBlockSize = juce::jmax (0, maximumExpectedSamplesPerBlock);
    receiver.sampleRate = (int) sampleRate;

    for (auto& channel : channelBuffers)
        channel.resize ((size_t) maxBlockSize, 0.0f);

    outputGain.prepare ({ sampleRate, (juce::uint32) maxBlockSize, 1 });
    outputGain.setRampDurationSeconds (0.005);
    outputGain.setGainLinear (1.0f);
    outputGain.reset();

    // The output's 5 ms of delay are kept as received audio in the channel
    // FIFOs, ahead of each pull, so that a late answer from the receiver
    // thread plays from them instead of leaving a block silent.
    cushion.reset ((int) (5.0 * sampleRate / 1000.0), NDIReceiver::ChannelFifo::capacity);
    gapFade.reset ((int) (sampleRate / 1000.0));

    preparedBlockSize = maxBlockSize;
}

void NDIReceiverAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto numSamples = buffer.getNumSamples();

    if (preparedBlockSize == 0)
    {
        buffer.clear();
        return;
    }

    buffer.clear();

    std::vector<ChannelMapping> pulledMap;
    bool mapArrived = false;

    while (channelMappingFifo.pull (pulledMap))
        mapArrived = true;

    if (mapArrived)
        channelMapping = pulledMap;

    // Read once, before any level: no answer arrives after it unless a
    // request follows, and the request for the next block goes out last.
    const bool allAnswered = receiver.allRequestsAnswered();

    // A host that sends a longer block than it prepared for gets it played in
    // pieces of the prepared size, so that no per-channel buffer is overrun.
    // The block is still requested whole, so the receiver answers it with one
    // capture, and the pieces pull that answer in turn.
    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        const auto length = juce::jmin (preparedBlockSize, numSamples - start);
        routeReceivedChannels (buffer, start, length, allAnswered);
        applyFade (buffer, start, length);
    }

    // The request goes out after this block's pulls: the receiver thread,
    // woken at once, could otherwise answer it before they run, and the
    // cushion would count its samples twice.
    const auto request = cushion.nextRequest (numSamples);

    if (receiver.postRequest (request))
        cushion.requested (request);
}

void NDIReceiverAudioProcessor::routeReceivedChannels (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, bool allAnswered)
{
    const auto numOutputs = buffer.getNumChannels();
    int numReceived = 0;
    int numPulled = 0;
    bool fadeOut = true;    // without channels the next audio fades in

    {
        const juce::ScopedLock lock (receiver.fifoLock);

        // A new bank is announced before it is swapped in: only the channels
        // it has are pulled.
        numReceived = juce::jmin (receiver.numChannels.load(), maxReceivedChannels, (int) receiver.channelFifos.size());

        if (numReceived <= 0)
        {
            cushion.noChannels (allAnswered);
        }
        else
        {
            const auto ready = NDIReceiver::readyInAll (receiver.channelFifos, numReceived);
            const auto pull = cushion.beginPull (ready, allAnswered, numSamples);
            NDIReceiver::pullBlock (receiver.channelFifos, numReceived, channelBuffers, pull.count, pull.skip);
            numPulled = pull.count;
            fadeOut = pull.fadeOut;

            if (numPulled < numSamples)
                numShortBlocks.store (numShortBlocks.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        }
    }

    // A block the FIFOs fell short for fades out what it found, and the audio
    // after the silence fades in.
    gapFade.apply (channelBuffers, numReceived, numPulled, fadeOut);

    for (int ch = 0; ch < numReceived; ++ch)
        if (const auto* mapping = findUsableMapping (ch, numOutputs))
            buffer.copyFrom (mapping->outputChannel, startSample, channelBuffers[(size_t) ch].data(), numPulled);
}

const ChannelMapping* NDIReceiverAudioProcessor::findUsableMapping (int ndiChannel, int numOutputs) const noexcept
{
    for (const auto& mapping : channelMapping)
        if (mapping.ndiChannel == ndiChannel && mapping.outputChannel >= 0 && mapping.outputChannel < numOutputs)
            return &mapping;

    return nullptr;
}

void NDIReceiverAudioProcessor::applyFade (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! fadeRequested)
        return;

    const bool receiving = receiver.isThreadRunning();

    if (receiving && ! isFadedIn)
    {
        outputGain.setGainLinear (1.0f);
        isFadedIn = true;
    }
    else if (! receiving && isFadedIn)
    {
        outputGain.setGainLinear (0.0f);
        isFadedIn = false;
    }

    auto block = juce::dsp::AudioBlock<float> (buffer).getSubBlock ((size_t) startSample, (size_t) numSamples);
    outputGain.process (juce::dsp::ProcessContextReplacing<float> (block));

    if (! outputGain.isSmoothing())
        fadeRequested = false;
}

//==============================================================================
void NDIReceiverAudioProcessor::audioBroadcastingHasBegun (int numChannels)
{
    messageThread.call ([this, numChannels]
    {
        if (numChannels <= 0)
            return;

        fadeRequested = true;

        const auto storedMap = JuceVarToVector<ChannelMapping> (apvts.state.getProperty (ChannelMap));

        // A stored map has one entry per channel played. One saved for a
        // source with another channel count is not applied: the Home page
        // shows such a source's rows switched off, and the audio must not
        // play what the page shows as off.
        if ((int) storedMap.size() == juce::jmin (numChannels, maxReceivedChannels) && storedMap != channelMappingHandedOver)
            handOverChannelMapping (storedMap);
    });
}

void NDIReceiverAudioProcessor::audioBroadcastingHasEnded()
{
    messageThread.call ([this] { fadeRequested = false; });
}

bool NDIReceiverAudioProcessor::handOverChannelMapping (const std::vector<ChannelMapping>& map)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    if (! channelMappingFifo.push (map))
        return false;

    channelMappingHandedOver = map;
    return true;
}

//==============================================================================
juce::AudioProcessorEditor* NDIReceiverAudioProcessor::createEditor()
{
    return new NDIReceiverAudioProcessorEditor (*this);
}

//==============================================================================
// The state tree, the known sources and the receiver's connection belong to the
// message thread, where a restored state is applied and its source reconnected.

void NDIReceiverAudioProcessor::stateRestored()
{
    tryToConnectToStoredSource();
}

void NDIReceiverAudioProcessor::sourceListChanged (const juce::Array<NDISourceEntry>& sources)
{
    knownSources = sources;
    tryToConnectToStoredSource();
}

void NDIReceiverAudioProcessor::tryToConnectToStoredSource()
{
    if (! apvts.state.hasProperty (ConnectedSourceName))
        return;

    const auto storedName = apvts.state.getProperty (ConnectedSourceName).toString();

    for (const auto& source : knownSources)
    {
        if (source.name == storedName)
        {
            receiver.changeSource (NDISourceEntry (source));
            return;
        }
    }
}
