// Finders, receivers and senders of one process: names, discovery, connection
// by name, and the library's load/destroy and version.

#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <thread>

#include <unistd.h>

namespace
{
    /** A finder of the runtime, with the plug-in's settings unless told otherwise. */
    class Finder
    {
    public:
        // The settings pass only showLocalSources and leave their two pointer fields null;
        // library, as a member, is built before this body runs and outlives the destructor's body.
        explicit Finder (bool showLocalSources = true)
        {
            NDIlib_find_create_t settings { showLocalSources, nullptr, nullptr };
            instance = NDIlib_find_create_v3 (&settings, nullptr);
        }

        ~Finder() { library.table->find_destroy (instance); }

        bool wait (uint32_t ms) { return library.table->find_wait_for_sources (instance, ms); }

        // The names are copied into owned strings; count is set by the call, and the loop reads
        // that many records.
        std::vector<std::string> names()
        {
            uint32_t count = 0;
            const auto* sources = NDIlib_find_get_current_sources_v2 (instance, &count);
            std::vector<std::string> result;

            for (uint32_t i = 0; i < count; ++i)
                result.emplace_back (sources[i].p_ndi_name);

            return result;
        }

        // This is an exact match against the full NDI name, host prefix and parentheses included.
        bool sees (const std::string& name)
        {
            const auto list = names();
            return std::find (list.begin(), list.end(), name) != list.end();
        }

        /** Waits (library waits of up to 100 ms) until seeing name is as wanted. */
        bool waitUntilSeeing (const std::string& name, bool wanted, int timeoutMs = 5000)
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

            // The state is checked before each wait, so a name already in the wanted state returns
            // true at once; the timeout may be overshot by one wait of up to 100 ms.
            while (sees (name) != wanted)
            {
                if (std::chrono::steady_clock::now() > end)
                    return false;

                wait (100);
            }

            return true;
        }

        rt::Library library;
        NDIlib_find_instance_t instance;
    };

}

TEST (Version, EndsInItsVersionNumber)
{
    const std::string version = NDIlib_version();

    // The size check keeps substr from throwing on a version shorter than five characters.
    ASSERT_GE (version.size(), 5u);
    EXPECT_EQ (version.substr (version.size() - 5), "1.0.0");
    EXPECT_NE (version.find ("Runtime"), std::string::npos);
}

TEST (Sender, NdiNameIsHostThenNameInParentheses)
{
    // The cases cover spaces, non-ASCII text and parentheses inside the name.
    const struct { const char* name; } cases[] = { { "Tone" }, { "Studio A" }, { "Ünïcødé (x)" } };

    for (const auto& c : cases)
    {
        rt::Sender sender (c.name);
        EXPECT_EQ (sender.ndiName(), rt::ndiNameFor (c.name));
    }

    // An empty or null name gives no sender, and calls with a null instance give null or do
    // nothing.
    EXPECT_EQ (NDIrt_send_create (""), nullptr);
    EXPECT_EQ (NDIrt_send_create (nullptr), nullptr);
    EXPECT_EQ (NDIrt_send_get_ndi_name (nullptr), nullptr);
    NDIrt_send_destroy (nullptr);
}

TEST (Sender, NamesAreCleanedAndCutToFit)
{
    const auto prefix = rt::hostName() + " (";

    // Each control character becomes one space, so "\r\n" gives two; the Latin-1 byte 0xE8 becomes
    // U+FFFD (EF BF BD). In the long case the whole name is cut to 255 bytes: for a host "box",
    // the prefix "box (" is 5 bytes, so 249 n's plus ")" follow it.
    const struct { const char* what; std::string name, ndiName; } cases[] = {
        { "line ends and tab",  "Tab\there\nand\r\nthere",  prefix + "Tab here and  there)" },
        { "escape sequence",    "\x1b[2JA",                 prefix + " [2JA)" },
        { "only a control",     "\x01",                     prefix + " )" },
        { "Latin-1 byte",       "Sc\xe8ne",                 prefix + "Sc\xef\xbf\xbdne)" },
        { "too long",           std::string (1000, 'n'),    prefix + std::string (255 - prefix.size() - 1, 'n') + ")" },
    };

    for (const auto& c : cases)
    {
        rt::Sender sender (c.name);
        EXPECT_EQ (sender.ndiName(), c.ndiName) << c.what;
        EXPECT_LE (sender.ndiName().size(), 255u) << c.what;
    }
}

