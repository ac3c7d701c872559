// ndir-send: publishes an NDI source through our runtime and sends a tone, a
// sweep or an audio file to it in real time, optionally with its clock off by
// some ppm, or what a sound card captures. Prints what it does, then a status
// line every second.

#include "AudioFile.h"
#include "LiveInput.h"
#include "Realtime.h"

#include <NDIRuntimeSend.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
    // Written by the SIGINT and SIGTERM handlers and polled by the send loop and by sendLiveInput.
    std::atomic<bool> interrupted { false };

    // Printed after every parse error and by --help.
    const char* usage =
        "usage: ndir-send --name NAME [source] [options]\n"
        "       ndir-send --list-devices\n"
        "source (default: --tone 1000):\n"
        "  --tone HZ              a sine at HZ on every channel\n"
        "  --tones HZ,HZ,...      a sine per channel, each at its own frequency (sets the\n"
        "                         channel count)\n"
        "  --sweep LOW:HIGH:SECS  a logarithmic sweep from LOW to HIGH Hz, repeated every SECS\n"
        "  --file PATH            a WAV or FLAC file, looped (its own rate and channels)\n"
        "  --once                 play the file once, then stop\n"
        "  --input DEVICE         what a sound card captures (ALSA or JACK), at its own rate:\n"
        "                         a device as --list-devices prints it, its name alone, or\n"
        "                         default; --rate and --block are then asked of the device\n"
        "  --input-channels N,... the device's input channels to send, counting from 1, in\n"
        "                         that order (default: all of them, at most 64)\n"
        "  --list-devices         print the input devices, one a line, and stop\n"
        "options:\n"
        "  --channels N           channel count of a tone or sweep (default 2)\n"
        "  --rate HZ              sample rate of a tone or sweep (default 48000)\n"
        "  --level DBFS           level of a tone or sweep (default -12)\n"
        "  --ppm P                run the sender's clock P ppm fast (negative: slow)\n"
        "  --duration SECS        stop after SECS seconds (default: until interrupted)\n"
        "  --block SAMPLES        samples per send call (default: 2 ms worth)\n"
        "  --bind ADDRESS         listen for receivers on this dotted IPv4 address of the machine\n"
        "                         only (default: every address)\n";

    // rateGiven and blockGiven tell an explicit --rate or --block from the defaults. The
    // difference matters for --input, where a value not given is passed as 0 and the device
    // chooses.
    struct Options
    {
        std::string name, file, sweep, bindAddress, input;
        std::vector<double> tones;
        std::vector<int> inputChannels;
        bool listDevices = false, rateGiven = false, blockGiven = false;
        double tone = 1000.0, level = -12.0, ppm = 0.0, duration = 0.0;
        int channels = 2, rate = 48000, block = 0;
        bool once = false;
    };

    // Usage errors exit with 2, apart from the 1 returned when sending cannot start.
    [[noreturn]] void fail (const std::string& message)
    {
        std::fprintf (stderr, "ndir-send: %s\n%s", message.c_str(), usage);
        std::exit (2);
    }

    // The whole text must parse, so "12x", an empty string, inf and nan are all refused.
    double number (const char* text, const char* option)
    {
        char* end = nullptr;
        const double value = std::strtod (text, &end);

        if (end == text || *end != 0 || ! std::isfinite (value))
            fail (std::string ("not a number for ") + option + ": " + text);

        return value;
    }

    /** A comma-separated list of positive numbers. */
    std::vector<double> numbers (const char* text, const char* option, const char* what = "frequencies")
    {
        std::vector<double> result;
        std::string list (text);

        // The loop runs while start <= size, so an empty or trailing item is parsed and refused.
        // For "440,880" it reads "440" and "880", and start becomes 8, past size 7, which ends the
        // loop. For "440," the last item is empty.
        for (size_t start = 0; start <= list.size();)
        {
            const auto end = std::min (list.find (',', start), list.size());
            const auto item = list.substr (start, end - start);
            const auto value = number (item.c_str(), option);

            if (value <= 0.0)
                fail (std::string (option) + " wants positive " + what + ", not " + item);

            result.push_back (value);
            start = end + 1;
        }

        return result;
    }

    /** A comma-separated list of channel numbers counting from 1. */
    std::vector<int> channelNumbers (const char* text, const char* option)
    {
        std::vector<int> result;

        for (auto value : numbers (text, option, "channel numbers"))
        {
            // numbers has already refused zero and negatives. Fractions and values over 1024 are
            // refused here, such as "1.5" or "2000".
            if (value != std::floor (value) || value > 1024)
                fail (std::string (option) + " wants channel numbers from 1, not " + std::to_string (value));

            result.push_back ((int) value);
        }

        return result;
    }

    Options parse (int argc, char** argv)
    {
        Options o;
        bool channelsGiven = false;

        for (int i = 1; i < argc; ++i)
        {
            const std::string arg = argv[i];
            // Takes the next argument. An option given last fails with "needs a value" instead of
            // reading past argv.
            const auto value = [&]
            {
                if (i + 1 >= argc)
                    fail (arg + " needs a value");

                return argv[++i];
            };

            if (arg == "--name")            o.name = value();
            else if (arg == "--tone")       o.tone = number (value(), "--tone");
            else if (arg == "--tones")      o.tones = numbers (value(), "--tones");
            else if (arg == "--sweep")      o.sweep = value();
            else if (arg == "--file")       o.file = value();
            else if (arg == "--once")       o.once = true;
            else if (arg == "--channels")   { o.channels = (int) number (value(), "--channels"); channelsGiven = true; }
            else if (arg == "--rate")       { o.rate = (int) number (value(), "--rate"); o.rateGiven = true; }
            else if (arg == "--level")      o.level = number (value(), "--level");
            else if (arg == "--ppm")        o.ppm = number (value(), "--ppm");
            else if (arg == "--duration")   o.duration = number (value(), "--duration");
            else if (arg == "--block")      { o.block = (int) number (value(), "--block"); o.blockGiven = true; }
            else if (arg == "--input")      o.input = value();
            else if (arg == "--input-channels") o.inputChannels = channelNumbers (value(), "--input-channels");
            else if (arg == "--list-devices") o.listDevices = true;
            else if (arg == "--bind")       o.bindAddress = value();
            else if (arg == "--help")       { std::fputs (usage, stdout); std::exit (0); }
            else                            fail ("unknown argument " + arg);
        }

        // --list-devices skips every later check, --name included.
        if (o.listDevices)
            return o;

        if (o.name.empty())
            fail ("--name is required");

        if (! o.inputChannels.empty() && o.input.empty())
            fail ("--input-channels chooses channels of an --input device");

        if (! o.input.empty() && (! o.file.empty() || ! o.sweep.empty() || ! o.tones.empty()))
            fail ("--input sends a sound card's input: it cannot be combined with --file, --sweep or --tones");

        // Duplicates are caught here, before any device is opened.
        for (size_t i = 0; i < o.inputChannels.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                if (o.inputChannels[i] == o.inputChannels[j])
                    fail ("--input-channels names channel " + std::to_string (o.inputChannels[i]) + " twice");

        // Matches the 64-channel limit DeviceCapture enforces.
        if (o.inputChannels.size() > 64)
            fail ("--input-channels: at most 64 channels can be sent");

        if (! o.tones.empty())
        {
            // Example: --tones 440,880 with --channels 3 fails, while without --channels the count
            // becomes 2.
            if (channelsGiven && o.channels != (int) o.tones.size())
                fail ("--tones gives " + std::to_string (o.tones.size()) + " tones for --channels "
                      + std::to_string (o.channels) + ": one tone per channel");

            o.channels = (int) o.tones.size();

            // Each tone must lie below half of --rate, so 24000 Hz or more fails at 48000.
            for (auto tone : o.tones)
                if (tone >= o.rate / 2.0)
                    fail ("--tones: " + std::to_string ((int) tone) + " Hz is not below half the sample rate");
        }

        if (o.channels < 1 || o.channels > 1024)
            fail ("--channels must be 1..1024");

        if (o.rate < 8000 || o.rate > 384000)
            fail ("--rate must be 8000..384000");

        // Keeps the factor 1 + ppm * 1e-6 between 0.9 and 1.1, so effectiveRate stays positive.
        if (o.ppm <= -100000.0 || o.ppm >= 100000.0)
            fail ("--ppm must be within +-100000");

        return o;
    }

    /** Fills planar channels with the next samples; returns how many it
        filled, fewer than asked (0 included) at the end of a file played once. */
    using Signal = std::function<int (std::vector<std::vector<float>>&)>;

    /** Channel c plays a sine at frequencies[c]. */
    Signal makeTones (std::vector<double> frequencies, double rate, float gain)
    {
        // Each channel keeps its own phase across calls, wrapped into [0, 2π) by fmod, so blocks
        // join without a jump and the phase does not grow without bound.
        return [=, phases = std::vector<double> (frequencies.size())] (std::vector<std::vector<float>>& out) mutable
        {
            for (size_t c = 0; c < out.size(); ++c)
            {
                for (auto& sample : out[c])
                {
                    sample = gain * (float) std::sin (phases[c]);
                    phases[c] = std::fmod (phases[c] + 2.0 * M_PI * frequencies[c] / rate, 2.0 * M_PI);
                }
            }

            // The full block is always filled, because tones never end.
            return (int) out[0].size();
        };
    }

    Signal makeSweep (double low, double high, double seconds, double rate, float gain)
    {
        // t is the time within the current sweep and wraps at seconds, so the frequency falls back
        // to low every seconds. All channels get the same sample.
        return [=, phase = 0.0, t = 0.0] (std::vector<std::vector<float>>& out) mutable
        {
            for (size_t i = 0; i < out[0].size(); ++i)
            {
                // Exponential in t. For example, 20 to 20000 Hz over 10 s gives 20 × 1000^(t/10),
                // which is about 632 Hz at t = 5.
                const double frequency = low * std::pow (high / low, t / seconds);
                const float value = gain * (float) std::sin (phase);

                for (auto& channel : out)
                    channel[i] = value;

                phase = std::fmod (phase + 2.0 * M_PI * frequency / rate, 2.0 * M_PI);
                t = std::fmod (t + 1.0 / rate, seconds);
            }

            return (int) out[0].size();
        };
    }

    Signal makeFilePlayer (AudioFile file, bool once)
    {
        // position persists across calls, so a looped file continues where the last block stopped.
        return [file = std::move (file), once, position = 0] (std::vector<std::vector<float>>& out) mutable
        {
            for (size_t i = 0; i < out[0].size(); ++i)
            {
                // A file played once returns the count filled so far, and the caller sends only
                // those samples. A looped file wraps to its first sample.
                if (position == file.numSamples())
                {
                    if (once)
                        return (int) i;

                    position = 0;
                }

                // out holds one vector per file channel, because main sets the channel count from
                // the file.
                for (size_t c = 0; c < out.size(); ++c)
                    out[c][i] = file.channels[c][(size_t) position];

                ++position;
            }

            return (int) out[0].size();
        };
    }

    // Checks the options in the same order of precedence main uses to choose the signal: file,
    // sweep, tones, then the single tone.
    std::string describe (const Options& o)
    {
        if (! o.file.empty())
            return o.file + (o.once ? " once" : " looped");

        if (! o.sweep.empty())
            return "sweep " + o.sweep;

        if (! o.tones.empty())
        {
            std::string list;

            for (auto tone : o.tones)
                list += (list.empty() ? "" : "/") + std::to_string ((int) std::lround (tone));

            return "tones " + list + " Hz";
        }

        return std::to_string ((int) o.tone) + " Hz tone";
    }
}

