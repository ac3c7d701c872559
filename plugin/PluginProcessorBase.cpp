/*
 * Supplies the fixed answers every derived processor shares and hands the host's save and restore
 * calls to SavedStateKeeper, which serialises the apvts tree. Neither call touches the tree
 * directly; the keeper decides which thread does that.
 */
#include "plugin/PluginProcessorBase.h"

PluginProcessorBase::PluginProcessorBase (const BusesProperties& buses)
    : juce::AudioProcessor (buses),
      apvts (*this, nullptr, "Parameters", {})
{
}

PluginProcessorBase::~PluginProcessorBase() = default;

double PluginProcessorBase::getTailLengthSeconds() const    { return 0.0; }
bool PluginProcessorBase::acceptsMidi() const               { return false; }
bool PluginProcessorBase::producesMidi() const              { return false; }
bool PluginProcessorBase::isMidiEffect() const              { return false; }
bool PluginProcessorBase::hasEditor() const                 { return true; }
void PluginProcessorBase::releaseResources()                {}
int PluginProcessorBase::getNumPrograms()                   { return 1; }
int PluginProcessorBase::getCurrentProgram()                { return 0; }
void PluginProcessorBase::setCurrentProgram (int)           {}
void PluginProcessorBase::changeProgramName (int, const juce::String&) {}

const juce::String PluginProcessorBase::getProgramName (int)
{
    // VST3 hosts and validators require the single program to have a name;
    // the other formats show none.
    return wrapperType == wrapperType_VST3 ? "Default" : "";
}

void PluginProcessorBase::getStateInformation (juce::MemoryBlock& destData)
{
    // This appends rather than replaces: SavedStateKeeper::save adds its bytes after whatever
    // destData already holds.
    savedState.save (destData);
}

void PluginProcessorBase::setStateInformation (const void* data, int sizeInBytes)
{
    savedState.restore (data, sizeInBytes);
}
