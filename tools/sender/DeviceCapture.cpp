/*
 * Captures a sound card's input and hands chosen channels to an NDISender. listInputDevices and
 * findDevice pick a device, and start checks the channel list, opens the device through the
 * manager's saved-settings form and registers this object as its callback. Each time the device
 * starts, audioDeviceAboutToStart maps every selected channel to its place among the active inputs
 * and prepares the sender. Each block then gathers those input pointers and pushes them. selected,
 * activeIndexOf and channelPointers are sized together in start and only read or overwritten by
 * the callbacks.
 */
#include "DeviceCapture.h"

namespace
{
    // Caps the default all-inputs list, and an explicit list longer than this is refused.
    constexpr int maxChannels = 64;
}

DeviceCapture::DeviceCapture (juce::AudioDeviceManager& m, NDISender& s)
    : manager (m), sender (s)
{
}

DeviceCapture::~DeviceCapture()
{
    // Detaches the callback and closes the device, so the manager keeps no pointer to this object
    // once it is gone.
    stop();
}

std::vector<DeviceCapture::Device> DeviceCapture::listInputDevices (juce::AudioDeviceManager& manager)
{
    std::vector<Device> devices;

    for (auto* type : manager.getAvailableDeviceTypes())
    {
        // Each type rescans before its names are read, so the list reflects the devices present
        // now.
        type->scanForDevices();

        for (const auto& name : type->getDeviceNames (true))
        {
            Device device { type->getTypeName(), name, 0, {} };

            // Made to be asked, not opened.
            if (std::unique_ptr<juce::AudioIODevice> made { type->createDevice ({}, name) })
            {
                // A device that cannot be created keeps numInputs 0 and is left out below, as are
                // output-only devices.
                device.numInputs = made->getInputChannelNames().size();
                device.sampleRates = made->getAvailableSampleRates();
            }

            if (device.numInputs > 0)
                devices.push_back (device);
        }
    }

    return devices;
}

const DeviceCapture::Device* DeviceCapture::findDevice (const std::vector<Device>& devices, const juce::String& wanted)
{
    if (wanted == "default")
        return devices.empty() ? nullptr : &devices.front();

    // The exact "TYPE: NAME" match is tried before the bare name, so a bare NAME resolves to the
    // first type that lists it.
    for (const auto& device : devices)
        if (device.fullName() == wanted)
            return &device;

    for (const auto& device : devices)
        if (device.name == wanted)
            return &device;

    return nullptr;
}

juce::String DeviceCapture::start (const Device& device, std::vector<int> channels, double sampleRate, int blockSize)
{
    // A second start replaces the running capture instead of adding to it.
    stop();

    // For example, a device with 80 inputs and no channels given sends inputs 0 to 63.
    if (channels.empty())
        for (int c = 0; c < juce::jmin (device.numInputs, maxChannels); ++c)
            channels.push_back (c);

    if ((int) channels.size() > maxChannels)
        return "at most " + juce::String (maxChannels) + " channels can be sent";

    juce::BigInteger inputs;

    for (auto channel : channels)
    {
        // Channels are 0-based here, and messages add 1. For example, channel 8 on an 8-input
        // device reads "no input channel 9 (it has 8)".
        if (! juce::isPositiveAndBelow (channel, device.numInputs))
            return "\"" + device.fullName() + "\" has no input channel " + juce::String (channel + 1)
                 + " (it has " + juce::String (device.numInputs) + ")";

        // The bit set serves both as the duplicate check and as the input mask written into the
        // settings.
        if (inputs[channel])
            return "input channel " + juce::String (channel + 1) + " is chosen twice";

        inputs.setBit (channel);
    }

    // Sized before the device opens, so the callbacks only overwrite existing elements and never
    // allocate.
    selected = channels;
    activeIndexOf.assign (selected.size(), -1);
    channelPointers.assign (selected.size(), nullptr);

    // The device exactly as asked, through the manager's saved-settings form:
    // this device type, this input, no output.
    juce::XmlElement settings ("DEVICESETUP");
    settings.setAttribute ("deviceType", device.typeName);
    settings.setAttribute ("audioInputDeviceName", device.name);
    settings.setAttribute ("audioOutputDeviceName", juce::String());
    settings.setAttribute ("audioDeviceRate", sampleRate);
    settings.setAttribute ("audioDeviceBufferSize", blockSize);
    // Binary mask with bit n for input n, most significant first. For example, channels {0, 2}
    // give "101".
    settings.setAttribute ("audioDeviceInChans", inputs.toString (2));
    settings.setAttribute ("audioDeviceOutChans", "0");

    // Registered before initialise, so the device's start reaches audioDeviceAboutToStart before
    // the first block.
    manager.addAudioCallback (this);

    // false keeps the manager from falling back to a default device when this one fails.
    if (const auto error = manager.initialise ((int) selected.size(), 0, &settings, false); error.isNotEmpty())
    {
        // stop also removes the callback, so a failed start leaves nothing registered or open.
        stop();
        return error;
    }

    // initialise can report no error and still leave no device open.
    if (manager.getCurrentAudioDevice() == nullptr)
    {
        stop();
        return "\"" + device.fullName() + "\" did not open";
    }

    return {};
}

void DeviceCapture::stop()
{
    manager.removeAudioCallback (this);
    manager.closeAudioDevice();
}

double DeviceCapture::getSampleRate() const
{
    auto* device = manager.getCurrentAudioDevice();
    // Gives 0 while nothing is open, as before start or after stop.
    return device != nullptr ? device->getCurrentSampleRate() : 0.0;
}

int DeviceCapture::getBlockSize() const
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
}

juce::StringArray DeviceCapture::getChannelNames() const
{
    juce::StringArray names;

    if (auto* device = manager.getCurrentAudioDevice())
    {
        const auto all = device->getInputChannelNames();

        // Names follow the order sent, not the device's order.
        for (auto channel : selected)
            names.add (all[channel]);
    }

    return names;
}

void DeviceCapture::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // The callback gets the device's active inputs only, in ascending order:
    // where each channel to send sits among them. An input that is not active
    // (a JACK port nothing is connected to) is sent as silence. JACK starts
    // the device again whenever its connections change.
    const auto active = device->getActiveInputChannels();

    // Example: with inputs 0, 1 and 3 active and selected {3, 2}, input 3 has two active inputs
    // below it and gets rank 2, while input 2 is inactive and gets -1.
    for (size_t k = 0; k < selected.size(); ++k)
    {
        int rank = 0;

        for (int channel = 0; channel < selected[k]; ++channel)
            rank += active[channel] ? 1 : 0;

        activeIndexOf[k] = active[selected[k]] ? rank : -1;
    }

    // Rerun on every restart, so the sender learns the current count, rate and block size.
    sender.prepare ((int) selected.size(), device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
}

void DeviceCapture::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                      int numOutputs, int numSamples,
                                                      const juce::AudioIODeviceCallbackContext&)
{
    // No outputs are asked for, but any buffer the device passes still gets silence.
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);

    for (size_t k = 0; k < selected.size(); ++k)
        channelPointers[k] = juce::isPositiveAndBelow (activeIndexOf[k], numInputs) ? inputs[activeIndexOf[k]] : nullptr;

    // One pointer per selected channel, in selected order, with null where the mapping found no
    // active input.
    sender.push (channelPointers.data(), (int) channelPointers.size(), numSamples);
}
