/*
 * Wraps JUCE's WAV writer and reader. create() makes the directory and a fresh file, hands the
 * stream to a 32-bit writer and returns a recorder that owns it. write() and flush() then pass
 * straight to that writer. readRecording() loads a whole WAV file into a Recording in one read.
 */
#include "WavFile.h"

std::unique_ptr<WavRecorder> WavRecorder::create (const juce::File& file, double sampleRate, int numChannels,
                                                  juce::String& error)
{
    // The old file is deleted because a JUCE FileOutputStream opened on an existing file writes
    // from its end. Creating the parent directory first lets a path in a new folder work.
    if (! file.getParentDirectory().createDirectory().wasOk() || ! file.deleteFile())
    {
        error = "cannot write " + file.getFullPathName();
        return {};
    }

    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
    {
        error = "cannot write " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage();
        return {};
    }

    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate,
                                                                                            (unsigned int) numChannels,
                                                                                            32, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write a WAV file of " + juce::String (numChannels) + " channels at "
              + juce::String (sampleRate) + " Hz";
        return {};
    }

    // Released only after success: when createWriterFor fails it leaves the stream to the caller,
    // and the unique_ptr here frees it on return.
    stream.release();   // the writer owns it now
    return std::unique_ptr<WavRecorder> (new WavRecorder (std::move (writer)));
}

WavRecorder::WavRecorder (std::unique_ptr<juce::AudioFormatWriter> w)
    : writer (std::move (w))
{
}

bool WavRecorder::write (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    return writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
}

void WavRecorder::flush()
{
    writer->flush();
}

bool readRecording (const juce::File& file, Recording& recording, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "no such file: " + file.getFullPathName();
        return false;
    }

    auto stream = file.createInputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (stream != nullptr ? wav.createReaderFor (stream.release(), true) : nullptr);

    if (reader == nullptr)
    {
        error = file.getFullPathName() + " is not a WAV file";
        return false;
    }

    // AudioBuffer sizes are int, so a longer file is refused rather than cut short.
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
    {
        error = file.getFullPathName() + " is too long to read at once";
        return false;
    }

    recording.sampleRate = reader->sampleRate;
    recording.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&recording.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return true;
}
