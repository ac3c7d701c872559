#pragma once

#include "ndi/NDISender.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

/**
    A sound card's input as an NDI source: opens an input device through
    JUCE's device manager (ALSA, JACK, or any device type added to the
    manager) and hands the chosen input channels of every callback to an
    NDISender, at the device's own rate and block size.

    The device's callback only copies the block into the sender's FIFO, as a
    plug-in's processBlock does; the sender's thread sends it.
*/
class DeviceCapture : private juce::AudioIODeviceCallback
{
public:
    /** One input device as the manager's device types list it. */
    struct Device
    {
        juce::String typeName, name;
        int numInputs = 0;
        juce::Array<double> sampleRates;

        /** "TYPE: NAME", as --list-devices prints it and --input takes it. */
        juce::String fullName() const   { return typeName + ": " + name; }
    };

    DeviceCapture (juce::AudioDeviceManager& manager, NDISender& sender);
    ~DeviceCapture() override;

    /** Every input device of every device type the manager has. */
    static std::vector<Device> listInputDevices (juce::AudioDeviceManager& manager);

    /** The input device `wanted` stands for: "default" for the first device
        listed, "TYPE: NAME", or a NAME of any type. Null when there is none. */
    static const Device* findDevice (const std::vector<Device>& devices, const juce::String& wanted);

    /**
        Opens `device` and starts sending its input channels `channels`
        (0-based, in the order given; empty for all of them, at most 64),
        asking for `sampleRate` and `blockSize` where they are not 0.
        An empty string when it runs, else why not.
    */
    juce::String start (const Device& device, std::vector<int> channels, double sampleRate, int blockSize);

    void stop();

    /** What the device really runs at, once started. */
    double getSampleRate() const;
    int getBlockSize() const;

    /** The device's names of the channels sent, in the order sent. */
    juce::StringArray getChannelNames() const;

private:
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceStopped() override {}

    juce::AudioDeviceManager& manager;
    NDISender& sender;

    std::vector<int> selected;              // the device's input channels sent, in order
    std::vector<int> activeIndexOf;         // of each selected channel among the callback's inputs, -1 if not active
    std::vector<const float*> channelPointers;
};
