#pragma once

// Small owners of the runtime's handles, a simulated link that runs sender
// and capture on a shared virtual clock, and signal measurements.

#include <NDIRuntime.h>
#include <NDIRuntimeSend.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace rt
{
    /** One user of the library: load on construction, destroy() on destruction. */
    struct Library
    {
        Library() : table (NDIlib_v5_load()) {}
        ~Library() { table->destroy(); }

        const NDIlib_v5* table;
    };

    /** A source as finders list it. */
    struct ListedSource
    {
        std::string name, url;
    };

    /** The first source the finders list that matches, once they do (within
        timeout; empty if none). */
    ListedSource findListed (const std::function<bool (const NDIlib_source_t&)>& matches,
                             std::chrono::milliseconds timeout = std::chrono::seconds (10));

    /** The URL the finders list for the source of that name (within timeout;
        empty if not listed). */
    std::string listedUrlOf (const std::string& ndiName, std::chrono::milliseconds timeout = std::chrono::seconds (10));

    /** A sender of the runtime. */
    class Sender
    {
    public:
        explicit Sender (const std::string& name) : instance (NDIrt_send_create (name.c_str())) {}
        ~Sender() { NDIrt_send_destroy (instance); }

        std::string ndiName() const { return NDIrt_send_get_ndi_name (instance); }

        /** Sends planar channels, all of the same length. */
        bool send (const std::vector<std::vector<float>>& channels, int sampleRate);

        NDIrt_send_instance_t instance;
    };

    /** A receiver and its frame synchroniser, connected to an NDI name (or,
        given one, to a URL only: then over TCP, even to a sender of this
        process). */
    class Capture
    {
    public:
        explicit Capture (const std::string& sourceName, const std::string& url = {});
        ~Capture();

        /** Captures, copies and frees one frame; returns the channels (planar). */
        std::vector<std::vector<float>> capture (int sampleRate, int numSamples, NDIlib_audio_frame_v3_t* frameInfo = nullptr);

        NDIrt_framesync_stats_t stats() const;

        Library library;
        NDIlib_recv_instance_t receiver = nullptr;
        NDIlib_framesync_instance_t frameSync = nullptr;
    };

    /** Sine generator with a continuous phase, one amplitude per channel. */
    class Tone
    {
    public:
        Tone (double frequency, std::vector<float> amplitudes) : hz (frequency), levels (std::move (amplitudes)) {}

        std::vector<std::vector<float>> next (int numSamples, int sampleRate);

    private:
        double hz;
        std::vector<float> levels;
        double phase = 0.0;
    };

    /** What a simulated link looks like: rates, block sizes, the sender's clock
        error, and the scheduling noise of both ends. The sender's blocks are
        sent and the captures made in the order in which their times fall on a
        shared virtual clock, which the runtime reads too, so that hours of
        audio take seconds and the result does not depend on the machine's load. */
    struct LinkSettings
    {
        int sourceRate = 48000;
        int outputRate = 48000;
        int numChannels = 2;
        int sendBlock = 96;
        int captureBlock = 256;
        int capturePiece = 0;       // > 0: each capture block is taken in pieces of at most this, at once
        double senderPpm = 0.0;     // the sender's clock runs this much fast

        // Scheduling noise. Events only ever come late, and in order.
        double sendLateness = 0.0;      // each burst of sends up to this late (seconds, uniform)
        double captureLateness = 0.0;   // each burst of capture blocks up to this late
        int sendBurst = 1;              // blocks sent together, when the last of them is due
        int captureBurst = 1;           // capture blocks taken together, when the first of them is due
        unsigned int seed = 1;
    };

    /** While it lives, the runtime's clocks read `seconds` instead of the
        system's clocks. */
    class VirtualTime
    {
    public:
        VirtualTime();
        ~VirtualTime();

        VirtualTime (const VirtualTime&) = delete;
        VirtualTime& operator= (const VirtualTime&) = delete;

        double seconds = 1000.0;
    };

    class SimulatedLink
    {
    public:
        SimulatedLink (const std::string& name, LinkSettings settings, Tone tone);

        /** Where the sender's next block comes from: the tone unless changed. */
        std::function<std::vector<std::vector<float>>()> nextBlock;

        /** Runs for the given virtual time; calls onCapture (timeSeconds, channels)
            after every capture. */
        template <typename Callback>
        void run (double seconds, Callback&& onCapture)
        {
            const double end = now + seconds;

            while (now < end)
            {
                if (nextSendTime() <= nextCaptureTime())
                {
                    setNow (nextSendTime());
                    sender.send (nextBlock(), link.sourceRate);
                    samplesSent += link.sendBlock;
                    sendTime = -1.0;
                }
                else
                {
                    setNow (nextCaptureTime());
                    const int piece = link.capturePiece > 0 ? link.capturePiece : link.captureBlock;

                    for (int taken = 0; taken < link.captureBlock; taken += piece)
                        onCapture (now, capture.capture (link.outputRate, std::min (piece, link.captureBlock - taken)));

                    samplesCaptured += link.captureBlock;
                    captureTime = -1.0;
                }
            }
        }

        void run (double seconds)  { run (seconds, [] (double, const auto&) {}); }

        /** From now on the sender's clock runs ppm fast. */
        void setSenderPpm (double ppm);

        /** The sender stops for a while and goes on where it stopped. */
        void pauseSender (double seconds);

        /** The sender's next send comes that much late; the blocks due
            meanwhile follow at once. */
        void delaySends (double seconds);

        /** The caller stops capturing for a while and goes on with the
            blocks due from then on. */
        void pauseCaptures (double seconds);

        /** When the sender's block that ends at stream position `samples` is
            due by its clock (seconds of the link). */
        double dueTime (long long samples) const;

        NDIrt_framesync_stats_t stats() const  { return capture.stats(); }

        LinkSettings link;
        Tone tone;
        VirtualTime time;
        const double start = time.seconds;
        Sender sender;
        Capture capture;
        double now = 0.0;
        long long samplesSent = 0;
        long long samplesCaptured = 0;

    private:
        double nextSendTime();
        double nextCaptureTime();
        void setNow (double seconds);

        std::mt19937 random;
        double sendTime = -1.0, captureTime = -1.0;     // of the next send and capture, once drawn
        double lastSend = 0.0, lastCapture = 0.0;
        long long lastSendBurst = -1, lastCaptureBurst = -1;
        double sendDelay = 0.0, captureDelay = 0.0;         // of the current bursts
        double clockChangedAt = 0.0;                    // when the sender's clock last changed
        long long clockChangedAtSample = 0;
        double capturesPaused = 0.0;                    // all the pauses of the captures
    };

    /** Captures 10 ms at 48 kHz every 10 ms for a while, in real time, and hands
        each capture's channels to onBlock. */
    void captureInRealTime (Capture& capture, std::chrono::duration<double> length,
                            const std::function<void (const std::vector<std::vector<float>>&)>& onBlock);

    /** The same for at most maxLength, ending early once onBlock returns false. */
    void captureInRealTimeWhile (Capture& capture, std::chrono::duration<double> maxLength,
                                 const std::function<bool (const std::vector<std::vector<float>>&)>& onBlock);

    /** Judges a tone from blocks of it, on the first channel: the median over
        the blocks that had sound of their peak and of their frequency (a
        median, so that the start of the stream, or an underrun's fade on a
        loaded machine, does not count). */
    class ToneMeter
    {
    public:
        void add (const std::vector<std::vector<float>>& channels, int sampleRate = 48000);

        double peak() const       { return median (peaks); }
        double frequency() const  { return median (frequencies); }

    private:
        static double median (std::vector<double> values);

        std::vector<double> peaks, frequencies;
    };

    /** What arrived in real time over the given time, as a ToneMeter judges it:
        its peak and frequency. */
    std::pair<double, double> receivedTone (Capture& capture, std::chrono::duration<double> length);

    /** Root mean square of a signal. */
    double rms (const std::vector<float>& signal);

    /** The frequency of a sine, from its rising zero crossings (interpolated). */
    double measureFrequency (const std::vector<float>& signal, int sampleRate);

    /** The level, in dB relative to the sine itself, of everything in signal
        that is not a sine of the given frequency (least-squares fit of the
        sine, its amplitude and phase, and a constant). */
    double residualDb (const std::vector<float>& signal, double frequency, int sampleRate);

    /** This machine's host name, and the NDI name a sender called name gets on it. */
    std::string hostName();
    std::string ndiNameFor (const std::string& name);

    /** A name that no other test of this process uses. */
    std::string uniqueName (const std::string& stem);
}
