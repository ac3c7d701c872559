/*
 * Provides test peers that stand in for another process's sender. A FakeSender listens on a
 * loopback port, and its one thread accepts a connection at a time and hands the socket, with the
 * stopping flag, to a Behaviour. Behaviours are built here from audio blocks encoded by the wire
 * format and must watch that flag, or the destructor's join waits on them. A DirectoryEntry writes
 * the NDI name and URL to a file in the runtime directory so the runtime can find such a peer.
 * UnansweredAddress fills a loopback listener's accept queue so that further connects hang.
 */
#include "FakePeer.h"

#include "Clock.h"
#include "LockedEntry.h"
#include "WireFormat.h"
#include "WireHeader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono;

namespace rt
{
    // The members are initialised in declaration order, so thread starts last, after listener has
    // set port and behave is in place.
    FakeSender::FakeSender (Behaviour behaviour)
        : behave (std::move (behaviour)),
          listener (ndirt::net::listenTcp ("127.0.0.1", 0, port)),
          thread ([this] { run(); })
    {
    }

    FakeSender::~FakeSender()
    {
        // The flag is set before the join; run and the running behaviour both poll it, so the join
        // ends once they notice it.
        stopping = true;
        thread.join();
    }

    void FakeSender::run()
    {
        while (! stopping)
        {
            // A 20 ms wait keeps the stopping flag checked often while no connection comes.
            if (! ndirt::net::waitReadable (listener.get(), 20))
                continue;

            std::string peer;
            auto socket = ndirt::net::acceptTcp (listener.get(), peer);

            if (socket.isValid())
            {
                // The count rises before the behaviour runs, and the next accept waits until that
                // behaviour returns, since it runs on this thread.
                ++accepted;
                behave (socket.get(), stopping);
            }
        }
    }

    //==============================================================================
    DirectoryEntry::DirectoryEntry (const std::string& ndiName, const std::string& url)
    {
        // No process has this number, so the runtime of this process does not
        // take the entry for one of its own.
        static std::atomic<int> counter { 0 };
        const auto* directory = std::getenv ("NDIRT_RUNTIME_DIR");
        // The static counter keeps several entries of one process apart: for process 4321 and no
        // NDIRT_RUNTIME_DIR, the second entry is /tmp/999999999-4321x2.source.
        path = std::string (directory != nullptr ? directory : "/tmp") + "/999999999-" + std::to_string (::getpid())
             + "x" + std::to_string (++counter) + ".source";

        // The entry has three lines: the NDI name, the URL, then the text "fake peer".
        file = writeLockedEntry (path, ndiName + "\n" + url + "\nfake peer\n");
    }

    DirectoryEntry::~DirectoryEntry()
    {
        ::unlink (path.c_str());
    }

    //==============================================================================
    bool sendAll (int socket, const std::vector<uint8_t>& bytes, const std::atomic<bool>& stopping)
    {
        for (size_t sent = 0; sent < bytes.size();)
        {
            // Stopping is checked before every send, so a stuck receiver cannot hold the peer's
            // thread past its destructor.
            if (stopping)
                return false;

            // A negative count means the connection failed; zero means nothing could be sent yet,
            // so the loop sleeps 1 ms and tries again with sent unchanged.
            const auto n = ndirt::net::sendSome (socket, bytes.data() + sent, bytes.size() - sent);

            if (n < 0)
                return false;

            if (n == 0)
                std::this_thread::sleep_for (milliseconds (1));

            sent += (size_t) n;
        }

        return true;
    }

    FakeSender::Behaviour sendsThenWaits (std::vector<uint8_t> bytes, milliseconds wait)
    {
        return [bytes, wait] (int socket, const std::atomic<bool>& stopping)
        {
            // Only one send call is made, and its count is not checked, so just the part the
            // socket takes at once goes out.
            ndirt::net::sendSome (socket, bytes.data(), bytes.size());

            // The connection stays open in 10 ms steps until wait has passed or the peer stops.
            for (auto end = steady_clock::now() + wait; ! stopping && steady_clock::now() < end;)
                std::this_thread::sleep_for (milliseconds (10));
        };
    }

    FakeSender::Behaviour streams (std::function<ndirt::AudioBlock (int index)> nextBlock, microseconds period)
    {
        return [nextBlock, period] (int socket, const std::atomic<bool>& stopping)
        {
            // Each block is due at start plus period times its number, so lateness does not add
            // up: with 10 ms periods, block 5 sleeps until start plus 60 ms however late it went.
            const auto start = steady_clock::now();
            std::vector<uint8_t> bytes;

            for (int index = 0; ! stopping; ++index)
            {
                bytes.clear();
                ndirt::wire::appendAudio (nextBlock (index), bytes);

                if (! sendAll (socket, bytes, stopping))
                    return;

                std::this_thread::sleep_until (start + period * (index + 1));
            }
        };
    }

