/*
 * Tests NDISender against the NDI runtime as another program would see it. SourceList uses an NDI
 * finder to show which names the network announces, and under which URL. AudioThread feeds the
 * sender blocks at the real rate through test::PacedBlocks. rt::Capture receives the published
 * audio so the tests can compare the levels that arrive. The tests cover when and under which name
 * the sender publishes, per-channel data, non-number samples, drops when the FIFO is full,
 * renaming and re-preparing, and which threads the sender creates.
 */
#include "ndi/NDISender.h"
#include "support/NDITestSupport.h"

#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <set>
#include <thread>

#include <dirent.h>
#include <sched.h>

using test::waitUntil;
using test::onThisHost;
using test::uniqueName;

namespace
{
    /** The sources a finder of this process lists, with their URLs. */
    class SourceList
    {
    public:
        SourceList()
        {
            // The first field asks the finder to list sources on this machine too; no groups and
            // no extra IPs are given.
            NDIlib_find_create_t settings { true, nullptr, nullptr };
            finder = NDIlib_find_create_v3 (&settings, nullptr);
        }

        // The runtime is released through library, a member that is still alive during the
        // destructor body and was already constructed before the constructor body created the
        // finder.
        ~SourceList()   { library.table->find_destroy (finder); }

        /** The URL of the source named `ndiName`, empty when it is not listed. */
        juce::String urlOf (const juce::String& ndiName)
        {
            uint32_t count = 0;
            const auto* sources = NDIlib_find_get_current_sources_v2 (finder, &count);

            for (uint32_t i = 0; i < count; ++i)
                if (sources[i].p_ndi_name != nullptr && ndiName == juce::String::fromUTF8 (sources[i].p_ndi_name))
                    return sources[i].p_url_address != nullptr ? juce::String (sources[i].p_url_address) : juce::String ("?");

            // An empty string means the name is not listed.
            return {};
        }

        bool lists (const juce::String& ndiName)    { return urlOf (ndiName).isNotEmpty(); }

    private:
        rt::Library library;
        NDIlib_find_instance_t finder = nullptr;
    };

    using Signal = std::function<float (int channel, int64_t index)>;

    /** A host's audio thread that pushes blocks of `blockSize` samples into a
        sender in real time; channel c's sample i is signal (c, i). */
    class AudioThread
    {
    public:
        AudioThread (NDISender& sender, int channels, double rate, int blockSize, Signal signal)
            : block (channels, blockSize),
              paced (rate, blockSize, [this, &sender, signal] (int64_t first)
              {
                  // One buffer is reused for every block; first is the running index of the
                  // block's first sample, so the signal keeps going across blocks.
                  for (int c = 0; c < block.getNumChannels(); ++c)
                      for (int i = 0; i < block.getNumSamples(); ++i)
                          block.setSample (c, i, signal (c, first + i));

                  sender.push (block.getArrayOfReadPointers(), block.getNumChannels(), block.getNumSamples());
              })
        {
        }

    private:
        juce::AudioBuffer<float> block;
        test::PacedBlocks paced;
    };

    Signal levels (std::vector<float> perChannel)
    {
        // The index is ignored: each channel holds one constant level, and perChannel is copied
        // into the lambda.
        return [perChannel] (int channel, int64_t) { return perChannel[(size_t) channel]; };
    }

