// stop_time_probe SITUATION: how long the host's thread waits when it changes
// the source of a plug-in instance, and when it destroys the instance, while
// the runtime is blocked on the network. SITUATION is one of:
//
//   unanswered-connect   the source's address never answers a connect
//   unreachable-server   the discovery server's address never answers
//   hanging-lookup       the source and the discovery server are given by
//                        name, and name lookups never end (run the probe
//                        inside a network namespace whose resolver hangs)
//   stalled-sender       the source stops in the middle of a message
//
// Prints "change_source_ms=X destroy_ms=Y" and exits with 0, or says what is
// wrong and exits with 2.

#include "FakePeer.h"
#include "plugin/PluginProcessor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace
{
    /** The peers of one situation, and the source the instance is to choose. */
    struct Situation
    {
        std::unique_ptr<rt::UnansweredAddress> unanswered;
        std::unique_ptr<rt::FakeSender> sender;
        std::unique_ptr<rt::DirectoryEntry> source;
        std::string sourceName = "PROBE (Blocked)";
    };

    bool prepare (const std::string& name, Situation& situation)
    {
        // The runtime reads its settings when its first user starts it.
        if (name == "unanswered-connect")
        {
            situation.unanswered = std::make_unique<rt::UnansweredAddress>();
            situation.source = std::make_unique<rt::DirectoryEntry> (situation.sourceName, situation.unanswered->url());
            return situation.unanswered->isUnanswered();
        }

        if (name == "unreachable-server")
        {
            situation.unanswered = std::make_unique<rt::UnansweredAddress>();
            ::setenv ("NDIRT_DISCOVERY_SERVER", situation.unanswered->hostAndPort().c_str(), 1);
            return situation.unanswered->isUnanswered();
        }

        if (name == "hanging-lookup")
        {
            ::setenv ("NDIRT_DISCOVERY_SERVER", "server.ndirt-probe.example:5990", 1);
            situation.source = std::make_unique<rt::DirectoryEntry> (situation.sourceName, "tcp://source.ndirt-probe.example:5000");
            return true;
        }

        if (name == "stalled-sender")
        {
            situation.sender = std::make_unique<rt::FakeSender> (rt::stopsMidMessage());
            situation.source = std::make_unique<rt::DirectoryEntry> (situation.sourceName, situation.sender->url());
            return true;
        }

        return false;
    }

    double millisecondsOf (const std::function<void()>& function)
    {
        const auto start = std::chrono::steady_clock::now();
        function();
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }

    /** Runs the message loop while the receiver's thread settles into its wait. */
    void settle()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (700);
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: stop_time_probe unanswered-connect|unreachable-server|hanging-lookup|stalled-sender\n");
        return 2;
    }

    // A source directory and settings of its own.
    char directory[] = "/tmp/ndirt-probe-XXXXXX";

    if (::mkdtemp (directory) == nullptr)
        return 2;

    ::setenv ("NDIRT_RUNTIME_DIR", directory, 1);
    ::setenv ("NDIRT_SETTINGS", "/dev/null", 1);
    ::unsetenv ("NDIRT_DISCOVERY_SERVER");

    Situation situation;

    if (! prepare (argv[1], situation))
    {
        std::fprintf (stderr, "stop_time_probe: cannot prepare the situation %s\n", argv[1]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    auto processor = std::make_unique<NDIReceiverAudioProcessor>();
    const NDISourceEntry blocked { situation.sourceName, "", "" }, elsewhere { "PROBE (Elsewhere)", "", "" };

    processor->receiver.changeSource (blocked);
    settle();
    const double changeSourceMs = millisecondsOf ([&] { processor->receiver.changeSource (elsewhere); });

    processor->receiver.changeSource (blocked);
    settle();
    const double destroyMs = millisecondsOf ([&] { processor.reset(); });

    std::printf ("change_source_ms=%.2f destroy_ms=%.2f\n", changeSourceMs, destroyMs);
    juce::File (directory).deleteRecursively();
    return 0;
}
