#include "DiscoveryClient.h"

#include "DiscoveryProtocol.h"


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

DiscoveryClient::DiscoveryClient (net::Endpoint serverEndpoint, std::string thisHostName, SourceCatalogue& catalogueToUse)
    : server (std::move (serverEndpoint)),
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
        const auto socket = net::connectTcp (server, connectTimeoutMs, &stop);

        if (socket.isValid())
            talk (socket);

        catalogue.setSources (SourceCatalogue::Provider::discoveryServer, {});
        stop.waitFor (retryInterval);
    }
}

void DiscoveryClient::talk (const net::FileDescriptor& socket)
{
    discovery::ListReader reader;
    std::string announced;
    bool first = true;
    char buffer[4096];

    const auto onList = [&] (std::vector<SourceInfo>&& sources)
    {
        const auto ours = hostName + " (";

        for (auto& source : sources)
            source.onThisMachine = source.ndiName.compare (0, ours.size(), ours) == 0;

        catalogue.setSources (SourceCatalogue::Provider::discoveryServer, std::move (sources));
    };

    while (! stop.isSet())
    {
        const auto list = discovery::encode (forServer (catalogue.getSourcesOf (SourceCatalogue::Provider::thisProcess)));

        if ((first || list != announced) && ! net::sendAll (socket.get(), list.data(), list.size(), 1000, &stop))
            return;

        announced = list;
        first = false;

        if (net::waitReadable (socket.get(), 100, &stop))
        {
            const long received = net::receiveSome (socket.get(), buffer, sizeof (buffer));

            if (received < 0 || ! reader.feed (buffer, (size_t) received, onList))
                return;
        }
    }
}

} // namespace ndirt
