// What the tools measure in audio: the dominant frequency, levels, dropouts
// and non-finite samples, and the float WAV files they record.

#include "ChannelAnalysis.h"
#include "WavFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
    /** numSamples of amplitude * sin (2 pi f t), with `edit` applied to each sample. */
    std::vector<float> sine (double rate, double frequency, float amplitude, int numSamples,
                             const std::function<float (int, float)>& edit = nullptr)
    {
        std::vector<float> samples ((size_t) numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            // The phase starts at 0, so sample 0 is exactly 0.0. edit receives the pure sine value
            // x and may replace it.
            const auto x = amplitude * (float) std::sin (2.0 * M_PI * frequency * i / rate);
            samples[(size_t) i] = edit != nullptr ? edit (i, x) : x;
        }

        return samples;
    }

    /** Feeds the samples in blocks of `blockSize`, as the host's reader does. */
    ChannelAnalysis::Figures analyse (double rate, const std::vector<float>& samples, int blockSize = 480)
    {
        ChannelAnalysis analysis (rate);

        // The last block is shorter when the length is not a multiple of blockSize: 2 s at 44100
        // Hz is 88200 samples, giving 183 full blocks and one of 360.
        for (size_t start = 0; start < samples.size(); start += (size_t) blockSize)
            analysis.add (samples.data() + start, (int) std::min<size_t> ((size_t) blockSize, samples.size() - start));

        return analysis.figures();
    }
}

TEST (ChannelAnalysis, FindsTheFrequencyOfATone)
{
    struct Case { double rate, frequency, seconds, tolerance; };

    // Tolerances are in Hz. The 53 Hz tone and the 0.1 s case, which has only 4800 samples, get
    // wider ones.
    const Case cases[] {
        { 48000.0,   440.0,  4.0,  0.02 },
        { 48000.0,   660.17, 4.0,  0.02 },
        { 44100.0,  1000.0,  2.0,  0.02 },
        { 96000.0,    53.0,  4.0,  0.05 },      // a few bins above 0 Hz
        { 48000.0, 15000.0,  1.0,  0.05 },
        { 48000.0,   880.0,  0.1,  1.0 },       // shorter than one window
    };

    for (const auto& c : cases)
    {
        const auto figures = analyse (c.rate, sine (c.rate, c.frequency, 0.25f, (int) (c.rate * c.seconds)));
        EXPECT_NEAR (figures.dominantFrequency, c.frequency, c.tolerance) << c.frequency << " Hz at " << c.rate;
    }
}

TEST (ChannelAnalysis, MeasuresLevelsFromWhenAudioBegins)
{
    // Half a second of silence, then a sine at -12 dBFS.
    const auto amplitude = juce::Decibels::decibelsToGain (-12.0f);
    // 96000 samples at 48 kHz is 2 s. Zeroing the first 24000 leaves 1.5 s of tone starting at 0.5
    // s, and those are the values that seconds and audioBeganSeconds should report.
    const auto figures = analyse (48000.0, sine (48000.0, 1000.0, amplitude, 96000,
                                                 [] (int i, float x) { return i < 24000 ? 0.0f : x; }));

    ASSERT_TRUE (figures.hasAudio);
    EXPECT_NEAR (figures.audioBeganSeconds, 0.5, 0.001);
    EXPECT_NEAR (figures.seconds, 1.5, 0.001);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (figures.peak), -12.0, 0.01);
    // A sine's RMS is its peak divided by √2, which is 3.01 dB lower, so a -12 dB peak gives
    // -15.01 dB RMS.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (figures.rms), -12.0 - 3.01, 0.01) << "the silence before is not counted";
    EXPECT_EQ (figures.dropouts, 0) << "silence before audio begins is no dropout";
}

TEST (ChannelAnalysis, CountsRunsOfExactSilenceAfterAudioBeganAsDropouts)
{
    struct Gap { int start, length; };
    struct Case { const char* name; std::vector<Gap> gaps; int dropouts; double longestMs; };

    // Gaps are given as sample positions at 48 kHz, so length / 48 is in milliseconds: 4800
    // samples is 100 ms, and the longest gap sets longestMs. A gap of 15 samples falls short of
    // counting, while 16 counts. Starting at 479, the last sample of the first 480-sample block,
    // 962 zeros run through sample 1440, which is the first sample of the fourth block. The last
    // gap ends on the final sample.
    const Case cases[] {
        { "none",                        {},                                 0, 0.0 },
        { "one block",                   { { 10000, 512 } },                 1, 512 / 48.0 },
        { "two, one long",               { { 10000, 48 }, { 30000, 4800 } }, 2, 100.0 },
        { "too short to count",          { { 10000, 15 } },                  0, 0.0 },
        { "just long enough",            { { 10000, 16 } },                  1, 16 / 48.0 },
        { "across block boundaries",     { { 479, 962 } },                   1, 962 / 48.0 },
        { "still silent at the end",     { { 47000, 1000 } },                1, 1000 / 48.0 },
    };

    for (const auto& c : cases)
    {
        // Inside a gap the lambda returns exactly 0.0f in place of the tone sample.
        const auto samples = sine (48000.0, 997.0, 0.5f, 48000, [&c] (int i, float x)
        {
            for (const auto& gap : c.gaps)
                if (i >= gap.start && i < gap.start + gap.length)
                    return 0.0f;

            return x;
        });

        const auto figures = analyse (48000.0, samples);
        EXPECT_EQ (figures.dropouts, c.dropouts) << c.name;
        EXPECT_NEAR (figures.longestDropoutSeconds * 1000.0, c.longestMs, 1.0e-6) << c.name;
    }
}

