/*
 * Serves discovery from one thread with poll. Each round waits on the listener and every client,
 * then reads and parses announced lists, writes queued messages and checks each client's timers.
 * It then erases the clients marked by drop(), accepts new connections, and rebroadcasts and
 * reports when due. Shared state lives in members: now is sampled once per round, listedSources is
 * the sum of every client's source count, and listChanged requests the next broadcast.
 */
#include "DiscoveryServer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>

namespace ndirt::discovery
{

namespace
{
    // Broadcasts are at least 250 ms apart, so at most four lists are made per second.
    constexpr auto broadcastInterval = std::chrono::milliseconds (250);
    constexpr auto acceptPause = std::chrono::milliseconds (100);
    constexpr auto reportInterval = std::chrono::seconds (1);

    net::FileDescriptor openSpareDescriptor()
    {
        return net::FileDescriptor (::open ("/dev/null", O_RDONLY | O_CLOEXEC));
    }
}

struct DiscoveryServer::Client
{
    net::FileDescriptor socket;
    std::string address;
    ListReader reader { clientListLimits };
    std::vector<SourceInfo> sources;

    Message writing, next;      // next replaces any older list still to be sent
    // Bytes of writing already sent; writingSince is when writing began, for the time-out.
    size_t written = 0;
    Clock::time_point lastHeard, lastSent, writingSince;
    std::string dropReason;     // set: dropped at the end of the round

    void queue (Message message, Clock::time_point now)
    {
        // With a message already being sent, the new one waits in next, displacing any older
        // waiting one; otherwise it starts at once from byte 0.
        if (writing != nullptr)
        {
            next = std::move (message);
            return;
        }

        writing = std::move (message);
        written = 0;
        writingSince = now;
    }

