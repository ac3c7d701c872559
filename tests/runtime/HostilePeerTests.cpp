// Peers that are broken or hostile, each against the real receiver and frame
// synchroniser of this process, found by name over the source directory and
// TCP. For every case: what is captured is finite, the memory the case cost
// stays within the bound of one connection, the threads and descriptors it
// used are given back, and a good source received beside it plays on.
//
// Each case is a row of the table at the end; a row may use the fixture's
// helpers or do anything else that a peer could.

#include "ChildProcess.h"
#include "FakePeer.h"
#include "FrameSync.h"
#include "ProcessStatistics.h"
#include "RuntimeTestSupport.h"
#include "Socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>

#include <sys/resource.h>

using namespace std::chrono_literals;

class HostilePeerTest;

namespace
{
    /** One way of being a bad peer. */
    struct HostileCase
    {
        std::string name;
        std::function<void (HostilePeerTest&)> run;
    };

    /** What a receiver of a hostile peer captured, 10 ms at 48 kHz at a time. */
    struct Reception
    {
        NDIrt_framesync_stats_t stats {};   // at the end
        uint64_t mostBufferBytes = 0;
        uint64_t bufferBytesAfterOneSecond = 0;
        int mostChannels = 0;
        int framesWithSamples = 0;
        int unplayableSamples = 0;          // not finite, or far beyond the clamped level
        std::string listedName;             // the name finders list the peer under
    };

    void PrintTo (const HostileCase& c, std::ostream* out)  { *out << c.name; }

    std::string caseName (const ::testing::TestParamInfo<HostileCase>& row)  { return row.param.name; }
}

class HostilePeerTest : public ::testing::TestWithParam<HostileCase>
{
public:
    /** What one connection may cost at most: the runtime's bound (README,
        "Memory per connection"). */
    static constexpr size_t connectionBytes = 21u << 20;

    /** Beside it, what this process spends on a case: the peer's own buffers
        (up to two copies of the largest message), the threads' stacks and the
        allocator's slack. */
    static constexpr size_t caseBytes = 12u << 20;

   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    static constexpr bool sanitized = true;
   #else
    static constexpr bool sanitized = false;
   #endif

    /** Captures from a receiver of the peer, found by name, in real time beside
        the good source, for the given time from its first audio. The peer is
        announced under announcedName (by default a unique one); the receiver
        asks for it by the name finders list, as a user picks it. */
    Reception receive (rt::FakeSender::Behaviour peerBehaviour, std::chrono::duration<double> length,
                       const std::string& announcedName = {})
    {
        rt::AnnouncedFakeSender peer (announcedName.empty() ? rt::uniqueName ("FAKE (hostile)") : announcedName,
                                      std::move (peerBehaviour));
        Reception reception;
        reception.listedName = listedNameOf (peer.sender.url());
        EXPECT_FALSE (reception.listedName.empty()) << "the peer is listed";
        rt::Capture capture (reception.listedName);

        // From the peer's first audio (a loaded machine may take a while to
        // connect) for the given time.
        std::optional<std::chrono::steady_clock::time_point> firstAudio;

        playGoodSource (length + 10s, [&]
        {
            if (! firstAudio.has_value())
            {
                if (capture.stats().source_channels > 0)
                    firstAudio = std::chrono::steady_clock::now();

                return true;
            }

            NDIlib_audio_frame_v3_t frame {};
            NDIlib_framesync_capture_audio_v2 (capture.frameSync, &frame, 48000, 0, 480);
            checkFrame (frame, reception);
            capture.library.table->framesync_free_audio_v2 (capture.frameSync, &frame);

            reception.stats = capture.stats();
            reception.mostBufferBytes = std::max (reception.mostBufferBytes, reception.stats.buffer_bytes);

            const auto elapsed = std::chrono::steady_clock::now() - *firstAudio;

            if (elapsed < 1s)
                reception.bufferBytesAfterOneSecond = reception.stats.buffer_bytes;

            return elapsed < length;
        });

        EXPECT_TRUE (firstAudio.has_value()) << "the peer's audio arrived";
        EXPECT_EQ (reception.unplayableSamples, 0);
        EXPECT_LE (reception.mostChannels, ndirt::FrameSync::maxChannels);
        EXPECT_LE (reception.mostBufferBytes, ndirt::FrameSync::maxBufferBytes);
        return reception;
    }

