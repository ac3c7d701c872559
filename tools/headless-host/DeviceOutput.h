#pragma once

#include "BlockPlayer.h"

#include <juce_audio_devices/juce_audio_devices.h>

/**
    Plays through the sound card: the device's callbacks drive the player, at
    the device's own rate and block size, and the player's outputs go to the
    device's first outputs.
*/
class DeviceOutput : private juce::AudioIODeviceCallback
{
public:
    DeviceOutput();
    ~DeviceOutput() override;

    /** Opens the default output device with numOutputs channels, asking for
        the rate and block size given; an empty string when it opened, else
        why not. */
    juce::String open (int numOutputs, double sampleRate, int blockSize);

    /** What the device really runs at, once open. */
    double getSampleRate() const;
    int getBlockSize() const;
    juce::String getDeviceName() const;

    void start (BlockPlayer& player);
    void stop();

private:
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    juce::AudioDeviceManager manager;
    std::atomic<BlockPlayer*> player { nullptr };
};
