/*
 * Drives a BlockPlayer from the sound card's own callback. open() sets up the device manager with
 * outputs only. start() publishes the player through an atomic pointer and registers the callback,
 * and stop() undoes both in the reverse order. Each callback clears every output, then plays the
 * device's block through the player in pieces no longer than the player's maximum block and copies
 * the player's channels across.
 */
#include "DeviceOutput.h"

DeviceOutput::DeviceOutput() = default;

DeviceOutput::~DeviceOutput()
{
    // Stopping first unregisters the callback and drops the player pointer before the device is
    // closed.
    stop();
    manager.closeAudioDevice();
}

juce::String DeviceOutput::open (int numOutputs, double sampleRate, int blockSize)
{
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.sampleRate = sampleRate;
    setup.bufferSize = blockSize;

    // No inputs, numOutputs outputs, no saved state and no fallback to another device on failure;
    // the requested rate and block size are only preferences, and the device may choose others,
    // which getSampleRate and getBlockSize then report.
    const auto error = manager.initialise (0, numOutputs, nullptr, false, {}, &setup);

    if (error.isNotEmpty())
        return error;

    // initialise can return no error and still leave no device open.
    if (manager.getCurrentAudioDevice() == nullptr)
        return "no audio output device was found";

    return {};
}

// This and the next two getters dereference the current device, so they need a successful open()
// first.
double DeviceOutput::getSampleRate() const
{
    return manager.getCurrentAudioDevice()->getCurrentSampleRate();
}

int DeviceOutput::getBlockSize() const
{
    return manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples();
}

juce::String DeviceOutput::getDeviceName() const
{
    return manager.getCurrentAudioDevice()->getName();
}

void DeviceOutput::start (BlockPlayer& p)
{
    player = &p;
    manager.addAudioCallback (this);
}

void DeviceOutput::stop()
{
    manager.removeAudioCallback (this);
    player = nullptr;
}

void DeviceOutput::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs,
                                                     int numOutputs, int numSamples,
                                                     const juce::AudioIODeviceCallbackContext&)
{
    // Clearing everything first leaves silence on channels the player lacks, and on the whole
    // block while no player is set.
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);

    auto* current = player.load();

    if (current == nullptr)
        return;

    // A device may call with more than its usual block now and then: the
    // plug-in then plays it in pieces it was prepared for.
    for (int done = 0; done < numSamples;)
    {
        // For example, a device block of 1100 with a maximum of 512 plays as 512, 512 and 76.
        const auto piece = juce::jmin (numSamples - done, current->getMaxBlockSize());
        current->process (piece);

        // Only the channels both sides have; output() holds the latest piece from its sample 0, so
        // it is copied in at offset done.
        for (int c = 0; c < juce::jmin (numOutputs, current->getNumOutputs()); ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::copy (outputs[c] + done, current->output().getReadPointer (c), piece);

        done += piece;
    }
}
