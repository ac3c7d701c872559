#pragma once

// Peers that misbehave, for tests of what reaches the runtime over the network:
// a fake sender on a loopback TCP listener, findable by NDI name like a sender
// of another process on this machine.

#include "AudioBlock.h"
#include "Socket.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace rt
{
    /** A TCP peer posing as a sender on 127.0.0.1: each connection gets what
        `behave` does, one connection at a time, on the peer's own thread. */
    class FakeSender
    {
    public:
        using Behaviour = std::function<void (int socket, const std::atomic<bool>& stopping)>;

        explicit FakeSender (Behaviour behaviour);
        ~FakeSender();

        std::string url() const  { return ndirt::net::makeUrl ("127.0.0.1", port); }
        int connections() const  { return accepted; }

    private:
        void run();

        Behaviour behave;
        int port = 0;
        ndirt::net::FileDescriptor listener;
        std::atomic<bool> stopping { false };
        std::atomic<int> accepted { 0 };
        std::thread thread;
    };

    /** Makes a URL findable under an NDI name, as a sender of another process
        on this machine announces itself: an entry in this process's runtime
        directory ($NDIRT_RUNTIME_DIR), locked while this exists. */
    class DirectoryEntry
    {
    public:
        DirectoryEntry (const std::string& ndiName, const std::string& url);
        ~DirectoryEntry();

    private:
        std::string path;
        ndirt::net::FileDescriptor file;
    };

    /** A fake sender and its entry: found by NDI name. */
    struct AnnouncedFakeSender
    {
        AnnouncedFakeSender (const std::string& ndiName, FakeSender::Behaviour behaviour)
            : sender (std::move (behaviour)), entry (ndiName, sender.url())
        {
        }

        FakeSender sender;
        DirectoryEntry entry;
    };

    /** Sends all of bytes unless the receiver hangs up or the peer stops;
        returns whether all went. */
    bool sendAll (int socket, const std::vector<uint8_t>& bytes, const std::atomic<bool>& stopping);

    /** Writes bytes, then keeps the connection open for a while. */
    FakeSender::Behaviour sendsThenWaits (std::vector<uint8_t> bytes,
                                          std::chrono::milliseconds wait = std::chrono::milliseconds (300));

    /** Sends the audio messages of nextBlock (0), nextBlock (1), ... one every
        period, until the receiver hangs up or the peer stops. */
    FakeSender::Behaviour streams (std::function<ndirt::AudioBlock (int index)> nextBlock,
                                   std::chrono::microseconds period);

    /** 10 ms blocks of a stereo 1 kHz tone at 48 kHz in which every third
        sample is `value` (NaN, infinity, 1e30...): sent in real time. */
    FakeSender::Behaviour sendsToneWith (float value);

    /** The largest message the wire format allows (768 kHz, 1024 channels,
        4 MiB of samples), once, half a second after the connection, among
        keep-alives. */
    FakeSender::Behaviour sendsTheLargestFormatOnce();

    /** Every message in another format, in turn 1 channel at 8 kHz, 1024
        channels at 768 kHz and 2 channels at 44.1 kHz, one every 2 ms. */
    FakeSender::Behaviour flipsFormatEveryMessage();

    /** Stops in the middle of a message: sends a header of 480 stereo samples
        and half its payload, then nothing, the connection open until the fake
        sender goes. */
    FakeSender::Behaviour stopsMidMessage();

    /** A loopback address whose connections are never answered: a listener
        that accepts nothing and whose accept queue is full, so that the kernel
        drops every further SYN and a connect waits until it gives up. */
    class UnansweredAddress
    {
    public:
        UnansweredAddress();

        std::string hostAndPort() const  { return "127.0.0.1:" + std::to_string (port); }
        std::string url() const          { return "tcp://" + hostAndPort(); }

        /** Whether a connect to it was seen not to complete. */
        bool isUnanswered() const        { return unanswered; }

    private:
        int port = 0;
        ndirt::net::FileDescriptor listener;
        std::vector<ndirt::net::FileDescriptor> queued;
        bool unanswered = false;
    };
}
