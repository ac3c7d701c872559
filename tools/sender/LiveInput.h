#pragma once

#include <atomic>
#include <string>
#include <vector>

/** What the sender tool is asked to do with a sound card's input. */
struct LiveInputOptions
{
    std::string name;               // the NAME of the source "HOST (NAME)"
    std::string device;             // as --list-devices prints it, a device's name alone, or "default"
    std::vector<int> channels;      // 1-based, in the order to send; empty for all
    double sampleRate = 0.0;        // asked of the device; 0 for its own choice
    int blockSize = 0;              // likewise
    double duration = 0.0;          // seconds; 0 until interrupted
};

/** Prints every input device JUCE's device types find, one a line, or
    "no devices"; the exit status. */
int listInputDevices();

/** Sends the input of a sound card until the duration has passed or the
    process is interrupted (`interrupted` turns true); the exit status. */
int sendLiveInput (const LiveInputOptions& options, const std::atomic<bool>& interrupted);