TEST (Sender, RefusesAudioOutOfRange)
{
    rt::Sender sender (rt::uniqueName ("Checks"));
    // The audio is planar: each of the 2 channels takes 1000 floats, so a channel stride is 4000
    // bytes.
    const std::vector<float> data (2 * 1000, 0.25f);
    const int stride = 1000 * (int) sizeof (float);

    // "over one second" is 1000 samples at 500 Hz, so 2 s; "stride too small" is 3996 bytes for
    // 4000 bytes of channel data; zero samples is accepted.
    const struct { const char* what; const float* data; int rate, channels, samples, stride; bool accepted; } cases[] = {
        { "valid",             data.data(), 48000,   2, 1000, stride,      true },
        { "no samples",        data.data(), 48000,   2, 0,    stride,      true },
        { "null data",         nullptr,     48000,   2, 1000, stride,      false },
        { "rate 0",            data.data(), 0,       2, 1000, stride,      false },
        { "negative rate",     data.data(), -48000,  2, 1000, stride,      false },
        { "absurd rate",       data.data(), 5000000, 2, 1000, stride,      false },
        { "no channels",       data.data(), 48000,   0, 1000, stride,      false },
        { "too many channels", data.data(), 48000,   100000, 1, stride,    false },
        { "negative samples",  data.data(), 48000,   2, -1,   stride,      false },
        { "over one second",   data.data(), 500,     2, 1000, stride,      false },
        { "stride too small",  data.data(), 48000,   2, 1000, stride - 4,  false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (NDIrt_send_audio (sender.instance, c.data, c.rate, c.channels, c.samples, c.stride), c.accepted) << c.what;

    EXPECT_FALSE (NDIrt_send_audio (nullptr, data.data(), 48000, 2, 1000, stride));
}

TEST (Finder, SeesSourcesComeAndGo)
{
    Finder finder;
    const auto name = rt::uniqueName ("Come and go");
    auto sender = std::make_unique<rt::Sender> (name);
    const auto ndiName = sender->ndiName();

    // wait returns true when the source list changes, here when the new sender appears.
    EXPECT_TRUE (finder.wait (5000));
    EXPECT_TRUE (finder.sees (ndiName));

    // Destroying the sender withdraws it, so the next wait sees a change and the name is gone.
    sender.reset();
    EXPECT_TRUE (finder.wait (5000));
    EXPECT_FALSE (finder.sees (ndiName));
}

TEST (Finder, WaitReturnsEarlyOnAChangeAndFalseWithoutOne)
{
    Finder finder;
    // The list is read once before waiting; the 100 ms wait below then expects no change.
    finder.names();

    // Nothing changes: the wait runs its whole time and says so.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE (finder.wait (100));
    EXPECT_GE (std::chrono::steady_clock::now() - before, std::chrono::milliseconds (100));

    // A source appears while the finder waits: the wait ends long before 20 s.
    std::unique_ptr<rt::Sender> sender;
    // The sender is declared before the thread, so it outlives the thread and is destroyed only
    // after the join.
    std::thread creator ([&]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        sender = std::make_unique<rt::Sender> (rt::uniqueName ("Early"));
    });

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE (finder.wait (20000));
    // A 10 s bound against a 20 s wait tells an early return from a timeout, with room for slow
    // machines.
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (10));
    creator.join();
}

TEST (Finder, RecordsKeepTextsAsGiven)
{
    Finder finder;
    rt::Sender sender ("Ça marche — 音");

    ASSERT_TRUE (finder.waitUntilSeeing (sender.ndiName(), true));

    uint32_t count = 0;
    const auto* sources = NDIlib_find_get_current_sources_v2 (finder.instance, &count);
    // The record is looked up by full NDI name in the finder's current array.
    const auto* record = std::find_if (sources, sources + count, [&] (const NDIlib_source_t& s) { return sender.ndiName() == s.p_ndi_name; });

    ASSERT_NE (record, sources + count);
    // The non-ASCII bytes come back as sent, framed by the host name and parentheses.
    EXPECT_STREQ (record->p_ndi_name, (rt::hostName() + " (Ça marche — 音)").c_str());
    EXPECT_NE (record->p_url_address, nullptr);
    EXPECT_NE (record->p_extra_info, nullptr);
}

TEST (Finder, HidesThisMachinesSourcesWhenAsked)
{
    // false turns off local sources, so this machine's own sender should stay unseen.
    Finder finder (false);
    rt::Sender sender (rt::uniqueName ("Hidden"));

    // The wait's result is ignored; it only gives the sender 200 ms in which it could have
    // appeared.
    finder.wait (200);
    EXPECT_FALSE (finder.sees (sender.ndiName()));
}

TEST (Finder, NullArgumentsAreHarmless)
{
    rt::Library library;
    // A non-zero start shows that the call with a null instance sets count to 0.
    uint32_t count = 7;

    EXPECT_EQ (NDIlib_find_get_current_sources_v2 (nullptr, &count), nullptr);
    EXPECT_EQ (count, 0u);
    EXPECT_FALSE (library.table->find_wait_for_sources (nullptr, 10));
    library.table->find_destroy (nullptr);

    // The defaults: show local sources.
    auto* finder = NDIlib_find_create_v3 (nullptr, nullptr);
    EXPECT_NE (finder, nullptr);
    library.table->find_destroy (finder);
}

//==============================================================================
namespace
{
    /** Sends a constant level in 10 ms blocks, capturing 10 ms from each capture
        after each block; returns the last sample each capture returned (-1 for
        a capture without channels). */
    std::vector<float> exchange (rt::Sender& sender, float level, std::initializer_list<rt::Capture*> captures)
    {
        // Each capture's slot stays -1 unless it returns channels.
        std::vector<float> last (captures.size(), -1.0f);

        for (int block = 0; block < 10; ++block)
        {
            // One channel of 480 samples at 48 kHz is 10 ms, so the ten blocks send 100 ms.
            sender.send ({ std::vector<float> (480, level) }, 48000);
            size_t i = 0;

            for (auto* capture : captures)
            {
                const auto channels = capture->capture (48000, 480);
                // The value kept is the last sample of the first channel from the latest capture.
                last[i++] = channels.empty() ? -1.0f : channels[0].back();
            }
        }

        return last;
    }

