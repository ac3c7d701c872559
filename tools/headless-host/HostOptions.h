#pragma once

#include "common/ChannelMapping.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** A tone the run must have brought to an output, or silence there. */
struct Expectation
{
    int output = 0;             // 0-based
    double frequency = 0.0;     // Hz; 0 for silence
};

/**
    What the headless host is asked to do, read from its command line.

    Channel numbers on the command line count from 1, as the plug-in's window
    shows them; here they count from 0, as the plug-in stores them.
*/
struct HostOptions
{
    enum class Format { vst3, lv2 };

    bool showHelp = false;
    bool listSources = false;

    juce::String plugin;                        // a bundle's path, or a plug-in's name
    std::optional<Format> format;               // when given explicitly

    juce::String source;                        // the NDI name to connect to
    juce::String senderName;                    // the NAME a sender plug-in publishes as "HOST (NAME)"
    std::vector<ChannelMapping> routing;        // the saved map: one entry per received channel
    int numReceivedChannels = 2;
    std::optional<int> numOutputs;              // else the plug-in's default layout

    double sampleRate = 48000.0;
    int blockSize = 512;
    double seconds = 10.0;                      // 0: until interrupted
    int periods = 0;                            // of the sound card the own clock plays as; 0: 200 ms
    double waitSeconds = 10.0;                  // for the source to appear, or for --list

    juce::File record, stateIn, stateOut;
    bool playToDevice = false;

    std::vector<double> inputTones;             // one per input channel, from the first
    double inputLevelDb = -12.0;

    std::vector<Expectation> expectations;

    /** Reads the arguments (without the program's name). Returns an empty
        string when they make sense, else what is wrong with them. */
    static juce::String parse (const juce::StringArray& arguments, HostOptions& options);

    /** Reads a routing "R:O,..." (counting from 1) into the saved map of
        numReceivedChannels entries; when channelsGiven is false, the count is
        the highest channel named, at least 2. An empty string when it makes
        sense, else what is wrong with it. */
    static juce::String parseRouting (const juce::String& map, bool channelsGiven, int& numReceivedChannels,
                                      std::vector<ChannelMapping>& routing);

    /** Checks the numbers of output channels named by --map and --expect
        against the plug-in's; an empty string when they fit. */
    juce::String checkOutputs (int numPluginOutputs) const;

    /** The NDI name a sender plug-in publishes under --sender-name, "HOST (NAME)";
        empty without it. */
    juce::String publishedSource() const;

    static const char* const usage;
};