TEST (ChannelAnalysis, CountsNonFiniteSamplesAndKeepsThemOutOfTheOtherFigures)
{
    const auto samples = sine (48000.0, 440.0, 0.5f, 96000, [] (int i, float x)
    {
        // Samples 5000, 15000 and so on up to 95000 become NaN, which is 10 of the 96000. Adding
        // the infinity at 70001, which is not one of them, makes the 11 expected.
        if (i % 10000 == 5000)
            return std::numeric_limits<float>::quiet_NaN();

        return i == 70001 ? std::numeric_limits<float>::infinity() : x;
    });

    const auto figures = analyse (48000.0, samples);
    EXPECT_EQ (figures.nonFiniteSamples, 11);
    // The peak stays at the tone's 0.5 and the frequency at 440 Hz, which shows that the
    // non-finite samples did not enter those figures.
    EXPECT_NEAR (figures.peak, 0.5f, 1.0e-4f);
    EXPECT_NEAR (figures.dominantFrequency, 440.0, 0.05);
}

TEST (ChannelAnalysis, SilenceHasNoAudioAndNoFrequency)
{
    // One second of zeros: audio never begins, so no dropouts are counted either.
    const auto figures = analyse (48000.0, std::vector<float> (48000, 0.0f));

    EXPECT_FALSE (figures.hasAudio);
    EXPECT_EQ (figures.peak, 0.0f);
    EXPECT_EQ (figures.dominantFrequency, 0.0);
    EXPECT_EQ (figures.dropouts, 0);
}

TEST (WavRecorder, WritesEveryChannelAsFloatsThatReadBackExactly)
{
    const auto file = juce::File::createTempFile (".wav");
    constexpr int numChannels = 5, numSamples = 12345;

    juce::AudioBuffer<float> written (numChannels, numSamples);
    // A fixed seed, so a failure repeats with the same samples.
    juce::Random random (42);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            written.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    {
        // The recorder lives in this block and is destroyed at its closing brace, before
        // readRecording opens the file.
        juce::String error;
        auto recorder = WavRecorder::create (file, 44100.0, numChannels, error);
        ASSERT_NE (recorder, nullptr) << error;

        // In two pieces, flushed between them, as the host writes it.
        juce::AudioBuffer<float> first (written.getArrayOfWritePointers(), numChannels, 10000);
        // first refers to the first 10000 samples of written's channels without copying them.
        ASSERT_TRUE (recorder->write (first, 10000));
        recorder->flush();

        // second refers to the same channels from sample 10000 on, covering the remaining 2345
        // samples.
        juce::AudioBuffer<float> second (written.getArrayOfWritePointers(), numChannels, 10000, numSamples - 10000);
        ASSERT_TRUE (recorder->write (second, numSamples - 10000));
    }

    Recording recording;
    juce::String error;
    ASSERT_TRUE (readRecording (file, recording, error)) << error;
    EXPECT_EQ (recording.sampleRate, 44100.0);
    ASSERT_EQ (recording.samples.getNumChannels(), numChannels);
    ASSERT_EQ (recording.samples.getNumSamples(), numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            ASSERT_EQ (recording.samples.getSample (c, i), written.getSample (c, i)) << "channel " << c << " sample " << i;

    file.deleteFile();
}

TEST (WavRecorder, SaysWhyItCannotWriteOrRead)
{
    juce::String error;
    // A folder under /proc cannot be created, so creation fails and the error names the file.
    EXPECT_EQ (WavRecorder::create (juce::File ("/proc/no-such-folder/out.wav"), 48000.0, 2, error), nullptr);
    EXPECT_TRUE (error.startsWith ("cannot write /proc/no-such-folder/out.wav")) << error;

    Recording recording;
    EXPECT_FALSE (readRecording (juce::File ("/no/such/file.wav"), recording, error));
    EXPECT_EQ (error, "no such file: /no/such/file.wav");

    // The file has a .wav extension but text content, so only its contents can make readRecording
    // reject it.
    const auto notWav = juce::File::createTempFile (".wav");
    notWav.replaceWithText ("not a wave file");
    EXPECT_FALSE (readRecording (notWav, recording, error));
    EXPECT_EQ (error, notWav.getFullPathName() + " is not a WAV file");
    notWav.deleteFile();
}
