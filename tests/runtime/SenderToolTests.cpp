// The sender tool with audio files: WAV and FLAC, looped or once, and its
// errors.

#include "ChildProcess.h"
#include "RuntimeTestSupport.h"

#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

#include <unistd.h>

using namespace std::chrono_literals;

namespace
{
    // Both file writers use this rate, and the first test expects the tool to report 44100 Hz and
    // to stop after exactly 44100 samples, one per element of toneSamples.
    constexpr int fileRate = 44100;

    /** One second of a 440 Hz tone at amplitude 0.5, as 32-bit integers at full scale. */
    std::vector<int32_t> toneSamples()
    {
        // One element per sample at fileRate, so the vector holds exactly one second, 44100
        // samples.
        std::vector<int32_t> samples (fileRate);

        // Scaling to int32 full scale lets each writer shift right by 8 for 24-bit or by 16 for
        // 16-bit and keep the same 0.5 relative amplitude.
        for (int i = 0; i < fileRate; ++i)
            samples[(size_t) i] = (int32_t) std::lround (0.5 * std::sin (2.0 * M_PI * 440.0 * i / fileRate) * 2147483647.0);

        return samples;
    }

    // Writes the low bytes of value least significant first, the byte order RIFF headers use; put
    // (out, 0x0102, 2) writes 0x02 then 0x01, and bytes above the count are dropped.
    void put (std::ofstream& out, uint32_t value, int bytes)
    {
        for (int b = 0; b < bytes; ++b)
            out.put ((char) ((value >> (8 * b)) & 0xff));
    }

    /** A mono 24-bit PCM WAV file. */
    void writeWav (const std::string& path)
    {
        const auto samples = toneSamples();
        std::ofstream out (path, std::ios::binary);
        // Three bytes per 24-bit mono sample: 44100 × 3 = 132300 data bytes.
        const uint32_t dataBytes = (uint32_t) samples.size() * 3;

        out.write ("RIFF", 4);
        // The RIFF size counts everything after this field: "WAVE" (4), the fmt chunk with its
        // header (24) and the data chunk header (8) make 36, plus the sample bytes.
        put (out, 36 + dataBytes, 4);
        out.write ("WAVEfmt ", 8);
        // A plain PCM fmt chunk body is 16 bytes long.
        put (out, 16, 4);
        put (out, 1, 2);                    // PCM
        put (out, 1, 2);                    // mono
        put (out, fileRate, 4);
        // Byte rate is rate times block align: 44100 × 3 = 132300.
        put (out, fileRate * 3, 4);
        // Block align: 3 bytes per frame for one 24-bit channel.
        put (out, 3, 2);
        put (out, 24, 2);
        out.write ("data", 4);
        put (out, dataBytes, 4);

        // The unsigned shift moves bits 31..8 down to 23..0, and put writes those three bytes
        // little-endian, so bit 23 is still the sample's sign bit and negative samples stay
        // negative.
        for (auto s : samples)
            put (out, (uint32_t) s >> 8, 3);
    }

    /** A mono 16-bit FLAC file, made with libFLAC's encoder. */
    void writeFlac (const std::string& path)
    {
        std::vector<FLAC__int32> samples;

        // An arithmetic shift by 16 keeps the top 16 bits of each sample, giving 16-bit values at
        // the same 0.5 amplitude.
        for (auto s : toneSamples())
            samples.push_back (s >> 16);

        // The channel, depth and rate setters must run before FLAC__stream_encoder_init_file,
        // which opens the file for writing.
        auto* encoder = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_channels (encoder, 1);
        FLAC__stream_encoder_set_bits_per_sample (encoder, 16);
        FLAC__stream_encoder_set_sample_rate (encoder, fileRate);
        ASSERT_EQ (FLAC__stream_encoder_init_file (encoder, path.c_str(), nullptr, nullptr), FLAC__STREAM_ENCODER_INIT_STATUS_OK);
        // With one channel the interleaved buffer is just the sample list, and the count passed is
        // samples per channel.
        ASSERT_TRUE (FLAC__stream_encoder_process_interleaved (encoder, samples.data(), (unsigned) samples.size()));
        // finish flushes the frames still buffered before delete frees the encoder.
        FLAC__stream_encoder_finish (encoder);
        FLAC__stream_encoder_delete (encoder);
    }