    //==============================================================================
    namespace
    {
        // The timestamp is the time of the call, and the samples are channels times samples
        // values, all equal to level.
        ndirt::AudioBlock constantBlock (int rate, int channels, int samples, float level)
        {
            return { rate, channels, samples, ndirt::currentTimestamp(),
                     std::vector<float> ((size_t) channels * (size_t) samples, level) };
        }
    }

    FakeSender::Behaviour sendsToneWith (float value)
    {
        return streams ([value] (int index)
        {
            // 480 stereo samples at 48 kHz make 10 ms, matching the 10 ms period below.
            auto block = constantBlock (48000, 2, 480, 0.0f);

            for (size_t i = 0; i < block.samples.size(); ++i)
            {
                // i % 480 gives the sample's place within its channel, so both channels carry the
                // same pattern: for block 1, i = 481 gives position 481, not a multiple of 3, so
                // that sample is tone.
                const auto position = (size_t) index * 480 + i % 480;
                block.samples[i] = position % 3 == 0 ? value : 0.25f * (float) std::sin (2.0 * M_PI * 1000.0 * (double) position / 48000.0);
            }

            return block;
        }, milliseconds (10));
    }

    FakeSender::Behaviour sendsTheLargestFormatOnce()
    {
        // The large message is built once; copies of the behaviour share it through the pointer
        // instead of copying its bytes.
        auto message = std::make_shared<std::vector<uint8_t>>();
        ndirt::wire::appendAudio (constantBlock (ndirt::wire::maxSampleRate, ndirt::wire::maxChannels,
                                                 ndirt::wire::maxSamplesPerMessage (ndirt::wire::maxChannels), 0.5f),
                                  *message);

        return [message] (int socket, const std::atomic<bool>& stopping)
        {
            // A receiver's frame synchroniser is attached just after its
            // connection starts: a message sent at once may come before it and
            // go unheard on a slow (sanitized) machine, and this one is never
            // sent again.
            std::vector<uint8_t> keepAlive;
            ndirt::wire::appendKeepAlive (keepAlive);
            const auto sendAt = steady_clock::now() + milliseconds (500);
            bool sent = false;

            // next starts at the loop's start, so the first keep-alive goes out at once; the
            // message goes once 500 ms have passed.
            for (auto next = steady_clock::now(); ! stopping; std::this_thread::sleep_for (milliseconds (10)))
            {
                if (! sent && steady_clock::now() >= sendAt)
                {
                    if (! sendAll (socket, *message, stopping))
                        return;

                    sent = true;
                }

                if (steady_clock::now() < next)
                    continue;

                if (! sendAll (socket, keepAlive, stopping))
                    return;

                // The keep-alive schedule advances by 500 ms from its last due time, not from when
                // the send finished.
                next += milliseconds (500);
            }
        };
    }

    FakeSender::Behaviour flipsFormatEveryMessage()
    {
        const std::vector<ndirt::AudioBlock> formats { constantBlock (8000, 1, 16, 0.5f),
                                                       constantBlock (768000, 1024, 64, 0.5f),
                                                       constantBlock (44100, 2, 88, 0.5f) };

        // index modulo 3 cycles through the three formats, so no two messages in a row share one.
        return streams ([formats] (int index) { return formats[(size_t) index % formats.size()]; }, milliseconds (2));
    }

    FakeSender::Behaviour stopsMidMessage()
    {
        auto bytes = wireHeader (48000, 2, 480);
        // The half payload is 480 × 2 × 4 / 2 = 1920 bytes, zero-filled by resize.
        bytes.resize (bytes.size() + 480 * 2 * sizeof (float) / 2);
        // The hour-long wait ends early only when the fake sender stops.
        return sendsThenWaits (std::move (bytes), hours (1));
    }

    //==============================================================================
    UnansweredAddress::UnansweredAddress()
        : listener (ndirt::net::listenTcp ("127.0.0.1", 0, port, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        // The address is the listener's own port on loopback, in network byte order.
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

        // Each connection the listener's queue takes completes at once; the
        // first one that does not shows that the queue is full.
        for (int attempt = 0; attempt < 16 && ! unanswered; ++attempt)
        {
            // The socket is non-blocking, so connect returns EINPROGRESS at once instead of
            // waiting for the handshake.
            ndirt::net::FileDescriptor socket (::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));

            // Any other connect failure ends the search with unanswered still false.
            if (::connect (socket.get(), reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0 && errno != EINPROGRESS)
                break;

            pollfd p { socket.get(), POLLOUT, 0 };
            // A connect that is not writable within 200 ms has not completed; up to 16 attempts
            // are made to find one.
            unanswered = ::poll (&p, 1, 200) == 0;
            // Every socket is kept open in queued, so its connection keeps its place in the
            // listener's queue while this object lives.
            queued.push_back (std::move (socket));
        }
    }
}
