// A sender's TCP side against receivers that misbehave: one that stops
// reading, one that reads slowly, too many at once. Each costs at most its
// own connection.

#include "RuntimeTestSupport.h"
#include "Socket.h"
#include "WireFormat.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace
{
    ndirt::net::FileDescriptor connectTo (const std::string& url)
    {
        return ndirt::net::connectTcp (*ndirt::net::parseUrl (url), 5000);
    }

    /** Planar blocks of one channel whose samples count up from `first`. */
    std::vector<std::vector<float>> countingBlock (int first, int numSamples)
    {
        std::vector<float> samples ((size_t) numSamples);

        for (int i = 0; i < numSamples; ++i)
            samples[(size_t) i] = (float) (first + i);

        return { samples };
    }

    bool waitUntil (const std::function<bool()>& condition, milliseconds timeout = 10s)
    {
        for (const auto end = steady_clock::now() + timeout; ! condition(); std::this_thread::sleep_for (5ms))
            if (steady_clock::now() > end)
                return false;

        return true;
    }

    class SenderServerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            url = rt::listedUrlOf (sender.ndiName());
            ASSERT_FALSE (url.empty());
        }

        rt::Sender sender { rt::uniqueName ("Served") };
        std::string url;
    };
}

TEST_F (SenderServerTest, AReceiverThatStopsReadingIsDroppedAndTheOthersKeepReceiving)
{
    // A receiver over TCP, and a peer that never reads.
    rt::Capture good (sender.ndiName(), url);
    const auto stuck = connectTo (url);
    ASSERT_TRUE (stuck.isValid());
    ASSERT_TRUE (waitUntil ([&] { return NDIrt_send_get_no_connections (sender.instance) == 2; }));

    // One second of stereo a message, 19 MB/s: the stuck peer's backlog
    // passes 8 MiB after the kernel's buffers are full, within seconds.
    const auto block = std::vector<std::vector<float>> (2, std::vector<float> (48000, 0.25f));
    size_t sentBytes = 0;

    while (NDIrt_send_get_no_connections (sender.instance) == 2 && sentBytes < (1u << 30))
    {
        sender.send (block, 48000);
        sentBytes += 2 * 48000 * sizeof (float);
        good.capture (48000, 480);
        std::this_thread::sleep_for (20ms);
    }

    std::printf ("the stuck peer was dropped after %.1f MiB sent\n", (double) sentBytes / (1 << 20));
    EXPECT_EQ (NDIrt_send_get_no_connections (sender.instance), 1);

    // The stuck peer's connection has ended: it reads the end after its backlog.
    char buffer[65536];
    long received = 0;

    while (ndirt::net::waitReadable (stuck.get(), 5000) && (received = ndirt::net::receiveSome (stuck.get(), buffer, sizeof (buffer))) > 0)
    {
    }

    EXPECT_LT (received, 0);

    // The good receiver still gets the sender's audio.
    const auto quiet = std::vector<std::vector<float>> (2, std::vector<float> (480, 0.5f));
    float last = 0.0f;

    for (int i = 0; i < 100 && std::abs (last - 0.5f) > 1e-3f; ++i)
    {
        sender.send (quiet, 48000);
        const auto channels = good.capture (48000, 480);
        last = channels.empty() ? 0.0f : channels[0].back();
        std::this_thread::sleep_for (10ms);
    }

    EXPECT_NEAR (last, 0.5f, 1e-3f);
}

TEST_F (SenderServerTest, ASlowReaderGetsEveryMessageWholeAndInOrder)
{
    const auto reader = connectTo (url);
    ASSERT_TRUE (reader.isValid());
    ASSERT_TRUE (waitUntil ([&] { return NDIrt_send_get_no_connections (sender.instance) == 1; }));

    // 6 MB sent at once, far more than the kernel's buffers take: most of it
    // waits in the server's queue.
    constexpr int blocks = 6000, blockSize = 256;

    for (int b = 0; b < blocks; ++b)
        ASSERT_TRUE (sender.send (countingBlock (b * blockSize, blockSize), 48000));

    // Read in sips, a millisecond apart: every sample arrives, once, in order.
    ndirt::wire::Parser parser;
    int next = 0;
    bool inOrder = true;

    for (auto end = steady_clock::now() + 20s; next < blocks * blockSize && steady_clock::now() < end;)
    {
        uint8_t buffer[16384];
        std::this_thread::sleep_for (1ms);

        if (! ndirt::net::waitReadable (reader.get(), 100))
            continue;

        const long received = ndirt::net::receiveSome (reader.get(), buffer, sizeof (buffer));
        ASSERT_GE (received, 0);

        ASSERT_TRUE (parser.feed (buffer, (size_t) received, [&] (ndirt::wire::Parser::Event event, const ndirt::AudioBlock& block)
        {
            if (event != ndirt::wire::Parser::Event::audio)
                return;

            for (int i = 0; i < block.numSamples; ++i)
                inOrder = inOrder && block.samples[(size_t) i] == (float) next++;
        })) << parser.getError();
    }

    EXPECT_EQ (next, blocks * blockSize);
    EXPECT_TRUE (inOrder);
    EXPECT_EQ (NDIrt_send_get_no_connections (sender.instance), 1);
}

TEST_F (SenderServerTest, ConnectionsOverTheBoundAreClosedAtOnce)
{
    std::vector<ndirt::net::FileDescriptor> admitted;

    for (int i = 0; i < 64; ++i)
        admitted.push_back (connectTo (url));

    ASSERT_TRUE (waitUntil ([&] { return NDIrt_send_get_no_connections (sender.instance) == 64; }));

    // The next one is closed: it reads the end at once.
    const auto refused = connectTo (url);
    ASSERT_TRUE (refused.isValid());
    char buffer[256];
    EXPECT_TRUE (ndirt::net::waitReadable (refused.get(), 5000));
    EXPECT_LT (ndirt::net::receiveSome (refused.get(), buffer, sizeof (buffer)), 0);

    EXPECT_EQ (NDIrt_send_get_no_connections (sender.instance), 64);

    // One leaving makes room.
    admitted.pop_back();
    ASSERT_TRUE (waitUntil ([&] { return NDIrt_send_get_no_connections (sender.instance) == 63; }));
    const auto later = connectTo (url);
    EXPECT_TRUE (waitUntil ([&] { return NDIrt_send_get_no_connections (sender.instance) == 64; }));
}