    float exchange (rt::Sender& sender, float level, rt::Capture& capture)
    {
        return exchange (sender, level, { &capture }).front();
    }
}

TEST (Receiver, ConnectsToASourceThatAppearsLater)
{
    const auto name = rt::uniqueName ("Later");
    // The capture is made by NDI name before any sender has that name.
    rt::Capture capture (rt::ndiNameFor (name));
    // An empty capture means no channels before the source exists.
    EXPECT_TRUE (capture.capture (48000, 480).empty());

    rt::Sender sender (name);
    EXPECT_NEAR (exchange (sender, 0.5f, capture), 0.5f, 1e-3f);
}

TEST (Receiver, ReconnectsWhenTheSenderRestarts)
{
    const auto name = rt::uniqueName ("Restart");
    auto sender = std::make_unique<rt::Sender> (name);
    rt::Capture capture (sender->ndiName());

    EXPECT_NEAR (exchange (*sender, 0.25f, capture), 0.25f, 1e-3f);

    // make_unique builds the new sender before the assignment destroys the old one, so both exist
    // briefly under one name.
    sender = std::make_unique<rt::Sender> (name);
    EXPECT_NEAR (exchange (*sender, 0.75f, capture), 0.75f, 1e-3f);
}

TEST (Receiver, SeveralReceiversGetTheSameSourceAndOthersNothing)
{
    rt::Sender sender (rt::uniqueName ("Shared"));
    rt::Sender other (rt::uniqueName ("Other"));
    rt::Capture first (sender.ndiName()), second (sender.ndiName()), third (other.ndiName());

    const auto levels = exchange (sender, 0.5f, { &first, &second, &third });
    EXPECT_NEAR (levels[0], 0.5f, 1e-3f);
    EXPECT_NEAR (levels[1], 0.5f, 1e-3f);
    // Exactly -1 means the third capture never returned channels, since its sender sends nothing.
    EXPECT_EQ (levels[2], -1.0f);
}

TEST (Receiver, TheNewestOfTwoSendersWithOneNameWins)
{
    const auto name = rt::uniqueName ("Twin");
    rt::Sender older (name);
    auto newer = std::make_unique<rt::Sender> (name);
    rt::Capture capture (older.ndiName());

    // Both senders share the NDI name; the capture follows the newer one, so the older one's audio
    // gives no channels.
    EXPECT_EQ (exchange (older, 0.2f, capture), -1.0f);
    EXPECT_NEAR (exchange (*newer, 0.6f, capture), 0.6f, 1e-3f);

    // When the newer one goes, the older one takes over.
    newer.reset();
    EXPECT_NEAR (exchange (older, 0.2f, capture), 0.2f, 1e-3f);
}

TEST (Receiver, RefusesSettingsWithoutASourceName)
{
    // Zero-initialised settings carry no source name, so creation is refused.
    NDIlib_recv_create_v3_t settings {};
    EXPECT_EQ (NDIlib_recv_create_v4 (&settings, nullptr), nullptr);
    EXPECT_EQ (NDIlib_recv_create_v4 (nullptr, nullptr), nullptr);

    rt::Library library;
    library.table->recv_destroy (nullptr);
}

TEST (Library, AnExtraDestroyDoesNotTakeTheRuntimeFromItsUsers)
{
    rt::Sender sender (rt::uniqueName ("Survivor"));
    rt::Capture capture (sender.ndiName());

    const auto* table = NDIlib_v5_load();
    // There are two destroys for a single load.
    table->destroy();
    table->destroy();   // unpaired

    EXPECT_NEAR (exchange (sender, 0.5f, capture), 0.5f, 1e-3f);
}

namespace
{
    int threadsOfThisProcess()
    {
        int count = 0;

        if (auto* tasks = ::opendir ("/proc/self/task"))
        {
            while (const auto* entry = ::readdir (tasks))
                count += entry->d_name[0] != '.';

            ::closedir (tasks);
        }

        return count;
    }
}

TEST (Library, BackgroundServicesRunFromTheFirstUserToTheLast)
{
    // ThreadSanitizer starts a thread of its own with the process's first
    // thread: let that happen before counting.
    std::thread ([] {}).join();
    const int before = threadsOfThisProcess();

    {
        rt::Library first;
        const int running = threadsOfThisProcess();
        // The first library user starts background threads.
        EXPECT_GT (running, before);

        {
            rt::Library second;
            // A second user adds no threads.
            EXPECT_EQ (threadsOfThisProcess(), running);
        }

        EXPECT_EQ (threadsOfThisProcess(), running);
    }

    // When the last user goes, the thread count falls back to where it started.
    EXPECT_EQ (threadsOfThisProcess(), before);
}
