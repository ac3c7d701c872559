#include "SenderServer.h"

#include "Guarded.h"
#include "Realtime.h"
#include "WireFormat.h"

#include <algorithm>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace ndirt
{

namespace
{
    std::vector<uint8_t> keepAliveMessage()
    {
        std::vector<uint8_t> message;
        wire::appendKeepAlive (message);
        return message;
    }
}

SenderServer::SenderServer (const std::string& bindAddress)
    : listener (net::listenTcp (bindAddress, 0, port)),
      wakeEvent (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK)),
      keepAlive (std::make_shared<const std::vector<uint8_t>> (keepAliveMessage())),
      lastMessage (std::chrono::steady_clock::now())
{
    if (listener.isValid())
        thread = std::thread ([this] { run(); });
}

SenderServer::~SenderServer()
{
    stopping = true;
    wake();

    if (thread.joinable())
        thread.join();
}

int SenderServer::getNumConnections() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) connections.size();
}

void SenderServer::send (const AudioBlock& block)
{
    auto message = std::make_shared<std::vector<uint8_t>>();
    wire::appendAudio (block, *message);
    queue (std::move (message));
}

void SenderServer::queue (const Message& message)
{
    bool needsWake = false;

    {
        const std::lock_guard<std::mutex> guard (lock);
        lastMessage = std::chrono::steady_clock::now();

        for (auto& connection : connections)
        {
            connection->enqueue (message);

            // Written at once on the sending thread; the server thread only
            // finishes what the socket did not take.
            connection->flush();
            needsWake = needsWake || connection->pendingBytes > 0 || connection->broken;
        }
    }

    if (needsWake)
        wake();
}

void SenderServer::Connection::enqueue (const Message& message)
{
    if (broken || pendingBytes + message->size() > maxPendingBytes)
    {
        broken = true;
        return;
    }

    // A queue that cannot grow ends its connection.
    broken = ! guarded ([&] { queue.push_back (message); });

    if (! broken)
        pendingBytes += message->size();
}

void SenderServer::Connection::flush()
{
    while (! queue.empty() && ! broken)
    {
        const auto& first = *queue.front();
        const long sent = net::sendSome (socket.get(), first.data() + sentOfFirst, first.size() - sentOfFirst);

        if (sent < 0)
        {
            broken = true;
            return;
        }

        if (sent == 0)
            return;

        sentOfFirst += (size_t) sent;
        pendingBytes -= (size_t) sent;

        if (sentOfFirst == first.size())
        {
            queue.pop_front();
            sentOfFirst = 0;
        }
    }
}

void SenderServer::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (wakeEvent.get(), &one, sizeof (one));
}

void SenderServer::acceptConnections()
{
    std::string peer;

    for (auto socket = net::acceptTcp (listener.get(), peer); socket.isValid(); socket = net::acceptTcp (listener.get(), peer))
    {
        // Over the bound, the connection is closed at once: the receiver
        // learns it and tries again later.
        if (connections.size() >= maxConnections)
            continue;

        auto connection = std::make_unique<Connection>();
        connection->socket = std::move (socket);
        connections.push_back (std::move (connection));
    }
}

void SenderServer::run()
{
    // The sending thread waits for this one's lock: at a lower priority,
    // a busy machine could hold this thread, and with it every send.
    makeThisThreadRealtime();

    std::vector<pollfd> polled;

    while (! stopping)
    {
        // An exception (an allocation failure, say) costs what the round was
        // doing, a connection being accepted at most, never the thread.
        if (! guarded ([&] { serveOnce (polled); }))
            std::this_thread::sleep_for (keepAliveInterval / 10);
    }
}

void SenderServer::serveOnce (std::vector<pollfd>& polled)
{
    polled.assign ({ { wakeEvent.get(), POLLIN, 0 }, { listener.get(), POLLIN, 0 } });

    {
        const std::lock_guard<std::mutex> guard (lock);

        for (const auto& connection : connections)
            polled.push_back ({ connection->socket.get(),
                                (short) (POLLIN | (connection->queue.empty() ? 0 : POLLOUT)), 0 });
    }

    ::poll (polled.data(), polled.size(), (int) keepAliveInterval.count() / 2);

    if (polled[0].revents != 0)
    {
        uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read (wakeEvent.get(), &count, sizeof (count));
    }

    const std::lock_guard<std::mutex> guard (lock);

    // Connections polled above are the first ones of the list, in order:
    // new ones are only appended below.
    for (size_t i = 2; i < polled.size(); ++i)
    {
        auto& connection = *connections[i - 2];
        uint8_t ignored[4096];

        if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0
            && net::receiveSome (connection.socket.get(), ignored, sizeof (ignored)) < 0)
            connection.broken = true;

        connection.flush();
    }

    connections.erase (std::remove_if (connections.begin(), connections.end(),
                                       [] (const auto& c) { return c->broken; }),
                       connections.end());

    acceptConnections();

    if (std::chrono::steady_clock::now() - lastMessage >= keepAliveInterval)
    {
        lastMessage = std::chrono::steady_clock::now();

        for (auto& connection : connections)
        {
            connection->enqueue (keepAlive);
            connection->flush();
        }
    }
}

} // namespace ndirt