    /** Captures the good source in real time, 10 ms every 10 ms, calling
        eachBlock after each capture, for at most maxLength and while eachBlock
        returns true. */
    void playGoodSource (std::chrono::duration<double> maxLength, const std::function<bool()>& eachBlock)
    {
        rt::captureInRealTimeWhile (*goodCapture, maxLength, [&] (const auto& channels)
        {
            goodTone.add (channels);
            return eachBlock();
        });
    }

protected:
    void SetUp() override
    {
        const auto name = rt::uniqueName ("Good");
        goodSender = std::make_unique<rt::ChildProcess> (std::vector<std::string> { rt::senderTool(), "--name", name, "--tone", "1000" });

        std::string line;
        ASSERT_TRUE (goodSender->readLine (line, 20s) && line.rfind ("Sending", 0) == 0);

        // The good source plays before the case begins: a loaded machine may
        // take a few seconds to connect.
        goodCapture = std::make_unique<rt::Capture> (rt::ndiNameFor (name));
        double frequency = 0.0;

        for (int second = 0; second < 20 && std::abs (frequency - 1000.0) > 10.0; ++second)
            frequency = rt::receivedTone (*goodCapture, 1s).second;

        ASSERT_NEAR (frequency, 1000.0, 10.0) << "the good source plays";

        before = rt::ProcessStatistics::now();
        rt::ProcessStatistics::resetPeak();
    }

    void TearDown() override
    {
        if (goodCapture == nullptr)
            return;

        // What the case made has gone with it. Fewer than at the start is
        // fine: a directory scan or a lookup may have held one then.
        const auto given = [this] { const auto now = rt::ProcessStatistics::now();
                                    return now.threads <= before.threads && now.descriptors <= before.descriptors; };

        for (int i = 0; i < 200 && ! given(); ++i)
            std::this_thread::sleep_for (10ms);

        const auto after = rt::ProcessStatistics::now();
        EXPECT_LE (after.threads, before.threads);
        EXPECT_LE (after.descriptors, before.descriptors);

        // Sanitizers keep freed memory aside and shadow all of it: what the
        // process holds then says nothing about what the runtime keeps.
        const auto costMiB = (double) (after.peakResidentBytes - std::min (after.peakResidentBytes, before.residentBytes)) / (1 << 20);

        if (! sanitized)
        {
            EXPECT_LE (costMiB, (double) (connectionBytes + caseBytes) / (1 << 20)) << "peak memory the case added";
        }

        std::cout << "[ memory   ] " << GetParam().name << ": peak " << costMiB << " MiB above the start, "
                  << (double) (after.residentBytes - std::min (after.residentBytes, before.residentBytes)) / (1 << 20)
                  << " MiB after" << std::endl;

        // The good source played on, as loud and at the pitch it was sent.
        const double minus12dB = std::pow (10.0, -12.0 / 20.0);
        EXPECT_NEAR (goodTone.peak(), minus12dB, minus12dB * 0.02);
        EXPECT_NEAR (goodTone.frequency(), 1000.0, 10.0);
    }

public:
    /** The name finders list the source at url under, once they do (within
        10 s; empty if not). */
    static std::string listedNameOf (const std::string& url)
    {
        return rt::findListed ([&] (const NDIlib_source_t& s) { return url == s.p_url_address; }).name;
    }

private:
    static void checkFrame (const NDIlib_audio_frame_v3_t& frame, Reception& reception)
    {
        reception.mostChannels = std::max (reception.mostChannels, frame.no_channels);

        if (frame.p_data == nullptr || frame.no_samples <= 0)
            return;

        ++reception.framesWithSamples;

        // Conversion may ring somewhat above the clamped level, never far.
        for (int c = 0; c < frame.no_channels; ++c)
        {
            const auto* samples = reinterpret_cast<const float*> (frame.p_data + (size_t) c * (size_t) frame.channel_stride_in_bytes);

            for (int i = 0; i < frame.no_samples; ++i)
                reception.unplayableSamples += std::isfinite (samples[i]) && std::abs (samples[i]) <= 2.0f * ndirt::SampleQueue::headroom ? 0 : 1;
        }
    }