    void drop (const std::string& reason)
    {
        // Only the first reason is kept, so the report names what first caused the drop.
        if (dropReason.empty())
            dropReason = reason;
    }
};

DiscoveryServer::DiscoveryServer (net::FileDescriptor listeningSocket, Options optionsToUse)
    : listener (std::move (listeningSocket)),
      spare (openSpareDescriptor()),
      options (optionsToUse),
      keepAliveMessage (std::make_shared<const std::string> (keepAlive)),
      currentList (std::make_shared<const std::string> (encode ({}, maxListedSources))),
      now (Clock::now())
{
}

DiscoveryServer::~DiscoveryServer() = default;

void DiscoveryServer::run (const std::atomic<bool>& interrupted)
{
    while (! interrupted)
        serveOnce();
}

void DiscoveryServer::serveOnce()
{
    std::vector<pollfd> polled;
    // While accepting is paused the listener's entry gets fd -1, which poll ignores, so its
    // revents stay 0 and accept() is not called.
    const bool accepting = Clock::now() >= acceptPausedUntil;
    polled.push_back ({ accepting ? listener.get() : -1, POLLIN, 0 });

    // polled[i] belongs to clients[i - 1]. POLLOUT is requested only when there is something to
    // send, since a writable socket would otherwise wake poll at once.
    for (const auto& client : clients)
        polled.push_back ({ client->socket.get(), (short) (POLLIN | (client->writing != nullptr ? POLLOUT : 0)), 0 });

    // With a list pending, poll wakes every 50 ms (250 / 5), so the broadcast goes out soon after
    // its 250 ms gap has passed.
    const auto wait = listChanged ? broadcastInterval / 5 : broadcastInterval;
    ::poll (polled.data(), polled.size(), (int) wait.count());
    // Sampled once after poll: every time stamp set or compared in this round uses this value.
    now = Clock::now();

    for (size_t i = 1; i < polled.size(); ++i)
    {
        auto& client = *clients[i - 1];

        // Hang-ups and errors are handled through read as well, so the receive result decides
        // whether the client is dropped.
        if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            read (client);

        if ((polled[i].revents & POLLOUT) != 0)
            write (client);

        checkTimes (client);
    }

    // Clients are erased only after the pass, because the indices of polled point into clients.
    // This happens before accept, so new clients are untouched.
    dropBroken();

    if ((polled[0].revents & POLLIN) != 0)
        accept();

    if (listChanged && now - lastBroadcast >= broadcastInterval)
        broadcast();

    if (now - lastReport >= reportInterval)
        report();
}

void DiscoveryServer::read (Client& client)
{
    char buffer[4096];
    const long received = net::receiveSome (client.socket.get(), buffer, sizeof (buffer));

    if (received < 0)
    {
        client.drop ("left");
        return;
    }

    if (received > 0)
        client.lastHeard = now;

    // feed hands each complete list to take(); when it returns false, the reader's error becomes
    // the drop reason.
    if (! client.reader.feed (buffer, (size_t) received, [&] (std::vector<SourceInfo>&& sources) { take (client, std::move (sources)); }))
        client.drop (client.reader.getError());
}

void DiscoveryServer::take (Client& client, std::vector<SourceInfo>&& sources)
{
    // Once a client is marked for dropping, its further lists are ignored.
    if (! client.dropReason.empty())
        return;

    // Announced only at the address the client is seen at, whatever it says.
    for (auto& source : sources)
    {
        const auto endpoint = net::parseUrl (source.url);

        if (! endpoint.has_value())
        {
            client.drop ("a URL that is not tcp://HOST:PORT");
            return;
        }

        source.url = net::makeUrl (client.address, endpoint->port);
        source.onThisMachine = false;
    }

    // The total if this client's list is replaced. For example, with 10 listed, 3 of them this
    // client's, a new list of 5 gives 12. listedSources includes client.sources, so the
    // subtraction cannot wrap.
    const auto listed = listedSources - client.sources.size() + sources.size();

    if (listed > maxListedSources)
    {
        client.drop ("the list is full (" + std::to_string (maxListedSources) + " sources)");
        return;
    }

    if (sources != client.sources)
    {
        client.sources = std::move (sources);
        listedSources = listed;
        listChanged = true;
    }
}

void DiscoveryServer::write (Client& client)
{
    // Sends until the socket takes nothing more or both messages are out; next may be null, which
    // ends the loop.
    while (client.writing != nullptr)
    {
        const auto& text = *client.writing;
        const long sent = net::sendSome (client.socket.get(), text.data() + client.written, text.size() - client.written);

        if (sent < 0)
        {
            client.drop ("left");
            return;
        }

        if (sent == 0)
            return;

        client.written += (size_t) sent;
        client.lastSent = now;

        if (client.written == text.size())
        {
            client.writing = std::move (client.next);
            client.written = 0;
            // Reset so that the time-out counts from the start of each message.
            client.writingSince = now;
        }
    }
}

void DiscoveryServer::checkTimes (Client& client)
{
    // Checked in this order: silence first, then a message stuck too long; only a connection with
    // nothing to send gets a keep-alive.
    if (now - client.lastHeard > options.silenceTimeout)
        client.drop ("silent for " + std::to_string (options.silenceTimeout.count()) + " ms");
    else if (client.writing != nullptr && now - client.writingSince > options.silenceTimeout)
        client.drop ("a message not taken in " + std::to_string (options.silenceTimeout.count()) + " ms");
    else if (client.writing == nullptr && now - client.lastSent >= keepAliveInterval)
        client.queue (keepAliveMessage, now);
}

void DiscoveryServer::dropBroken()
{
    const auto broken = [] (const auto& client) { return ! client->dropReason.empty(); };

    for (const auto& client : clients)
    {
        if (! broken (client))
            continue;

        // Counted, with its sources subtracted, before remove_if destroys the client; listChanged
        // is set only if it had sources.
        ++dropsSinceReport[client->dropReason];
        listedSources -= client->sources.size();
        listChanged = listChanged || ! client->sources.empty();
    }

    clients.erase (std::remove_if (clients.begin(), clients.end(), broken), clients.end());
}

void DiscoveryServer::accept()
{
    for (;;)
    {
        std::string address;
        int error = 0;
        auto socket = net::acceptTcp (listener.get(), address, &error);

        if (! socket.isValid())
        {
            if (error == EMFILE || error == ENFILE)
                shedPendingConnection();

            return;
        }

        // Over the bound: closed at once, so that the client knows.
        if (clients.size() >= options.maxClients)
        {
            ++refusedSinceReport;
            continue;
        }

        auto client = std::make_unique<Client>();
        client->socket = std::move (socket);
        client->address = address;
        // Both start at now, so the time-outs count from the connection.
        client->lastHeard = client->lastSent = now;
        // The current list is queued and written at once, before the client joins the poll set.
        client->queue (currentList, now);
        write (*client);
        clients.push_back (std::move (client));
    }
}

void DiscoveryServer::shedPendingConnection()
{
    // The pending connection would keep the listener readable, and polling it
    // would spin: take it with the spare descriptor and close it at once.
    outOfDescriptorsSinceReport = true;
    // Giving up the spare frees a descriptor for the accept below; the accepted socket is closed
    // when the block ends.
    spare.reset();

    {
        std::string address;
        const auto pending = net::acceptTcp (listener.get(), address);
        ++refusedSinceReport;
    }

    spare = openSpareDescriptor();

    // The whole system is out of descriptors: rest the listener a while.
    if (! spare.isValid())
        acceptPausedUntil = now + acceptPause;
}

void DiscoveryServer::broadcast()
{
    std::vector<SourceInfo> all;

    // All clients' sources are gathered in client order and encoded once into one string that
    // every client shares.
    for (const auto& client : clients)
        all.insert (all.end(), client->sources.begin(), client->sources.end());

    currentList = std::make_shared<const std::string> (encode (all, maxListedSources));

    // queue puts the list into next for clients still sending, so a slow client skips older lists.
    for (auto& client : clients)
        client->queue (currentList, now);

    listChanged = false;
    lastBroadcast = now;
}

void DiscoveryServer::report()
{
    lastReport = now;

    if (outOfDescriptorsSinceReport)
        std::printf ("out of file descriptors: pending connections closed\n");

    if (refusedSinceReport > 0)
        std::printf ("refused %d connection(s)\n", refusedSinceReport);

    // The reason "left" gets its own wording; every other reason is printed as given.
    for (const auto& [reason, count] : dropsSinceReport)
        std::printf (reason == "left" ? "%d client(s) left\n" : "dropped %d client(s): %s\n", count, reason.c_str());

    const auto counts = std::to_string (clients.size()) + " client(s), " + std::to_string (listedSources) + " source(s)";

    if (counts != lastCounts)
        std::printf ("%s\n", counts.c_str());

    std::fflush (stdout);
    lastCounts = counts;
    dropsSinceReport.clear();
    refusedSinceReport = 0;
    outOfDescriptorsSinceReport = false;
}

} // namespace ndirt::discovery
