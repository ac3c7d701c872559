#pragma once

#include "AudioBlock.h"
#include "Socket.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>

namespace ndirt
{

/** Serves a sender's audio over TCP to receivers, in the framed format of
    WireFormat.h. A thread accepts connections, writes what the sender queued,
    and sends a keep-alive when the sender is quiet, so that receivers can tell
    a silent sender from a dead connection.

    Each message is made once and shared by the queues of all connections. A
    receiver that does not keep up (more than 8 MiB waiting for it, keep-alives
    included) is dropped; whatever a receiver sends is read and ignored; at most
    64 receivers are served at once, and connections over that are closed at
    once. None of these affects the other receivers. An allocation failure ends
    the connection whose queue could not grow (or that was being accepted),
    never the thread. */
class SenderServer
{
public:
    static constexpr size_t maxPendingBytes = 8u << 20;
    static constexpr size_t maxConnections = 64;
    static constexpr auto keepAliveInterval = std::chrono::milliseconds (500);

    /** Listens on bindAddress (a dotted address of this machine; empty: every
        address), on a free port. */
    explicit SenderServer (const std::string& bindAddress);
    ~SenderServer();

    bool isListening() const  { return listener.isValid(); }
    int getPort() const       { return port; }
    int getNumConnections() const;

    /** Queues block for every connected receiver. */
    void send (const AudioBlock& block);

private:
    using Message = std::shared_ptr<const std::vector<uint8_t>>;

    struct Connection
    {
        net::FileDescriptor socket;
        std::deque<Message> queue;
        size_t sentOfFirst = 0;         // bytes of the first queued message already sent
        size_t pendingBytes = 0;
        bool broken = false;

        /** Queues message, or marks the connection broken when that would put
            more than maxPendingBytes in its queue. */
        void enqueue (const Message& message);

        /** Writes what the socket takes now. */
        void flush();
    };

    void run();
    void serveOnce (std::vector<pollfd>& polled);
    void queue (const Message& message);
    void acceptConnections();
    void wake();

    int port = 0;                       // set by the listener's creation
    net::FileDescriptor listener;
    net::FileDescriptor wakeEvent;
    const Message keepAlive;

    mutable std::mutex lock;
    std::vector<std::unique_ptr<Connection>> connections;
    std::chrono::steady_clock::time_point lastMessage;

    std::atomic<bool> stopping { false };
    std::thread thread;
};

} // namespace ndirt
