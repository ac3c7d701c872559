/*
 * Turns a RunResult into the text summary printed at the end of a run, and checks expectations
 * against the outputs' figures. formatSummary writes one indented line per fact through addLine:
 * the plug-in, the timing played, the received source or the published one, each output as
 * described by describeOutput, the totals of dropouts and non-finite samples, the synchroniser
 * figures, the processBlock load, the own clock's xruns, lost samples and the recording.
 * meetsExpectations writes one line per expectation into its report and returns whether every one
 * passed; decibels formats gains for both.
 */
#include "HostReport.h"

namespace
{
    void addLine (juce::String& text, const juce::String& label, const juce::String& value)
    {
        // Pads the label to 14 characters so the values line up in one column; the longest labels
        // used here, such as "synchroniser", fit within it.
        text << "  " << label.paddedRight (' ', 14) << value << "\n";
    }

    juce::String describeOutput (const ChannelAnalysis::Figures& output)
    {
        // An output without audio gets no figures, only the word.
        if (! output.hasAudio)
            return "silent";

        juce::String text;
        text << "peak " << decibels (output.peak) << ", RMS " << decibels (output.rms);

        // Only a positive dominant frequency is shown.
        if (output.dominantFrequency > 0.0)
            text << ", " << juce::String (output.dominantFrequency, 1) << " Hz";

        text << ", from " << juce::String (output.audioBeganSeconds, 2) << " s";

        // Durations are shown in milliseconds: a dropoutSeconds of 0.0125 prints as "12.5 ms".
        if (output.dropouts > 0)
            text << ", " << output.dropouts << (output.dropouts == 1 ? " dropout" : " dropouts")
                 << " (" << juce::String (output.dropoutSeconds * 1000.0, 1) << " ms in all, longest "
                 << juce::String (output.longestDropoutSeconds * 1000.0, 1) << " ms)";
        else
            text << ", no dropouts";

        if (output.nonFiniteSamples > 0)
            text << ", " << output.nonFiniteSamples << " NON-FINITE SAMPLES";

        return text;
    }

    juce::String whole (double x)
    {
        // Rounds to the nearest whole number, so 10666.67 prints as "10667".
        return juce::String ((juce::int64) std::llround (x));
    }

    std::optional<int> channelsFromRuntime (const RunResult& result)
    {
        // The first synchroniser that reports a "channels" figure gives the count; the rest are
        // not looked at.
        for (const auto& figures : result.synchronisers)
            if (const auto channels = figures.number ("channels"))
                return (int) *channels;

        return {};
    }
}

juce::String decibels (float gain)
{
    if (gain <= 0.0f)
        return "-inf dBFS";

    return juce::String (juce::Decibels::gainToDecibels (gain, -200.0f), 1) + " dBFS";
}

