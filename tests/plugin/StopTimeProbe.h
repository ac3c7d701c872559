#pragma once

// Runs the stop-time probe (StopTimeProbe.cpp) for one situation and reads its
// figures. Shared by the stop-time tests and benchmark.

#include <juce_core/juce_core.h>

#include <cstdio>
#include <string>
#include <vector>

namespace stopTimes
{
    const char* const situations[] = { "unanswered-connect", "unreachable-server", "stalled-sender" };

    /** Needs a network namespace whose name lookups hang (see NetworkNamespace). */
    const char* const lookupSituation = "hanging-lookup";

    struct Times
    {
        double changeSourceMs = -1.0, destroyMs = -1.0;   // negative: the probe gave no figures
    };

    /** Runs the probe at probePath, after prefix (a command that runs it
        elsewhere, such as "ip netns exec NAME"); ends it after 30 s. */
    inline Times probe (const std::string& probePath, const std::string& situation, const std::vector<std::string>& prefix = {})
    {
        juce::StringArray command;

        for (const auto& word : prefix)
            command.add (word);

        command.add (probePath);
        command.add (situation);

        juce::ChildProcess process;
        Times times;

        if (! process.start (command, juce::ChildProcess::wantStdOut))
            return times;

        const auto output = process.readAllProcessOutput();

        if (! process.waitForProcessToFinish (30000))
            process.kill();

        std::sscanf (output.toRawUTF8(), "change_source_ms=%lf destroy_ms=%lf", &times.changeSourceMs, &times.destroyMs);
        return times;
    }
}
