/*
 * Implements the sender plug-in: a pass-through that hands each block to the sender and publishes
 * it under a name taken from the saved state, the track name or the sender's default. The
 * constructor, setSourceName, stateRestored and updateTrackProperties each end in applySourceName,
 * which passes getSourceName to the sender.
 */
#include "sender/SenderProcessor.h"
#include "sender/SenderEditor.h"
#include "sender/SenderState.h"

NDISenderAudioProcessor::NDISenderAudioProcessor()
    : PluginProcessorBase (BusesProperties()
                               .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    applySourceName();
}

NDISenderAudioProcessor::~NDISenderAudioProcessor()
{
    destructionLock = MessageThreadCaller::lockIfOffMessageThread();
}

const juce::String NDISenderAudioProcessor::getName() const
{
    return "NDISender";
}

bool NDISenderAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();

    // Input and output must be the same enabled set of at most 64 channels, since the output is
    // the input passed through.
    return ! input.isDisabled()
        && input.size() <= maxChannels
        && input == layouts.getMainOutputChannelSet();
}

//==============================================================================
void NDISenderAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    sender.prepare (getTotalNumInputChannels(), sampleRate, maximumExpectedSamplesPerBlock);
}

void NDISenderAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto numSamples = buffer.getNumSamples();
    // Taking the smaller count guards against a buffer with fewer channels than the input bus
    // reports.
    const auto numInputs = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());

    // The input passes through untouched: the buffer already holds it.
    sender.push (buffer.getArrayOfReadPointers(), numInputs, numSamples);

    // Output channels without an input (none in the layouts accepted) would
    // otherwise carry whatever the host left in them.
    for (int c = numInputs; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, numSamples);
}

//==============================================================================
juce::String NDISenderAudioProcessor::getDefaultSourceName() const
{
    return trackName.isNotEmpty() ? trackName : NDISender::defaultName;
}

juce::String NDISenderAudioProcessor::getSavedSourceName() const
{
    return apvts.state.getProperty (SourceName).toString().trim();
}

juce::String NDISenderAudioProcessor::getSourceName() const
{
    const auto saved = getSavedSourceName();
    // A saved name wins; failing that, the track name; failing both, NDISender::defaultName.
    return saved.isNotEmpty() ? saved : getDefaultSourceName();
}

void NDISenderAudioProcessor::setSourceName (const juce::String& name)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    // A blank name removes the property rather than saving an empty one, so the source falls back
    // to the default and follows later track renames.
    if (name.trim().isEmpty())
        apvts.state.removeProperty (SourceName, nullptr);
    else
        apvts.state.setProperty (SourceName, name.trim(), nullptr);

    applySourceName();
}

void NDISenderAudioProcessor::applySourceName()
{
    sender.setName (getSourceName());
}

void NDISenderAudioProcessor::stateRestored()
{
    applySourceName();
}

void NDISenderAudioProcessor::updateTrackProperties (const TrackProperties& properties)
{
    // The host may call this off the message thread. The name is trimmed here, and trackName is
    // written only inside the message-thread call.
    messageThread.call ([this, name = properties.name.trim()]
    {
        trackName = name;
        applySourceName();
    });
}

//==============================================================================
juce::AudioProcessorEditor* NDISenderAudioProcessor::createEditor()
{
    return new NDISenderAudioProcessorEditor (*this);
}
