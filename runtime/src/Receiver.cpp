/*
 * Each receiver registers with the hub and starts one thread. Unless a local sender feeds it, that
 * thread connects to the source and reads its messages. It waits retryInterval after each attempt
 * before trying again. Any message resets the silence timer, and audio messages go to the sink
 * under sinkLock. The destructor sets stop first, so every wait ends, then joins the thread and
 * only then leaves the hub.
 */
#include "Receiver.h"

#include "Guarded.h"
#include "Realtime.h"
#include "WireFormat.h"

#include <vector>

namespace ndirt
{

Receiver::Receiver (std::string sourceNdiName, std::string url, std::string ownName)
    : sourceName (std::move (sourceNdiName)),
      sourceUrl (std::move (url)),
      name (std::move (ownName))
{
    runtime->getHub().addReceiver (*this);
    thread = std::thread ([this] { run(); });
}

Receiver::~Receiver()
{
    stop.set();
    thread.join();
    runtime->getHub().removeReceiver (*this);
}

void Receiver::setSink (AudioSink* newSink)
{
    // The lock is held for each push, so once this returns no push to the previous sink is still
    // running.
    const std::lock_guard<std::mutex> guard (sinkLock);
    sink = newSink;
}

void Receiver::push (const AudioBlock& block)
{
    const std::lock_guard<std::mutex> guard (sinkLock);

    if (sink != nullptr)
        sink->push (block);
}

void Receiver::setJoinedLocally (bool joined)
{
    joinedLocally = joined;
}

std::string Receiver::findUrl() const
{
    // A URL given at construction is used as it is; the name is never looked up.
    if (! sourceUrl.empty())
        return sourceUrl;

    const auto source = runtime->getCatalogue().find (sourceName);
    // An unknown name gives an empty string to net::parseUrl.
    return source.has_value() ? source->url : std::string();
}

void Receiver::run()
{
    // Audio arrives on this thread: a delay here is a delay of every block.
    makeThisThreadRealtime();

    while (! stop.isSet())
    {
        // An exception (an allocation failure, say) ends the connection, not
        // the thread: it tries again after the pause.
        if (! joinedLocally)
            guarded ([this] { connectAndReceive(); });

        // Ends at once when stop is set.
        stop.waitFor (retryInterval);
    }
}

void Receiver::connectAndReceive()
{
    if (const auto endpoint = net::parseUrl (findUrl()))
    {
        const auto socket = net::connectTcp (*endpoint, connectTimeoutMs, &stop);

        if (socket.isValid())
            receiveFrom (socket);
    }
}

void Receiver::receiveFrom (const net::FileDescriptor& socket)
{
    wire::Parser parser;
    std::vector<uint8_t> buffer (65536);
    auto lastMessage = std::chrono::steady_clock::now();

    const auto onMessage = [&] (wire::Parser::Event event, const AudioBlock& block)
    {
        lastMessage = std::chrono::steady_clock::now();

        if (event == wire::Parser::Event::audio)
            push (block);
    };

    // Checked after each wait of at most 100 ms, so a local join ends the network connection soon
    // after.
    while (! stop.isSet() && ! joinedLocally)
    {
        if (net::waitReadable (socket.get(), 100, &stop))
        {
            const long received = net::receiveSome (socket.get(), buffer.data(), buffer.size());

            // An error in reading or data the parser rejects ends the connection; run() then tries
            // again.
            if (received < 0 || ! parser.feed (buffer.data(), (size_t) received, onMessage))
                return;
        }

        // Checked even when nothing arrived, so a connection that stays silent for 3 s ends.
        if (std::chrono::steady_clock::now() - lastMessage > silenceTimeout)
            return;
    }
}

} // namespace ndirt
