#include "DiscoveryClient.h"

#include "DiscoveryProtocol.h"
#include "Guarded.h"

namespace ndirt
{

namespace
{
    /** Our senders as the server should announce them: it knows our address. */
    std::vector<SourceInfo> forServer (std::vector<SourceInfo> sources)
    {
        for (auto& source : sources)
            if (const auto endpoint = net::parseUrl (source.url))
                source.url = net::makeUrl ({}, endpoint->port);

        return sources;
    }
}

DiscoveryClient::DiscoveryClient (net::Endpoint serverEndpoint, std::string fromAddress, std::string thisHostName,
                                  SourceCatalogue& catalogueToUse)
    : server (std::move (serverEndpoint)),
      localAddress (std::move (fromAddress)),
      hostName (std::move (thisHostName)),
      catalogue (catalogueToUse),
      thread ([this] { run(); })
{
}

DiscoveryClient::~DiscoveryClient()
{
    stop.set();
    thread.join();
    catalogue.setSources (SourceCatalogue::Provider::discoveryServer, {});
}

void DiscoveryClient::run()
{
    while (! stop.isSet())
    {
        // An exception (an allocation failure, say) ends the connection, not
        // the thread: it calls again after the pause.
        guarded ([this]
        {
            const auto socket = net::connectTcp (server, connectTimeoutMs, &stop, localAddress);

            if (socket.isValid())
                talk (socket);
        });

        guarded ([this] { catalogue.setSources (SourceCatalogue::Provider::discoveryServer, {}); });
        stop.waitFor (retryInterval);
    }
}

void DiscoveryClient::talk (const net::FileDescriptor& socket)
{
    using Clock = std::chrono::steady_clock;

    discovery::ListReader reader (discovery::serverListLimits);
    std::string announced;
    bool first = true;
    auto lastSent = Clock::now(), lastHeard = Clock::now();
    char buffer[4096];

    const auto onList = [&] (std::vector<SourceInfo>&& sources)
    {
        // Ours come back too: they are known as this machine's by their names.
        const auto ours = hostName + " (";

        for (auto& source : sources)
            source.onThisMachine = source.ndiName.compare (0, ours.size(), ours) == 0;

        catalogue.setSources (SourceCatalogue::Provider::discoveryServer, std::move (sources));
    };

    const auto send = [&] (const std::string& text)
    {
        lastSent = Clock::now();
        return net::sendAll (socket.get(), text.data(), text.size(), sendTimeoutMs, &stop);
    };

    while (! stop.isSet())
    {
        const auto list = discovery::encode (forServer (catalogue.getSourcesOf (SourceCatalogue::Provider::thisProcess)),
                                             discovery::maxSourcesPerClient);

        if (first || list != announced)
        {
            if (! send (list))
                return;

            announced = list;
            first = false;
        }
        else if (Clock::now() - lastSent >= discovery::keepAliveInterval && ! send (discovery::keepAlive))
        {
            return;
        }

        if (net::waitReadable (socket.get(), 100, &stop))
        {
            const long received = net::receiveSome (socket.get(), buffer, sizeof (buffer));

            if (received < 0 || ! reader.feed (buffer, (size_t) received, onList))
                return;

            if (received > 0)
                lastHeard = Clock::now();
        }

        // A server that has gone without a word (its machine, or the network
        // between us) is given up on, and called again.
        if (Clock::now() - lastHeard > discovery::silenceTimeout)
            return;
    }
}

} // namespace ndirt
