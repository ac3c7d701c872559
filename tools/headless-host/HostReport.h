#pragma once

#include "BlockPlayer.h"
#include "ChannelAnalysis.h"
#include "HostOptions.h"
#include "RuntimeFigures.h"

#include <optional>

/** Everything a run found out, for its summary. */
struct RunResult
{
    juce::String pluginDescription;                 // name, version, format
    juce::String binary;                            // the module loaded
    double sampleRate = 0.0;
    int blockSize = 0;
    juce::String clockDescription;                  // what drove the callbacks
    double secondsPlayed = 0.0;

    juce::String source;                            // empty when none was asked for
    juce::String published;                         // a sender plug-in's source; empty when not named
    std::optional<double> sourceFoundAfter;         // of either
    int numReceivedChannelsGiven = 0;

    std::vector<ChannelAnalysis::Figures> outputs;
    std::vector<SynchroniserFigures> synchronisers; // the runtime's newest figures
    BlockPlayer::Load load;
    juce::int64 lateCallbacks = 0;
    bool ownClock = false;                          // not a sound card's
    int periods = 0;                                // of the card the own clock played as; 0: a buffer of 200 ms
    juce::int64 xruns = 0;
    double skippedSeconds = 0.0;                    // of audio the callbacks went on without
    juce::int64 lostSamples = 0;                    // that the host itself could not record or analyse

    juce::File recording;
};

/** What a person reads at the end of a run. */
juce::String formatSummary (const RunResult& result);

/** Checks each expectation against the outputs: one line per expectation in
    `report`; true when all are met. */
bool meetsExpectations (const std::vector<Expectation>& expectations,
                        const std::vector<ChannelAnalysis::Figures>& outputs, juce::String& report);

/** "-12.0 dBFS", or "-inf dBFS" for nothing. */
juce::String decibels (float gain);
