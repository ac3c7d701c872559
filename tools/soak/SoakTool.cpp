/*
    ndir-soak: plays a sender's tone through the plug-in in the headless host
    in real time, for as long as asked, optionally beside processes that keep
    the machine's processors busy, records what the plug-in plays and tells
    how it sounded: dropouts, clicks, the wobble of the pitch, what is left
    besides the tone, and the latency and counters of the runtime inside the
    plug-in (read from its figures file).

    Exit status: 0; 1 when a sample was not finite or a dropout after the
    settling time was cut rather than faded (a step on the bus, whatever held
    up the machine), or with --fail-on-dropouts when any dropout came after
    the settling time; 2 for a bad command line or a run that could not be
    made.
*/

#include "RuntimeFigures.h"
#include "ToneAnalysis.h"
#include "WavFile.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace
{
    const char* usage =
        "usage: ndir-soak [options]\n"
        "  --seconds S         how long to play (default 600)\n"
        "  --settle S          what to leave out at the start (default 15)\n"
        "  --rate-in HZ        the sender's rate (default 44100)\n"
        "  --rate-out HZ       the host's rate (default 48000)\n"
        "  --ppm P             the sender's clock runs P ppm fast (default 777)\n"
        "  --block N           the host's block size (default 128)\n"
        "  --periods N         the host plays as a sound card with a buffer of N blocks: later\n"
        "                      callbacks are xruns, not made up (default: made up within 200 ms)\n"
        "  --load N            N processes keep the processors busy meanwhile (default 0)\n"
        "  --tone HZ           the tone sent (default 997)\n"
        "  --plugin BUNDLE     the plug-in to play (default: the VST3 of this build)\n"
        "  --keep FOLDER       keep the recording, the host's log and the figures there\n"
        "  --fail-on-dropouts  exit 1 on any dropout after the settling time too (a non-finite\n"
        "                      sample or a dropout cut rather than faded always does)\n";

    struct Options
    {
        double seconds = 600.0, settle = 15.0, ppm = 777.0, tone = 997.0;
        int rateIn = 44100, rateOut = 48000, block = 128, periods = 0, load = 0;
        juce::String plugin { NDIR_VST3_BUNDLE };
        juce::File keep;
        bool failOnDropouts = false;
    };

    [[noreturn]] void fail (const juce::String& message)
    {
        std::fprintf (stderr, "ndir-soak: %s\n%s", message.toRawUTF8(), usage);
        std::exit (2);
    }

    Options parse (const juce::StringArray& args)
    {
        Options o;

        for (int i = 1; i < args.size(); ++i)
        {
            const auto& arg = args[i];
            const auto value = [&]
            {
                if (i + 1 >= args.size())
                    fail (arg + " needs a value");

                return args[++i];
            };
            const auto number = [&] (double low, double high)
            {
                const auto text = value();
                const auto x = text.getDoubleValue();

                if (! text.containsOnly ("0123456789.-+e") || x < low || x > high)
                    fail (arg + " must be a number from " + juce::String (low) + " to " + juce::String (high));

                return x;
            };

            if (arg == "--seconds")                 o.seconds = number (1.0, 1.0e6);
            else if (arg == "--settle")             o.settle = number (0.0, 1.0e6);
            else if (arg == "--rate-in")            o.rateIn = (int) number (8000.0, 192000.0);
            else if (arg == "--rate-out")           o.rateOut = (int) number (8000.0, 192000.0);
            else if (arg == "--ppm")                o.ppm = number (-100000.0, 100000.0);
            else if (arg == "--block")              o.block = (int) number (1.0, 16384.0);
            else if (arg == "--periods")            o.periods = (int) number (2.0, 1024.0);
            else if (arg == "--load")               o.load = (int) number (0.0, 64.0);
            else if (arg == "--tone")               o.tone = number (20.0, 20000.0);
            else if (arg == "--plugin")             o.plugin = value();
            else if (arg == "--keep")               o.keep = juce::File::getCurrentWorkingDirectory().getChildFile (value());
            else if (arg == "--fail-on-dropouts")   o.failOnDropouts = true;
            else if (arg == "--help")               { std::fputs (usage, stdout); std::exit (0); }
            else                                    fail ("unknown argument " + arg);
        }

        if (o.settle >= o.seconds)
            fail ("--settle must be shorter than --seconds");

        return o;
    }

    /** A child process, its output discarded (or written to a log), that is
        killed, by its own id, when this goes. */
    class Child
    {
    public:
        bool start (const juce::StringArray& command)
        {
            return process.start (command, 0);
        }

        bool start (const juce::StringArray& command, const juce::File& log)
        {
            juce::String line ("exec");

            for (const auto& word : command)
                line << " '" << word.replace ("'", "'\\''") << "'";

            return process.start (juce::StringArray { "/bin/sh", "-c", line + " > '" + log.getFullPathName() + "' 2>&1" }, 0);
        }

        ~Child()
        {
            if (process.isRunning())
                process.kill();
        }

        juce::ChildProcess process;
    };

    /** The figures of the synchroniser in the plug-in, read as the run goes. */
    struct FiguresSeen
    {
        double firstAudioAt = -1.0, lockedAt = -1.0;
        std::vector<double> latencies;              // after the settling time
        std::optional<SynchroniserFigures> atSettle, last;

        void add (double time, const std::vector<SynchroniserFigures>& read, double settle)
        {
            if (read.empty())
                return;

            const auto& f = read.front();
            last = f;

            if (firstAudioAt < 0.0 && f.number ("rate_in").value_or (0.0) > 0.0)
                firstAudioAt = time;

            if (lockedAt < 0.0 && f.number ("locked").value_or (0.0) > 0.0)
                lockedAt = time;

            if (time >= settle)
            {
                if (! atSettle)
                    atSettle = f;

                if (const auto latency = f.number ("latency_ms"))
                    latencies.push_back (*latency);
            }
        }

        double counter (const char* key, bool sinceSettle) const
        {
            const double end = last ? last->number (key).value_or (0.0) : 0.0;
            const double start = sinceSettle && atSettle ? atSettle->number (key).value_or (0.0) : 0.0;
            return end - start;
        }
    };

    juce::String onePlace (double x, int places)  { return juce::String (x, places); }

    /** How punctually this machine wakes a thread of the audio path. */
    struct Scheduling
    {
        bool realTime = false;  // the thread could run in real time, as the audio path's threads ask to
        int lateBy5ms = 0;      // wake-ups more than 5 ms late
        int stalls = 0;         // runs of such wake-ups: the times the thread was held up
        double worstMs = 0.0;
    };

    /** Wakes a thread every millisecond, from construction until stop(), in
        real time where this process may, and measures how late each wake-up
        is, leaving out the first ignoreSeconds. Without real-time scheduling a
        busy machine delays the audio path like any other thread; with it,
        what is left is the machine's own: a wake-up more than 5 ms late is
        longer than the plug-in's cushion, and a host's callback as late is a
        dropout that no plug-in can fill. */
    class SchedulingProbe
    {
    public:
        explicit SchedulingProbe (double ignoreSeconds = 0.0)
            : thread ([this, ignoreSeconds] { run (ignoreSeconds); })
        {
        }

        ~SchedulingProbe()  { stop(); }

        Scheduling stop()
        {
            stopping = true;

            if (thread.joinable())
                thread.join();

            return result;
        }

    private:
        void run (double ignoreSeconds)
        {
            sched_param parameters {};
            parameters.sched_priority = sched_get_priority_min (SCHED_RR);
            result.realTime = pthread_setschedparam (pthread_self(), SCHED_RR, &parameters) == 0;

            using Clock = std::chrono::steady_clock;
            const auto countFrom = Clock::now() + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (ignoreSeconds));
            auto due = Clock::now();
            bool wasLate = false;

            while (! stopping)
            {
                due += std::chrono::milliseconds (1);
                std::this_thread::sleep_until (due);
                const auto lateMs = std::chrono::duration<double, std::milli> (Clock::now() - due).count();
                const bool late = lateMs > 5.0;

                if (due >= countFrom)
                {
                    result.worstMs = std::max (result.worstMs, lateMs);
                    result.lateBy5ms += late ? 1 : 0;
                    result.stalls += late && ! wasLate ? 1 : 0;
                }

                wasLate = late;
            }
        }

        Scheduling result;
        std::atomic<bool> stopping { false };
        std::thread thread;
    };
}

