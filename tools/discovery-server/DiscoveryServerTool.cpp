// ndir-discovery-server: lets senders and finders of our runtime on different
// machines find each other (see DiscoveryServer.h).

#include "DiscoveryServer.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/resource.h>

using namespace ndirt;

namespace
{
    // Set by the signal handlers and checked by run() between rounds.
    std::atomic<bool> interrupted { false };

    const char* const usage =
        "usage: ndir-discovery-server [--port PORT (5990)] [--bind ADDRESS (all)] [--max-clients N (1024)] [--timeout SECONDS (10)]\n"
        "  --bind       a dotted IPv4 address of this machine to listen on\n"
        "  --timeout    drop a client from which nothing has arrived, or that has read nothing, for this long\n";

    // Exit status 2 marks a usage error; a failure to listen returns 1 from main.
    [[noreturn]] void fail (const std::string& message)
    {
        std::fprintf (stderr, "ndir-discovery-server: %s\n%s", message.c_str(), usage);
        std::exit (2);
    }

    long number (const char* text, const char* option, long low, long high)
    {
        char* end = nullptr;
        // The whole text must be a number in range. With "12x", end stops at x and the text is
        // refused; an empty text leaves end at text. A value beyond long saturates and fails the
        // range check.
        const long value = std::strtol (text, &end, 10);

        if (end == text || *end != 0 || value < low || value > high)
            fail (std::string (option) + " must be a whole number from " + std::to_string (low) + " to " + std::to_string (high));

        return value;
    }

    /** Every client takes a descriptor: allow as many as the system lets us. */
    void raiseDescriptorLimit()
    {
        rlimit limit {};

        // Raises the soft limit to the hard one; a failing setrlimit is ignored.
        if (::getrlimit (RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max)
        {
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit (RLIMIT_NOFILE, &limit);
        }
    }
}

int main (int argc, char** argv)
{
    std::string bindAddress;
    int port = 5990;
    discovery::DiscoveryServer::Options options;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];

        // Every option takes a value, so a last argument with none fails; a final --help prints
        // only the usage.
        if (i + 1 >= argc)
            fail (arg == "--help" ? "" : "unknown argument or missing value: " + arg);

        const char* value = argv[++i];

        // Port 0 is accepted; the port actually bound comes back in boundPort and is what gets
        // printed.
        if (arg == "--port")
            port = (int) number (value, "--port", 0, 65535);
        else if (arg == "--bind")
            bindAddress = value;
        else if (arg == "--max-clients")
            options.maxClients = (size_t) number (value, "--max-clients", 1, 1000000);
        else if (arg == "--timeout")
            options.silenceTimeout = std::chrono::seconds (number (value, "--timeout", 2, 3600));
        else
            fail ("unknown argument " + arg);
    }

    raiseDescriptorLimit();

    int boundPort = 0;
    auto listener = net::listenTcp (bindAddress, port, boundPort);

    if (! listener.isValid())
    {
        std::fprintf (stderr, "ndir-discovery-server: cannot listen on %s:%d (the address must be a dotted IPv4 address of this machine)\n",
                      bindAddress.empty() ? "*" : bindAddress.c_str(), port);
        return 1;
    }

    // The handlers only set the atomic. Ignoring SIGPIPE makes a write to a closed socket report
    // an error instead of ending the process.
    std::signal (SIGINT, [] (int) { interrupted = true; });
    std::signal (SIGTERM, [] (int) { interrupted = true; });
    std::signal (SIGPIPE, SIG_IGN);

    std::printf ("Discovery server listening on %s:%d\n", bindAddress.empty() ? "*" : bindAddress.c_str(), boundPort);
    std::fflush (stdout);

    // Returns after a signal, once run() sees interrupted at the end of a round.
    discovery::DiscoveryServer (std::move (listener), options).run (interrupted);
    return 0;
}
