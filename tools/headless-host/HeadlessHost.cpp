/*
    ndi-headless-host: loads a plug-in from its bundle as a DAW does and plays
    it against a real clock (or the sound card), without a window.

    It can hand the plug-in a saved state naming an NDI source and a routing, as
    a host reopening a project does, feed its input bus with test tones, record
    its outputs, and at the end say what they played: levels, frequencies,
    dropouts, and the runtime's synchroniser figures.
*/

#include "AudioClock.h"
#include "BlockPlayer.h"
#include "ChannelAnalysis.h"
#include "DeviceOutput.h"
#include "HostOptions.h"
#include "HostReport.h"
#include "HostState.h"
#include "OutputMonitor.h"
#include "PluginLoader.h"
#include "ProgressDisplay.h"
#include "RuntimeFigures.h"
#include "SourceWatch.h"
#include "WavFile.h"
#include "sender/SenderState.h"

#include <atomic>
#include <csignal>
#include <iostream>

namespace
{
    // The process's exit statuses, matching the list printed in HostOptions::usage; main,
    // listSources and run return them directly.
    enum ExitCode
    {
        done = 0,
        failedWhileRunning = 1,
        badArguments = 2,
        cannotLoad = 3,
        sourceMissing = 4,
        noSoundCard = 5,
        expectationNotMet = 6
    };

    // Set by the SIGINT and SIGTERM handlers installed in main, and polled by the waiting loops of
    // listSources and run.
    std::atomic<bool> interrupted { false };

    // Prints the message to stderr and passes the code through, so that a caller can write return
    // fail (...).
    int fail (ExitCode code, const juce::String& message)
    {
        std::cerr << "ndi-headless-host: " << message << std::endl;
        return code;
    }

    // Blocks for the given time while dispatching pending messages, so the loops below both pause
    // and let message-thread work go on.
    void runMessageLoop (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // For example, {a, b} becomes "a", "b" with quotes, and an empty list becomes none.
    juce::String quotedList (const juce::StringArray& names)
    {
        if (names.isEmpty())
            return "none";

        juce::StringArray quoted;

        for (const auto& name : names)
            quoted.add ("\"" + name + "\"");

        return quoted.joinIntoString (", ");
    }

    int listSources (const HostOptions& options)
    {
        SourceWatch watch;

        // Waits the whole time even once sources appear, to gather every source seen; an interrupt
        // ends the wait early.
        while (watch.secondsSinceStart() < options.waitSeconds && ! interrupted)
            runMessageLoop (50);

        const auto names = watch.names();

        if (names.isEmpty())
            std::cerr << "No NDI sources seen within " << options.waitSeconds << " s." << std::endl;

        for (const auto& name : names)
            std::cout << name << "\n";

        // Succeeds even when no source was seen.
        return done;
    }

    juce::String describeRouting (const std::vector<ChannelMapping>& routing)
    {
        juce::StringArray pairs;

        // The index is the received channel, counted from 1 in the text; for example, routing
        // {output 0, output -1} reads "1 -> 1, 2 -> not played".
        for (size_t received = 0; received < routing.size(); ++received)
            pairs.add (juce::String ((int) received + 1) + " -> "
                       + (routing[received].outputChannel >= 0 ? juce::String (routing[received].outputChannel + 1)
                                                               : juce::String ("not played")));

        return pairs.joinIntoString (", ");
    }

    /** Hands the plug-in the state to start from, as a host opening a project does. */
    void restoreState (const HostOptions& options, juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock state;

        // A state file wins, then --source, then --sender-name; parse rejects combining --state-in
        // with the others and --sender-name with --source. With none of them the plug-in keeps the
        // state it loaded with.
        if (options.stateIn != juce::File())
        {
            options.stateIn.loadFileAsData (state);
            std::cout << "Restoring the state saved in " << options.stateIn.getFullPathName() << "\n";
        }
        else if (options.source.isNotEmpty())
        {
            state = wrapStateForHost (plugin, makeSavedState (options.source, options.routing));
            std::cout << "Restoring a saved state naming \"" << options.source << "\", "
                      << options.numReceivedChannels << " received channels: " << describeRouting (options.routing) << "\n";
        }
        else if (options.senderName.isNotEmpty())
        {
            state = wrapStateForHost (plugin, makeSenderState (options.senderName));
            std::cout << "Restoring a saved state naming the source \"" << juce::SystemStats::getComputerName()
                      << " (" << options.senderName << ")\" to publish\n";
        }
        else
        {
            return;
        }

        // Applied before prepareToPlay in run.
        plugin.setStateInformation (state.getData(), (int) state.getSize());
    }

    /** The status shown while playing: the source (or the sender's own), each
        output's level, the dropouts so far and the synchroniser's latency. */
    juce::String statusLine (const HostOptions& options, const SourceWatch& watch, const OutputMonitor& monitor)
    {
        juce::String status;

        // The watch looks for --source, or for the name a sender publishes, so the same found time
        // means found for a receiver and published for a sender.
        if (options.source.isNotEmpty())
            status << (watch.wantedFoundAt().has_value() ? "source found" : "waiting for the source") << "  ";
        else if (options.senderName.isNotEmpty())
            status << (watch.wantedFoundAt().has_value() ? "published" : "not yet published") << "  ";

        status << "out";

        // One level per output; a peak of exactly zero shows as -inf.
        for (auto peak : monitor.recentPeaks())
            status << " " << (peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (peak), 1) : juce::String ("-inf"));

        status << " dB  dropouts " << monitor.analysis().totalDropouts();

        // Only the first synchroniser's figures are shown, and each figure the runtime did not
        // report is left out.
        if (! monitor.synchronisers().empty())
        {
            const auto& figures = monitor.synchronisers().front();

            if (const auto latency = figures.number ("latency_ms"))
                status << "  latency " << juce::String (*latency, 1) << " ms";

            if (const auto ppm = figures.number ("ppm"))
                status << "  " << juce::String (*ppm, 1) << " ppm";

            if (const auto locked = figures.number ("locked"))
                status << (*locked != 0.0 ? "  locked" : "  locking");
        }

        return status;
    }