    /** A FLAC file's bytes: a tone at amplitude 0.5 on every channel, made
        with libFLAC's encoder. */
    std::vector<uint8_t> encodeFlac (unsigned channels, unsigned bitsPerSample, unsigned sampleRate, unsigned numSamples)
    {
        // The write callback appends each chunk of encoded bytes to the vector given as client
        // data, so the whole stream, marker and metadata included, ends up in memory.
        struct Output
        {
            static FLAC__StreamEncoderWriteStatus write (const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                                         unsigned, unsigned, void* context)
            {
                auto& out = *static_cast<std::vector<uint8_t>*> (context);
                out.insert (out.end(), buffer, buffer + bytes);
                return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
            }
        };

        std::vector<FLAC__int32> samples;

        // Samples are interleaved by frame: every channel of sample i, then of i+1, each channel
        // holding the same value. Full scale is 2^(bits-1)-1, e.g. 32767 for 16 bits, so peaks
        // land near 16384.
        for (unsigned i = 0; i < numSamples; ++i)
            for (unsigned c = 0; c < channels; ++c)
                samples.push_back ((FLAC__int32) std::lround (0.5 * std::sin (2.0 * M_PI * 440.0 * i / sampleRate)
                                                              * (double) ((1 << (bitsPerSample - 1)) - 1)));

        std::vector<uint8_t> bytes;
        auto* encoder = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_channels (encoder, channels);
        FLAC__stream_encoder_set_bits_per_sample (encoder, bitsPerSample);
        FLAC__stream_encoder_set_sample_rate (encoder, sampleRate);
        // Only the write callback is given; its context is &bytes, which Output::write casts back
        // to the vector.
        FLAC__stream_encoder_init_stream (encoder, Output::write, nullptr, nullptr, nullptr, &bytes);
        // numSamples is per channel, not the length of the interleaved vector.
        FLAC__stream_encoder_process_interleaved (encoder, samples.data(), numSamples);
        FLAC__stream_encoder_finish (encoder);
        FLAC__stream_encoder_delete (encoder);
        return bytes;
    }

    /** Where a FLAC file's audio frames begin: after "fLaC" and the metadata blocks. */
    size_t flacFramesStart (const std::vector<uint8_t>& bytes)
    {
        // Skips the 4-byte "fLaC" marker.
        size_t at = 4;

        // Each metadata block header is 4 bytes: the top bit of the first byte marks the last
        // block, and the next three give the body length big-endian. A last block of length 34 at
        // offset 4 moves at to 42 and ends the loop, which also stops when fewer than 4 bytes
        // remain.
        for (bool last = false; ! last && at + 4 <= bytes.size();)
        {
            last = (bytes[at] & 0x80) != 0;
            at += 4 + ((size_t) bytes[at + 1] << 16 | (size_t) bytes[at + 2] << 8 | (size_t) bytes[at + 3]);
        }

        return at;
    }

    /** Reads the tool's lines until one starts with prefix. */
    std::string lineStartingWith (rt::ChildProcess& tool, const std::string& prefix)
    {
        std::string line;

        // Lines that don't match are skipped; an empty result means readLine returned false before
        // any line matched.
        while (tool.readLine (line, 20s))
            if (line.rfind (prefix, 0) == 0)
                return line;

        return {};
    }
}

// Parameterised by file extension: each value runs the test below once.
class SenderToolFile : public ::testing::TestWithParam<const char*> {};

TEST_P (SenderToolFile, PlaysTheFileOnceAtItsOwnRate)
{
    const std::string kind = GetParam();
    // The process id in the name keeps concurrent runs from sharing a file.
    const auto path = ::testing::TempDir() + "ndirt-tone-" + std::to_string (getpid()) + "." + kind;

    // Any kind other than "wav" is written as FLAC.
    if (kind == "wav")
        writeWav (path);
    else
        writeFlac (path);

    const auto name = rt::uniqueName ("File");
    rt::ChildProcess tool ({ rt::senderTool(), "--name", name, "--file", path, "--once", "--block", "1000" });
    // The start line reports the file's own channel count and rate, before any conversion.
    const auto started = lineStartingWith (tool, "Sending");
    ASSERT_NE (started.find ("1 channels, 44100 Hz"), std::string::npos) << started;

    // Receive while it plays: the file's tone, converted to 48 kHz.
    rt::Capture capture (rt::ndiNameFor (name));
    const auto [peak, frequency] = rt::receivedTone (capture, 2s);
    // Amplitude 0.5 must survive 24-bit or 16-bit storage and rate conversion to within 0.01.
    EXPECT_NEAR (peak, 0.5, 0.01);
    EXPECT_NEAR (frequency, 440.0, 5.0);

    // Once through the file, it stops by itself, having sent exactly the file.
    EXPECT_EQ (lineStartingWith (tool, "Stopped"), "Stopped after 44100 samples.");
    std::remove (path.c_str());
}

