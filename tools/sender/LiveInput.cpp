#include "LiveInput.h"
#include "DeviceCapture.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <iostream>

namespace
{
    void ignoreAlsaError (const char*, int, const char*, int, const char*, ...) {}

    /** ALSA and libjack report on stderr what they look for and do not find:
        the MIDI sequencer of a machine without one whenever JUCE's device
        manager starts, and a JACK server that is not running whenever JUCE
        looks for one. JUCE quietens them only around some of its calls.
        Quiet from the start, so that the tool prints what it found and what
        it does, and nothing else. (libjack is loaded as JUCE loads it, and
        only where it is installed.) */
    void quietenSoundSystems()
    {
        snd_lib_error_set_handler (ignoreAlsaError);

        using Handler = void (*) (const char*);
        using SetHandler = void (*) (Handler);

        static auto* jack = dlopen ("libjack.so.0", RTLD_LAZY);

        if (jack == nullptr)
            return;

        for (const auto* setter : { "jack_set_error_function", "jack_set_info_function" })
            if (auto set = reinterpret_cast<SetHandler> (dlsym (jack, setter)))
                set ([] (const char*) {});
    }

    juce::String describe (const DeviceCapture::Device& device)
    {
        juce::StringArray rates;

        for (auto rate : device.sampleRates)
            rates.add (juce::String ((int) rate));

        return device.fullName() + "  (" + juce::String (device.numInputs)
             + (device.numInputs == 1 ? " input" : " inputs")
             + (rates.isEmpty() ? juce::String() : ", " + rates.joinIntoString ("/") + " Hz") + ")";
    }

    /** JUCE set up for sound cards, quietly, with the devices found. */
    struct SoundCards
    {
        SoundCards()
        {
            quietenSoundSystems();
            devices = DeviceCapture::listInputDevices (manager);
        }

        juce::ScopedJuceInitialiser_GUI juce;
        juce::AudioDeviceManager manager;
        std::vector<DeviceCapture::Device> devices;
    };

    void runMessageLoop (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }
}

int listInputDevices()
{
    SoundCards cards;

    if (cards.devices.empty())
        std::cout << "no devices" << std::endl;

    for (const auto& device : cards.devices)
        std::cout << describe (device) << "\n";

    return 0;
}

int sendLiveInput (const LiveInputOptions& options, const std::atomic<bool>& interrupted)
{
    SoundCards cards;
    const auto* device = DeviceCapture::findDevice (cards.devices, options.device);

    if (device == nullptr)
    {
        std::cerr << "ndir-send: no input device \"" << options.device << "\"; "
                  << (cards.devices.empty() ? "this machine has none" : "ndir-send --list-devices lists them") << std::endl;
        return 1;
    }

    std::vector<int> channels;

    for (auto channel : options.channels)
        channels.push_back (channel - 1);

    NDISender sender;
    sender.setName (options.name);
    DeviceCapture capture (cards.manager, sender);

    if (const auto error = capture.start (*device, channels, options.sampleRate, options.blockSize); error.isNotEmpty())
    {
        std::cerr << "ndir-send: cannot capture from \"" << device->fullName() << "\": " << error << std::endl;
        return 1;
    }

    // The source is published by the sender's thread once the device runs.
    const auto opened = juce::Time::getMillisecondCounterHiRes();

    while (sender.getStatus().ndiName.isEmpty() && ! interrupted)
    {
        if (juce::Time::getMillisecondCounterHiRes() - opened > 5000.0)
        {
            std::cerr << "ndir-send: the source could not be published (with --bind, give a dotted IPv4 address of this machine)"
                      << std::endl;
            return 1;
        }

        runMessageLoop (10);
    }

    std::cout << "Sending \"" << sender.getStatus().ndiName << "\": the input of \"" << device->fullName() << "\", "
              << "channels " << capture.getChannelNames().joinIntoString (", ") << ", "
              << (int) capture.getSampleRate() << " Hz, blocks of " << capture.getBlockSize() << " samples, "
              << (options.duration > 0.0 ? juce::String (options.duration) + " s" : juce::String ("until interrupted"))
              << std::endl;

    const auto terminal = isatty (STDOUT_FILENO) != 0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto elapsed = [start] { return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0; };
    int nextStatus = 1;

    while (! interrupted && (options.duration <= 0.0 || elapsed() < options.duration))
    {
        runMessageLoop (20);

        if (elapsed() >= nextStatus)
        {
            const auto status = sender.getStatus();
            std::cout << (terminal ? "\r" : "") << juce::String (elapsed(), 1) << " s, " << status.samplesSent
                      << " samples sent, " << status.numConnections << " receiver(s), " << status.droppedBlocks
                      << " blocks dropped" << (terminal ? "" : "\n") << std::flush;
            ++nextStatus;
        }
    }

    capture.stop();
    std::cout << (terminal ? "\n" : "") << "Stopped after " << sender.getStatus().samplesSent << " samples." << std::endl;
    return 0;
}