    // Loads and prepares the plug-in, plays it until time runs out, an interrupt, a write failure
    // or a missing source, then shuts it down, saves its state and prints the summary and
    // expectations. Returns an exit code. The rate and block size used throughout are the device's
    // when playing to a sound card.
    int run (const HostOptions& options)
    {
        // The host's own finder starts a runtime in this process first, so
        // that only the plug-in's runtime writes the figures file.
        SourceWatch watch (options.source.isNotEmpty() ? options.source : options.publishedSource());
        RuntimeFiguresFile figuresFile;

        juce::String error;
        // An empty File means no bundle was found, and error then says why.
        const auto bundle = PluginLoader::findBundle (options.plugin, options.format, error);

        if (bundle == juce::File())
            return fail (cannotLoad, error);

        PluginLoader loader;
        auto plugin = loader.load (bundle, options.sampleRate, options.blockSize, error);

        if (plugin == nullptr)
            return fail (cannotLoad, error);

        // The layout changes only when --outputs was given; otherwise the plug-in's own layout
        // stands.
        if (options.numOutputs.has_value())
            if (const auto problem = PluginLoader::setChannels (*plugin, *options.numOutputs); problem.isNotEmpty())
                return fail (cannotLoad, problem);

        // Read after any layout change; it sizes the device, the recorder, the tap and the
        // per-output analysis.
        const auto numOutputs = plugin->getTotalNumOutputChannels();

        // Routing and expectations can be checked only now, against the loaded plug-in's real
        // output count.
        if (const auto problem = options.checkOutputs (numOutputs); problem.isNotEmpty())
            return fail (badArguments, problem);

        const auto& description = plugin->getPluginDescription();
        // JUCE's LV2 host reads no version from the bundle.
        const auto pluginDescription = plugin->getName() + (description.version.isNotEmpty() ? " " + description.version : juce::String())
                                     + " (" + description.pluginFormatName + ")";
        const auto binary = PluginLoader::loadedBinaryInside (bundle);
        std::cout << "Loaded " << pluginDescription << " from " << binary << ": "
                  << plugin->getTotalNumInputChannels() << " inputs, " << numOutputs << " outputs" << std::endl;

        // Start from the options, replaced by what the device actually runs at when one is opened.
        auto sampleRate = options.sampleRate;
        auto blockSize = options.blockSize;
        std::unique_ptr<DeviceOutput> device;

        if (options.playToDevice)
        {
            device = std::make_unique<DeviceOutput>();

            if (const auto problem = device->open (numOutputs, sampleRate, blockSize); problem.isNotEmpty())
                return fail (noSoundCard, "cannot play to a sound card: " + problem);

            sampleRate = device->getSampleRate();
            blockSize = device->getBlockSize();
        }

        restoreState (options, *plugin);
        // Prepared at the final rate and block size, which may differ from those given to
        // loader.load when a device chose others.
        plugin->prepareToPlay (sampleRate, blockSize);

        std::unique_ptr<WavRecorder> recorder;

        if (options.record != juce::File())
            if (recorder = WavRecorder::create (options.record, sampleRate, numOutputs, error); recorder == nullptr)
                return fail (failedWhileRunning, error);

        // Room for two seconds of audio, for example 96000 samples at 48000 Hz; blocks arriving
        // while it is full are dropped and counted in lostSamples.
        OutputTap tap (numOutputs, (int) sampleRate * 2);
        BlockPlayer player (*plugin, blockSize,
                            TestTones (options.inputTones, sampleRate, juce::Decibels::decibelsToGain ((float) options.inputLevelDb)),
                            tap);
        // Built in both cases, but started only when there is no sound card to drive the player.
        AudioClock clock (player, sampleRate, blockSize, options.periods);
        juce::String clockDescription;

        if (device != nullptr)
        {
            device->start (player);
            clockDescription = "driven by the sound card \"" + device->getDeviceName() + "\"";
        }
        else
        {
            clock.start();
            clockDescription = clock.runsInRealTime() ? "own clock on a real-time thread" : "own clock on a normal thread";
        }

        // Taken after playback has started, so elapsed() counts seconds of playback.
        const auto startMs = juce::Time::getMillisecondCounterHiRes();
        const auto elapsed = [startMs] { return (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0; };

        OutputMonitor monitor (tap, sampleRate, recorder.get(), figuresFile);
        ProgressDisplay progress (stdout, options.seconds);
        juce::String failure;
        ExitCode failureCode = done;

        // Each pass runs about 20 ms of messages, drains the tap into the monitor and redraws the
        // status. With --seconds 0 only an interrupt or a failure ends it.
        while (! interrupted)
        {
            runMessageLoop (20);
            const auto now = elapsed();

            // A false result is taken as the recording failing to write.
            if (! monitor.update (now))
            {
                failure = "cannot write to " + options.record.getFullPathName();
                failureCode = failedWhileRunning;
                break;
            }

            // Only a receiver given --source fails this way; a sender that is not yet published
            // keeps playing.
            if (options.source.isNotEmpty() && ! watch.wantedFoundAt().has_value() && now >= options.waitSeconds)
            {
                failure = "the source \"" + options.source + "\" did not appear within " + juce::String (options.waitSeconds)
                        + " s; sources seen: " + quotedList (watch.names());
                failureCode = sourceMissing;
                break;
            }

            progress.show (now, statusLine (options, watch, monitor));

            if (options.seconds > 0.0 && now >= options.seconds)
                break;
        }

        const auto secondsPlayed = elapsed();

        // Stop whatever drives the player, then update the monitor once more to take in what is
        // still in the tap, before the plug-in releases its resources.
        if (device != nullptr)
            device->stop();

        clock.stop();
        monitor.update (secondsPlayed);
        progress.finish();
        plugin->releaseResources();

        // Reported only after the shutdown above, so the plug-in is released on every path that
        // reaches here.
        if (failureCode != done)
            return fail (failureCode, failure);

        // Saved only on success, after releaseResources, so it is the state the plug-in ends the
        // run with.
        if (options.stateOut != juce::File())
        {
            juce::MemoryBlock state;
            plugin->getStateInformation (state);

            if (! options.stateOut.replaceWithData (state.getData(), state.getSize()))
                return fail (failedWhileRunning, "cannot write " + options.stateOut.getFullPathName());

            std::cout << "Saved the plug-in's state (" << state.getSize() << " bytes) to "
                      << options.stateOut.getFullPathName() << "\n";
        }

        RunResult result;
        result.pluginDescription = pluginDescription;
        result.binary = binary;
        result.sampleRate = sampleRate;
        result.blockSize = blockSize;
        result.clockDescription = clockDescription;
        result.secondsPlayed = secondsPlayed;
        result.source = options.source;
        // From the start of playback, which follows the restore at once; a
        // source listed before that counts as found at once.
        result.published = options.publishedSource();

        // foundAt uses the same millisecond counter as startMs; a source already listed before
        // playback would come out negative and is clamped to 0.
        if (const auto foundAt = watch.wantedFoundAt())
            result.sourceFoundAfter = juce::jmax (0.0, (*foundAt - startMs) / 1000.0);

        result.numReceivedChannelsGiven = options.numReceivedChannels;
        result.synchronisers = monitor.synchronisers();
        result.load = player.load();
        result.lateCallbacks = clock.lateCallbacks();
        result.ownClock = device == nullptr;
        result.periods = options.periods;
        result.xruns = clock.xruns();
        result.skippedSeconds = clock.skippedSeconds();
        result.lostSamples = tap.lostSamples();
        result.recording = options.record;

        // One entry per output, in output order, which the expectations index by zero-based
        // output.
        for (int c = 0; c < numOutputs; ++c)
            result.outputs.push_back (monitor.analysis()[c].figures());

        std::cout << "\n" << formatSummary (result);

        // Without --expect the run succeeds whatever the outputs played.
        if (options.expectations.empty())
            return done;

        juce::String report;
        // The report is printed whether or not the expectations were met.
        const auto met = meetsExpectations (options.expectations, result.outputs, report);
        std::cout << "Expected\n" << report << std::flush;

        return met ? done : fail (expectationNotMet, "the outputs did not play what --expect asked for");
    }
}

int main (int argc, char** argv)
{
    // Sets up JUCE and its MessageManager, which runMessageLoop relies on.
    juce::ScopedJuceInitialiser_GUI juce;

    HostOptions options;
    // Skips argv[0], the program's own name.
    juce::StringArray arguments (argv + 1, argc - 1);

    if (const auto problem = HostOptions::parse (arguments, options); problem.isNotEmpty())
        return fail (badArguments, problem + "\n(ndi-headless-host --help lists the options)");

    // parse returns no error for --help without making its later checks, so help is printed even
    // alongside options that could not be combined.
    if (options.showHelp)
    {
        std::cout << HostOptions::usage;
        return done;
    }

    // Installed only after parsing, so the flag matters only to listSources and run.
    std::signal (SIGINT, [] (int) { interrupted = true; });
    std::signal (SIGTERM, [] (int) { interrupted = true; });

    return options.listSources ? listSources (options) : run (options);
}