// Runs the test above once with "wav" and once with "flac".
INSTANTIATE_TEST_SUITE_P (Formats, SenderToolFile, ::testing::Values ("wav", "flac"));

TEST (SenderTool, RefusesAFlacFileWhoseFormatChangesBetweenFrames)
{
    // A valid file, with the frames of a file of another format appended.
    const struct { const char* what; unsigned channels, bits, rate; } tails[] = {
        { "fewer channels",   1, 16, 44100 },
        { "more channels",    8, 16, 44100 },
        { "other rate",       2, 16, 48000 },
        { "other bit depth",  2, 24, 44100 },
    };

    for (const auto& tail : tails)
    {
        // The head is 20000 stereo 16-bit 44.1 kHz samples; each tail differs from it in exactly
        // one of channel count, rate or bit depth.
        auto bytes = encodeFlac (2, 16, 44100, 20000);
        const auto appended = encodeFlac (tail.channels, tail.bits, tail.rate, 20000);
        // Only the tail's frames are appended, its marker and metadata cut off, so the file reads
        // as one stream whose frames change format partway.
        bytes.insert (bytes.end(), appended.begin() + (long) flacFramesStart (appended), appended.end());

        const auto path = ::testing::TempDir() + "ndirt-changing-" + std::to_string (getpid()) + ".flac";
        // The temporary ofstream is flushed and closed at the end of this statement, before the
        // tool opens the file.
        std::ofstream (path, std::ios::binary).write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());

        // The shell merges stderr into the piped output and then prints the exit status, so the
        // complaint and the status arrive as the first two lines.
        rt::ChildProcess tool ({ "sh", "-c", "'" + rt::senderTool() + "' --name x --file '" + path + "' --once 2>&1; echo exit $?" });
        std::string complaint, exit;
        ASSERT_TRUE (tool.readLine (complaint, 20s)) << tail.what;
        ASSERT_TRUE (tool.readLine (exit, 20s)) << tail.what;

        // The complaint must be the very first line, with status 1, so the tool is expected to
        // refuse before reporting that it is sending.
        EXPECT_EQ (complaint, "ndir-send: the FLAC file changes its channel count, sample rate or bit depth between frames") << tail.what;
        EXPECT_EQ (exit, "exit 1") << tail.what;
        std::remove (path.c_str());
    }
}

TEST (SenderTool, RefusesBadArgumentsClearly)
{
    // Each complaint only has to appear somewhere in the first output line, since find is used, so
    // the tool may put a prefix before it.
    const struct { std::vector<std::string> arguments; const char* complaint; } cases[] = {
        { {},                                             "--name is required" },
        { { "--name", "x", "--channels", "0" },           "--channels must be 1..1024" },
        { { "--name", "x", "--rate", "fast" },            "not a number for --rate" },
        { { "--name", "x", "--bogus" },                   "unknown argument --bogus" },
        { { "--name", "x", "--file", "/nonexistent" },    "cannot open /nonexistent" },
        { { "--name", "x", "--sweep", "20:10" },          "--sweep wants LOW:HIGH:SECS" },
        { { "--name", "x", "--tones", "440,x" },          "not a number for --tones: x" },
        { { "--name", "x", "--tones", "440,-1" },         "--tones wants positive frequencies, not -1" },
        { { "--name", "x", "--tones", "440,660", "--channels", "3" }, "--tones gives 2 tones for --channels 3" },
        { { "--name", "x", "--tones", "30000" },          "--tones: 30000 Hz is not below half the sample rate" },
        { { "--name", "x", "--bind", "studio" },          "cannot listen on studio (give a dotted IPv4 address of this machine)" },
        { { "--name", "x", "--bind", "192.0.2.1" },       "cannot listen on 192.0.2.1" },
    };

    for (const auto& c : cases)
    {
        auto arguments = c.arguments;
        // The tool's path goes first, as the command the shell runs.
        arguments.insert (arguments.begin(), rt::senderTool());

        // The complaint goes to standard error: run through a shell to see it.
        std::string command;

        // Each argument is single-quoted so values such as "440,x" reach the tool as one word; no
        // case contains a single quote, so none needs escaping.
        for (const auto& a : arguments)
            command += "'" + a + "' ";

        // 2>&1 sends the tool's standard error to the pipe that readLine reads.
        rt::ChildProcess tool ({ "sh", "-c", command + "2>&1" });
        std::string line;
        ASSERT_TRUE (tool.readLine (line, 20s)) << c.complaint;
        EXPECT_NE (line.find (c.complaint), std::string::npos) << line;
    }
}

