#pragma once

#include "HostOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/**
    Finds a plug-in's bundle and loads the plug-in from it through JUCE's
    hosting classes, as a DAW does: a VST3 bundle by its path, an LV2 bundle by
    the URI its manifest declares. The loader keeps the formats it used, so it
    must outlive the instances it made.
*/
class PluginLoader
{
public:
    PluginLoader();
    ~PluginLoader();

    /** The bundle `pluginOrName` stands for: a path to a bundle, or a name
        looked for in the folders hosts search for the format. An invalid
        File, with `error` saying why, when there is none. */
    static juce::File findBundle (const juce::String& pluginOrName, std::optional<HostOptions::Format> format,
                                  juce::String& error);

    /** The folders hosts search for plug-ins of `format`, in order. */
    static juce::Array<juce::File> searchFolders (HostOptions::Format format);

    /** Loads the plug-in in `bundle` and checks that its binary was loaded from
        that bundle and not from another copy hosts know by the same URI. Null,
        with `error` saying why, when it cannot. */
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::String& error);

    /** Gives the plug-in's main input and output buses `numChannels` channels
        each: the usual layout of that size (else discrete channels), or the
        first other named layout of that size the plug-in accepts; an empty
        string when it accepts one. Before prepareToPlay. */
    static juce::String setChannels (juce::AudioPluginInstance& plugin, int numChannels);

    /** The path of the plug-in binary this process has mapped from inside
        `bundle`; empty if there is none. */
    static juce::String loadedBinaryInside (const juce::File& bundle);

    /** The URI of the plug-in an LV2 bundle's manifest declares; empty if none. */
    static juce::String lv2Uri (const juce::File& bundle);

private:
    std::unique_ptr<juce::AudioPluginFormat> vst3, lv2;
};