int main (int argc, char** argv)
{
    // One of the processes that keep the machine busy.
    if (argc == 2 && juce::String (argv[1]) == "--busy")
        for (volatile unsigned long long spin = 0;; spin = spin + 1) {}

    const auto options = parse (juce::StringArray (argv, argc));

    const auto folder = options.keep != juce::File()
                          ? options.keep
                          : juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ndir-soak", "");

    if (! folder.createDirectory())
        fail ("cannot make the folder " + folder.getFullPathName());

    const auto recording = folder.getChildFile ("recording.wav");
    const auto figuresFile = folder.getChildFile ("figures.txt");
    const auto hostLog = folder.getChildFile ("host.log");
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (options.plugin).getFullPathName();
    const auto name = "soak " + juce::String (getpid());
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

    std::printf ("Soak: %g s, %d Hz %+g ppm -> %d Hz, blocks of %d%s, %d competing process%s, a %g Hz tone\n",
                 options.seconds, options.rateIn, options.ppm, options.rateOut, options.block,
                 options.periods > 0 ? (" (a card's buffer of " + juce::String (options.periods) + ")").toRawUTF8() : "", options.load,
                 options.load == 1 ? "" : "es", options.tone);
    std::fflush (stdout);

    std::vector<std::unique_ptr<Child>> busy;

    for (int i = 0; i < options.load; ++i)
        if (! busy.emplace_back (std::make_unique<Child>())->start ({ self, "--busy" }))
            fail ("cannot start a busy process");

    // Measured beside the competing processes, as the run will be.
    const auto scheduling = [&]
    {
        SchedulingProbe probe;
        std::this_thread::sleep_for (std::chrono::seconds (3));
        return probe.stop();
    }();

    std::printf ("Real-time scheduling: %s\n", scheduling.realTime ? "allowed" : "not allowed here, so the audio path runs at normal priority");
    std::printf ("Wake-ups every ms for 3 s: %d more than 5 ms late, the latest %.1f ms late\n", scheduling.lateBy5ms, scheduling.worstMs);
    std::fflush (stdout);

    Child sender;

    if (! sender.start ({ NDIR_SENDER_TOOL, "--name", name, "--rate", juce::String (options.rateIn),
                          "--ppm", juce::String (options.ppm), "--tone", juce::String (options.tone), "--channels", "2" }))
        fail ("cannot start the sender tool");

    // Only the host's runtime writes the figures file.
    ::setenv ("NDIRT_STATS_FILE", figuresFile.getFullPathName().toRawUTF8(), 1);
    juce::StringArray hostCommand { NDIR_HOST_TOOL, "--plugin", bundle,
                                    "--source", juce::SystemStats::getComputerName() + " (" + name + ")",
                                    "--map", "1:1,2:2", "--rate", juce::String (options.rateOut),
                                    "--block", juce::String (options.block),
                                    "--seconds", juce::String (options.seconds),
                                    "--record", recording.getFullPathName() };

    if (options.periods > 0)
        hostCommand.addArray ({ "--periods", juce::String (options.periods) });

    Child host;
    const bool hostStarted = host.start (hostCommand, hostLog);
    ::unsetenv ("NDIRT_STATS_FILE");

    if (! hostStarted)
        fail ("cannot start the headless host");

    // The machine's punctuality over the whole run, beside what it did to the sound.
    SchedulingProbe runProbe (options.settle);
    FiguresSeen figures;
    const auto started = juce::Time::getMillisecondCounterHiRes();

    while (host.process.isRunning())
    {
        juce::Thread::sleep (500);
        const double time = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        figures.add (time, SynchroniserFigures::parse (figuresFile.loadFileAsString()), options.settle);
    }

    const auto duringRun = runProbe.stop();

    Recording played;
    juce::String error;

    if (! readRecording (recording, played, error))
        fail ("the host made no recording (" + error + "); its log is in " + folder.getFullPathName());

    // Every channel carries the tone: the worst of them counts.
    analysis::ToneWindows::Figures tone;
    const double pitch = options.tone * (1.0 + options.ppm * 1.0e-6);

    for (int c = 0; c < played.samples.getNumChannels(); ++c)
    {
        analysis::ToneWindows windows (played.sampleRate, pitch);
        windows.add (played.samples.getReadPointer (c), played.samples.getNumSamples());
        const auto f = windows.figures (options.settle);

        if (c == 0 || f.dropouts + f.clicks > tone.dropouts + tone.clicks)
            tone = f;

        tone.nonFinite = std::max (tone.nonFinite, f.nonFinite);
    }

    std::printf ("Played %.1f s; locked %s\n", played.samples.getNumSamples() / played.sampleRate,
                 figures.lockedAt >= 0.0 ? (onePlace (figures.lockedAt - figures.firstAudioAt, 1) + " s after the first audio").toRawUTF8()
                                         : "never");
    std::printf ("After %g s of settling (%d windows of 0.1 s):\n", options.settle, tone.windows);
    std::printf ("  dropouts %d (%d of them cut rather than faded), clicks %d, non-finite samples %lld\n",
                 tone.dropouts, tone.steppedDropouts, tone.clicks, (long long) tone.nonFinite);
    std::printf ("  pitch: mean %.4f Hz, wobble %.3f ppm (standard deviation), %.3f ppm (1 to 99 %%)\n",
                 tone.meanFrequency, tone.wobbleStdPpm, tone.wobbleSpanPpm);
    std::printf ("  residual after a sine fit: median %.1f dB, worst %.1f dB\n", tone.medianResidualDb, tone.worstResidualDb);

    if (! figures.latencies.empty())
    {
        const auto [low, high] = std::minmax_element (figures.latencies.begin(), figures.latencies.end());
        const double mean = std::accumulate (figures.latencies.begin(), figures.latencies.end(), 0.0) / (double) figures.latencies.size();
        std::printf ("  latency, send call to capture: mean %.2f ms, %.2f to %.2f ms; target %.2f ms\n",
                     mean, *low, *high, figures.last->number ("target_ms").value_or (0.0));
    }

    if (figures.last)
        std::printf ("  clock difference %+.1f ppm; underruns %g, overflows %g, drops %g (before settling: %g, %g, %g)\n",
                     figures.last->number ("ppm").value_or (0.0),
                     figures.counter ("underruns", true), figures.counter ("overflows", true), figures.counter ("drops", true),
                     figures.counter ("underruns", false) - figures.counter ("underruns", true),
                     figures.counter ("overflows", false) - figures.counter ("overflows", true),
                     figures.counter ("drops", false) - figures.counter ("drops", true));
    else
        std::printf ("  the runtime wrote no figures\n");

    std::printf ("  machine: wake-ups every ms: %d more than 5 ms late, in %d stalls; the latest %.1f ms late\n",
                 duringRun.lateBy5ms, duringRun.stalls, duringRun.worstMs);

    // The host's own timing, and the xruns of the card it plays as: a
    // callback later than the card's buffer covers is a gap in what the card
    // plays, whatever the plug-in did; the plug-in then goes on from the
    // present.
    for (const auto& line : juce::StringArray::fromLines (hostLog.loadFileAsString()))
        if (line.trimStart().startsWith ("processBlock") || line.trimStart().startsWith ("xruns"))
            std::printf ("  host: %s\n", line.trim().toRawUTF8());

    if (options.keep == juce::File())
        folder.deleteRecursively();
    else
        std::printf ("Recording, host log and figures in %s\n", folder.getFullPathName().toRawUTF8());

    // A machine that holds up the receiving threads for longer than the
    // cushion leaves a gap, faded out and in; a gap that starts or ends with a
    // step is the plug-in's fault on any machine.
    return tone.nonFinite > 0 || tone.steppedDropouts > 0 || (options.failOnDropouts && tone.dropouts > 0) ? 1 : 0;
}
