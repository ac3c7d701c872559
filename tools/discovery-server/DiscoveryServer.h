#pragma once

#include "DiscoveryProtocol.h"
#include "Socket.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ndirt::discovery
{

/** The discovery server (protocol: DiscoveryProtocol.h). Every client announces
    its own sources, at the address the server sees it at; every client is
    sent the list of all of them. A client's sources go with its connection.

    A client costs at most its own connection: one that breaks the protocol,
    goes over a limit, stays silent for the time-out (dead, half-open or idle)
    or does not take a message within as long is dropped, and its sources
    with it; nobody else's list suffers. Per client the server buffers one line (1024 bytes),
    one list being received (64 KiB, 256 sources), its accepted sources, and
    two lists to send: the one being written and the newest to follow, which
    replaces any older unsent one, so that a slow reader gets the newest list
    whatever its size. Lists are shared between clients and made at most four
    times a second; as a list must be taken within the time-out, at most
    4 x 10 + 1 of them are alive at once (1.1 MiB each at most). The number of clients is bounded; connections over it are
    closed at once. When the process runs out of file descriptors, pending
    connections are closed at once with a descriptor kept in reserve (or,
    when even that fails, the listener rests for 100 ms), so that the server
    neither spins nor stops. */
class DiscoveryServer
{
public:
    struct Options
    {
        size_t maxClients = 1024;
        std::chrono::milliseconds silenceTimeout = discovery::silenceTimeout;
    };

    DiscoveryServer (net::FileDescriptor listeningSocket, Options options);
    ~DiscoveryServer();

    /** Serves until interrupted becomes true (looked at twice a second at least). */
    void run (const std::atomic<bool>& interrupted);

private:
    using Clock = std::chrono::steady_clock;
    using Message = std::shared_ptr<const std::string>;
    struct Client;

    void serveOnce();
    void read (Client& client);
    void take (Client& client, std::vector<SourceInfo>&& sources);
    void write (Client& client);
    void checkTimes (Client& client);
    void dropBroken();
    void accept();
    void shedPendingConnection();
    void broadcast();
    void report();

    net::FileDescriptor listener;
    net::FileDescriptor spare;          // given up to close pending connections when out of descriptors
    const Options options;
    const Message keepAliveMessage;

    std::vector<std::unique_ptr<Client>> clients;
    size_t listedSources = 0;
    Message currentList;
    bool listChanged = false;
    Clock::time_point now, lastBroadcast, acceptPausedUntil, lastReport;

    std::map<std::string, int> dropsSinceReport;
    int refusedSinceReport = 0;
    bool outOfDescriptorsSinceReport = false;
    std::string lastCounts;
};

} // namespace ndirt::discovery
