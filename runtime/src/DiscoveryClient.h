#pragma once

#include "SourceCatalogue.h"
#include "Socket.h"
#include "StopEvent.h"

#include <string>
#include <thread>

namespace ndirt
{

/** The runtime's link to a discovery server (see DiscoveryProtocol.h): it
    announces the senders of this process there (at most 256) and lists the
    sources the server knows of. It sends a keep-alive when quiet and gives up
    on a server it has heard nothing from for ten seconds. Keeps reconnecting,
    once a second, while the server cannot be reached; the server's sources
    are dropped while disconnected. Every wait ends when it is destroyed. */
class DiscoveryClient
{
public:
    static constexpr auto retryInterval = std::chrono::seconds (1);
    static constexpr int connectTimeoutMs = 1000;
    static constexpr int sendTimeoutMs = 1000;

    /** Talks to server from localAddress (a dotted address of this machine, or
        empty for any): the server announces our senders at the address it
        sees us at. */
    DiscoveryClient (net::Endpoint server, std::string localAddress, std::string thisHostName, SourceCatalogue& catalogueToUse);
    ~DiscoveryClient();

private:
    void run();
    void talk (const net::FileDescriptor& socket);

    const net::Endpoint server;
    const std::string localAddress;
    const std::string hostName;
    SourceCatalogue& catalogue;

    net::StopEvent stop;    // ends every wait of the thread: destruction never waits for the network
    std::thread thread;
};

} // namespace ndirt