    std::unique_ptr<rt::ChildProcess> goodSender;
    std::unique_ptr<rt::Capture> goodCapture;
    rt::ToneMeter goodTone;
    rt::ProcessStatistics before;
};

TEST_P (HostilePeerTest, CostsAtMostItsConnection)
{
    GetParam().run (*this);
}

//==============================================================================
namespace
{
    constexpr float infinity = std::numeric_limits<float>::infinity();

    /** A tone with every third sample replaced by value: the others play, the
        bad ones are counted. */
    HostileCase toneWith (const std::string& name, float value)
    {
        return { name, [value] (HostilePeerTest& test)
        {
            const auto reception = test.receive (rt::sendsToneWith (value), 2s);
            EXPECT_GT (reception.framesWithSamples, 100);
            EXPECT_GT (std::isfinite (value) ? reception.stats.clamped : reception.stats.replaced, 1000u);
        } };
    }

    const HostileCase samples[] = {
        toneWith ("NaN", std::numeric_limits<float>::quiet_NaN()),
        toneWith ("PlusInfinity", infinity),
        toneWith ("MinusInfinity", -infinity),
        toneWith ("Huge", 1.0e30f),
        toneWith ("HugeNegative", -1.0e30f),
    };

    const HostileCase formats[] = {
        { "LargestFormatInOneMessage", [] (HostilePeerTest& test)
        {
            // Formerly half a second of 1024 channels at 768 kHz: 1.5 GB for the
            // life of the connection. Now what arrived, of 64 channels.
            const auto reception = test.receive (rt::sendsTheLargestFormatOnce(), 2s);
            EXPECT_EQ (reception.stats.source_channels, 1024);
            EXPECT_EQ (reception.stats.source_sample_rate, 768000);
            EXPECT_LE (reception.mostBufferBytes, 1024u * 64 * sizeof (float));
        } },

        { "FormatFlipsEveryMessage", [] (HostilePeerTest& test)
        {
            // Memory grows to what the largest message needs and stays: no
            // allocation per change of format.
            const auto reception = test.receive (rt::flipsFormatEveryMessage(), 3s);
            EXPECT_GT (reception.bufferBytesAfterOneSecond, 0u);
            EXPECT_EQ (reception.stats.buffer_bytes, reception.bufferBytesAfterOneSecond);
            EXPECT_LE (reception.mostBufferBytes, 1024u * 64 * sizeof (float));
        } },
    };
}

//==============================================================================
namespace
{
    /** A source announced under a name no sender of ours would give: finders
        list it under a clean name (valid UTF-8 without control characters, cut
        to at most 255 bytes), by which a receiver finds it and plays it. */
    HostileCase namedSource (const std::string& rowName, const std::string& rawName, const std::string& cleanName)
    {
        return { rowName, [=] (HostilePeerTest& test)
        {
            const auto unique = rt::uniqueName ("FAKE");
            const auto reception = test.receive (rt::sendsToneWith (0.5f), 1s, unique + rawName);

            EXPECT_EQ (reception.listedName, (unique + cleanName).substr (0, 255));
            EXPECT_LE (reception.listedName.size(), 255u);
            EXPECT_EQ (std::count_if (reception.listedName.begin(), reception.listedName.end(),
                                      [] (char c) { return (unsigned char) c < 0x20 || c == 0x7f; }), 0);
            EXPECT_GT (reception.framesWithSamples, 50);
        } };
    }