juce::String formatSummary (const RunResult& result)
{
    juce::String text ("Summary\n");

    addLine (text, "plug-in", result.pluginDescription);
    addLine (text, "binary", result.binary);
    addLine (text, "played", juce::String (result.secondsPlayed, 1) + " s at " + whole (result.sampleRate)
                                 + " Hz, blocks of " + juce::String (result.blockSize) + ", " + result.clockDescription);

    if (result.source.isNotEmpty())
    {
        // The comparison ranks an output with audio before one without, and among those with audio
        // the earlier start first, so the minimum is the output whose audio began first; when no
        // output has audio it is the first output, hence the hasAudio check below.
        const auto firstAudio = std::min_element (result.outputs.begin(), result.outputs.end(),
                                                  [] (const auto& a, const auto& b)
                                                  {
                                                      return a.hasAudio && (! b.hasAudio || a.audioBeganSeconds < b.audioBeganSeconds);
                                                  });
        juce::String found ("\"" + result.source + "\" ");
        found << (result.sourceFoundAfter.has_value() ? "found after " + juce::String (*result.sourceFoundAfter, 2) + " s"
                                                      : juce::String ("not seen by the host"));

        if (firstAudio != result.outputs.end() && firstAudio->hasAudio)
            found << "; audio on the outputs after " << juce::String (firstAudio->audioBeganSeconds, 2) << " s";
        else
            found << "; no audio on the outputs";

        addLine (text, "source", found);

        const auto channels = channelsFromRuntime (result);

        // A count that differs from the one the routing was saved for is reported as a mismatch
        // rather than as a plain count.
        if (! channels.has_value())
            addLine (text, "received", "channel count unknown: the runtime gave no figures");
        else if (*channels != result.numReceivedChannelsGiven)
            addLine (text, "received", juce::String (*channels) + " channels, but the routing was saved for "
                                           + juce::String (result.numReceivedChannelsGiven)
                                           + ": the plug-in ignores a routing saved for another channel count (see --channels)");
        else
            addLine (text, "received", juce::String (*channels) + " channels");
    }

    if (result.published.isNotEmpty())
    {
        // sourceFoundAfter holds the time for whichever of source or published was asked for.
        const auto seen = result.sourceFoundAfter.has_value()
                        ? "seen on the network after " + juce::String (*result.sourceFoundAfter, 2) + " s"
                        : juce::String ("not seen on the network");
        addLine (text, "published", "\"" + result.published + "\" " + seen);
    }

    int dropouts = 0;
    juce::int64 nonFinite = 0;

    for (size_t c = 0; c < result.outputs.size(); ++c)
    {
        addLine (text, "output " + juce::String ((int) c + 1), describeOutput (result.outputs[c]));
        dropouts += result.outputs[c].dropouts;
        nonFinite += result.outputs[c].nonFiniteSamples;
    }

    addLine (text, "dropouts", juce::String (dropouts) + " (runs of exact silence after audio began, all outputs), "
                                   + juce::String (nonFinite) + " non-finite samples");

    // When a source is published, missing synchroniser figures leave no line at all.
    if (result.synchronisers.empty() && result.published.isEmpty())
        addLine (text, "synchroniser", "the runtime gave no figures");

    for (const auto& figures : result.synchronisers)
        addLine (text, "synchroniser", figures.describe());

    // The length of one block, to compare the processBlock times with: 512 samples at 48000 Hz
    // give 10666.67 us, shown as 10667.
    const auto blockMicroseconds = 1.0e6 * result.blockSize / result.sampleRate;
    addLine (text, "processBlock", "mean " + whole (result.load.meanMicroseconds) + " us, longest "
                                       + whole (result.load.longestMicroseconds) + " us (a block lasts "
                                       + whole (blockMicroseconds) + " us); "
                                       + juce::String (result.lateCallbacks) + " late callbacks");

    if (result.ownClock)
    {
        // A periods count of 0 means the limit is 200 ms rather than a card buffer.
        const auto which = result.periods > 0 ? "later than a card's buffer of " + juce::String (result.periods) + " blocks covers"
                                              : juce::String ("more than 200 ms late");
        addLine (text, "xruns", juce::String (result.xruns) + " (callbacks " + which + "), "
                                    + juce::String (result.skippedSeconds * 1000.0, 1) + " ms of audio skipped");
    }

    if (result.lostSamples > 0)
        addLine (text, "host", juce::String (result.lostSamples) + " output samples not analysed: this host fell behind");

    // A default-constructed File means nothing was recorded.
    if (result.recording != juce::File())
        addLine (text, "recording", result.recording.getFullPathName());

    return text;
}

bool meetsExpectations (const std::vector<Expectation>& expectations,
                        const std::vector<ChannelAnalysis::Figures>& outputs, juce::String& report)
{
    bool allMet = true;

    for (const auto& expectation : expectations)
    {
        // Requires each expectation.output to be below outputs.size().
        const auto& output = outputs[(size_t) expectation.output];
        juce::String line ("  output " + juce::String (expectation.output + 1) + ": ");
        bool met = false;

        if (expectation.frequency <= 0.0)
        {
            // Silence passes on a peak below -90 dBFS with no non-finite samples, even when the
            // output counts as having audio.
            met = output.peak < juce::Decibels::decibelsToGain (-90.0f) && output.nonFiniteSamples == 0;
            line << "silence expected, " << (output.hasAudio ? "peak " + decibels (output.peak) : juce::String ("silent"));
        }
        else
        {
            // The frequency may be off by 1 % but at least by 1 Hz: 440 Hz allows 4.4 Hz either
            // way, 50 Hz allows 1 Hz.
            const auto tolerance = juce::jmax (1.0, expectation.frequency * 0.01);
            // A tone must also peak at -60 dBFS or louder, so a faint leak of the right frequency
            // does not pass.
            met = output.hasAudio
               && output.peak >= juce::Decibels::decibelsToGain (-60.0f)
               && std::abs (output.dominantFrequency - expectation.frequency) <= tolerance
               && output.nonFiniteSamples == 0;

            line << juce::String (expectation.frequency, 1) << " Hz expected, ";

            if (output.hasAudio)
                line << juce::String (output.dominantFrequency, 1) << " Hz at peak " << decibels (output.peak);
            else
                line << "silent";
        }

        report << line << (met ? "  ok" : "  NOT MET") << "\n";
        // Goes on after a failure so that every expectation still gets its line.
        allMet = allMet && met;
    }

    return allMet;
}
