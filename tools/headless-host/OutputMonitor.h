#pragma once

#include "BlockPlayer.h"
#include "ChannelAnalysis.h"
#include "RuntimeFigures.h"
#include "WavFile.h"

/**
    Follows what the outputs play, away from the audio thread: takes the
    blocks the tap carries, analyses them and records them if asked, and about
    twice a second refreshes each output's recent peak and the runtime's
    synchroniser figures.
*/
class OutputMonitor
{
public:
    /** recorder may be null: nothing is recorded then. */
    OutputMonitor (OutputTap& tap, double sampleRate, WavRecorder* recorder, const RuntimeFiguresFile& figuresFile);

    /** Takes what the tap holds; `now` is the time played, in seconds.
        False when the recording could not be written. */
    bool update (double now);

    const OutputAnalysis& analysis() const                              { return outputs; }
    const std::vector<float>& recentPeaks() const                      { return peaks; }
    const std::vector<SynchroniserFigures>& synchronisers() const      { return figures; }

private:
    OutputTap& tap;
    WavRecorder* const recorder;
    const RuntimeFiguresFile& figuresFile;
    OutputAnalysis outputs;
    juce::AudioBuffer<float> chunk;
    std::vector<float> peaks;
    std::vector<SynchroniserFigures> figures;
    double lastRefresh = 0.0;
};