    /** Lets this process open at least wanted descriptors, as far as its hard limit allows. */
    void allowDescriptors (rlim_t wanted)
    {
        rlimit limit {};
        ::getrlimit (RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::min (std::max (limit.rlim_cur, wanted), limit.rlim_max);
        ::setrlimit (RLIMIT_NOFILE, &limit);
    }

    /** How many sources finders list whose names begin with stem. */
    size_t listedWithStem (NDIlib_find_instance_t finder, const std::string& stem)
    {
        uint32_t count = 0;
        const auto* sources = NDIlib_find_get_current_sources_v2 (finder, &count);
        return (size_t) std::count_if (sources, sources + count, [&] (const NDIlib_source_t& s) { return std::string (s.p_ndi_name).rfind (stem, 0) == 0; });
    }

    const HostileCase names[] = {
        namedSource ("OverLongName", " (" + std::string (5000, 'n') + ")", " (" + std::string (5000, 'n')),
        namedSource ("NameCarryingNul", std::string (" (a\0b)", 6), " (a b)"),
        namedSource ("NameWithControlCharacters", " (\x1b[31mred\x07\t\r\xc2\x85)", " ( [31mred    )"),
        namedSource ("NameNotUtf8", " (Sc\xe8ne \xc0\xaf)", " (Sc\xef\xbf\xbdne \xef\xbf\xbd\xef\xbf\xbd)"),
    };

    const HostileCase numbers[] = {
        { "AThousandSourcesComeAndGo", [] (HostilePeerTest& test)
        {
            // Three times, a thousand sources of other processes appear in the
            // directory, are all listed, and go.
            allowDescriptors (4096);
            rt::Library library;
            NDIlib_find_create_t settings { true, nullptr, nullptr };
            auto* finder = NDIlib_find_create_v3 (&settings, nullptr);

            const auto stem = rt::uniqueName ("MANY");
            std::vector<std::unique_ptr<rt::DirectoryEntry>> entries;
            bool appearing = true;
            int rounds = 0;

            test.playGoodSource (90s, [&]
            {
                const auto listed = listedWithStem (finder, stem);

                if (appearing && entries.size() < 1000)
                {
                    for (int i = 0; i < 100; ++i)
                        entries.push_back (std::make_unique<rt::DirectoryEntry> (stem + " " + std::to_string (entries.size()), "tcp://127.0.0.1:9"));
                }
                else if (appearing && listed == 1000)
                {
                    appearing = false;
                    entries.clear();
                }
                else if (! appearing && listed == 0)
                {
                    appearing = true;
                    ++rounds;
                }

                return rounds < 3;
            });

            library.table->find_destroy (finder);
            EXPECT_EQ (rounds, 3);
        } },

        { "TenThousandConnectsAndDisconnects", [] (HostilePeerTest& test)
        {
            // A sender of this process, received over TCP, while peers connect
            // to it and hang up ten thousand times.
            rt::Sender sender (rt::uniqueName ("Busy"));
            const auto url = rt::listedUrlOf (sender.ndiName());
            ASSERT_FALSE (url.empty());
            const auto endpoint = *ndirt::net::parseUrl (url);
            rt::Capture overTcp (sender.ndiName(), url);

            int connects = 0;
            int rounds = 0, lastRoundHeard = -1;

            test.playGoodSource (120s, [&]
            {
                sender.send ({ std::vector<float> (480, 0.5f) }, 48000);
                const auto channels = overTcp.capture (48000, 480);

                if (! channels.empty() && std::abs (channels[0].back() - 0.5f) < 1e-3f)
                    lastRoundHeard = rounds;

                ++rounds;

                for (int i = 0; i < 50; ++i, ++connects)
                    ndirt::net::connectTcp (endpoint, 1000);

                return connects < 10000;
            });

            EXPECT_EQ (connects, 10000);

            // A slow machine can leave a capture or two short at any moment;
            // a receiver knocked out by the peers would be silent for the rest.
            EXPECT_GE (lastRoundHeard, rounds * 3 / 4) << "the receiver over TCP played on, to the last quarter of " << rounds << " rounds";

            for (int i = 0; i < 500 && NDIrt_send_get_no_connections (sender.instance) != 1; ++i)
                std::this_thread::sleep_for (10ms);

            EXPECT_EQ (NDIrt_send_get_no_connections (sender.instance), 1);
        } },
    };
}

INSTANTIATE_TEST_SUITE_P (Samples, HostilePeerTest, ::testing::ValuesIn (samples), caseName);
INSTANTIATE_TEST_SUITE_P (Formats, HostilePeerTest, ::testing::ValuesIn (formats), caseName);
INSTANTIATE_TEST_SUITE_P (Names, HostilePeerTest, ::testing::ValuesIn (names), caseName);
INSTANTIATE_TEST_SUITE_P (Numbers, HostilePeerTest, ::testing::ValuesIn (numbers), caseName);
