/*
 * Puts the tabbed shell component over the whole editor, with a fixed width and starting at the
 * shell's minimum height. The Home page is attached later.
 */
#include "ShellEditor.h"

ShellEditor::ShellEditor (juce::AudioProcessor& p, const juce::String& pluginName)
    : juce::AudioProcessorEditor (p)
{
    addAndMakeVisible (audioCorvaneComponent);

    // Not resizable by the user: the pages decide the height.
    setSize (width, AudioCorvaneComponent::minimumHeight);

    audioCorvaneComponent.setPluginName (pluginName);
}

ShellEditor::~ShellEditor() = default;

void ShellEditor::setHomePage (juce::Component& page)
{
    // The command is posted, so it is handled only after setHomeComponent below has run.
    audioCorvaneComponent.postCommandMessage (AudioCorvaneComponent::showHomeCommand);
    audioCorvaneComponent.setHomeComponent (&page);
}

void ShellEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff6e6e6e));
}

void ShellEditor::resized()
{
    audioCorvaneComponent.setBounds (getLocalBounds());
}