int main (int argc, char** argv)
{
    // parse exits on any bad argument, so everything below works with checked options.
    auto options = parse (argc, argv);

    if (options.listDevices)
        return listInputDevices();

    // The handlers only set the flag, which the loops check between blocks.
    std::signal (SIGINT, [] (int) { interrupted = true; });
    std::signal (SIGTERM, [] (int) { interrupted = true; });

    // The runtime reads its settings when the first sender starts it.
    if (! options.bindAddress.empty())
        ::setenv ("NDIRT_SENDER_ADDRESS", options.bindAddress.c_str(), 1);

    // A sound card's input takes its own path. --rate and --block reach the device only when
    // given, and otherwise 0 lets it choose.
    if (! options.input.empty())
    {
        LiveInputOptions live;
        live.name = options.name;
        live.device = options.input;
        live.channels = options.inputChannels;
        live.sampleRate = options.rateGiven ? options.rate : 0.0;
        live.blockSize = options.blockGiven ? options.block : 0;
        live.duration = options.duration;
        return sendLiveInput (live, interrupted);
    }

    // Converts dBFS to a linear gain: -12 gives 10^(-0.6), about 0.251.
    const float gain = (float) std::pow (10.0, options.level / 20.0);
    Signal signal;

    if (! options.file.empty())
    {
        AudioFile file;
        std::string error;

        if (! readAudioFile (options.file, file, error))
        {
            std::fprintf (stderr, "ndir-send: %s\n", error.c_str());
            return 1;
        }

        // A file's own rate and channel count replace --rate and --channels.
        options.rate = file.sampleRate;
        options.channels = (int) file.channels.size();
        signal = makeFilePlayer (std::move (file), options.once);
    }
    else if (! options.sweep.empty())
    {
        double low = 0, high = 0, seconds = 0;

        // For example, "20:20000:10" gives low 20, high 20000 and 10 s.
        if (std::sscanf (options.sweep.c_str(), "%lf:%lf:%lf", &low, &high, &seconds) != 3 || low <= 0 || high <= 0 || seconds <= 0)
            fail ("--sweep wants LOW:HIGH:SECS, all positive");

        signal = makeSweep (low, high, seconds, options.rate, gain);
    }
    else if (! options.tones.empty())
    {
        signal = makeTones (options.tones, options.rate, gain);
    }
    else
    {
        // A sweep from one frequency to the same one has a ratio of 1, so it plays a steady sine
        // of the same tone on every channel.
        signal = makeSweep (options.tone, options.tone, 1.0, options.rate, gain);
    }

    // The default block is 2 ms: at 48000 Hz that is 48000 / 500 = 96 samples, and never less than
    // 1.
    const int block = options.block > 0 ? options.block : std::max (1, options.rate / 500);
    NDIrt_send_instance_t sender = NDIrt_send_create (options.name.c_str());

    if (sender == nullptr)
    {
        if (! options.bindAddress.empty())
            std::fprintf (stderr, "ndir-send: cannot listen on %s (give a dotted IPv4 address of this machine)\n", options.bindAddress.c_str());
        else
            std::fprintf (stderr, "ndir-send: cannot create the sender\n");

        return 1;
    }

    std::printf ("Sending \"%s\": %s, %d channels, %d Hz, %+g ppm, blocks of %d samples, %s\n",
                 NDIrt_send_get_ndi_name (sender), describe (options).c_str(), options.channels, options.rate,
                 options.ppm, block, options.duration > 0 ? (std::to_string (options.duration) + " s").c_str() : "until interrupted");
    std::fflush (stdout);

    // Sending on time is this thread's whole job: a late wake-up is a late
    // block at every receiver.
    ndirt::makeThisThreadRealtime();

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // Pacing rate scaled by ppm. At 48000 Hz and +100 ppm, 48004.8 samples go out per second while
    // each block still states 48000.
    const double effectiveRate = options.rate * (1.0 + options.ppm * 1e-6);
    const bool terminal = isatty (STDOUT_FILENO) != 0;

    // Allocated once at the block length. The signal fills them in place on every pass.
    std::vector<std::vector<float>> channels ((size_t) options.channels, std::vector<float> ((size_t) block));
    std::vector<float> planar;
    long long sent = 0;
    int nextStatus = 1;

    while (! interrupted)
    {
        const double elapsed = std::chrono::duration<double> (Clock::now() - start).count();

        if (options.duration > 0 && elapsed >= options.duration)
            break;

        // One status line per elapsed second. On a terminal, "\r" overwrites the previous line.
        if (elapsed >= nextStatus)
        {
            std::printf ("%s%6.1f s, %lld samples sent, %d receiver(s)%s", terminal ? "\r" : "", elapsed, sent,
                         NDIrt_send_get_no_connections (sender), terminal ? "" : "\n");
            std::fflush (stdout);
            ++nextStatus;
        }

        // filled falls below the block length only at the end of a file played once, and 0 ends
        // the loop.
        const int filled = signal (channels);

        if (filled == 0)
            break;

        // Channels are packed back to back, so channel c starts c × filled samples in. The last
        // argument of the send call carries that spacing in bytes.
        planar.clear();

        for (const auto& channel : channels)
            planar.insert (planar.end(), channel.begin(), channel.begin() + filled);

        NDIrt_send_audio (sender, planar.data(), options.rate, options.channels, filled, filled * (int) sizeof (float));
        sent += filled;

        // Sleeps until all samples sent so far are due, measured from start, so lateness in one
        // pass does not add up. For example, after 4800 samples at 48000 Hz it wakes 100 ms after
        // start.
        std::this_thread::sleep_until (start + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (sent / effectiveRate)));
    }

    std::printf ("%sStopped after %lld samples.\n", terminal ? "\n" : "", sent);
    // Reached both on interruption and when a duration or a single file play ends.
    NDIrt_send_destroy (sender);
    return 0;
}
