#pragma once

#include "AudioCorvaneComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

/**
    The window of each of our plug-ins: the shell with the tabs Home and About
    over the whole window, 500 pixels wide and as high as the page showing
    needs, at least 240. It opens on About; the plug-in's own Home page, which
    the derived editor owns and hands over with setHomePage(), becomes current
    once the message loop runs.
*/
class ShellEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int width = 500;

    ~ShellEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    AudioCorvaneComponent audioCorvaneComponent;

protected:
    /** `pluginName` is the About page's title. */
    ShellEditor (juce::AudioProcessor&, const juce::String& pluginName);

    /** Puts `page` into the Home tab and shows it once the message loop runs.
        The page must be declared after the shell, so that it goes first. */
    void setHomePage (juce::Component& page);

private:
    JUCE_DECLARE_NON_COPYABLE (ShellEditor)
};