TEST (SenderTool, SweepsBetweenItsLimits)
{
    const auto name = rt::uniqueName ("Sweep");
    // 200:4000:1 is LOW:HIGH:SECS, the form the argument checks above ask for.
    rt::ChildProcess tool ({ rt::senderTool(), "--name", name, "--sweep", "200:4000:1" });
    ASSERT_FALSE (lineStartingWith (tool, "Sending").empty());

    rt::Capture capture (rt::ndiNameFor (name));
    // Start values that any measured frequency replaces.
    double lowest = 1e9, highest = 0.0;

    rt::captureInRealTime (capture, 2500ms, [&] (const auto& channels)
    {
        // Blocks whose first channel peaks below 0.1 are skipped, so silence gives no frequency
        // readings.
        if (channels.empty() || *std::max_element (channels[0].begin(), channels[0].end()) < 0.1f)
            return;

        const double frequency = rt::measureFrequency (channels[0], 48000);

        // A result of zero or below counts as no measurement.
        if (frequency > 0.0)
        {
            lowest = std::min (lowest, frequency);
            highest = std::max (highest, frequency);
        }
    });

    // Over 2.5 s a 1 s sweep reaches both ends; the bounds allow for block-sized measurements:
    // under 400 Hz at the low end, between 3000 and 4500 Hz at the high end.
    EXPECT_LT (lowest, 400.0);
    EXPECT_GT (highest, 3000.0);
    EXPECT_LT (highest, 4500.0);
}

TEST (SenderTool, SendsATonePerChannel)
{
    const auto name = rt::uniqueName ("Tones");
    // Three tones make three channels, one tone each.
    rt::ChildProcess tool ({ rt::senderTool(), "--name", name, "--tones", "440,1000,2500", "--level", "-6" });
    EXPECT_NE (lineStartingWith (tool, "Sending").find ("tones 440/1000/2500 Hz, 3 channels"), std::string::npos);

    rt::Capture capture (rt::ndiNameFor (name));
    std::vector<std::vector<double>> frequencies (3);

    rt::captureInRealTime (capture, 1500ms, [&] (const auto& channels)
    {
        // Only blocks with all three channels and a first-channel RMS of at least 0.1 count.
        if (channels.size() != 3 || rt::rms (channels[0]) < 0.1)
            return;

        for (size_t c = 0; c < 3; ++c)
            frequencies[c].push_back (rt::measureFrequency (channels[c], 48000));
    });

    const double expected[] { 440.0, 1000.0, 2500.0 };

    for (size_t c = 0; c < 3; ++c)
    {
        ASSERT_FALSE (frequencies[c].empty()) << "channel " << c;
        // nth_element puts the median at size / 2, so a few mismeasured blocks don't move the
        // result; the tolerance is 1 % of each expected frequency, 4.4 Hz at 440.
        std::nth_element (frequencies[c].begin(), frequencies[c].begin() + (long) frequencies[c].size() / 2, frequencies[c].end());
        EXPECT_NEAR (frequencies[c][frequencies[c].size() / 2], expected[c], expected[c] * 0.01) << "channel " << c;
    }
}

TEST (SenderTool, ClockOffsetChangesHowFastItSends)
{
    // 1 % fast: its status line shows 1 % more samples per second of its run.
    rt::ChildProcess tool ({ rt::senderTool(), "--name", rt::uniqueName ("Fast"), "--ppm", "10000", "--rate", "48000" });
    std::string line;
    double seconds = 0.0;
    long long samples = 0;

    // Lines are parsed as "<seconds> s, <samples> samples sent"; lines that don't match leave the
    // last values, and the loop ends once 3 s are reported or readLine fails.
    while (seconds < 3.0 && tool.readLine (line, 20s))
        std::sscanf (line.c_str(), "%lf s, %lld samples sent", &seconds, &samples);

    // Failing here when fewer than 3 s were reported keeps the rate below from being computed over
    // too short a run.
    ASSERT_GE (seconds, 3.0);
    // --ppm 10000 is 10000 parts per million, 1 %, so 48000 × 1.01 = 48480 samples per second is
    // expected, within ±240.
    EXPECT_NEAR (samples / seconds, 48000 * 1.01, 48000 * 0.005);
}