    /** Captures from `capture` at `rate` every 10 ms for `seconds`; returns the last frame. */
    std::vector<std::vector<float>> captureFor (rt::Capture& capture, int rate, double seconds)
    {
        std::vector<std::vector<float>> last;
        // 10 ms of samples, for example 44100 / 100 = 441.
        const auto blockSize = rate / 100;

        // seconds * 100 captures, one every 10 ms: 1.5 seconds gives 150.
        for (int i = 0; i < (int) (seconds * 100); ++i)
        {
            // Empty captures are skipped, so last holds the most recent frame that carried audio.
            if (auto frame = capture.capture (rate, blockSize); ! frame.empty())
                last = std::move (frame);

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return last;
    }

    /** The ids of this process's threads. */
    std::set<pid_t> threadsOfThisProcess()
    {
        std::set<pid_t> threads;

        if (auto* tasks = ::opendir ("/proc/self/task"))
        {
            // /proc/self/task has one entry per thread, named by its id; "." and ".." parse to 0
            // and are skipped.
            while (const auto* task = ::readdir (tasks))
                if (const auto id = std::atoi (task->d_name); id > 0)
                    threads.insert ((pid_t) id);

            ::closedir (tasks);
        }

        return threads;
    }
}

// The runtime's services (the scan of the source directory, say) are made on
// the thread that makes the sender: made on the sender thread, they would
// take its real-time scheduling. Run alone, as CTest runs each test, this
// process has no runtime before the sender; the threads that come with
// publishing are the sender's own and the one serving its receivers.
TEST (NDISender, TheRuntimesServicesAreNotMadeOnTheRealtimeSenderThread)
{
    NDISender sender;
    sender.setName (uniqueName ("Services"));
    // Taken before prepare, so any thread missing from this set was created by or after prepare.
    const auto beforePrepare = threadsOfThisProcess();

    sender.prepare (2, 48000.0, 512);
    ASSERT_TRUE (waitUntil ([&] { return sender.getStatus().ndiName.isNotEmpty(); }));

    std::vector<juce::String> madeSince;

    for (const auto thread : threadsOfThisProcess())
    {
        if (beforePrepare.count (thread) != 0)
            continue;

        std::ifstream commFile ("/proc/self/task/" + std::to_string (thread) + "/comm");
        std::string comm;
        std::getline (commFile, comm);
        // On Linux a thread id can be passed to sched_getscheduler, and any policy other than
        // SCHED_OTHER is marked as real time in the failure message.
        madeSince.push_back (juce::String (comm) + (::sched_getscheduler (thread) == SCHED_OTHER ? "" : " (real time)"));
    }

    // On failure, the message lists the new threads' names so any extra thread can be identified.
    EXPECT_EQ (madeSince.size(), 2u) << juce::StringArray (madeSince.data(), (int) madeSince.size()).joinIntoString (", ");
}

TEST (NDISender, PublishesOnlyOncePreparedUnderTheNameSetLast)
{
    SourceList list;
    NDISender sender;
    const auto name = uniqueName ("Sender publishes");
    sender.setName ("not this one");
    sender.setName (name);

    // The pause gives any early announcement time to show up in the finder's list.
    std::this_thread::sleep_for (std::chrono::milliseconds (400));
    EXPECT_TRUE (sender.getStatus().ndiName.isEmpty());
    EXPECT_FALSE (list.lists (onThisHost (name))) << "nothing is announced before the first prepare";

    sender.prepare (2, 48000.0, 256);

    ASSERT_TRUE (waitUntil ([&] { return list.lists (onThisHost (name)); }));
    EXPECT_TRUE (waitUntil ([&] { return sender.getStatus().ndiName == onThisHost (name); }));
    // The first name was replaced before prepare, so it must never have been announced.
    EXPECT_FALSE (list.lists (onThisHost ("not this one")));
    EXPECT_EQ (sender.getStatus().numChannels, 2);
    EXPECT_EQ (sender.getStatus().sampleRate, 48000);
}

TEST (NDISender, CarriesEachChannelInItsPlaceAtThePreparedRate)
{
    NDISender sender;
    const auto name = uniqueName ("Sender channels");
    sender.setName (name);
    sender.prepare (3, 44100.0, 128);

    // Each channel sends a different constant, so a swapped or shifted channel shows up as a wrong
    // level.
    AudioThread audio (sender, 3, 44100.0, 128, levels ({ 0.1f, -0.2f, 0.3f }));
    rt::Capture capture (onThisHost (name).toStdString());
    const auto frame = captureFor (capture, 44100, 1.5);

    ASSERT_EQ (frame.size(), 3u);
    EXPECT_NEAR (frame[0].back(), 0.1f, 1.0e-4f);
    EXPECT_NEAR (frame[1].back(), -0.2f, 1.0e-4f);
    EXPECT_NEAR (frame[2].back(), 0.3f, 1.0e-4f);
    // The receiver's reported source rate must match the rate given to prepare, not some default.
    EXPECT_EQ (capture.stats().source_sample_rate, 44100);

    const auto status = sender.getStatus();
    EXPECT_EQ (status.numConnections, 1);
    EXPECT_EQ (status.droppedBlocks, 0);
    // More than one second's worth at 44100, since the source has been sending for 1.5 seconds.
    EXPECT_GT (status.samplesSent, 44100);
}

TEST (NDISender, SamplesThatAreNotNumbersAreSentAsSilence)
{
    NDISender sender;
    const auto name = uniqueName ("Sender not numbers");
    sender.setName (name);
    sender.prepare (2, 48000.0, 96);

    const auto signal = [] (int channel, int64_t index) -> float
    {
        if (channel == 1)
            return 0.25f;

        // Channel 0 cycles through NaN, +inf and -inf by sample index.
        const float odd[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity() };
        return odd[index % 3];
    };

    AudioThread audio (sender, 2, 48000.0, 96, signal);
    rt::Capture capture (onThisHost (name).toStdString());
    const auto frame = captureFor (capture, 48000, 1.0);

    ASSERT_EQ (frame.size(), 2u);
    EXPECT_TRUE (std::all_of (frame[0].begin(), frame[0].end(), [] (float x) { return x == 0.0f; }));
    EXPECT_NEAR (frame[1].back(), 0.25f, 1.0e-4f);
    // A replaced count of zero means every sample reached the network already cleaned.
    EXPECT_EQ (capture.stats().replaced, 0u) << "the receiver never saw a sample that was not a number";
}

TEST (NDISender, AFullFifoDropsWholeBlocksCountsThemAndNeverWaits)
{
    NDISender sender;
    sender.setName (uniqueName ("Sender full"));
    sender.prepare (2, 48000.0, 512);

    // Far more than the FIFO holds, faster than any thread drains it: what
    // a host's audio thread meets when the sender thread cannot run.
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    int refused = 0;

    // Pushed in a tight loop with no pacing, so the sender thread cannot keep up.
    for (int i = 0; i < 2000; ++i)
        if (! sender.push (block.getArrayOfReadPointers(), 2, 512))
            ++refused;

    EXPECT_GT (refused, 0);
    // Each refused push counts as exactly one dropped block.
    EXPECT_EQ (sender.getStatus().droppedBlocks, refused);

    // Once the sender has sent all it took, blocks fit again.
    const auto taken = (juce::int64) (2000 - refused) * 512;
    // Once all the accepted samples have been sent, the FIFO is empty and the next push must fit.
    ASSERT_TRUE (waitUntil ([&] { return sender.getStatus().samplesSent == taken; }));
    EXPECT_TRUE (sender.push (block.getArrayOfReadPointers(), 2, 512));
    EXPECT_EQ (sender.getStatus().droppedBlocks, refused);
}

TEST (NDISender, PushingBeforeThePrepareQueuesNothingAndCountsNothing)
{
    NDISender sender;
    juce::AudioBuffer<float> block (2, 64);
    block.clear();

    EXPECT_FALSE (sender.push (block.getArrayOfReadPointers(), 2, 64));
    EXPECT_EQ (sender.getStatus().droppedBlocks, 0);
}

TEST (NDISender, ANewNameIsOnTheNetworkBeforeTheOldOneGoes)
{
    SourceList list;
    NDISender sender;
    const auto first = uniqueName ("Sender old"), second = uniqueName ("Sender new");
    const auto oldName = onThisHost (first), newName = onThisHost (second);
    sender.setName (first);
    sender.prepare (2, 48000.0, 256);
    ASSERT_TRUE (waitUntil ([&] { return list.lists (oldName); }));

    sender.setName (second);

    int checks = 0;
    bool alwaysOneListed = true;

    // At every look, at least one of the two names must be listed; the wait ends once the new name
    // is listed and the old one is gone.
    ASSERT_TRUE (waitUntil ([&]
    {
        const auto oldListed = list.lists (oldName);
        const auto newListed = list.lists (newName);
        alwaysOneListed = alwaysOneListed && (oldListed || newListed);
        ++checks;
        return newListed && ! oldListed;
    }));

    EXPECT_TRUE (alwaysOneListed) << "over " << checks << " looks at the list";
    EXPECT_TRUE (waitUntil ([&] { return sender.getStatus().ndiName == newName; }));
}

TEST (NDISender, PreparingAgainOrRepeatingTheNameKeepsTheSourceAndItsReceivers)
{
    SourceList list;
    NDISender sender;
    const auto name = uniqueName ("Sender kept");
    sender.setName (name);
    sender.prepare (2, 48000.0, 256);
    ASSERT_TRUE (waitUntil ([&] { return list.lists (onThisHost (name)); }));
    // The URL tells this source apart from a new source under the same name.
    const auto url = list.urlOf (onThisHost (name));

    rt::Capture capture (onThisHost (name).toStdString());
    ASSERT_TRUE (waitUntil ([&] { return sender.getStatus().numConnections == 1; }));

    // Same name, then a new format, then the same name again: none of these should republish or
    // drop the connected receiver.
    sender.setName (name);
    sender.prepare (6, 96000.0, 1024);
    sender.setName (name);
    std::this_thread::sleep_for (std::chrono::milliseconds (500));

    // An unchanged URL means the original source was kept.
    EXPECT_EQ (list.urlOf (onThisHost (name)), url) << "the same source, not a new one of the same name";
    EXPECT_EQ (sender.getStatus().numConnections, 1);
    EXPECT_EQ (sender.getStatus().numChannels, 6);
    EXPECT_EQ (sender.getStatus().sampleRate, 96000);
}
